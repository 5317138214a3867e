/*
 * Converts pictures between stored sRGB samples (8 or 16 bits, blue first, four channels) and
 * linear float samples (red first, three channels, alpha in a plane of its own), and turns or
 * shrinks stored pictures. The exact curve formulas fill one set of lookup tables, built on first
 * use and only read afterwards, which the per-sample conversions then index. Whole pictures are
 * converted in parallel by rows, while the row functions work on the calling thread for callers
 * that go through a picture piecewise. The turning and reducing functions work on the encoded
 * samples and use no table.
 */
#include "media/LinearImage.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ulv {

namespace {

// The curve tables hold one entry more than this, so that both ends of the last step exist. As a
// power of two it scales a float without rounding.
constexpr int kCurveSteps = 4096;
// Index of a linear value in the 16-bit encoding table.
constexpr float kEncodeScale = 65535.0f;

// Needs x within 0..1: a negative value or NaN would give an index outside the table. At x = 1 the
// position is 4096, the index is held at 4095 and the fraction becomes 1, which yields the last
// entry.
float interpolate(const std::array<float, kCurveSteps + 1>& table, float x)
{
    const float position = x * kCurveSteps;
    const int index = std::min(static_cast<int>(position), kCurveSteps - 1);
    const float fraction = position - static_cast<float>(index);
    const float low = table[static_cast<std::size_t>(index)];
    return low + (table[static_cast<std::size_t>(index) + 1] - low) * fraction;
}

// A linear value of 0..1 through fastLinearToSrgb, rounded to 8 bits.
std::uint8_t outputSample(const std::array<float, kCurveSteps + 1>& toSrgb, float linear)
{
    const float encoded = linear >= 0.0031308f ? interpolate(toSrgb, linear) : linear * 12.92f;
    return static_cast<std::uint8_t>(std::min(encoded, 1.0f) * 255.0f + 0.5f);
}

// The constructor fills these in order: the output tables are computed from toSrgb, so that one
// comes first. It calls the exact curve functions, because the fast ones would enter tables()
// again while its instance is still being built.
struct Tables
{
    std::array<float, 256> decode8{};
    std::vector<float> decode16 = std::vector<float>(65536);
    std::vector<std::uint8_t> encode8 = std::vector<std::uint8_t>(65536);
    std::array<float, kCurveSteps + 1> toLinear{};
    std::array<float, kCurveSteps + 1> toSrgb{};
    // outputSample by lookup: its value at each step of the curve table, and the smallest linear
    // value of each 8-bit value (+infinity past 255). Across one step the value rises by one at most.
    std::array<std::uint8_t, kCurveSteps + 1> outputAtStep{};
    std::array<float, 257> outputFrom{};

    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            decode8[static_cast<std::size_t>(i)] = srgbToLinear(static_cast<float>(i) / 255.0f);
        }
        for (int i = 0; i < 65536; ++i) {
            const auto index = static_cast<std::size_t>(i);
            decode16[index] = srgbToLinear(static_cast<float>(i) / 65535.0f);
            // Neighbouring entries lie at most about a twentieth of an 8-bit level apart, even on
            // the steep segment near 0 (12.92 * 255 / 65535).
            encode8[index] = static_cast<std::uint8_t>(
                std::lround(255.0f * linearToSrgb(static_cast<float>(i) / kEncodeScale)));
        }
        for (int i = 0; i <= kCurveSteps; ++i) {
            const float x = static_cast<float>(i) / kCurveSteps;
            toLinear[static_cast<std::size_t>(i)] = srgbToLinear(x);
            toSrgb[static_cast<std::size_t>(i)] = linearToSrgb(x);
        }
        for (int i = 0; i <= kCurveSteps; ++i) {
            outputAtStep[static_cast<std::size_t>(i)] =
                outputSample(toSrgb, static_cast<float>(i) / kCurveSteps);
        }
        // outputSample never falls as the value rises, and positive floats are ordered as their bit
        // patterns: each value's first float is found by bisection.
        const auto floatOf = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
        for (int value = 1; value < 256; ++value) {
            std::uint32_t low = 0;
            // 1.0 encodes to 255, so the upper end satisfies every value searched for and the
            // search always ends on a valid float, after at most 30 halvings.
            std::uint32_t high = std::bit_cast<std::uint32_t>(1.0f);
            while (low < high) {
                const std::uint32_t middle = low + (high - low) / 2;
                if (outputSample(toSrgb, floatOf(middle)) >= value) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            outputFrom[static_cast<std::size_t>(value)] = floatOf(low);
        }
        // A sample already at 255 is compared with this entry and can't rise to 256, which would
        // wrap to 0 in 8 bits.
        outputFrom[256] = std::numeric_limits<float>::infinity();
    }
};

const Tables& tables()
{
    // Initialisation of a local static is thread-safe, so several threads may make the first call
    // at once; the others wait until the tables are complete.
    static const Tables instance;
    return instance;
}

std::uint8_t encodeSample(float linear)
{
    // Written as a negation so that NaN also ends here, and never reaches the conversion to an
    // index.
    if (!(linear > 0.0f)) {
        return 0;
    }
    if (!(linear < 1.0f)) {
        return 255;
    }
    return tables().encode8[static_cast<std::size_t>(linear * kEncodeScale + 0.5f)];
}

// Sample must match the depth of `pixels`, which must have four channels. The fourth is skipped;
// alpha is left to the caller.
template <typename Sample, typename Decode>
void linearRowOf(const cv::Mat& pixels, int y, const Decode& decode, float* out)
{
    const Sample* in = pixels.ptr<Sample>(y);
    for (int x = 0; x < pixels.cols; ++x, in += 4, out += 3) {
        out[0] = decode(in[2]);
        out[1] = decode(in[1]);
        out[2] = decode(in[0]);
    }
}

template <typename Sample, typename Decode>
LinearImage linearFrom(const Bitmap& bitmap, const Decode& decode, float alphaScale)
{
    // Both planes are allocated before the parallel loop, whose helpers then write only to their
    // own rows. Without alpha its plane stays empty, which toBitmap8 reads as opaque.
    LinearImage image;
    image.rgb.create(bitmap.pixels.size(), CV_32FC3);
    if (bitmap.hasAlpha) {
        image.alpha.create(bitmap.pixels.size(), CV_32FC1);
    }
    cv::parallel_for_(cv::Range(0, bitmap.height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            linearRowOf<Sample>(bitmap.pixels, y, decode, image.rgb.ptr<float>(y));
            if (bitmap.hasAlpha) {
                const Sample* in = bitmap.pixels.ptr<Sample>(y);
                float* alpha = image.alpha.ptr<float>(y);
                for (int x = 0; x < bitmap.width(); ++x) {
                    // Alpha is coverage, not light: it is only scaled to 0..1 and doesn't go
                    // through the curve.
                    alpha[x] = static_cast<float>(in[4 * x + 3]) * alphaScale;
                }
            }
        }
    });
    return image;
}

} // namespace

// Negative values mirror the positive curve, as pow of a negative base with this exponent would
// give NaN.
float srgbToLinear(float encoded)
{
    if (encoded < 0.0f) {
        return -srgbToLinear(-encoded);
    }
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float linear)
{
    if (linear < 0.0f) {
        return -linearToSrgb(-linear);
    }
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

float fastSrgbToLinear(float encoded)
{
    // NaN fails both comparisons and, like values outside 0..1, takes the exact formula, so the
    // table is never indexed with it.
    if (encoded >= 0.0f && encoded <= 1.0f) {
        return interpolate(tables().toLinear, encoded);
    }
    return srgbToLinear(encoded);
}

float fastLinearToSrgb(float linear)
{
    // The curve is steep near 0: the straight segment is exact, the table takes the rest.
    if (linear >= 0.0031308f && linear <= 1.0f) {
        return interpolate(tables().toSrgb, linear);
    }
    return linearToSrgb(linear);
}

// Gives outputSample's result for each sample from two lookups and a comparison.
void encodeSrgbRow(const float* rgb, int pixels, std::uint8_t* bgra)
{
    const Tables& table = tables();
    for (int x = 0; x < pixels; ++x, rgb += 3, bgra += 4) {
        for (int c = 0; c < 3; ++c) {
            // Without branches, which the samples of noise and edges would mispredict.
            const float value = std::min(rgb[c] > 0.0f ? rgb[c] : 0.0f, 1.0f); // NaN reads as 0
            // The step at or below the value gives its level or the one beneath. For 0.0002 the
            // position is 0.82, so step 0 gives level 0; level 1 starts near 0.00015, so the
            // comparison raises it to 1.
            const int low =
                table.outputAtStep[static_cast<std::size_t>(static_cast<int>(value * kCurveSteps))];
            const int rises = value >= table.outputFrom[static_cast<std::size_t>(low) + 1] ? 1 : 0;
            bgra[2 - c] = static_cast<std::uint8_t>(low + rises);
        }
        bgra[3] = 255;
    }
}

// Any depth other than 16 bits unsigned is read as 8-bit samples.
void linearRow(const cv::Mat& pixels, int y, float* rgb)
{
    const Tables& table = tables();
    if (pixels.depth() == CV_16U) {
        linearRowOf<std::uint16_t>(
            pixels, y, [&](std::uint16_t v) { return table.decode16[v]; }, rgb);
    } else {
        linearRowOf<std::uint8_t>(
            pixels, y, [&](std::uint8_t v) { return table.decode8[v]; }, rgb);
    }
}

LinearImage toLinear(const Bitmap& bitmap)
{
    const Tables& table = tables();
    if (bitmap.pixels.depth() == CV_16U) {
        return linearFrom<std::uint16_t>(
            bitmap, [&](std::uint16_t v) { return table.decode16[v]; }, 1.0f / 65535.0f);
    }
    return linearFrom<std::uint8_t>(
        bitmap, [&](std::uint8_t v) { return table.decode8[v]; }, 1.0f / 255.0f);
}

Bitmap toBitmap8(const LinearImage& image)
{
    Bitmap bitmap;
    bitmap.hasAlpha = !image.alpha.empty();
    bitmap.pixels.create(image.rgb.size(), CV_8UC4);
    cv::parallel_for_(cv::Range(0, image.height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* in = image.rgb.ptr<float>(y);
            const float* alpha = bitmap.hasAlpha ? image.alpha.ptr<float>(y) : nullptr;
            std::uint8_t* out = bitmap.pixels.ptr<std::uint8_t>(y);
            for (int x = 0; x < image.width(); ++x, in += 3, out += 4) {
                out[0] = encodeSample(in[2]);
                out[1] = encodeSample(in[1]);
                out[2] = encodeSample(in[0]);
                float a = alpha != nullptr ? alpha[x] : 1.0f;
                // NaN fails the comparison and becomes 0, so the cast below only sees 0.5 to
                // 255.5.
                a = a > 0.0f ? std::min(a, 1.0f) : 0.0f;
                out[3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
            }
        }
    });
    return bitmap;
}

Bitmap toDepth8(Bitmap bitmap)
{
    if (bitmap.pixels.depth() == CV_16U) {
        cv::Mat eight;
        // 257 is 65535 / 255, so full scale maps to full scale and 257 * v gives back exactly v.
        bitmap.pixels.convertTo(eight, CV_8U, 1.0 / 257.0);
        bitmap.pixels = eight;
    }
    return bitmap;
}

// Orientations 5 to 8 swap width and height. For 1 and any unknown value the result shares its
// pixels with `image`; the others return pixels of their own.
cv::Mat orientedUpright(const cv::Mat& image, int exifOrientation)
{
    cv::Mat out;
    switch (exifOrientation) {
    case 2:
        cv::flip(image, out, 1);
        return out;
    case 3:
        cv::rotate(image, out, cv::ROTATE_180);
        return out;
    case 4:
        cv::flip(image, out, 0);
        return out;
    case 5:
        cv::transpose(image, out);
        return out;
    case 6:
        cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
        return out;
    case 7:
        // Transposing and then turning by 180 degrees mirrors the picture across its other
        // diagonal.
        cv::transpose(image, out);
        cv::rotate(out, out, cv::ROTATE_180);
        return out;
    case 8:
        cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        return out;
    default:
        return image;
    }
}

PartialEdges orientedUpright(const PartialEdges& edges, int exifOrientation)
{
    // Each side marks the middle of its edge in a 3 x 3 picture, which is turned as pictures are.
    cv::Mat marks(3, 3, CV_8U, cv::Scalar(0));
    marks.at<std::uint8_t>(1, 0) = 1;
    marks.at<std::uint8_t>(0, 1) = 2;
    marks.at<std::uint8_t>(1, 2) = 3;
    marks.at<std::uint8_t>(2, 1) = 4;
    // Middles of edges land on middles of edges in every orientation, so the four lookups below
    // never meet a 0 mark. With orientation 6 the stored bottom (mark 4) arrives at the left and
    // the stored right (mark 3) at the bottom.
    const cv::Mat upright = orientedUpright(marks, exifOrientation);
    const double stored[5] = {0, edges.left, edges.top, edges.right, edges.bottom};
    return {stored[upright.at<std::uint8_t>(1, 0)], stored[upright.at<std::uint8_t>(0, 1)],
            stored[upright.at<std::uint8_t>(1, 2)], stored[upright.at<std::uint8_t>(2, 1)]};
}

// Never enlarges. 4000 x 3000 for 600 gives a scale of 0.15 and 600 x 450; a very thin picture
// such as 10000 x 3 would round to a height of 0, so each side is kept at 1 or more.
cv::Size fittedSize(cv::Size size, int maxPixel)
{
    const int longest = std::max(size.width, size.height);
    if (maxPixel <= 0 || longest <= maxPixel) {
        return size;
    }
    const double scale = static_cast<double>(maxPixel) / longest;
    return {std::max(1, static_cast<int>(std::lround(size.width * scale))),
            std::max(1, static_cast<int>(std::lround(size.height * scale)))};
}

Bitmap reducedToFit(Bitmap bitmap, int maxPixel)
{
    const cv::Size target = fittedSize(bitmap.pixels.size(), maxPixel);
    if (target != bitmap.pixels.size()) {
        cv::Mat reduced;
        // INTER_AREA averages all the source pixels under each target pixel, which avoids moiré
        // when shrinking.
        cv::resize(bitmap.pixels, reduced, target, 0, 0, cv::INTER_AREA);
        bitmap.pixels = reduced;
    }
    return bitmap;
}

} // namespace ulv
