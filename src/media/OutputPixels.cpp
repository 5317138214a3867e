#include "media/OutputPixels.h"

#include "media/LinearImage.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace ulv {

namespace {

constexpr int kLanczosTaps = 8;
// Output rows a thread makes at once: the seven source rows a stripe reads beyond its share are a
// small part of its work, and its rows scaled across stay in the cache.
constexpr int kLanczosStripeRows = 64;
// Stripe memory a thread keeps for the next picture; a very wide output's is given back.
constexpr std::size_t kKeptStripeBytes = 8u << 20;

// Lanczos with a = 4: 4 sin(pi x) sin(pi x / 4) / (pi x)^2 on |x| < 4; exactly 0 at the other whole
// numbers, so a side that keeps its size keeps its pixels.
double lanczos4(double x)
{
    if (x == std::round(x)) {
        return x == 0 ? 1.0 : 0.0;
    }
    if (std::abs(x) >= 4.0) {
        return 0.0;
    }
    const double angle = std::numbers::pi * x;
    return 4.0 * std::sin(angle) * std::sin(angle / 4.0) / (angle * angle);
}

// For each target index along one axis, the first of the eight source indices it reads (outside the
// picture near its edges, where the edge pixel stands in) and their weights, which sum to 1. Pixel
// centres are aligned as OpenCV's resize aligns them.
struct LanczosAxis
{
    std::vector<int> first;
    std::vector<float> weights;
};

LanczosAxis lanczosAxis(int source, int target)
{
    LanczosAxis axis;
    axis.first.resize(static_cast<std::size_t>(target));
    axis.weights.resize(static_cast<std::size_t>(target) * kLanczosTaps);
    const double scale = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const double base = std::floor(centre);
        double weights[kLanczosTaps];
        double sum = 0;
        for (int k = 0; k < kLanczosTaps; ++k) {
            weights[k] = lanczos4(centre - (base - 3 + k));
            sum += weights[k];
        }
        const auto index = static_cast<std::size_t>(i);
        axis.first[index] = static_cast<int>(base) - 3;
        for (int k = 0; k < kLanczosTaps; ++k) {
            axis.weights[index * kLanczosTaps + static_cast<std::size_t>(k)] =
                static_cast<float>(weights[k] / sum);
        }
    }
    return axis;
}

// The eight source pixels of one target pixel, clamped to the row.
template <int Channels>
void lanczosPixelClamped(const float* source, int width, int first, const float* weights, float* out)
{
    float sum[Channels] = {};
    for (int k = 0; k < kLanczosTaps; ++k) {
        const float* pixel =
            source + static_cast<std::ptrdiff_t>(std::clamp(first + k, 0, width - 1)) * Channels;
        for (int c = 0; c < Channels; ++c) {
            sum[c] += pixel[c] * weights[k];
        }
    }
    for (int c = 0; c < Channels; ++c) {
        out[c] = sum[c];
    }
}

// One row scaled across. Red, green and blue are summed four floats at a time (the fourth lane takes
// the next pixel's red and is overwritten by the next pixel), so a pixel that reads the row's last
// pixel, and the row's last target pixel, are summed one value at a time.
void lanczosAcross(const float* source, int width, int channels, const LanczosAxis& axis, float* out)
{
    const auto targets = static_cast<int>(axis.first.size());
    for (int x = 0; x < targets; ++x) {
        const auto index = static_cast<std::size_t>(x);
        const float* weights = &axis.weights[index * kLanczosTaps];
        const int first = axis.first[index];
        float* target = out + static_cast<std::ptrdiff_t>(x) * channels;
        if (channels == 3 && first >= 0 && first + kLanczosTaps < width && x + 1 < targets) {
            const float* pixel = source + static_cast<std::ptrdiff_t>(first) * 3;
            cv::v_float32x4 sum = cv::v_load(pixel) * cv::v_setall_f32(weights[0]);
            for (int k = 1; k < kLanczosTaps; ++k) {
                sum = sum + cv::v_load(pixel + 3 * k) * cv::v_setall_f32(weights[k]);
            }
            cv::v_store(target, sum);
        } else if (channels == 3) {
            lanczosPixelClamped<3>(source, width, first, weights, target);
        } else if (channels == 1) {
            lanczosPixelClamped<1>(source, width, first, weights, target);
        } else {
            lanczosPixelClamped<4>(source, width, first, weights, target);
        }
    }
}

// One output row from the eight rows it reads, already scaled across.
void lanczosDown(const float* const* rows, const float* weights, std::size_t count, float* out)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        cv::v_float32x4 sum = cv::v_load(rows[0] + i) * cv::v_setall_f32(weights[0]);
        for (int k = 1; k < kLanczosTaps; ++k) {
            sum = sum + cv::v_load(rows[k] + i) * cv::v_setall_f32(weights[k]);
        }
        cv::v_store(out + i, sum);
    }
    for (; i < count; ++i) {
        float sum = rows[0][i] * weights[0];
        for (int k = 1; k < kLanczosTaps; ++k) {
            sum += rows[k][i] * weights[k];
        }
        out[i] = sum;
    }
}

} // namespace

cv::Mat resampledLanczos(const cv::Mat& image, cv::Size size)
{
    if (image.size() == size) {
        return image.clone();
    }
    cv::Mat result(size, image.type());
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * image.elemSize();
    resampleLanczosRows(image, size,
                        [&](int y, const float* row) { std::memcpy(result.ptr<float>(y), row, rowBytes); });
    return result;
}

void resampleLanczosRows(const cv::Mat& image, cv::Size size, const LanczosRow& row)
{
    cv::Mat source = image;
    const cv::Size between(std::min(image.cols, 2 * size.width), std::min(image.rows, 2 * size.height));
    if (between != image.size()) {
        cv::resize(image, source, between, 0, 0, cv::INTER_AREA);
    }
    resampleLanczosRows(
        source.size(), source.channels(), [&](int y, float*) { return source.ptr<float>(y); }, size, row);
}

void resampleLanczosRows(cv::Size sourceSize, int channels, const SourceRow& source, cv::Size size,
                         const LanczosRow& row)
{
    if (channels != 1 && channels != 3 && channels != 4) {
        throw std::invalid_argument("Lanczos resampling takes 1, 3 or 4 channels");
    }
    const LanczosAxis across = lanczosAxis(sourceSize.width, size.width);
    const LanczosAxis down = lanczosAxis(sourceSize.height, size.height);
    const auto sourceFloats = static_cast<std::size_t>(sourceSize.width) * static_cast<std::size_t>(channels);
    const auto rowFloats = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(channels);
    // Each stripe of output rows scales across the source rows it reads, then down, in memory its
    // thread keeps for the next stripe and the next picture (up to kKeptStripeBytes).
    cv::parallel_for_(
        cv::Range(0, size.height),
        [&](const cv::Range& rows) {
            const int top = std::max(down.first[static_cast<std::size_t>(rows.start)], 0);
            const int bottom = std::min(down.first[static_cast<std::size_t>(rows.end - 1)] + kLanczosTaps,
                                        sourceSize.height);
            thread_local std::vector<float> sourceRow;
            thread_local std::vector<float> scaledAcross;
            thread_local std::vector<float> out;
            sourceRow.resize(sourceFloats);
            scaledAcross.resize(static_cast<std::size_t>(bottom - top) * rowFloats);
            out.resize(rowFloats);
            for (int y = top; y < bottom; ++y) {
                lanczosAcross(source(y, sourceRow.data()), sourceSize.width, channels, across,
                              scaledAcross.data() + static_cast<std::size_t>(y - top) * rowFloats);
            }
            for (int y = rows.start; y < rows.end; ++y) {
                const auto index = static_cast<std::size_t>(y);
                const float* taps[kLanczosTaps];
                for (int k = 0; k < kLanczosTaps; ++k) {
                    const int sourceY = std::clamp(down.first[index] + k, 0, sourceSize.height - 1);
                    taps[k] = scaledAcross.data() + static_cast<std::size_t>(sourceY - top) * rowFloats;
                }
                lanczosDown(taps, &down.weights[index * kLanczosTaps], rowFloats, out.data());
                row(y, out.data());
            }
            if (scaledAcross.capacity() * sizeof(float) > kKeptStripeBytes) {
                scaledAcross = {};
            }
        },
        std::max(1.0, size.height / static_cast<double>(kLanczosStripeRows)));
}

void writeEncodedSrgb(const cv::Mat& linear, cv::Mat& output, cv::Point origin)
{
    cv::parallel_for_(cv::Range(0, linear.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            encodeSrgbRow(linear.ptr<float>(y), linear.cols,
                          output.ptr<std::uint8_t>(origin.y + y) + 4 * origin.x);
        }
    });
}

} // namespace ulv
