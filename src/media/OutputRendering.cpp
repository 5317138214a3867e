#include "media/OutputRendering.h"

#include "catalog/CatalogErrors.h"
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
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

} // namespace

cv::Mat resampledLanczos(const cv::Mat& image, cv::Size size)
{
    if (image.size() == size) {
        return image.clone();
    }
    cv::Mat source = image;
    const cv::Size between(std::min(image.cols, 2 * size.width), std::min(image.rows, 2 * size.height));
    if (between != image.size()) {
        cv::resize(image, source, between, 0, 0, cv::INTER_AREA);
    }
    cv::Mat result;
    cv::resize(source, result, size, 0, 0, cv::INTER_LANCZOS4);
    return result;
}

void writeEncodedSrgb(const cv::Mat& linear, cv::Mat& output, cv::Point origin)
{
    cv::parallel_for_(cv::Range(0, linear.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const auto* in = linear.ptr<float>(y);
            auto* out = output.ptr<std::uint8_t>(origin.y + y) + 4 * origin.x;
            for (int x = 0; x < linear.cols; ++x, in += 3, out += 4) {
                for (int c = 0; c < 3; ++c) {
                    const float value = in[c] > 0.0f ? in[c] : 0.0f; // NaN reads as 0
                    const float encoded = std::min(fastLinearToSrgb(value), 1.0f);
                    out[2 - c] = static_cast<std::uint8_t>(encoded * 255.0f + 0.5f);
                }
                out[3] = 255;
            }
        }
    });
}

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
    const int w = edited.width();
    const int h = edited.height();
    const double scale = placementScale(w, h, width, height, cropToFill);
    const bool widthLimits = static_cast<double>(width) / w <= static_cast<double>(height) / h;
    cv::Rect region(0, 0, w, h);
    cv::Size scaled(width, height);
    if (cropToFill) {
        // Only the part that stays is scaled: the source region of width x height, centred.
        region.width = widthLimits ? roundedSide(width / scale, w) : w;
        region.height = widthLimits ? h : roundedSide(height / scale, h);
        region.x = (w - region.width) / 2;
        region.y = (h - region.height) / 2;
    } else {
        // The limiting side fills its side of the output exactly.
        scaled.width = widthLimits ? width : roundedSide(w * scale, width);
        scaled.height = widthLimits ? roundedSide(h * scale, height) : height;
    }
    cv::Mat rgb = resampledLanczos(edited.rgb(region), scaled);
    if (!edited.alpha.empty()) {
        const cv::Mat alpha = resampledLanczos(edited.alpha(region), scaled);
        const float margin[3] = {srgbToLinear(kMarginColor[0]), srgbToLinear(kMarginColor[1]),
                                 srgbToLinear(kMarginColor[2])};
        for (int y = 0; y < rgb.rows; ++y) {
            auto* pixel = rgb.ptr<float>(y);
            const auto* a = alpha.ptr<float>(y);
            for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
                const float coverage = std::clamp(a[x], 0.0f, 1.0f);
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = pixel[c] * coverage + margin[c] * (1.0f - coverage);
                }
            }
        }
    }
    Bitmap output;
    output.pixels.create(height, width, CV_8UC4);
    output.pixels.setTo(cv::Scalar(std::lround(kMarginColor[2] * 255.0f),
                                   std::lround(kMarginColor[1] * 255.0f),
                                   std::lround(kMarginColor[0] * 255.0f), 255));
    writeEncodedSrgb(rgb, output.pixels, {(width - scaled.width) / 2, (height - scaled.height) / 2});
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
        // A fitted picture is never longer than the output's longer side; read at that size first,
        // and again at full size only when the edits leave too few pixels (a square crop, a fill).
        const int wanted = std::max(settings.width, settings.height);
        const Bitmap decoded = decodedOrThrow(source, wanted);
        const bool mayBeReduced = std::max(decoded.width(), decoded.height()) >= wanted;
        LinearImage edited = applyAdjustments(toLinear(decoded), edits);
        const double scale = placementScale(edited.width(), edited.height(), settings.width, settings.height,
                                            settings.cropToFill);
        if (mayBeReduced && scale > 1.0) {
            cancel.throwIfCancelled();
            edited = loadEditedImage(source, edits, 0);
        }
        cancel.throwIfCancelled();
        output = framedOutput(edited, settings.width, settings.height, settings.cropToFill);
    }
    cancel.throwIfCancelled();
    std::optional<std::string> jpeg = encodeJpeg(output, kOutputJpegQuality);
    if (!jpeg) {
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*jpeg);
}

} // namespace ulv
