#include "media/OutputPixels.h"

#include "media/LinearImage.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace ulv {

namespace {

// Stripe memory a thread keeps for the next share and the next picture; a very wide output's is
// given back.
constexpr std::size_t kKeptStripeBytes = 8u << 20;
constexpr double kLanczosLobes = 3.0;

// Lanczos-3: 3 sin(pi x) sin(pi x / 3) / (pi x)^2 on |x| < 3; exactly 0 at the other whole numbers,
// so a side that keeps its size keeps its pixels.
double lanczos3(double x)
{
    if (x == 0) {
        return 1.0;
    }
    if (std::abs(x) >= kLanczosLobes || x == std::round(x)) {
        return 0.0;
    }
    const double angle = std::numbers::pi * x;
    return kLanczosLobes * std::sin(angle) * std::sin(angle / kLanczosLobes) / (angle * angle);
}

// The source pixels of one target pixel, clamped to the row.
template <int Channels>
void lanczosPixelClamped(const float* source, int width, int first, int taps, const float* weights,
                         float* out)
{
    float sum[Channels] = {};
    for (int k = 0; k < taps; ++k) {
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
void lanczosAcross(const float* source, int width, int channels, const std::vector<int>& firsts,
                   const std::vector<float>& allWeights, int taps, float* out)
{
    const auto targets = static_cast<int>(firsts.size());
    for (int x = 0; x < targets; ++x) {
        const auto index = static_cast<std::size_t>(x);
        const float* weights = &allWeights[index * static_cast<std::size_t>(taps)];
        const int first = firsts[index];
        float* target = out + static_cast<std::ptrdiff_t>(x) * channels;
        if (channels == 3 && first >= 0 && first + taps < width && x + 1 < targets) {
            const float* pixel = source + static_cast<std::ptrdiff_t>(first) * 3;
            cv::v_float32x4 sum = cv::v_load(pixel) * cv::v_setall_f32(weights[0]);
            for (int k = 1; k < taps; ++k) {
                sum = sum + cv::v_load(pixel + 3 * k) * cv::v_setall_f32(weights[k]);
            }
            cv::v_store(target, sum);
        } else if (channels == 3) {
            lanczosPixelClamped<3>(source, width, first, taps, weights, target);
        } else if (channels == 1) {
            lanczosPixelClamped<1>(source, width, first, taps, weights, target);
        } else {
            lanczosPixelClamped<4>(source, width, first, taps, weights, target);
        }
    }
}

// One output row from the rows it reads, already scaled across.
void lanczosDown(const float* const* rows, const float* weights, int taps, std::size_t count, float* out)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        cv::v_float32x4 sum = cv::v_load(rows[0] + i) * cv::v_setall_f32(weights[0]);
        for (int k = 1; k < taps; ++k) {
            sum = sum + cv::v_load(rows[k] + i) * cv::v_setall_f32(weights[k]);
        }
        cv::v_store(out + i, sum);
    }
    for (; i < count; ++i) {
        float sum = rows[0][i] * weights[0];
        for (int k = 1; k < taps; ++k) {
            sum += rows[k][i] * weights[k];
        }
        out[i] = sum;
    }
}

} // namespace

cv::Mat resampledLanczos(const cv::Mat& image, cv::Size size, const PartialEdges& edges,
                         const cv::Rect2d& window)
{
    if (image.size() == size && edges == PartialEdges{} && window.empty()) {
        return image.clone();
    }
    cv::Mat result(size, image.type());
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * image.elemSize();
    resampleLanczosRows(
        image, size, [&](int y, const float* row) { std::memcpy(result.ptr<float>(y), row, rowBytes); },
        edges, window);
    return result;
}

void resampleLanczosRows(const cv::Mat& image, cv::Size size, const LanczosRow& row,
                         const PartialEdges& edges, const cv::Rect2d& window)
{
    cv::Mat source = image;
    PartialEdges sourceEdges = edges;
    cv::Rect2d sourceWindow = window;
    const double reducedWidth = window.empty() ? image.cols : window.width;
    const double reducedHeight = window.empty() ? image.rows : window.height;
    // The window is what is reduced: at most kMostLanczosReduction times its target after the averaging.
    const auto averagedSide = [](int side, int target, double reduced) {
        return std::min(side, static_cast<int>(std::ceil(side * (kMostLanczosReduction * target / reduced))));
    };
    const cv::Size between(averagedSide(image.cols, size.width, reducedWidth),
                           averagedSide(image.rows, size.height, reducedHeight));
    if (between != image.size()) {
        cv::resize(image, source, between, 0, 0, cv::INTER_AREA);
        // The averaging takes a partial edge pixel for whole: what lies beyond the picture shrinks with it.
        const double across = static_cast<double>(between.width) / image.cols;
        const double down = static_cast<double>(between.height) / image.rows;
        sourceEdges = {edges.left * across, edges.top * down, edges.right * across, edges.bottom * down};
        sourceWindow = {window.x * across, window.y * down, window.width * across, window.height * down};
    }
    resampleLanczosRows(
        source.size(), source.channels(), [&](int y, float*) { return source.ptr<float>(y); }, size, row,
        sourceEdges, sourceWindow);
}

void resampleLanczosRows(cv::Size sourceSize, int channels, const SourceRow& source, cv::Size size,
                         const LanczosRow& row, const PartialEdges& edges, const cv::Rect2d& window)
{
    LanczosResampling(sourceSize, channels, size, edges, window).run(source, row);
}

LanczosResampling::LanczosResampling(cv::Size sourceSize, int channels, cv::Size size,
                                     const PartialEdges& edges, const cv::Rect2d& window)
    : m_sourceSize(sourceSize), m_channels(channels), m_size(size),
      m_across(axis(sourceSize.width, size.width, edges.left, edges.right, window.x, window.width)),
      m_down(axis(sourceSize.height, size.height, edges.top, edges.bottom, window.y, window.height))
{
    if (channels != 1 && channels != 3 && channels != 4) {
        throw std::invalid_argument("Lanczos resampling takes 1, 3 or 4 channels");
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(channels) * sizeof(float);
    // The source rows the first stripe reads, as many as any other reads.
    const auto heldBytes = [&](int stripe) {
        const int last = std::min(stripe, size.height) - 1;
        return static_cast<std::size_t>(m_down.first[static_cast<std::size_t>(last)] + m_down.taps -
                                        m_down.first[0]) *
               rowBytes;
    };
    while (m_stripeRows > kLeastLanczosStripeRows && heldBytes(m_stripeRows) > kLanczosStripeBytes) {
        m_stripeRows -= 8;
    }
}

LanczosResampling::Axis LanczosResampling::axis(int source, int target, double partialStart,
                                                double partialEnd, double from, double length)
{
    Axis axis;
    axis.first.resize(static_cast<std::size_t>(target));
    if (length <= 0) {
        from = partialStart;
        length = source - partialStart - partialEnd;
    }
    if (source == target && from == 0 && length == source) {
        // A side that keeps its size keeps its pixels, one tap each.
        axis.taps = 1;
        std::iota(axis.first.begin(), axis.first.end(), 0);
        axis.weights.assign(static_cast<std::size_t>(target), 1.0f);
        return axis;
    }
    // The picture spans [partialStart, source - partialEnd) in source pixels (pixel k covers [k, k + 1)),
    // and [from, from + length) of it is scaled.
    const double scale = length / target;
    // A reduction stretches the kernel over as many source pixels as one target pixel covers.
    const double stretch = std::max(scale, 1.0);
    const double support = kLanczosLobes * stretch;
    // Where source pixel k stands, in pixels from the middle of pixel 0: a whole pixel at k, a partial
    // edge pixel at the middle of its part inside the picture, and beyond the picture its edge pixel
    // repeated a pixel apart from the picture's edge.
    const auto positionOf = [&](int k) {
        double position = k;
        if (k <= 0) {
            position += k == 0 ? partialStart / 2 : partialStart;
        }
        if (k >= source - 1) {
            position -= k == source - 1 ? partialEnd / 2 : partialEnd;
        }
        return position;
    };
    // Pixel centres aligned: target pixel i stands over source position from + (i + 0.5) scale - 0.5,
    // and reads the source pixels strictly inside the support around it.
    const auto centreOf = [&](int i) { return from + (i + 0.5) * scale - 0.5; };
    const auto firstOf = [&](double centre) {
        auto first = static_cast<int>(std::floor(centre - support));
        while (positionOf(first) <= centre - support) {
            ++first;
        }
        return first;
    };
    const auto lastOf = [&](double centre) {
        auto last = static_cast<int>(std::ceil(centre + support));
        while (positionOf(last) >= centre + support) {
            --last;
        }
        return last;
    };
    for (int i = 0; i < target; ++i) {
        const double centre = centreOf(i);
        axis.taps = std::max(axis.taps, lastOf(centre) - firstOf(centre) + 1);
    }
    axis.weights.resize(static_cast<std::size_t>(target) * static_cast<std::size_t>(axis.taps));
    std::vector<double> weights(static_cast<std::size_t>(axis.taps));
    for (int i = 0; i < target; ++i) {
        const double centre = centreOf(i);
        const int first = firstOf(centre);
        double sum = 0;
        for (int k = 0; k < axis.taps; ++k) {
            weights[static_cast<std::size_t>(k)] = lanczos3((positionOf(first + k) - centre) / stretch);
            sum += weights[static_cast<std::size_t>(k)];
        }
        const auto index = static_cast<std::size_t>(i);
        axis.first[index] = first;
        for (int k = 0; k < axis.taps; ++k) {
            axis.weights[index * static_cast<std::size_t>(axis.taps) + static_cast<std::size_t>(k)] =
                static_cast<float>(weights[static_cast<std::size_t>(k)] / sum);
        }
    }
    return axis;
}

void LanczosResampling::run(const SourceRow& source, const LanczosRow& row) const
{
    run(cv::Range(0, m_size.height), source, row);
}

void LanczosResampling::run(cv::Range rows, const SourceRow& source, const LanczosRow& row) const
{
    if (rows.empty()) {
        return;
    }
    cv::parallel_for_(
        rows, [&](const cv::Range& share) { makeRows(share, source, row); },
        std::max(1.0, rows.size() / static_cast<double>(m_stripeRows)));
}

std::size_t LanczosResampling::makeRows(cv::Range rows, const SourceRow& source, const LanczosRow& row) const
{
    if (rows.empty()) {
        return 0;
    }
    const auto sourceFloats =
        static_cast<std::size_t>(m_sourceSize.width) * static_cast<std::size_t>(m_channels);
    const auto rowFloats = static_cast<std::size_t>(m_size.width) * static_cast<std::size_t>(m_channels);
    // The source rows [top, bottom) that the output rows [start, end) read.
    const auto span = [&](int start, int end) {
        const int top = std::max(m_down.first[static_cast<std::size_t>(start)], 0);
        const int bottom =
            std::min(m_down.first[static_cast<std::size_t>(end - 1)] + m_down.taps, m_sourceSize.height);
        return std::make_pair(top, bottom);
    };
    const auto stripeEnd = [&](int start) { return std::min(start + m_stripeRows, rows.end); };
    // Rows scaled across are kept in a ring of as many rows as the longest stripe reads: row y sits in
    // slot y mod held, and replaces a row that no later stripe reads (the stripes move down).
    int held = 0;
    for (int start = rows.start; start < rows.end; start += m_stripeRows) {
        const auto [top, bottom] = span(start, stripeEnd(start));
        held = std::max(held, bottom - top);
    }
    // Memory each thread keeps for its next share and the next picture (up to kKeptStripeBytes).
    thread_local std::vector<float> sourceRow;
    thread_local std::vector<float> ring;
    thread_local std::vector<float> out;
    thread_local std::vector<const float*> taps;
    sourceRow.resize(sourceFloats);
    ring.resize(static_cast<std::size_t>(held) * rowFloats);
    out.resize(rowFloats);
    taps.resize(static_cast<std::size_t>(m_down.taps));
    const auto slot = [&](int y) { return ring.data() + static_cast<std::size_t>(y % held) * rowFloats; };
    int made = 0;
    for (int start = rows.start; start < rows.end; start += m_stripeRows) {
        const int end = stripeEnd(start);
        const auto [top, bottom] = span(start, end);
        for (int y = std::max(made, top); y < bottom; ++y) {
            lanczosAcross(source(y, sourceRow.data()), m_sourceSize.width, m_channels, m_across.first,
                          m_across.weights, m_across.taps, slot(y));
        }
        made = std::max(made, bottom);
        for (int y = start; y < end; ++y) {
            const auto index = static_cast<std::size_t>(y);
            for (int k = 0; k < m_down.taps; ++k) {
                taps[static_cast<std::size_t>(k)] =
                    slot(std::clamp(m_down.first[index] + k, 0, m_sourceSize.height - 1));
            }
            lanczosDown(taps.data(), &m_down.weights[index * static_cast<std::size_t>(m_down.taps)],
                        m_down.taps, rowFloats, out.data());
            row(y, out.data());
        }
    }
    const std::size_t heldBytes = static_cast<std::size_t>(held) * rowFloats * sizeof(float);
    if (ring.capacity() * sizeof(float) > kKeptStripeBytes) {
        ring = {};
    }
    return heldBytes;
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
