#include "sharing/ShareEngine.h"

#include "catalog/CatalogErrors.h"
#include "media/JpegCodec.h"
#include "media/PhotoRenderer.h"
#include "platform/ResourcePaths.h"
#include "platform/Sha256.h"
#include "sharing/Logging.h"
#include "sharing/ShareImaging.h"
#include "sharing/ShareMetadata.h"
#include "store/ErrorText.h"

#include <QPromise>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace ulv::sharing {

namespace {

// The grey of the bars: 0.97 of white.
constexpr double kGroundLevel = 0.97 * 255.0;

// The photo's rows copied onto `target` from the last one up. When the photo's pixels are this
// caller's alone, each stretch already copied is given back to the system at once: the photo is
// dropped right after, and a whole photo and its canvas are then never held in full together.
void moveRowsOnto(cv::Mat& photo, cv::Mat target)
{
    constexpr int kRowsAtOnce = 64;
    const bool sole = photo.u != nullptr && photo.u->refcount == 1 && photo.isContinuous();
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t released = reinterpret_cast<std::uintptr_t>(photo.dataend) / page * page;
    for (int end = photo.rows; end > 0; end -= kRowsAtOnce) {
        const int start = std::max(0, end - kRowsAtOnce);
        photo.rowRange(start, end).copyTo(target.rowRange(start, end));
        const std::uintptr_t from =
            (reinterpret_cast<std::uintptr_t>(photo.ptr(start)) + page - 1) / page * page;
        if (sole && from < released) {
            ::madvise(reinterpret_cast<void*>(from), released - from, MADV_DONTNEED);
            released = from;
        }
    }
    photo.release();
}

// The photo laid on the canvas; a picture with transparency shows the ground through it. A photo that
// already fills the canvas is the canvas itself, and a new canvas is grey only where the photo is
// not: a whole photo's canvas is tens of megabytes, and painting it twice costs as much as decoding.
// The photo's pixels are taken.
cv::Mat composedCanvas(Bitmap&& photo, const FramedLayout& layout)
{
    const cv::Size size(static_cast<int>(layout.canvasWidth), static_cast<int>(layout.canvasHeight));
    if (!photo.hasAlpha && photo.pixels.size() == size) {
        return photo.pixels;
    }
    const cv::Scalar ground(kGroundLevel, kGroundLevel, kGroundLevel, 255);
    cv::Mat canvas(size, CV_8UC4);
    const cv::Rect place(static_cast<int>(layout.photo.x()), static_cast<int>(layout.photo.y()),
                         photo.width(), photo.height());
    canvas.rowRange(0, place.y).setTo(ground);
    canvas.rowRange(place.y + place.height, size.height).setTo(ground);
    cv::Mat band = canvas.rowRange(place.y, place.y + place.height);
    band.colRange(0, place.x).setTo(ground);
    band.colRange(place.x + place.width, size.width).setTo(ground);
    cv::Mat target = canvas(place);
    if (!photo.hasAlpha) {
        moveRowsOnto(photo.pixels, target);
        return canvas;
    }
    cv::Mat photoFloat;
    photo.pixels.convertTo(photoFloat, CV_32FC4, 1.0 / 255.0);
    std::vector<cv::Mat> channels;
    cv::split(photoFloat, channels);
    for (int c = 0; c < 3; ++c) {
        channels[static_cast<std::size_t>(c)] =
            channels[static_cast<std::size_t>(c)].mul(channels[3]) +
            (1.0f - channels[3]) * static_cast<float>(kGroundLevel / 255.0);
    }
    channels[3].setTo(1.0f);
    cv::merge(channels, photoFloat);
    photoFloat.convertTo(target, CV_8UC4, 255.0);
    return canvas;
}

// The canvas as a picture without copying it: the picture keeps the pixels alive.
QImage pictureSharing(const cv::Mat& canvas)
{
    auto* kept = new cv::Mat(canvas);
    return QImage(
        kept->data, kept->cols, kept->rows, static_cast<qsizetype>(kept->step[0]), QImage::Format_RGB32,
        [](void* mat) { delete static_cast<cv::Mat*>(mat); }, kept);
}

// A JPEG's rows as the face networks read them, each decoded as it is read.
class WrittenRows final : public neural::PictureRows
{
public:
    explicit WrittenRows(const std::string& jpeg) : m_rows(jpeg)
    {
        if (m_rows.size().empty()) {
            throw CatalogError(CatalogError::Case::format);
        }
    }

    QSize size() const override { return {m_rows.size().width, m_rows.size().height}; }

    const uchar* next() override
    {
        const uchar* row = m_rows.next();
        if (row == nullptr) {
            throw CatalogError(CatalogError::Case::format);
        }
        return row;
    }

private:
    JpegRgbRows m_rows;
};

// One look of the detector at the canvas as its JPEG shows it: the bytes a copy writes of it, put
// into `jpeg`, and their pixels decoded as the networks read them, row by row, never held whole
// beside the canvas. What the detector is shown is what is written, not the canvas the JPEG was made
// of: a face it scores near its floor is scored apart on the two.
std::vector<QRectF> lookAsWritten(neural::FaceNetworks& faces, const cv::Mat& canvas, std::string& jpeg)
{
    jpeg = encodeJPEG(Bitmap{canvas, false});
    WrittenRows rows(jpeg);
    return detectFaceBoxes(faces, rows);
}

bool finiteRegion(const ImageRegion& region)
{
    return std::isfinite(region.x) && std::isfinite(region.y) && std::isfinite(region.width) &&
           std::isfinite(region.height) && region.width > 0 && region.height > 0;
}

// loadDownsampledImage, failing with the user's reason: the photo missing or unreadable, by name.
Bitmap loadPhoto(const std::filesystem::path& file, int maxPixel)
{
    try {
        return loadDownsampledImage(file, maxPixel);
    } catch (const CatalogError& error) {
        qCDebug(sharingLog, "%s not read: %s", file.c_str(), error.what());
        throw OrganizationError(unreadablePhotoText(file));
    }
}

// A rectangle of the photo (unit coordinates) cut at the photo's border, as unit coordinates of the
// canvas; nothing when nothing of it lies on the photo.
std::optional<QRectF> photoRectOnCanvas(const ImageRegion& onPhoto, const FramedLayout& layout)
{
    const QRectF cut =
        finiteRegion(onPhoto)
            ? QRectF(onPhoto.x, onPhoto.y, onPhoto.width, onPhoto.height).intersected(QRectF(0, 0, 1, 1))
            : QRectF();
    if (cut.isEmpty()) {
        return std::nullopt;
    }
    const ImageRegion onCanvas =
        regionOnCanvas({onPhoto.id, cut.x(), cut.y(), cut.width(), cut.height()}, layout);
    return QRectF(onCanvas.x, onCanvas.y, onCanvas.width, onCanvas.height);
}

// A face box counts as hidden already when the hidden rectangles together cover this share of it:
// a face found inside blocks laid over it (the detector's box is never exact) is not hidden again,
// and a face with part of it still clear is.
constexpr double kHiddenShare = 0.9;

// The share of `box` that the rectangles cover together, overlaps counted once: the box is cut into
// strips at every rectangle's left and right edge, and in each strip the rectangles' spans merged.
double coveredShare(const QRectF& box, const std::vector<QRectF>& rectangles)
{
    std::vector<QRectF> parts;
    std::vector<double> edges{box.left(), box.right()};
    for (const QRectF& rectangle : rectangles) {
        const QRectF part = box.intersected(rectangle);
        if (!part.isEmpty()) {
            parts.push_back(part);
            edges.push_back(part.left());
            edges.push_back(part.right());
        }
    }
    std::sort(edges.begin(), edges.end());
    double covered = 0;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double left = edges[i];
        const double right = edges[i + 1];
        std::vector<std::pair<double, double>> spans;
        for (const QRectF& part : parts) {
            if (part.left() <= left && part.right() >= right) {
                spans.emplace_back(part.top(), part.bottom());
            }
        }
        std::sort(spans.begin(), spans.end());
        double length = 0;
        double reached = -std::numeric_limits<double>::infinity();
        for (const auto& [start, end] : spans) {
            length += std::max(0.0, end - std::max(start, reached));
            reached = std::max(reached, end);
        }
        covered += length * (right - left);
    }
    const double area = box.width() * box.height();
    return area > 0 ? covered / area : 1.0;
}

// Whether what is hidden already covers the face box (nine tenths of it): pixelating it again would
// change nothing there.
bool alreadyHidden(const QRectF& box, const std::vector<QRectF>& hidden)
{
    return coveredShare(box, hidden) >= kHiddenShare;
}

} // namespace

std::string_view shareFrameName(ShareFrame frame)
{
    switch (frame) {
    case ShareFrame::original:
        return "Original";
    case ShareFrame::square:
        return "Cuadrado";
    case ShareFrame::portrait:
        return "Retrato";
    case ShareFrame::story:
        return "Historia";
    }
    return "Original";
}

std::optional<ShareFrame> shareFrameNamed(std::string_view name)
{
    for (const ShareFrame frame : kShareFrames) {
        if (shareFrameName(frame) == name) {
            return frame;
        }
    }
    return std::nullopt;
}

std::optional<double> shareFrameAspect(ShareFrame frame)
{
    switch (frame) {
    case ShareFrame::original:
        return std::nullopt;
    case ShareFrame::square:
        return 1.0;
    case ShareFrame::portrait:
        return 0.8;
    case ShareFrame::story:
        return 0.5625;
    }
    return std::nullopt;
}

FramedLayout framedLayout(double photoWidth, double photoHeight, ShareFrame frame)
{
    FramedLayout layout{photoWidth, photoHeight, QRectF(0, 0, photoWidth, photoHeight)};
    if (const std::optional<double> aspect = shareFrameAspect(frame)) {
        layout.canvasWidth = std::max(photoWidth, std::round(*aspect * photoHeight));
        layout.canvasHeight = std::max(photoHeight, std::round(photoWidth / *aspect));
        layout.photo.moveTo(std::floor((layout.canvasWidth - photoWidth) * 0.5),
                            std::floor((layout.canvasHeight - photoHeight) * 0.5));
    }
    return layout;
}

ImageRegion regionOnCanvas(const ImageRegion& onPhoto, const FramedLayout& layout)
{
    const QRectF& photo = layout.photo;
    // The photo's bottom edge, measured from the canvas's bottom.
    const double photoBottom = layout.canvasHeight - photo.bottom();
    return {onPhoto.id, (photo.x() + onPhoto.x * photo.width()) / layout.canvasWidth,
            (photoBottom + onPhoto.y * photo.height()) / layout.canvasHeight,
            onPhoto.width * photo.width() / layout.canvasWidth,
            onPhoto.height * photo.height() / layout.canvasHeight};
}

std::optional<ImageRegion> regionOnPhoto(const ImageRegion& onCanvas, const FramedLayout& layout)
{
    if (!finiteRegion(onCanvas) || layout.photo.isEmpty()) {
        return std::nullopt;
    }
    const QRectF& photo = layout.photo;
    const double photoBottom = layout.canvasHeight - photo.bottom();
    const QRectF unit((onCanvas.x * layout.canvasWidth - photo.x()) / photo.width(),
                      (onCanvas.y * layout.canvasHeight - photoBottom) / photo.height(),
                      onCanvas.width * layout.canvasWidth / photo.width(),
                      onCanvas.height * layout.canvasHeight / photo.height());
    const QRectF cut = unit.intersected(QRectF(0, 0, 1, 1));
    if (cut.isEmpty()) {
        return std::nullopt;
    }
    return ImageRegion{onCanvas.id, cut.x(), cut.y(), cut.width(), cut.height()};
}

QRectF grownFaceBox(const QRectF& box)
{
    return box.adjusted(-0.18 * box.width(), -0.22 * box.height(), 0.18 * box.width(), 0.22 * box.height())
        .intersected(QRectF(0, 0, 1, 1));
}

double pixelationBlock(int width)
{
    return std::max(width / 45.0, 22.0);
}

cv::Rect hiddenPixels(const QRectF& hidden, int width, int height)
{
    const double left = std::floor(std::clamp(hidden.x(), 0.0, 1.0) * width);
    const double right = std::ceil(std::clamp(hidden.x() + hidden.width(), 0.0, 1.0) * width);
    const double top = std::floor(std::clamp(1.0 - hidden.y() - hidden.height(), 0.0, 1.0) * height);
    const double bottom = std::ceil(std::clamp(1.0 - hidden.y(), 0.0, 1.0) * height);
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

double pixelationBlock(int width, int height, const QRectF& hidden)
{
    const cv::Rect area = hiddenPixels(hidden, width, height);
    return std::max(pixelationBlock(width),
                    static_cast<double>(std::max(area.width, area.height)) / kMostBlocksAlongLongerSide);
}

std::vector<cv::Rect> pixelationCells(const QRectF& hidden, int width, int height)
{
    std::vector<cv::Rect> cells;
    const cv::Rect area = hiddenPixels(hidden, width, height);
    if (area.empty()) {
        return cells;
    }
    const double block = pixelationBlock(width, height, hidden);
    // A block of exactly a third of the side must end exactly at the side's end, not a hair before.
    const auto edge = [block](int start, int index) {
        return start + static_cast<int>(std::floor(index * block + 1e-6));
    };
    const cv::Rect copy(0, 0, width, height);
    for (int row = 0; edge(area.y, row) < area.y + area.height; ++row) {
        for (int column = 0; edge(area.x, column) < area.x + area.width; ++column) {
            cells.push_back(cv::Rect(cv::Point(edge(area.x, column), edge(area.y, row)),
                                     cv::Point(edge(area.x, column + 1), edge(area.y, row + 1))) &
                            copy);
        }
    }
    return cells;
}

std::optional<FileStatus> sourceState(const std::filesystem::path& file)
{
    FileStatus status;
    if (realFileSystem().status(file, status)) {
        return std::nullopt;
    }
    return status;
}

bool sameFileUnchanged(const FileStatus& before, const FileStatus& now)
{
    return before.device == now.device && before.inode == now.inode && before.size == now.size &&
           before.modifiedSeconds == now.modifiedSeconds &&
           before.modifiedNanoseconds == now.modifiedNanoseconds &&
           before.changedSeconds == now.changedSeconds && before.changedNanoseconds == now.changedNanoseconds;
}

bool PreviewLook::sawTheSame(const ShareRequest& request, const std::optional<FileStatus>& now) const
{
    return file == request.file && source && now && sameFileUnchanged(*source, *now) &&
           edits == request.edits && zones == request.zones && options == request.options;
}

void pixelateRegions(cv::Mat& canvas, const std::vector<QRectF>& rectangles)
{
    // Every mean is taken from the render as it was before any cell is painted, so overlapping
    // rectangles pixelate alike; only the cells are read, never a copy of the whole canvas. Where
    // rectangles overlap, the coarsest blocks are painted last and stay.
    struct Paint
    {
        double block;
        cv::Rect area;
        cv::Scalar mean;
    };
    std::vector<Paint> paints;
    for (const QRectF& unit : rectangles) {
        const cv::Rect area = hiddenPixels(unit, canvas.cols, canvas.rows);
        const double block = pixelationBlock(canvas.cols, canvas.rows, unit);
        for (const cv::Rect& cell : pixelationCells(unit, canvas.cols, canvas.rows)) {
            const cv::Rect painted = cell & area;
            if (!painted.empty()) {
                paints.push_back({block, painted, cv::mean(canvas(cell))});
            }
        }
    }
    std::stable_sort(paints.begin(), paints.end(),
                     [](const Paint& a, const Paint& b) { return a.block < b.block; });
    for (const Paint& paint : paints) {
        canvas(paint.area).setTo(paint.mean);
    }
}

namespace {

// The photo of `request` with its edits, framed and reduced to the render's size, not yet hidden.
struct FramedCanvas
{
    cv::Mat canvas;
    FramedLayout layout;  // in pixels of `canvas`
    cv::Size decoded;     // the photo as decoded, before its edits
    bool reduced = false; // the framed photo was made smaller to fit the render's size
};

// `framed` reduced so that its longer side is at most `limit` (never enlarged); a new picture.
FramedCanvas reducedTo(const FramedCanvas& framed, int limit)
{
    const FramedLayout& layout = framed.layout;
    const double scale = limit / std::max(layout.canvasWidth, layout.canvasHeight);
    if (scale >= 1) {
        return framed;
    }
    const cv::Size reduced(std::max(1, static_cast<int>(std::round(layout.canvasWidth * scale))),
                           std::max(1, static_cast<int>(std::round(layout.canvasHeight * scale))));
    cv::Mat smaller;
    cv::resize(framed.canvas, smaller, reduced, 0, 0, cv::INTER_AREA);
    const double sx = reduced.width / layout.canvasWidth;
    const double sy = reduced.height / layout.canvasHeight;
    return {smaller,
            {static_cast<double>(reduced.width), static_cast<double>(reduced.height),
             QRectF(layout.photo.x() * sx, layout.photo.y() * sy, layout.photo.width() * sx,
                    layout.photo.height() * sy)},
            framed.decoded,
            true};
}

FramedCanvas framedCanvas(const ShareRequest& request, const CancellationToken& cancel)
{
    const PhotoShareOptions& options = request.options;
    const int limit = request.preview ? std::min(options.maxSide, kPreviewMaxSide) : options.maxSide;
    if (limit <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    FramedCanvas framed;
    {
        // The decoded and edited photo lives only until it is on the canvas: a whole photo's pixels
        // are tens of megabytes, and the reduced canvas needs room of its own.
        Bitmap edited = loadPhoto(request.file, limit);
        framed.decoded = edited.pixels.size();
        cancel.throwIfCancelled();
        edited = toDepth8(PhotoRenderer::render(edited, request.edits));
        if (edited.pixels.empty()) {
            throw CatalogError(CatalogError::Case::format);
        }
        cancel.throwIfCancelled();
        framed.layout = framedLayout(edited.width(), edited.height(), options.frame);
        framed.canvas = composedCanvas(std::move(edited), framed.layout);
    }
    return reducedTo(framed, limit);
}

// The zones and faces of `request` pixelated on the framed canvas, and what the render reports of it:
// everything but the picture and its JPEG.
ShareRender hideOnCanvas(const ShareRequest& request, const std::vector<QRectF>& knownFaces,
                         neural::FaceNetworks* faces, const CancellationToken& cancel, cv::Mat& canvas,
                         const FramedLayout& layout, std::vector<std::vector<QRectF>>& pixelations)
{
    const PhotoShareOptions& options = request.options;
    ShareRender result;
    std::vector<QRectF> hidden;
    for (const ImageRegion& zone : request.zones) {
        // A zone hides part of the photo: what lies beyond its border is cut, so the bars stay plain
        // and the zone's blocks are sized from what it covers.
        if (const std::optional<QRectF> onCanvas = photoRectOnCanvas(zone, layout)) {
            hidden.push_back(*onCanvas);
        }
    }
    std::vector<QRectF> faceBoxes; // unit coordinates of the canvas
    if (options.hideFaces) {
        for (const QRectF& known : knownFaces) {
            if (const std::optional<QRectF> onCanvas = photoRectOnCanvas(
                    {Uuid(), known.x(), known.y(), known.width(), known.height()}, layout)) {
                faceBoxes.push_back(*onCanvas);
            }
        }
        try {
            if (faces == nullptr) {
                throw OrganizationError("No face detector");
            }
            const std::vector<QRectF> found = lookAsWritten(*faces, canvas, result.data);
            result.detectedFaces = static_cast<int>(found.size());
            faceBoxes.insert(faceBoxes.end(), found.begin(), found.end());
        } catch (const OrganizationError& missing) {
            // The models are not installed: the zones still hide what the user marked.
            qCDebug(sharingLog, "Faces not looked for: %s", missing.what());
            result.facesUnavailable = true;
        }
    }
    for (const QRectF& box : faceBoxes) {
        hidden.push_back(grownFaceBox(box));
    }
    cancel.throwIfCancelled();
    if (!hidden.empty()) {
        pixelateRegions(canvas, hidden);
        pixelations.push_back(hidden);
        result.data.clear();
    }
    // Only what was pixelated can bring out a face the detector passed over.
    if (options.hideFaces && !result.facesUnavailable && !hidden.empty()) {
        for (int pass = 0; pass < kMostFaceRechecks; ++pass) {
            cancel.throwIfCancelled();
            std::vector<QRectF> fresh;
            for (const QRectF& box : lookAsWritten(*faces, canvas, result.data)) {
                if (!alreadyHidden(box, hidden)) {
                    faceBoxes.push_back(box);
                    fresh.push_back(grownFaceBox(box));
                }
            }
            if (fresh.empty()) {
                break;
            }
            qCDebug(sharingLog, "Faces found once the others were hidden: %d",
                    static_cast<int>(fresh.size()));
            result.detectedFaces += static_cast<int>(fresh.size());
            hidden.insert(hidden.end(), fresh.begin(), fresh.end());
            pixelateRegions(canvas, fresh);
            pixelations.push_back(fresh);
            result.data.clear();
        }
    }
    for (const QRectF& box : faceBoxes) {
        if (const std::optional<ImageRegion> onPhoto =
                regionOnPhoto({Uuid(), box.x(), box.y(), box.width(), box.height()}, layout)) {
            result.faces.emplace_back(onPhoto->x, onPhoto->y, onPhoto->width, onPhoto->height);
        }
    }

    result.layout = layout;
    return result;
}

// `request` as the sheet's preview of it: the same photo, edits, zones and options at the preview's
// size.
ShareRequest previewOf(const ShareRequest& request)
{
    ShareRequest preview = request;
    preview.preview = true;
    preview.previewLook.reset();
    return preview;
}

// Whether a render of `request` is the very picture of its preview, `preview`: both made at one size,
// or the preview's photo decoded at the size its file stores and framed without reducing, which no
// larger render changes.
bool previewIsTheCopy(const ShareRequest& request, const FramedCanvas& preview)
{
    if (request.options.maxSide <= kPreviewMaxSide) {
        return true;
    }
    if (preview.reduced) {
        return false;
    }
    const std::optional<cv::Size> stored = storedImageSize(request.file);
    const cv::Size& decoded = preview.decoded;
    return stored && (*stored == decoded || *stored == cv::Size(decoded.height, decoded.width));
}

std::array<std::uint8_t, 32> pictureDigest(const cv::Mat& picture)
{
    Sha256 digest;
    for (int y = 0; y < picture.rows; ++y) {
        digest.update(picture.ptr(y), static_cast<std::size_t>(picture.cols) * picture.elemSize());
    }
    return digest.finish();
}

// Whether `copy` is the very picture a preview's look saw: a probe of its size spares the digest.
bool isLookedPicture(const LookedPicture& looked, const FramedCanvas& copy)
{
    const FramedLayout& layout = copy.layout;
    return looked.size == copy.canvas.size() && looked.layout.canvasWidth == layout.canvasWidth &&
           looked.layout.canvasHeight == layout.canvasHeight && looked.layout.photo == layout.photo &&
           looked.digest == pictureDigest(copy.canvas);
}

} // namespace

ShareRender renderShareCopy(const ShareRequest& request, neural::FaceNetworks* faces,
                            const CancellationToken& cancel)
{
    const bool hideFaces = request.options.hideFaces;
    // Examined before the file is read: a file saved again meanwhile is not the one a look saw.
    const std::optional<FileStatus> source = hideFaces ? sourceState(request.file) : std::nullopt;
    const bool looksAsPreview = hideFaces && !request.preview;
    const bool previewLooked =
        looksAsPreview && request.previewLook && request.previewLook->sawTheSame(request, source);
    // The detector finds some faces only at the preview's size (a child's small face beside
    // grown-ups') and others only at the copy's: a copy hides every face its preview would hide,
    // shown or not, and those it finds itself. A face near the detector's floor is scored apart on
    // pixels a little different, and the photo decoded for the preview is not the copy's picture
    // reduced: a copy whose preview never looked makes the preview's very picture, by the preview's
    // own steps, before its own, so the photo is never decoded twice at once.
    std::optional<FramedCanvas> previewPicture;
    if (looksAsPreview && !previewLooked && faces != nullptr) {
        previewPicture = framedCanvas(previewOf(request), cancel);
    }
    // A small photo's preview is the copy itself: it is decoded once and looked at once. Otherwise
    // the preview's picture is looked at as the preview looks at it, and let go before the copy is
    // decoded.
    const bool previewIsCopy = previewPicture && previewIsTheCopy(request, *previewPicture);
    std::vector<QRectF> known;
    if (previewLooked) {
        known = request.previewLook->faces;
    } else if (previewPicture && !previewIsCopy) {
        // Its look as the preview makes it, again after each pixelation: a face the preview finds
        // only once others are hidden is hidden on the copy too.
        std::vector<std::vector<QRectF>> previewPixelations;
        known = hideOnCanvas(previewOf(request), {}, faces, cancel, previewPicture->canvas,
                             previewPicture->layout, previewPixelations)
                    .faces;
        previewPicture.reset();
    }
    FramedCanvas copy = previewIsCopy ? std::move(*previewPicture) : framedCanvas(request, cancel);
    cv::Mat& canvas = copy.canvas;
    std::optional<LookedPicture> looked;
    if (request.preview && hideFaces) {
        looked = LookedPicture{pictureDigest(canvas), canvas.size(), copy.layout, {}};
    }
    std::vector<std::vector<QRectF>> pixelations;
    ShareRender result;
    if (previewLooked && request.previewLook->picture &&
        isLookedPicture(*request.previewLook->picture, copy)) {
        // The preview's very picture, pixelated in its steps: the pixels its last look saw.
        for (const std::vector<QRectF>& rectangles : request.previewLook->picture->pixelations) {
            pixelateRegions(canvas, rectangles);
        }
        result.faces = request.previewLook->faces;
        result.layout = copy.layout;
    } else {
        result = hideOnCanvas(request, known, faces, cancel, canvas, copy.layout, pixelations);
    }
    if (looked && !result.facesUnavailable) {
        looked->pixelations = std::move(pixelations);
        result.look = PreviewLook{request.file,    source,       request.edits,    request.zones,
                                  request.options, result.faces, std::move(looked)};
    }
    if (result.data.empty()) {
        // Pixelated since the last look, or never looked at.
        result.data = encodeJPEG(Bitmap{canvas, false});
    }
    if (!request.options.removeMetadata) {
        result.data = withAllowedMetadata(result.data, request.file, {canvas.cols, canvas.rows});
    }
    result.image = pictureSharing(canvas);
    return result;
}

PrivateShareEngine& PrivateShareEngine::shared()
{
    static PrivateShareEngine engine([] {
        const std::optional<std::filesystem::path> resources = resourceDirectory();
        const std::filesystem::path models =
            resources ? *resources / "models" / "faces" : std::filesystem::path();
        return neural::makeFaceNetworks(QString::fromStdString(models.string()),
                                        neural::FaceSearch::everyPlacement);
    });
    return engine;
}

PrivateShareEngine::PrivateShareEngine(NetworksFactory makeNetworks) : m_makeNetworks(std::move(makeNetworks))
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

PrivateShareEngine::~PrivateShareEngine()
{
    m_pool.waitForDone();
}

neural::FaceNetworks* PrivateShareEngine::networks()
{
    if (!m_networks && m_makeNetworks) {
        m_networks = m_makeNetworks();
    }
    return m_networks.get();
}

ShareRender ShareRenderResult::take() const
{
    if (failure) {
        std::rethrow_exception(failure);
    }
    return *render;
}

QFuture<ShareRenderResult> PrivateShareEngine::render(ShareRequest request, CancellationToken cancel)
{
    // A future of QtConcurrent::run lets a thread that waits for it make the render itself when the
    // render has not started yet, beside the one this thread is making, on the same face networks.
    // The render is handed to the engine's thread alone, with a promise that nobody else can run.
    auto promise = std::make_shared<QPromise<ShareRenderResult>>();
    QFuture<ShareRenderResult> rendered = promise->future();
    promise->start();
    m_pool.start([this, promise, request = std::move(request), cancel] {
        try {
            promise->addResult(ShareRenderResult{
                renderShareCopy(request, request.options.hideFaces ? networks() : nullptr, cancel), nullptr});
        } catch (...) {
            promise->addResult(ShareRenderResult{std::nullopt, std::current_exception()});
        }
        promise->finish();
    });
    return rendered;
}

} // namespace ulv::sharing
