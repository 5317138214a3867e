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
    const auto rows = taps(side, size);
    const auto columns = taps(side, size);
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    auto* out = blob.ptr<float>();
    auto sample = [&](int row, int column, int channel) -> double {
        const int y = row - top;
        const int x = column - left;
        if (y < 0 || x < 0 || y >= rgb.rows || x >= rgb.cols) {
            return 0.0;
        }
        return static_cast<double>(rgb.ptr<T>(y)[x * 3 + channel]);
    };
    for (int r = 0; r < size; ++r) {
        const auto& ty = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < size; ++c) {
            const auto& tx = columns[static_cast<std::size_t>(c)];
            for (int channel = 0; channel < 3; ++channel) {
                const double topLeft = sample(ty.low, tx.low, channel);
                const double topRight = sample(ty.low, tx.high, channel);
                const double bottomLeft = sample(ty.high, tx.low, channel);
                const double bottomRight = sample(ty.high, tx.high, channel);
                const double upper = topLeft + (topRight - topLeft) * tx.fraction;
                const double lower = bottomLeft + (bottomRight - bottomLeft) * tx.fraction;
                const auto value = static_cast<float>(upper + (lower - upper) * ty.fraction);
                const auto centred = static_cast<float>(value - n.mean[static_cast<std::size_t>(channel)]);
                const auto scaled = static_cast<float>(centred / n.divisor);
                out[static_cast<std::size_t>(channel) * plane + static_cast<std::size_t>(r) * size + c] =
                    static_cast<float>(scaled - n.offset);
            }
        }
    }
}

} // namespace

cv::Mat squareNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size,
                           const Normalisation& normalisation)
{
    CV_Assert(rgb.channels() == 3 && side > 0 && size > 0);
    cv::Mat blob(std::vector<int>{1, 3, size, size}, CV_32F);
    if (rgb.depth() == CV_8U) {
        fill<unsigned char>(rgb, top, left, side, size, normalisation, blob);
    } else {
        CV_Assert(rgb.depth() == CV_32F);
        fill<float>(rgb, top, left, side, size, normalisation, blob);
    }
    return blob;
}

} // namespace ulv::neural
