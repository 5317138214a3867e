#include "sharing/ShareEngine.h"

#include "catalog/CatalogErrors.h"
#include "media/PhotoRenderer.h"
#include "platform/ResourcePaths.h"
#include "sharing/Logging.h"
#include "sharing/ShareImaging.h"
#include "sharing/ShareMetadata.h"

#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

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

// The rectangle's pixels, top-left origin, grown outwards to whole pixels so no edge row escapes.
cv::Rect pixelRect(const QRectF& unit, int width, int height)
{
    const double left = std::floor(std::clamp(unit.x(), 0.0, 1.0) * width);
    const double right = std::ceil(std::clamp(unit.x() + unit.width(), 0.0, 1.0) * width);
    const double top = std::floor(std::clamp(1.0 - unit.y() - unit.height(), 0.0, 1.0) * height);
    const double bottom = std::ceil(std::clamp(1.0 - unit.y(), 0.0, 1.0) * height);
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

bool finiteRegion(const ImageRegion& region)
{
    return std::isfinite(region.x) && std::isfinite(region.y) && std::isfinite(region.width) &&
           std::isfinite(region.height) && region.width > 0 && region.height > 0;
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

double pixelationBlock(int width, int height, const QRectF& hidden)
{
    const QRectF cut = hidden.intersected(QRectF(0, 0, 1, 1));
    const double longerSide = std::max(cut.width() * width, cut.height() * height);
    return std::max(pixelationBlock(width), longerSide / kMostBlocksAcross);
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
        const cv::Rect area =
            pixelRect(unit, canvas.cols, canvas.rows) & cv::Rect(0, 0, canvas.cols, canvas.rows);
        if (area.empty()) {
            continue;
        }
        const double block = pixelationBlock(canvas.cols, canvas.rows, unit);
        const auto cellEdge = [block](int index, int limit) {
            return std::min(limit, static_cast<int>(std::floor(index * block)));
        };
        const int firstColumn = static_cast<int>(std::floor(area.x / block));
        const int firstRow = static_cast<int>(std::floor(area.y / block));
        for (int row = firstRow; cellEdge(row, canvas.rows) < area.y + area.height; ++row) {
            for (int column = firstColumn; cellEdge(column, canvas.cols) < area.x + area.width; ++column) {
                const cv::Rect cell(
                    cv::Point(cellEdge(column, canvas.cols), cellEdge(row, canvas.rows)),
                    cv::Point(cellEdge(column + 1, canvas.cols), cellEdge(row + 1, canvas.rows)));
                const cv::Rect painted = cell & area;
                if (cell.empty() || painted.empty()) {
                    continue;
                }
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

ShareRender renderShareCopy(const ShareRequest& request, neural::FaceNetworks* faces,
                            const CancellationToken& cancel)
{
    const PhotoShareOptions& options = request.options;
    const int limit = request.preview ? std::min(options.maxSide, kPreviewMaxSide) : options.maxSide;
    if (limit <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    FramedLayout layout;
    cv::Mat canvas;
    {
        // The decoded and edited photo lives only until it is on the canvas: a whole photo's pixels
        // are tens of megabytes, and the reduced canvas needs room of its own.
        Bitmap edited = loadDownsampledImage(request.file, limit);
        cancel.throwIfCancelled();
        edited = toDepth8(PhotoRenderer::render(edited, request.edits));
        if (edited.pixels.empty()) {
            throw CatalogError(CatalogError::Case::format);
        }
        cancel.throwIfCancelled();
        layout = framedLayout(edited.width(), edited.height(), options.frame);
        canvas = composedCanvas(std::move(edited), layout);
    }
    const double scale = limit / std::max(layout.canvasWidth, layout.canvasHeight);
    if (scale < 1) {
        const cv::Size reduced(std::max(1, static_cast<int>(std::round(layout.canvasWidth * scale))),
                               std::max(1, static_cast<int>(std::round(layout.canvasHeight * scale))));
        cv::Mat smaller;
        cv::resize(canvas, smaller, reduced, 0, 0, cv::INTER_AREA);
        canvas = smaller;
        const double sx = reduced.width / layout.canvasWidth;
        const double sy = reduced.height / layout.canvasHeight;
        layout = {static_cast<double>(reduced.width), static_cast<double>(reduced.height),
                  QRectF(layout.photo.x() * sx, layout.photo.y() * sy, layout.photo.width() * sx,
                         layout.photo.height() * sy)};
    }

    ShareRender result;
    std::vector<QRectF> hidden;
    for (const ImageRegion& zone : request.zones) {
        // A zone hides part of the photo: what lies beyond its border is cut, so the bars stay plain
        // and the zone's blocks are sized from what it covers.
        const QRectF onPhoto =
            finiteRegion(zone)
                ? QRectF(zone.x, zone.y, zone.width, zone.height).intersected(QRectF(0, 0, 1, 1))
                : QRectF();
        if (!onPhoto.isEmpty()) {
            const ImageRegion onCanvas = regionOnCanvas(
                {zone.id, onPhoto.x(), onPhoto.y(), onPhoto.width(), onPhoto.height()}, layout);
            hidden.emplace_back(onCanvas.x, onCanvas.y, onCanvas.width, onCanvas.height);
        }
    }
    if (options.hideFaces) {
        try {
            if (faces == nullptr) {
                throw OrganizationError("No face detector");
            }
            const std::vector<QRectF> boxes = detectFaceBoxes(*faces, pictureSharing(canvas));
            result.detectedFaces = static_cast<int>(boxes.size());
            for (const QRectF& box : boxes) {
                hidden.push_back(grownFaceBox(box));
            }
        } catch (const OrganizationError& missing) {
            // The models are not installed: the zones still hide what the user marked.
            qCDebug(sharingLog, "Faces not looked for: %s", missing.what());
            result.facesUnavailable = true;
        }
    }
    cancel.throwIfCancelled();
    if (!hidden.empty()) {
        pixelateRegions(canvas, hidden);
    }

    const Bitmap finished{canvas, false};
    result.data = encodeJPEG(finished);
    if (!options.removeMetadata) {
        result.data = withAllowedMetadata(result.data, request.file,
                                          {!options.removeLocation, canvas.cols, canvas.rows});
    }
    result.image = pictureSharing(canvas);
    result.layout = layout;
    return result;
}

PrivateShareEngine& PrivateShareEngine::shared()
{
    static PrivateShareEngine engine([] {
        const std::optional<std::filesystem::path> resources = resourceDirectory();
        const std::filesystem::path models =
            resources ? *resources / "models" / "faces" : std::filesystem::path();
        return neural::makeFaceNetworks(QString::fromStdString(models.string()));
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
    return QtConcurrent::run(&m_pool, [this, request = std::move(request), cancel]() -> ShareRenderResult {
        try {
            return {renderShareCopy(request, request.options.hideFaces ? networks() : nullptr, cancel),
                    nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

} // namespace ulv::sharing
