#include "media/neural/NetworkInput.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ulv::neural {

namespace {

struct Tap
{
    int low;
    int high;
    double fraction;
};

// TensorFlow's source positions for one axis: output i reads i * side / size.
std::vector<Tap> taps(int side, int size)
{
    std::vector<Tap> result(static_cast<std::size_t>(size));
    const double ratio = static_cast<double>(side) / size;
    for (int i = 0; i < size; ++i) {
        const double position = ratio * i;
        const int low = std::max(0, static_cast<int>(std::floor(position)));
        const int high = std::min(side - 1, static_cast<int>(std::ceil(position)));
        result[static_cast<std::size_t>(i)] = {low, high, position - low};
    }
    return result;
}

template <typename T>
void fill(const cv::Mat& rgb, int top, int left, int side, int size, const Normalisation& n, cv::Mat& blob)
{
    const int outRows = blob.size[2];
    const int outColumns = blob.size[3];
    auto rows = taps(side, size);
    auto columns = taps(side, size);
    rows.resize(static_cast<std::size_t>(outRows));
    columns.resize(static_cast<std::size_t>(outColumns));
    // Columns outside the picture read as black: -1 marks them.
    for (auto& tap : columns) {
        tap.low = (tap.low - left >= 0 && tap.low - left < rgb.cols) ? (tap.low - left) * 3 : -1;
        tap.high = (tap.high - left >= 0 && tap.high - left < rgb.cols) ? (tap.high - left) * 3 : -1;
    }
    auto row = [&](int y) -> const T* {
        y -= top;
        return y >= 0 && y < rgb.rows ? rgb.ptr<T>(y) : nullptr;
    };
    auto at = [](const T* line, int offset, int channel) -> double {
        return line && offset >= 0 ? static_cast<double>(line[offset + channel]) : 0.0;
    };
    const std::size_t plane = static_cast<std::size_t>(outRows) * outColumns;
    auto* out = blob.ptr<float>();
    for (int r = 0; r < outRows; ++r) {
        const auto& ty = rows[static_cast<std::size_t>(r)];
        const T* upperLine = row(ty.low);
        const T* lowerLine = row(ty.high);
        for (int c = 0; c < outColumns; ++c) {
            const auto& tx = columns[static_cast<std::size_t>(c)];
            for (int channel = 0; channel < 3; ++channel) {
                const double topLeft = at(upperLine, tx.low, channel);
                const double topRight = at(upperLine, tx.high, channel);
                const double bottomLeft = at(lowerLine, tx.low, channel);
                const double bottomRight = at(lowerLine, tx.high, channel);
                const double upper = topLeft + (topRight - topLeft) * tx.fraction;
                const double lower = bottomLeft + (bottomRight - bottomLeft) * tx.fraction;
                const auto value = static_cast<float>(upper + (lower - upper) * ty.fraction);
                const auto centred = static_cast<float>(value - n.mean[static_cast<std::size_t>(channel)]);
                const auto scaled = static_cast<float>(centred / n.divisor);
                out[static_cast<std::size_t>(channel) * plane + static_cast<std::size_t>(r) * outColumns +
                    c] = static_cast<float>(scaled - n.offset);
            }
        }
    }
}

} // namespace

void squareNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size,
                        const Normalisation& normalisation, cv::Mat& blob)
{
    scaledNetworkInput(rgb, top, left, side, size, cv::Size(size, size), normalisation, blob);
}

void scaledNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size, cv::Size extent,
                        const Normalisation& normalisation, cv::Mat& blob)
{
    CV_Assert(rgb.channels() == 3 && side > 0 && size > 0 && extent.width > 0 && extent.height > 0 &&
              extent.width <= size && extent.height <= size);
    blob.create(std::vector<int>{1, 3, extent.height, extent.width}, CV_32F);
    if (rgb.depth() == CV_8U) {
        fill<unsigned char>(rgb, top, left, side, size, normalisation, blob);
    } else {
        CV_Assert(rgb.depth() == CV_32F);
        fill<float>(rgb, top, left, side, size, normalisation, blob);
    }
}

} // namespace ulv::neural
