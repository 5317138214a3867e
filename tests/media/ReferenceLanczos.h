#pragma once

// The reference of the output's scaling, for its tests and the quality benchmark.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace ulv::test {

// How much of the pixels on each side lies beyond the picture (a JPEG decoded at a DCT scale n/8
// whose side n/8 does not make whole pixels of).
struct Overhang
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Lanczos-3 as it is defined, in double precision, one axis after the other: the kernel stretched by
// the reduction (never narrowed for an enlargement), pixel centres aligned, weights summing to 1,
// the edge pixels repeated beyond the edges. A picture with an overhang spans only its own part of
// the pixels: that part is what is scaled to `size`, a partial edge pixel is taken at the middle of
// its part inside the picture, and the repeated edge pixels start at the picture's edge. A window
// (in pixels from the first pixel's corner) scales only that part to `size`, as a crop of the whole
// picture resampled. The result is in doubles, with the picture's channels.
inline cv::Mat definedLanczos3(const cv::Mat& picture, cv::Size size, Overhang overhang = {},
                               cv::Rect2d window = {})
{
    const auto kernel = [](double x) {
        if (x == 0) {
            return 1.0;
        }
        if (std::abs(x) >= 3) {
            return 0.0;
        }
        const double angle = std::numbers::pi * x;
        return 3 * std::sin(angle) * std::sin(angle / 3) / (angle * angle);
    };
    // One axis of a picture of doubles: along its rows when `across`, along its columns otherwise.
    const auto pass = [&](const cv::Mat& source, int target, bool across) {
        const int length = across ? source.cols : source.rows;
        const double start = across ? overhang.left : overhang.top;
        const double end = length - (across ? overhang.right : overhang.bottom);
        const int channels = source.channels();
        cv::Mat result(across ? cv::Size(target, source.rows) : cv::Size(source.cols, target),
                       CV_64FC(channels), cv::Scalar::all(0));
        const double from = window.empty() ? start : (across ? window.x : window.y);
        const double scale =
            (window.empty() ? end - start : (across ? window.width : window.height)) / target;
        const double stretch = std::max(scale, 1.0);
        // The middle of pixel k's part inside the picture, or beyond it of the k-th repeated pixel.
        const auto middleOf = [&](int k) {
            if (k < 0) {
                return start + k + 0.5;
            }
            if (k >= length) {
                return end + (k - length) + 0.5;
            }
            return (std::max<double>(k, start) + std::min<double>(k + 1, end)) / 2;
        };
        for (int i = 0; i < target; ++i) {
            const double centre = from + (i + 0.5) * scale;
            std::vector<std::pair<int, double>> taps;
            double sum = 0;
            for (int k = static_cast<int>(std::floor(centre - 3 * stretch)) - 2;
                 k <= static_cast<int>(std::ceil(centre + 3 * stretch)) + 2; ++k) {
                taps.emplace_back(std::clamp(k, 0, length - 1), kernel((middleOf(k) - centre) / stretch));
                sum += taps.back().second;
            }
            for (int j = 0; j < (across ? source.rows : source.cols); ++j) {
                double* out =
                    across ? result.ptr<double>(j) + i * channels : result.ptr<double>(i) + j * channels;
                for (const auto& [k, w] : taps) {
                    const double* in =
                        across ? source.ptr<double>(j) + k * channels : source.ptr<double>(k) + j * channels;
                    for (int c = 0; c < channels; ++c) {
                        out[c] += w / sum * in[c];
                    }
                }
            }
        }
        return result;
    };
    cv::Mat wide;
    picture.convertTo(wide, CV_64F);
    return pass(pass(wide, size.width, true), size.height, false);
}

} // namespace ulv::test
