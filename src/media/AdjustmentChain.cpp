/*
 * Turns and crops a linear float RGB picture, then changes its pixels in place by a fixed chain:
 * exposure, contrast and saturation, warmth, highlights and shadows, noise, sharpness, colour
 * match. The settings of a step that needs one pixel alone become a small kernel, which
 * forEachPixel runs over a whole picture and applyPixelSteps over one row, so both routes share
 * the same arithmetic. Noise reduction and sharpening read neighbouring pixels, so
 * worksPixelByPixel tells whether the row route can do the whole job. Contrast, highlights,
 * shadows and sharpening work on the sRGB-encoded luma, and moveLuma carries the result back to
 * the linear channels.
 */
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
// In picture pixels, not relative to the picture's size, so the same sharpness looks stronger on a
// scaled-down copy.
constexpr double kSharpenSigma = 1.69;
constexpr int kBilateralDiameter = 5;
constexpr double kBilateralSpatialSigma = 1.5;

// Runs the kernel on several threads at once, so it must not write anything but the pixel it is
// given. The matrix must hold three floats a pixel; rows are found through ptr, so a view into a
// larger picture works too.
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
    // Scaling all three channels scales the luma alike: from 0.2 to 0.4 doubles each. Near zero
    // the ratio would blow up, so the difference is added instead, which also covers a negative
    // luma.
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
    // The finite check has to come before the clamp, which would let NaN through; infinities
    // become 6500 K as well, not an end of the range.
    const double t = std::clamp(std::isfinite(kelvin) ? kelvin : 6500.0, 4000.0, 25000.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double x = t <= 7000.0 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                                 : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
    const double y = -3.0 * x * x + 2.870 * x - 0.275;
    // From x, y to XYZ scaled to Y = 1. At 6500 K, x is about 0.3128 and y about 0.3292, which
    // gives roughly (0.950, 1, 1.088).
    return {x / y, 1.0, (1.0 - x - y) / y};
}

// The steps that work on each pixel alone, as kernels for whole pictures and for single rows.
struct Exposure
{
    float factor;

    void operator()(float* p) const
    {
        p[0] *= factor;
        p[1] *= factor;
        p[2] *= factor;
    }
};

// Saturation 0 gives grey, 1 leaves the colours alone. `spreads` is false at contrast 1, which
// spares the trip through the sRGB curve and its rounding.
struct ColorControls
{
    float saturation;
    float contrast;
    bool spreads;

    void operator()(float* p) const
    {
        // Saturation keeps the luma: the weights sum to 1.
        const float luma = lumaOf(p[0], p[1], p[2]);
        p[0] = luma + saturation * (p[0] - luma);
        p[1] = luma + saturation * (p[1] - luma);
        p[2] = luma + saturation * (p[2] - luma);
        if (spreads) {
            // Contrast pivots on the encoded middle 0.5: at 1.2, a tone of 0.75 goes to 0.8 and
            // one of 0.25 to 0.2. Tones pushed below zero become black; there is no upper limit
            // here. The luma from before the saturation step still holds, since that step keeps
            // it.
            const float encoded = (fastLinearToSrgb(luma) - 0.5f) * contrast + 0.5f;
            moveLuma(p, luma, encoded > 0.0f ? fastSrgbToLinear(encoded) : 0.0f);
        }
    }
};

struct LinearMix
{
    cv::Matx33f m;

    void operator()(float* p) const
    {
        // All three inputs are read before the first write, since every output needs the old
        // values.
        const float r = p[0];
        const float g = p[1];
        const float b = p[2];
        p[0] = m(0, 0) * r + m(0, 1) * g + m(0, 2) * b;
        p[1] = m(1, 0) * r + m(1, 1) * g + m(1, 2) * b;
        p[2] = m(2, 0) * r + m(2, 1) * g + m(2, 2) * b;
    }
};

struct HighlightShadow
{
    float lift;
    float lower;

    void operator()(float* p) const
    {
        const float luma = lumaOf(p[0], p[1], p[2]);
        // Written as a negation so that NaN is left alone too. Luma of 1 and above also stays as
        // it is, and the curve meets it without a jump, because both terms vanish at e = 1.
        if (!(luma > 0.0f) || luma >= 1.0f) {
            return;
        }
        const float e = fastLinearToSrgb(luma);
        const float rest = 1.0f - e;
        // Both terms start from the original tone, so neither curve builds on the other. With
        // `lower` 1 and `lift` 0, a tone of 0.5 drops by 0.125 * 0.5 to 0.4375.
        const float shaped = e + lift * e * rest * rest * rest - lower * e * e * e * rest;
        moveLuma(p, luma, fastSrgbToLinear(std::clamp(shaped, 0.0f, 1.0f)));
    }
};

// A gain and an offset for each channel, without mixing channels. Results are not clamped, so they
// may fall below 0 or rise above 1.
struct ColorMatrix
{
    float gain[3];
    float bias[3];

    void operator()(float* p) const
    {
        p[0] = gain[0] * p[0] + bias[0];
        p[1] = gain[1] * p[1] + bias[1];
        p[2] = gain[2] * p[2] + bias[2];
    }
};

const cv::Matx33d kRgbToXyz(0.4124564, 0.3575761, 0.1804375, //
                            0.2126729, 0.7151522, 0.0721750, //
                            0.0193339, 0.1191920, 0.9503041);
const cv::Matx33d kBradford(0.8951, 0.2664, -0.1614, //
                            -0.7502, 1.7135, 0.0367, //
                            0.0389, -0.0685, 1.0296);

Exposure exposureOf(double ev)
{
    // One stop doubles the linear light: ev 1 gives 2, ev -2 gives 0.25.
    return {static_cast<float>(std::exp2(ev))};
}

ColorControls colorControlsOf(double contrast, double saturation)
{
    return {static_cast<float>(saturation), static_cast<float>(contrast), contrast != 1};
}

LinearMix temperatureOf(double neutralKelvin, double targetKelvin)
{
    const cv::Vec3d neutral = kBradford * daylightWhite(neutralKelvin);
    const cv::Vec3d target = kBradford * daylightWhite(targetKelvin);
    // The gains carry the target's white onto the neutral white. A target above the neutral is
    // bluer, so its blue gain falls below 1 and the picture turns warmer.
    const cv::Matx33d gains =
        cv::Matx33d::diag({neutral[0] / target[0], neutral[1] / target[1], neutral[2] / target[2]});
    // Read from right to left: RGB to XYZ, to the Bradford cone responses, the gains, then back
    // the same way. Folded into one matrix, it costs a single multiplication per pixel.
    return {cv::Matx33f(kRgbToXyz.inv() * kBradford.inv() * gains * kBradford * kRgbToXyz)};
}

HighlightShadow highlightShadowOf(double highlightAmount, double shadowAmount)
{
    // The two scales run in opposite directions: shadows rest at 0 and grow towards 1, highlights
    // rest at 1 and are lowered most at 0. Highlights of 0.5 give `lower` 1.
    return {static_cast<float>(shadowAmount) * kShadowReach,
            (1.0f - static_cast<float>(highlightAmount)) * kHighlightReach};
}

ColorMatrix colorMatrixOf(const ColorTransform& transform)
{
    return {{static_cast<float>(transform.gain[0]), static_cast<float>(transform.gain[1]),
             static_cast<float>(transform.gain[2])},
            {static_cast<float>(transform.bias[0]), static_cast<float>(transform.bias[1]),
             static_cast<float>(transform.bias[2])}};
}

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

// The frame of `picture` as a matrix the steps may write into: a turned picture as the turn made it,
// the picture itself when it was given up and nothing else shares its pixels, otherwise a copy.
cv::Mat writableFrame(cv::Mat picture, const Adjustments& a, bool givenUp)
{
    // Moved in from a picture given up, `picture` holds its pixels alone unless another matrix shares them.
    const bool alone = givenUp && picture.u != nullptr && picture.u->refcount == 1;
    // The sharing test above has to come first: moving `picture` into `frame` leaves its buffer
    // pointer empty.
    const int orientation = orientationForQuarterTurns(a.quarterTurns);
    cv::Mat frame = orientation == 1 ? std::move(picture) : orientedUpright(picture, orientation);
    if (a.cropSquare) {
        const cv::Rect square = centredSquare(frame.size());
        if (square.size() != frame.size()) {
            // The clone gives the square its own pixels, so the larger frame can be freed and
            // writing cannot reach a shared picture.
            return frame(square).clone();
        }
    }
    return orientation != 1 || alone ? frame : frame.clone();
}

// Steps 4 to 10, in place.
void applySteps(cv::Mat& rgb, const Adjustments& a)
{
    // The order matters, as each step works on the result of the one before. applyPixelSteps
    // repeats the same order and conditions; change both together, or rows will differ from whole
    // pictures.
    applyExposure(rgb, a.exposure);
    applyColorControls(rgb, a.contrast, a.saturation);
    // Warmth is an offset in kelvin from 6500. Because daylightWhite stops at 4000 K and 25000 K,
    // offsets below -2500 or above 18500 have no further effect.
    if (a.warmth != 0) {
        applyTemperature(rgb, 6500, 6500 + a.warmth);
    }
    if (a.highlights != 1 || a.shadows != 0) {
        applyHighlightShadow(rgb, a.highlights, a.shadows);
    }
    if (a.noise > 0) {
        // The fixed 0.2 sharpens a little after the smoothing; the picture's own sharpness, if
        // set, is a second pass on top.
        applyNoiseReduction(rgb, a.noise, 0.2);
    }
    if (a.sharpness > 0) {
        applySharpenLuminance(rgb, a.sharpness);
    }
    if (a.colorMatch) {
        applyColorMatrix(rgb, *a.colorMatch);
    }
}

} // namespace

int orientationForQuarterTurns(std::int64_t quarterTurns)
{
    // The unsigned cast makes negative turns wrap properly: -1 ends in binary 11 and so counts as
    // 3, and 5 counts as 1. The results are Exif orientations, where 6 is a quarter turn
    // clockwise.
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
    // An odd remainder leaves the extra pixel at the right or bottom: 4001 x 3000 gives x = 500,
    // with 501 columns cut on the right.
    return {(size.width - side) / 2, (size.height - side) / 2, side, side};
}

cv::Mat framed(const cv::Mat& image, const Adjustments& adjustments)
{
    cv::Mat turned = orientedUpright(image, orientationForQuarterTurns(adjustments.quarterTurns));
    if (adjustments.cropSquare) {
        // Only a view: the square shares its pixels with the turned picture, so clone it before
        // writing into it.
        turned = turned(centredSquare(turned.size()));
    }
    return turned;
}

PartialEdges framed(const PartialEdges& edges, cv::Size size, const Adjustments& adjustments)
{
    const int orientation = orientationForQuarterTurns(adjustments.quarterTurns);
    PartialEdges turned = orientedUpright(edges, orientation);
    if (adjustments.cropSquare) {
        const bool sideways = orientation == 6 || orientation == 8;
        // `size` is the size before the turn, whereas the edges are already turned, so width and
        // height must swap for a quarter turn either way.
        const cv::Size frame = sideways ? cv::Size(size.height, size.width) : size;
        const cv::Rect square = centredSquare(frame);
        // An edge keeps its value only where the square still touches it. For a 3001 x 3000 frame
        // the square starts at x = 0 and ends at 3000, so the left edge is kept and the right one
        // becomes 0.
        turned.left = square.x == 0 ? turned.left : 0;
        turned.top = square.y == 0 ? turned.top : 0;
        turned.right = square.br().x == frame.width ? turned.right : 0;
        turned.bottom = square.br().y == frame.height ? turned.bottom : 0;
    }
    return turned;
}

bool changesPixels(const Adjustments& a)
{
    // Turns and the square crop do not count here. Noise and sharpness at or below zero count as
    // off, just as in applySteps.
    return a.exposure != 0 || a.contrast != 1 || a.saturation != 1 || a.warmth != 0 || a.highlights != 1 ||
           a.shadows != 0 || a.noise > 0 || a.sharpness > 0 || (a.colorMatch && a.colorMatch->isUsable());
}

LinearImage applyAdjustments(const LinearImage& source, const Adjustments& a)
{
    LinearImage image;
    image.rgb = writableFrame(source.rgb, a, false);
    if (!source.alpha.empty()) {
        // Alpha gets the same turn and crop so that it still lines up with the colours, but none
        // of the colour steps.
        image.alpha = writableFrame(source.alpha, a, false);
    }
    applySteps(image.rgb, a);
    return image;
}

LinearImage applyAdjustments(LinearImage&& source, const Adjustments& a)
{
    LinearImage image;
    // Giving up the source lets its buffer be reused when nothing else shares it, which saves a
    // full copy.
    image.rgb = writableFrame(std::move(source.rgb), a, true);
    if (!source.alpha.empty()) {
        image.alpha = writableFrame(std::move(source.alpha), a, true);
    }
    applySteps(image.rgb, a);
    return image;
}

void applyExposure(cv::Mat& rgb, double ev)
{
    if (ev != 0) {
        forEachPixel(rgb, exposureOf(ev));
    }
}

void applyColorControls(cv::Mat& rgb, double contrast, double saturation)
{
    if (contrast != 1 || saturation != 1) {
        forEachPixel(rgb, colorControlsOf(contrast, saturation));
    }
}

void applyTemperature(cv::Mat& rgb, double neutralKelvin, double targetKelvin)
{
    forEachPixel(rgb, temperatureOf(neutralKelvin, targetKelvin));
}

void applyHighlightShadow(cv::Mat& rgb, double highlightAmount, double shadowAmount)
{
    forEachPixel(rgb, highlightShadowOf(highlightAmount, shadowAmount));
}

void applyNoiseReduction(cv::Mat& rgb, double noiseLevel, double sharpness)
{
    cv::Mat encoded(rgb.size(), CV_32FC3);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* in = rgb.ptr<float>(y);
            float* out = encoded.ptr<float>(y);
            for (int x = 0; x < rgb.cols * 3; ++x) {
                // Each channel is encoded by itself, so the row is walked as a flat run of three
                // times the width.
                out[x] = fastLinearToSrgb(in[x]);
            }
        }
    });
    cv::Mat smoothed;
    // The noise level is the filter's colour sigma on the encoded scale: larger values smooth
    // across stronger differences. OpenCV takes a sigma of zero or less as 1, so callers must skip
    // this step when there is no noise to remove. The filter cannot work in place, hence the
    // separate output.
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
    // Taken in full before any pixel is written, so the blur and moveLuma both see the unsharpened
    // values.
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
    // The empty size lets OpenCV derive the kernel from sigma, and the mirrored border keeps the
    // picture's edges from being blurred against black.
    cv::GaussianBlur(encoded, blurred, cv::Size(), kSharpenSigma, kSharpenSigma, cv::BORDER_REFLECT);
    const auto amount = static_cast<float>(sharpness);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* pixel = rgb.ptr<float>(y);
            const float* l = luma.ptr<float>(y);
            const float* e = encoded.ptr<float>(y);
            const float* b = blurred.ptr<float>(y);
            for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
                // Unsharp mask: with a tone of 0.6, a blurred 0.5 and an amount of 0.5, the result
                // is 0.65. Flat areas equal their blur and stay as they are.
                const float sharpened = e[x] + amount * (e[x] - b[x]);
                moveLuma(pixel, std::max(l[x], 0.0f), sharpened > 0.0f ? fastSrgbToLinear(sharpened) : 0.0f);
            }
        }
    });
}

void applyColorMatrix(cv::Mat& rgb, const ColorTransform& transform)
{
    if (transform.isUsable()) {
        forEachPixel(rgb, colorMatrixOf(transform));
    }
}

bool worksPixelByPixel(const Adjustments& a)
{
    return !(a.noise > 0) && !(a.sharpness > 0);
}

// `rgb` must hold three floats for each of `pixels`. Turns, crop, noise and sharpness are passed
// over silently, so the caller has to deal with them.
void applyPixelSteps(float* rgb, int pixels, const Adjustments& a)
{
    // Each step over the whole row, which stays in the cache between them.
    const auto run = [&](const auto& kernel) {
        float* p = rgb;
        for (int x = 0; x < pixels; ++x, p += 3) {
            kernel(p);
        }
    };
    if (a.exposure != 0) {
        run(exposureOf(a.exposure));
    }
    if (a.contrast != 1 || a.saturation != 1) {
        run(colorControlsOf(a.contrast, a.saturation));
    }
    if (a.warmth != 0) {
        run(temperatureOf(6500, 6500 + a.warmth));
    }
    if (a.highlights != 1 || a.shadows != 0) {
        run(highlightShadowOf(a.highlights, a.shadows));
    }
    if (a.colorMatch && a.colorMatch->isUsable()) {
        run(colorMatrixOf(*a.colorMatch));
    }
}

} // namespace ulv
