#pragma once

// The share engine: one photo of the catalog as a copy that is safe to hand to other people. The
// photo with its edits, fitted into the chosen format on a light grey ground, reduced to the chosen
// size, with the zones the user marked and (on request) every face the detector finds pixelated,
// written as a JPEG by libjpeg-turbo with nothing of the original, or with only an allow-list of its
// metadata (ShareMetadata.h). The same call serves the sheet's preview and the copies it writes; the
// original is only read.
//
// Zones are kept in unit coordinates of the edited photo itself, not of the framed copy: a zone stays
// on the part of the photo the user covered whatever format is chosen afterwards, so changing the
// format never uncovers what was hidden. The part of a drag that falls on the grey bars hides nothing
// of the photo and is dropped.

#include "catalog/CatalogRecords.h"
#include "media/LinearImage.h"
#include "media/neural/FaceNetworks.h"
#include "platform/Cancellation.h"
#include "platform/FileSystem.h"
#include "store/FeatureRecords.h"

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QThreadPool>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv::sharing {

enum class ShareFrame
{
    original,
    square,
    portrait,
    story,
};
inline constexpr std::array<ShareFrame, 4> kShareFrames{ShareFrame::original, ShareFrame::square,
                                                        ShareFrame::portrait, ShareFrame::story};

// "Original", "Cuadrado", "Retrato", "Historia": the identity and the picker's label.
std::string_view shareFrameName(ShareFrame frame);
// Exactly one of the four names (case-sensitive), else nothing.
std::optional<ShareFrame> shareFrameNamed(std::string_view name);
// Width : height of the copy; nothing for the photo's own.
std::optional<double> shareFrameAspect(ShareFrame frame);

inline constexpr int kPreviewMaxSide = 1200;
inline constexpr std::array<int, 3> kShareMaxSides{2048, 4096, 8192};

struct PhotoShareOptions
{
    // Off, the copy keeps the original's metadata allowed by ShareMetadata.h, the location included.
    bool removeMetadata = true;
    bool hideFaces = false;
    ShareFrame frame = ShareFrame::original;
    int maxSide = 2048;

    friend bool operator==(const PhotoShareOptions&, const PhotoShareOptions&) = default;
};

// Where the photo lies on the framed canvas: both in pixels of the canvas (top-left origin).
struct FramedLayout
{
    double canvasWidth = 0;
    double canvasHeight = 0;
    QRectF photo;
};

// The canvas of the format's proportions that holds the whole photo, with the photo centred.
FramedLayout framedLayout(double photoWidth, double photoHeight, ShareFrame frame);

// A zone in unit coordinates of the photo (bottom-left origin) as unit coordinates of the canvas.
ImageRegion regionOnCanvas(const ImageRegion& onPhoto, const FramedLayout& layout);
// A rectangle in unit coordinates of the canvas (bottom-left origin) as a zone of the photo, cut at
// the photo's border; nothing when it does not reach the photo. The id is kept.
std::optional<ImageRegion> regionOnPhoto(const ImageRegion& onCanvas, const FramedLayout& layout);
// A face box grown by 18 % of its width on each side and 22 % of its height above and below, cut at
// the unit square.
QRectF grownFaceBox(const QRectF& box);
// The pixelation block of a copy `width` pixels wide: width / 45, never below 22.
double pixelationBlock(int width);
// At most this many blocks lie along the longer side of a hidden rectangle, whatever its size and
// wherever it lies. A mosaic of five or eight blocks across a face still reads as a blurred face
// from afar, and the face detector finds a small one again; three blocks keep no eyes, nose or mouth
// apart.
inline constexpr int kMostBlocksAlongLongerSide = 3;
// The pixels a rectangle (unit coordinates, bottom-left origin) hides on a copy of `width` x `height`
// pixels: grown outwards to whole pixels, cut at the copy.
cv::Rect hiddenPixels(const QRectF& hidden, int width, int height);
// The block of one rectangle hidden on a copy of `width` x `height` pixels: the copy's own block, or
// larger when the rectangle's longer side would otherwise hold more than kMostBlocksAlongLongerSide.
double pixelationBlock(int width, int height, const QRectF& hidden);
// The blocks of one hidden rectangle, laid from its own top-left corner (so its longer side holds at
// most kMostBlocksAlongLongerSide of them), in pixels of the copy: each whole block, cut only at the
// copy's edges. The last block of a row or column may reach past the rectangle.
std::vector<cv::Rect> pixelationCells(const QRectF& hidden, int width, int height);

struct ShareRequest;

// The photo's file as a render is about to read it; nothing when it cannot be examined.
std::optional<FileStatus> sourceState(const std::filesystem::path& file);
// Whether two looks at a file saw the same file unchanged: a re-save changes its size, its times or,
// written anew, its inode.
bool sameFileUnchanged(const FileStatus& before, const FileStatus& now);

// The picture a preview's look saw before anything was hidden, and what was pixelated on it in turn.
// A copy whose own picture has the same size, layout and SHA-256 is that very picture: pixelated in
// the same steps it becomes the very pixels the preview's last look saw, and no look is made again.
struct LookedPicture
{
    std::array<std::uint8_t, 32> digest{}; // of the rows of blue, green, red, alpha
    cv::Size size;
    FramedLayout layout;
    // The rectangles of each pixelation, in order (unit coordinates of the picture, bottom-left
    // origin, grown as hidden).
    std::vector<std::vector<QRectF>> pixelations;
};

// What a preview's look for faces found, and exactly what it looked at. A copy made from the very
// same (the file unchanged, its edits, the zones and every option) hides these faces instead of
// looking at its photo at the preview's size again; anything different, and it looks again.
struct PreviewLook
{
    std::filesystem::path file;
    std::optional<FileStatus> source; // the file just before it was read; nothing never matches
    Adjustments edits;
    std::vector<ImageRegion> zones;
    PhotoShareOptions options;
    // Every face box it hid, not grown, in unit coordinates of the edited photo (bottom-left origin).
    std::vector<QRectF> faces;
    std::optional<LookedPicture> picture;

    // Whether this look saw what `request` shows, its file being `source` now.
    bool sawTheSame(const ShareRequest& request, const std::optional<FileStatus>& source) const;
};

struct ShareRequest
{
    std::filesystem::path file;
    Adjustments edits;
    PhotoShareOptions options;
    std::vector<ImageRegion> zones; // unit coordinates of the edited photo
    bool preview = false;
    // The look of this copy's preview (ShareRender::look), when the photo was shown.
    std::optional<PreviewLook> previewLook = {};
};

struct ShareRender
{
    QImage image;     // exactly what `data` encodes
    std::string data; // the JPEG file
    // Faces the detector found in this render, in every pass (confidence at least 0.5).
    int detectedFaces = 0;
    // Every face box hidden (those of the preview's look and those found), not grown, in unit
    // coordinates of the edited photo (bottom-left origin).
    std::vector<QRectF> faces;
    // Faces were asked for but the detector's models are not installed: only zones are hidden.
    bool facesUnavailable = false;
    FramedLayout layout; // in pixels of `image`
    // A preview's look for faces, for the copies made from the same; nothing when faces were not
    // looked for.
    std::optional<PreviewLook> look;
};

// After the faces found are pixelated, the detector looks at the result again, at most this many
// times, and what it finds is hidden too: a face it scored low, or never looked at, beside clear
// ones shows once those are hidden.
inline constexpr int kMostFaceRechecks = 3;

// Zones and face boxes pixelated on `canvas` in place: each rectangle in its pixelationCells(), each
// painted with the mean of its whole block, inside the rectangle only. Rectangles in unit
// coordinates, bottom-left origin.
void pixelateRegions(cv::Mat& canvas, const std::vector<QRectF>& rectangles);

// One render on the calling thread. The detector is shown the picture as its JPEG shows it (encoded
// and decoded), never the canvas the JPEG is made of, so the last look sees what is written; the JPEG
// is decoded row by row as the networks read it, so no second picture is held beside the canvas. A
// copy with faces hidden also hides every face its preview would hide, shown or not: those of the
// preview's look when it saw the very same, else those the preview's own look finds on the
// preview's very picture (the photo decoded and framed for the preview, as the preview makes it, and
// looked at again after each pixelation). A copy whose picture is the very one its preview's look saw
// is pixelated in the preview's steps and not looked at again. `faces` may be null when hideFaces is
// off. Throws OrganizationError saying the photo is missing or cannot be read (naming its file),
// CatalogError::format for a render, an encoding or a decoding that fails; a detector failure other
// than missing models passes through; CancelledError between steps.
ShareRender renderShareCopy(const ShareRequest& request, neural::FaceNetworks* faces,
                            const CancellationToken& cancel = {});

// A render or the error that stopped it, as the service hands it back.
struct ShareRenderResult
{
    std::optional<ShareRender> render;
    std::exception_ptr failure;

    // The render, or the failure rethrown.
    ShareRender take() const;
};

// The serial service: renders one at a time on its own thread, in the order asked. The face
// networks are made on first need and used only on that thread.
class PrivateShareEngine
{
public:
    using NetworksFactory = std::function<std::unique_ptr<neural::FaceNetworks>()>;

    // The process-wide instance with the networks shipped in the resources' "models/faces", looking
    // for faces at every placement.
    static PrivateShareEngine& shared();

    explicit PrivateShareEngine(NetworksFactory makeNetworks);
    // Waits for the render that runs; the ones waiting still run first.
    ~PrivateShareEngine();
    PrivateShareEngine(const PrivateShareEngine&) = delete;
    PrivateShareEngine& operator=(const PrivateShareEngine&) = delete;

    QFuture<ShareRenderResult> render(ShareRequest request, CancellationToken cancel = {});

private:
    neural::FaceNetworks* networks();

    NetworksFactory m_makeNetworks;
    std::unique_ptr<neural::FaceNetworks> m_networks;
    QThreadPool m_pool;
};

} // namespace ulv::sharing
