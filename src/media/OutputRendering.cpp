#include "media/OutputRendering.h"

#include "catalog/CatalogErrors.h"
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "media/LinearImage.h"
#include "media/MediaDecoding.h"
#include "media/OutputPixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ulv {

namespace {

// The scale that fits (or fills) w x h into width x height.
double placementScale(int w, int h, int width, int height, bool cropToFill)
{
    const double sx = static_cast<double>(width) / w;
    const double sy = static_cast<double>(height) / h;
    return cropToFill ? std::max(sx, sy) : std::min(sx, sy);
}

int roundedSide(double value, int limit)
{
    return std::clamp(static_cast<int>(std::lround(value)), 1, limit);
}

Bitmap decodedOrThrow(const std::filesystem::path& file, int maxPixel)
{
    std::optional<Bitmap> decoded = decodeStill(file, maxPixel);
    if (!decoded || decoded->width() <= 0 || decoded->height() <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*decoded);
}

StillForScaling decodedForScalingOrThrow(const std::filesystem::path& file, int maxPixel,
                                         const MaxPixelFor& maxPixelFor)
{
    std::optional<StillForScaling> decoded = decodeStillForScaling(file, maxPixel, maxPixelFor);
    if (!decoded || decoded->bitmap.width() <= 0 || decoded->bitmap.height() <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*decoded);
}

// Whether a picture of `size` is made of whole pixels at the DCT scale n/8. Otherwise the decoder
// gives one more row or column, partly beyond the picture, and the scaling, taking it for picture,
// would shift the far side by up to a pixel (photos cropped to any size, not the camera's own).
bool wholePixelsAtDctScale(cv::Size size, int n)
{
    return size.width * n % 8 == 0 && size.height * n % 8 == 0;
}

// The size of the frame the edits make of a picture of `upright` size (steps 1 and 2 of the chain).
cv::Size framedSize(cv::Size upright, const Adjustments& edits)
{
    const bool sideways = (static_cast<std::uint64_t>(edits.quarterTurns) & 1u) != 0;
    const cv::Size turned = sideways ? cv::Size(upright.height, upright.width) : upright;
    return edits.cropSquare ? centredSquare(turned).size() : turned;
}

// Where a picture lies on the output: the part of it that is scaled (all of it when fitting), the
// size it is scaled to and where that lands.
struct Placement
{
    cv::Rect region;
    cv::Size scaled;
    cv::Point origin;
};

Placement placementOf(cv::Size picture, int width, int height, bool cropToFill)
{
    const int w = picture.width;
    const int h = picture.height;
    const double scale = placementScale(w, h, width, height, cropToFill);
    const bool widthLimits = static_cast<double>(width) / w <= static_cast<double>(height) / h;
    Placement placement{{0, 0, w, h}, {width, height}, {}};
    if (cropToFill) {
        // Only the part that stays is scaled: the source region of width x height, centred.
        placement.region.width = widthLimits ? roundedSide(width / scale, w) : w;
        placement.region.height = widthLimits ? h : roundedSide(height / scale, h);
        placement.region.x = (w - placement.region.width) / 2;
        placement.region.y = (h - placement.region.height) / 2;
    } else {
        // The limiting side fills its side of the output exactly.
        placement.scaled.width = widthLimits ? width : roundedSide(w * scale, width);
        placement.scaled.height = widthLimits ? roundedSide(h * scale, height) : height;
    }
    placement.origin = {(width - placement.scaled.width) / 2, (height - placement.scaled.height) / 2};
    return placement;
}

// The output with the margin colour where the scaled picture does not cover it.
Bitmap marginCanvas(int width, int height, const Placement& placement)
{
    Bitmap output;
    output.pixels.create(height, width, CV_8UC4);
    const cv::Scalar margin(std::lround(kMarginColor[2] * 255.0f), std::lround(kMarginColor[1] * 255.0f),
                            std::lround(kMarginColor[0] * 255.0f), 255);
    const cv::Rect picture(placement.origin, placement.scaled);
    output.pixels.rowRange(0, picture.y).setTo(margin);
    output.pixels.rowRange(picture.br().y, height).setTo(margin);
    output.pixels(cv::Rect(0, picture.y, picture.x, picture.height)).setTo(margin);
    output.pixels(cv::Rect(picture.br().x, picture.y, width - picture.br().x, picture.height)).setTo(margin);
    return output;
}

// Encodes each scaled row into its place on the output.
LanczosRow encodedInto(Bitmap& output, const Placement& placement)
{
    return [&output, &placement](int y, const float* row) {
        encodeSrgbRow(row, placement.scaled.width,
                      output.pixels.ptr<std::uint8_t>(placement.origin.y + y) + 4 * placement.origin.x);
    };
}

// The decoded picture with its edits, framed on the output. Edits that work pixel by pixel are
// applied to each row as the scaling reads it, so the picture is never held whole in linear light.
Bitmap editedOutput(const Bitmap& decoded, const Adjustments& edits, int width, int height, bool cropToFill)
{
    const cv::Mat frame = framed(decoded.pixels, edits);
    const Placement placement = placementOf(frame.size(), width, height, cropToFill);
    const cv::Mat region = frame(placement.region);
    // A picture more than twice the output is averaged in linear light before Lanczos.
    const bool averagedFirst =
        region.cols > 2 * placement.scaled.width || region.rows > 2 * placement.scaled.height;
    if (decoded.hasAlpha || !worksPixelByPixel(edits) || averagedFirst) {
        return framedOutput(applyAdjustments(toLinear(decoded), edits), width, height, cropToFill);
    }
    Bitmap output = marginCanvas(width, height, placement);
    resampleLanczosRows(
        region.size(), 3,
        [&](int y, float* scratch) {
            linearRow(region, y, scratch);
            applyPixelSteps(scratch, region.cols, edits);
            return scratch;
        },
        placement.scaled, encodedInto(output, placement));
    return output;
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

LinearImage loadEditedImage(const std::filesystem::path& file, const Adjustments& edits, int maxPixel)
{
    return applyAdjustments(toLinear(decodedOrThrow(file, maxPixel)), edits);
}

Bitmap framedOutput(const LinearImage& edited, int width, int height, bool cropToFill)
{
    const Placement placement = placementOf(edited.rgb.size(), width, height, cropToFill);
    Bitmap output = marginCanvas(width, height, placement);
    const cv::Mat rgb = edited.rgb(placement.region);
    if (edited.alpha.empty()) {
        resampleLanczosRows(rgb, placement.scaled, encodedInto(output, placement));
        return output;
    }
    cv::Mat scaled = resampledLanczos(rgb, placement.scaled);
    const cv::Mat alpha = resampledLanczos(edited.alpha(placement.region), placement.scaled);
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
    Bitmap output;
    if (settings.superResolution) {
        // The model works on the photo's own pixels, so the file is read at full size.
        const LinearImage edited = loadEditedImage(source, edits, 0);
        cancel.throwIfCancelled();
        if (backend == nullptr) {
            throw OrganizationError(kEnginePrepareFirst);
        }
        output = upscaleToOutput(edited, settings.width, settings.height, settings.cropToFill, *backend,
                                 cancel, progress);
    } else {
        // A JPEG is decoded at the DCT scale the placement needs and scaled once, by Lanczos. Other
        // kinds: a fitted picture is never longer than the output's longer side; read at that size
        // first, and again at full size only when the edits leave too few pixels (a square crop, a
        // fill).
        const int wanted = std::max(settings.width, settings.height);
        const auto scaleOf = [&](cv::Size upright) {
            const cv::Size frame = framedSize(upright, edits);
            return placementScale(frame.width, frame.height, settings.width, settings.height,
                                  settings.cropToFill);
        };
        const auto needed = [&](cv::Size upright) {
            const double scale = scaleOf(upright);
            if (scale >= 1.0) {
                return 0;
            }
            const int longer = std::max(upright.width, upright.height);
            const auto least = static_cast<int>(std::ceil(longer * scale));
            for (int n = 1; n < 8; ++n) {
                if (longer * n >= 8 * least && wholePixelsAtDctScale(upright, n)) {
                    return longer * n / 8;
                }
            }
            return 0;
        };
        StillForScaling decoded = decodedForScalingOrThrow(source, wanted, needed);
        const cv::Size size = decoded.bitmap.pixels.size();
        if (!decoded.covers && std::max(size.width, size.height) >= wanted && scaleOf(size) > 1.0) {
            cancel.throwIfCancelled();
            decoded.bitmap = decodedOrThrow(source, 0);
        }
        cancel.throwIfCancelled();
        output = editedOutput(decoded.bitmap, edits, settings.width, settings.height, settings.cropToFill);
    }
    cancel.throwIfCancelled();
    std::optional<std::string> jpeg = encodeJpeg(output, kOutputJpegQuality);
    if (!jpeg) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*jpeg);
}

} // namespace ulv
