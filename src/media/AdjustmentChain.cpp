#include "media/AdjustmentChain.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ulv {

namespace {

// How far the shadow and highlight curves reach at their strongest (amount 1): the shadow curve
// e(1-e)^3 lifts a tone of 1/4 by 0.21 on the sRGB scale, the highlight curve e^3(1-e) lowers one of
// 3/4 as much, and each leaves the other end of the scale nearly alone. Below 4 both keep the tones
// in order.
constexpr float kShadowReach = 2.0f;
constexpr float kHighlightReach = 2.0f;
constexpr double kSharpenSigma = 1.69;
constexpr int kBilateralDiameter = 5;
constexpr double kBilateralSpatialSigma = 1.5;

template <typename PixelFunction> void forEachPixel(cv::Mat& rgb, const PixelFunction& function)
{
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* pixel = rgb.ptr<float>(y);
            for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
                function(pixel);
            }
        }
    });
}

// Moves a pixel's luma from `from` to `to`, keeping its chromaticity; a black pixel becomes grey.
inline void moveLuma(float* pixel, float from, float to)
{
    if (from > 1e-6f) {
        const float ratio = to / from;
        pixel[0] *= ratio;
        pixel[1] *= ratio;
        pixel[2] *= ratio;
    } else {
        const float lift = to - from;
        pixel[0] += lift;
        pixel[1] += lift;
        pixel[2] += lift;
    }
}

// The chromaticity of daylight at a correlated colour temperature (CIE daylight locus), as XYZ with
// Y = 1. The locus is defined from 4000 K to 25000 K; temperatures outside are taken at its ends.
cv::Vec3d daylightWhite(double kelvin)
{
    const double t = std::clamp(std::isfinite(kelvin) ? kelvin : 6500.0, 4000.0, 25000.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double x = t <= 7000.0 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                                 : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
    const double y = -3.0 * x * x + 2.870 * x - 0.275;
    return {x / y, 1.0, (1.0 - x - y) / y};
}

const cv::Matx33d kRgbToXyz(0.4124564, 0.3575761, 0.1804375, //
                            0.2126729, 0.7151522, 0.0721750, //
                            0.0193339, 0.1191920, 0.9503041);
const cv::Matx33d kBradford(0.8951, 0.2664, -0.1614, //
                            -0.7502, 1.7135, 0.0367, //
                            0.0389, -0.0685, 1.0296);

cv::Mat lumaPlane(const cv::Mat& rgb)
{
    cv::Mat luma(rgb.size(), CV_32FC1);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* pixel = rgb.ptr<float>(y);
            float* out = luma.ptr<float>(y);
            for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
                out[x] = lumaOf(pixel[0], pixel[1], pixel[2]);
            }
        }
    });
    return luma;
}

} // namespace

int orientationForQuarterTurns(std::int64_t quarterTurns)
{
    switch (static_cast<std::uint64_t>(quarterTurns) & 3u) {
    case 1:
        return 6;
    case 2:
        return 3;
    case 3:
        return 8;
    default:
        return 1;
    }
}

cv::Rect centredSquare(cv::Size size)
{
    const int side = std::min(size.width, size.height);
    return {(size.width - side) / 2, (size.height - side) / 2, side, side};
}

cv::Mat framed(const cv::Mat& image, const Adjustments& adjustments)
{
    cv::Mat turned = orientedUpright(image, orientationForQuarterTurns(adjustments.quarterTurns));
    if (adjustments.cropSquare) {
        turned = turned(centredSquare(turned.size()));
    }
    return turned;
}

bool changesPixels(const Adjustments& a)
{
    return a.exposure != 0 || a.contrast != 1 || a.saturation != 1 || a.warmth != 0 || a.highlights != 1 ||
           a.shadows != 0 || a.noise > 0 || a.sharpness > 0 || (a.colorMatch && a.colorMatch->isUsable());
}

LinearImage applyAdjustments(LinearImage source, const Adjustments& a)
{
    LinearImage image;
    // The frame's pixels are copied once, so the steps below never write into the caller's picture.
    framed(source.rgb, a).copyTo(image.rgb);
    if (!source.alpha.empty()) {
        framed(source.alpha, a).copyTo(image.alpha);
    }
    applyExposure(image.rgb, a.exposure);
    applyColorControls(image.rgb, a.contrast, a.saturation);
    if (a.warmth != 0) {
        applyTemperature(image.rgb, 6500, 6500 + a.warmth);
    }
    if (a.highlights != 1 || a.shadows != 0) {
        applyHighlightShadow(image.rgb, a.highlights, a.shadows);
    }
    if (a.noise > 0) {
        applyNoiseReduction(image.rgb, a.noise, 0.2);
    }
    if (a.sharpness > 0) {
        applySharpenLuminance(image.rgb, a.sharpness);
    }
    if (a.colorMatch) {
        applyColorMatrix(image.rgb, *a.colorMatch);
    }
    // Every step keeps the picture's size, so the result already is the frame.
    return image;
}

void applyExposure(cv::Mat& rgb, double ev)
{
    if (ev == 0) {
        return;
    }
    const auto factor = static_cast<float>(std::exp2(ev));
    forEachPixel(rgb, [factor](float* p) {
        p[0] *= factor;
        p[1] *= factor;
        p[2] *= factor;
    });
}

void applyColorControls(cv::Mat& rgb, double contrast, double saturation)
{
    if (contrast == 1 && saturation == 1) {
        return;
    }
    const auto s = static_cast<float>(saturation);
    const auto k = static_cast<float>(contrast);
    const bool spreads = contrast != 1;
    forEachPixel(rgb, [&](float* p) {
        // Saturation keeps the luma: the weights sum to 1.
        const float luma = lumaOf(p[0], p[1], p[2]);
        p[0] = luma + s * (p[0] - luma);
        p[1] = luma + s * (p[1] - luma);
        p[2] = luma + s * (p[2] - luma);
        if (spreads) {
            const float encoded = (fastLinearToSrgb(luma) - 0.5f) * k + 0.5f;
            moveLuma(p, luma, encoded > 0.0f ? fastSrgbToLinear(encoded) : 0.0f);
        }
    });
}

void applyTemperature(cv::Mat& rgb, double neutralKelvin, double targetKelvin)
{
    const cv::Vec3d neutral = kBradford * daylightWhite(neutralKelvin);
    const cv::Vec3d target = kBradford * daylightWhite(targetKelvin);
    const cv::Matx33d gains =
        cv::Matx33d::diag({neutral[0] / target[0], neutral[1] / target[1], neutral[2] / target[2]});
    const cv::Matx33d adaptation = kRgbToXyz.inv() * kBradford.inv() * gains * kBradford * kRgbToXyz;
    cv::transform(rgb, rgb, cv::Matx33f(adaptation));
}

void applyHighlightShadow(cv::Mat& rgb, double highlightAmount, double shadowAmount)
{
    const auto lift = static_cast<float>(shadowAmount) * kShadowReach;
    const auto lower = (1.0f - static_cast<float>(highlightAmount)) * kHighlightReach;
    forEachPixel(rgb, [&](float* p) {
        const float luma = lumaOf(p[0], p[1], p[2]);
        if (!(luma > 0.0f) || luma >= 1.0f) {
            return;
        }
        const float e = fastLinearToSrgb(luma);
        const float rest = 1.0f - e;
        const float shaped = e + lift * e * rest * rest * rest - lower * e * e * e * rest;
        moveLuma(p, luma, fastSrgbToLinear(std::clamp(shaped, 0.0f, 1.0f)));
    });
}

void applyNoiseReduction(cv::Mat& rgb, double noiseLevel, double sharpness)
{
    cv::Mat encoded(rgb.size(), CV_32FC3);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* in = rgb.ptr<float>(y);
            float* out = encoded.ptr<float>(y);
            for (int x = 0; x < rgb.cols * 3; ++x) {
                out[x] = fastLinearToSrgb(in[x]);
            }
        }
    });
    cv::Mat smoothed;
    cv::bilateralFilter(encoded, smoothed, kBilateralDiameter, noiseLevel, kBilateralSpatialSigma);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* in = smoothed.ptr<float>(y);
            float* out = rgb.ptr<float>(y);
            for (int x = 0; x < rgb.cols * 3; ++x) {
                out[x] = fastSrgbToLinear(in[x]);
            }
        }
    });
    if (sharpness > 0) {
        applySharpenLuminance(rgb, sharpness);
    }
}

void applySharpenLuminance(cv::Mat& rgb, double sharpness)
{
    const cv::Mat luma = lumaPlane(rgb);
    cv::Mat encoded(luma.size(), CV_32FC1);
    for (int y = 0; y < luma.rows; ++y) {
        const float* in = luma.ptr<float>(y);
        float* out = encoded.ptr<float>(y);
        for (int x = 0; x < luma.cols; ++x) {
            out[x] = fastLinearToSrgb(std::max(in[x], 0.0f));
        }
    }
    cv::Mat blurred;
    cv::GaussianBlur(encoded, blurred, cv::Size(), kSharpenSigma, kSharpenSigma, cv::BORDER_REFLECT);
    const auto amount = static_cast<float>(sharpness);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* pixel = rgb.ptr<float>(y);
            const float* l = luma.ptr<float>(y);
            const float* e = encoded.ptr<float>(y);
            const float* b = blurred.ptr<float>(y);
            for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
                const float sharpened = e[x] + amount * (e[x] - b[x]);
                moveLuma(pixel, std::max(l[x], 0.0f), sharpened > 0.0f ? fastSrgbToLinear(sharpened) : 0.0f);
            }
        }
    });
}

void applyColorMatrix(cv::Mat& rgb, const ColorTransform& transform)
{
    if (!transform.isUsable()) {
        return;
    }
    const float gain[3] = {static_cast<float>(transform.gain[0]), static_cast<float>(transform.gain[1]),
                           static_cast<float>(transform.gain[2])};
    const float bias[3] = {static_cast<float>(transform.bias[0]), static_cast<float>(transform.bias[1]),
                           static_cast<float>(transform.bias[2])};
    forEachPixel(rgb, [&](float* p) {
        p[0] = gain[0] * p[0] + bias[0];
        p[1] = gain[1] * p[1] + bias[1];
        p[2] = gain[2] * p[2] + bias[2];
    });
}

} // namespace ulv
