#include "media/OutputRendering.h"

#include "catalog/CatalogErrors.h"
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "media/LinearImage.h"
#include "media/MediaDecoding.h"
#include "media/OutputPixels.h"
#include "platform/JobSteps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <future>

namespace ulv {

namespace {

// A JPEG is decoded at a DCT scale of at most this many pixels when a smaller one still covers its
// place on the output: an 8000 x 6000 photo made 3840 x 2880 is decoded at 4/8, in 48 MB.
constexpr double kMostDecodedPixels = 12'000'000;
// The reduction the decoder leaves to Lanczos when it can: its own is a box-like one inside each
// block of 8 x 8, which smooths less of what the output cannot hold and more of what it can.
constexpr double kLanczosShare = 2;

// The scale that fits (or fills) w x h into width x height.
double placementScale(double w, double h, int width, int height, bool cropToFill)
{
    const double sx = width / w;
    const double sy = height / h;
    return cropToFill ? std::max(sx, sy) : std::min(sx, sy);
}

int roundedSide(double value, int limit)
{
    return std::clamp(static_cast<int>(std::lround(value)), 1, limit);
}

Bitmap decodedOrThrow(const std::filesystem::path& file, int maxPixel,
                      const std::optional<CancellationToken>& cancel)
{
    std::optional<Bitmap> decoded = decodeStill(file, maxPixel, cancel);
    if (!decoded || decoded->width() <= 0 || decoded->height() <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*decoded);
}

StillForScaling decodedForScalingOrThrow(const std::filesystem::path& file, int maxPixel,
                                         const DctEighthsFor& eighthsFor, const CancellationToken& cancel)
{
    std::optional<StillForScaling> decoded = decodeStillForScaling(file, maxPixel, eighthsFor, cancel);
    if (!decoded || decoded->bitmap.width() <= 0 || decoded->bitmap.height() <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*decoded);
}

// The size of the frame the edits make of a picture of `upright` size (steps 1 and 2 of the chain).
cv::Size framedSize(cv::Size upright, const Adjustments& edits)
{
    const bool sideways = (static_cast<std::uint64_t>(edits.quarterTurns) & 1u) != 0;
    const cv::Size turned = sideways ? cv::Size(upright.height, upright.width) : upright;
    return edits.cropSquare ? centredSquare(turned).size() : turned;
}

// Where a picture lies on the output: its partial edges, the part of it that is scaled (all of it
// when fitting) in pixels from its first pixel's corner, the size that part is scaled to and where
// that lands.
struct Placement
{
    PartialEdges edges;
    cv::Rect2d window;
    cv::Size scaled;
    cv::Point origin;

    // Whether the kernel would stretch over more than kMostLanczosReduction on a side.
    bool reducedBeyondLanczos() const
    {
        return window.width > kMostLanczosReduction * scaled.width ||
               window.height > kMostLanczosReduction * scaled.height;
    }
};

// The placement of a picture of `picture` pixels that ends where `edges` say.
Placement placementOf(cv::Size picture, const PartialEdges& edges, int width, int height, bool cropToFill)
{
    const double w = picture.width - edges.left - edges.right;
    const double h = picture.height - edges.top - edges.bottom;
    const double scale = placementScale(w, h, width, height, cropToFill);
    const bool widthLimits = width / w <= height / h;
    Placement placement{edges, {edges.left, edges.top, w, h}, {width, height}, {}};
    if (cropToFill) {
        // Only the part that stays is scaled: the centred window of width x height on the output.
        cv::Rect2d& window = placement.window;
        if (widthLimits) {
            window.width = width / scale;
            window.x += (w - window.width) / 2;
        } else {
            window.height = height / scale;
            window.y += (h - window.height) / 2;
        }
    } else {
        // The limiting side fills its side of the output exactly.
        placement.scaled.width = widthLimits ? width : roundedSide(w * scale, width);
        placement.scaled.height = widthLimits ? roundedSide(h * scale, height) : height;
    }
    placement.origin = {(width - placement.scaled.width) / 2, (height - placement.scaled.height) / 2};
    return placement;
}

// Output rows made and encoded at a time by a render that never holds the output whole: eight
// stripes for the pool's threads, 8 MB of a 3840-pixel-wide output.
constexpr int kEncodedBandRows = 512;

// The margin colour where the scaled picture does not cover `rows`, the output's rows from `top`.
void paintMargin(cv::Mat& rows, int top, const Placement& placement)
{
    const cv::Scalar margin(std::lround(kMarginColor[2] * 255.0f), std::lround(kMarginColor[1] * 255.0f),
                            std::lround(kMarginColor[0] * 255.0f), 255);
    const cv::Rect picture(placement.origin, placement.scaled);
    for (int y = 0; y < rows.rows; ++y) {
        cv::Mat row = rows.row(y);
        if (top + y < picture.y || top + y >= picture.br().y) {
            row.setTo(margin);
            continue;
        }
        row.colRange(0, picture.x).setTo(margin);
        row.colRange(picture.br().x, rows.cols).setTo(margin);
    }
}

// The output with the margin colour where the scaled picture does not cover it.
Bitmap marginCanvas(int width, int height, const Placement& placement)
{
    Bitmap output;
    output.pixels.create(height, width, CV_8UC4);
    paintMargin(output.pixels, 0, placement);
    return output;
}

// Encodes each scaled row into its place on the output, whose rows from `top` are `rows`.
LanczosRow encodedInto(cv::Mat& rows, int top, const Placement& placement)
{
    return [&rows, top, &placement](int y, const float* row) {
        encodeSrgbRow(row, placement.scaled.width,
                      rows.ptr<std::uint8_t>(placement.origin.y + y - top) + 4 * placement.origin.x);
    };
}

std::string jpegOrThrow(std::optional<std::string> jpeg)
{
    if (!jpeg) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*jpeg);
}

// The decoded picture with its edits, framed on the output and encoded. Edits that work pixel by
// pixel are applied to each row as the scaling reads it, and the output is made and encoded a band
// of rows at a time: neither the picture in linear light nor the output is ever held whole.
std::string editedOutput(const Bitmap& decoded, const PartialEdges& decodedEdges, const Adjustments& edits,
                         const StudioOutputSettings& settings, const CancellationToken& cancel)
{
    const int width = settings.width;
    const int height = settings.height;
    const cv::Mat frame = framed(decoded.pixels, edits);
    const PartialEdges edges = framed(decodedEdges, decoded.pixels.size(), edits);
    const Placement placement = placementOf(frame.size(), edges, width, height, settings.cropToFill);
    // A picture reduced by more than Lanczos is stretched over is averaged in linear light first.
    if (decoded.hasAlpha || !worksPixelByPixel(edits) || placement.reducedBeyondLanczos()) {
        const Bitmap output = framedOutput(applyAdjustments(toLinear(decoded), edits), width, height,
                                           settings.cropToFill, edges);
        cancel.throwIfCancelled();
        return jpegOrThrow(encodeJpeg(output, kOutputJpegQuality));
    }
    const LanczosResampling resampling(frame.size(), 3, placement.scaled, placement.edges, placement.window);
    const SourceRow source = [&](int y, float* scratch) {
        linearRow(frame, y, scratch);
        applyPixelSteps(scratch, frame.cols, edits);
        return scratch;
    };
    // Each band is encoded on a thread of its own while the pool makes the next one into the other
    // buffer: the encoding runs on one thread.
    JpegRowEncoder encoder(width, height, kOutputJpegQuality);
    const int bandRows = std::min(kEncodedBandRows, height);
    cv::Mat bands[2] = {cv::Mat(bandRows, width, CV_8UC4), cv::Mat(bandRows, width, CV_8UC4)};
    std::future<bool> encoding;
    const auto encoded = [&] { return !encoding.valid() || encoding.get(); };
    for (int top = 0, next = 0; top < height; top += bandRows, next = 1 - next) {
        tellJobStep(JobStep::encodeRows);
        cancel.throwIfCancelled();
        cv::Mat rows = bands[next].rowRange(0, std::min(bandRows, height - top));
        paintMargin(rows, top, placement);
        const auto pictureRow = [&](int y) {
            return std::clamp(y - placement.origin.y, 0, placement.scaled.height);
        };
        resampling.run(cv::Range(pictureRow(top), pictureRow(top + rows.rows)), source,
                       encodedInto(rows, top, placement));
        if (!encoded()) {
            break;
        }
        encoding = std::async(std::launch::async, [&encoder, rows] { return encoder.write(rows); });
    }
    encoded();
    return jpegOrThrow(encoder.finish());
}

} // namespace

bool isValidOutputSize(std::int64_t width, std::int64_t height)
{
    const auto inRange = [](std::int64_t side) { return side >= kMinOutputSide && side <= kMaxOutputSide; };
    // Both sides are bounded first, so the product cannot overflow.
    return inRange(width) && inRange(height) && width * height <= kMaxOutputPixels;
}

void checkOutputSize(std::int64_t width, std::int64_t height)
{
    if (!isValidOutputSize(width, height)) {
        throw OrganizationError(kOutputSizeMessage);
    }
}

int outputDctEighths(cv::Size upright, const Adjustments& edits, const StudioOutputSettings& settings)
{
    const cv::Size frame = framedSize(upright, edits);
    const double scale =
        placementScale(frame.width, frame.height, settings.width, settings.height, settings.cropToFill);
    const auto pixelsAt = [&](int eighths) {
        return std::ceil(upright.width * eighths / 8.0) * std::ceil(upright.height * eighths / 8.0);
    };
    int covering = 8;
    while (covering > 1 && (covering - 1) / 8.0 >= scale) {
        --covering;
    }
    int eighths = covering;
    while (eighths < 8 && eighths / 8.0 < kLanczosShare * scale) {
        ++eighths;
    }
    while (eighths > covering && pixelsAt(eighths) > kMostDecodedPixels) {
        --eighths;
    }
    return eighths;
}

LinearImage loadEditedImage(const std::filesystem::path& file, const Adjustments& edits, int maxPixel,
                            const std::optional<CancellationToken>& cancel)
{
    return applyAdjustments(toLinear(decodedOrThrow(file, maxPixel, cancel)), edits);
}

Bitmap framedOutput(const LinearImage& edited, int width, int height, bool cropToFill,
                    const PartialEdges& edges)
{
    const Placement placement = placementOf(edited.rgb.size(), edges, width, height, cropToFill);
    Bitmap output = marginCanvas(width, height, placement);
    if (edited.alpha.empty()) {
        resampleLanczosRows(edited.rgb, placement.scaled, encodedInto(output.pixels, 0, placement),
                            placement.edges, placement.window);
        return output;
    }
    cv::Mat scaled = resampledLanczos(edited.rgb, placement.scaled, placement.edges, placement.window);
    const cv::Mat alpha = resampledLanczos(edited.alpha, placement.scaled, placement.edges, placement.window);
    const float margin[3] = {srgbToLinear(kMarginColor[0]), srgbToLinear(kMarginColor[1]),
                             srgbToLinear(kMarginColor[2])};
    for (int y = 0; y < scaled.rows; ++y) {
        auto* pixel = scaled.ptr<float>(y);
        const auto* a = alpha.ptr<float>(y);
        for (int x = 0; x < scaled.cols; ++x, pixel += 3) {
            const float coverage = std::clamp(a[x], 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c) {
                pixel[c] = pixel[c] * coverage + margin[c] * (1.0f - coverage);
            }
        }
    }
    writeEncodedSrgb(scaled, output.pixels, placement.origin);
    return output;
}

std::string renderOutput(const std::filesystem::path& source, const Adjustments& edits,
                         const StudioOutputSettings& settings, SuperResolutionBackend* backend,
                         const CancellationToken& cancel, const TileProgress& progress)
{
    checkOutputSize(settings.width, settings.height);
    if (settings.superResolution) {
        // The model works on the photo's own pixels, so the file is read at full size.
        const LinearImage edited = loadEditedImage(source, edits, 0, cancel);
        cancel.throwIfCancelled();
        if (backend == nullptr) {
            throw OrganizationError(kEnginePrepareFirst);
        }
        const Bitmap output = upscaleToOutput(edited, settings.width, settings.height, settings.cropToFill,
                                              *backend, cancel, progress);
        cancel.throwIfCancelled();
        return jpegOrThrow(encodeJpeg(output, kOutputJpegQuality));
    }
    // A JPEG is decoded at a DCT scale (outputDctEighths) and scaled once more, by Lanczos. Other
    // kinds: a fitted picture is never longer than the output's longer side; read at that size
    // first, and again at full size only when the edits leave too few pixels (a square crop, a
    // fill).
    const int wanted = std::max(settings.width, settings.height);
    const auto scaleOf = [&](cv::Size upright) {
        const cv::Size frame = framedSize(upright, edits);
        return placementScale(frame.width, frame.height, settings.width, settings.height,
                              settings.cropToFill);
    };
    StillForScaling decoded = decodedForScalingOrThrow(
        source, wanted, [&](cv::Size upright) { return outputDctEighths(upright, edits, settings); }, cancel);
    const cv::Size size = decoded.bitmap.pixels.size();
    if (!decoded.covers && std::max(size.width, size.height) >= wanted && scaleOf(size) > 1.0) {
        cancel.throwIfCancelled();
        decoded.bitmap = decodedOrThrow(source, 0, cancel);
    }
    cancel.throwIfCancelled();
    return editedOutput(decoded.bitmap, decoded.edges, edits, settings, cancel);
}

} // namespace ulv
