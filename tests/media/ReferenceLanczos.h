#pragma once

// The reference of the output's scaling, for its tests and the quality benchmark.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace ulv::test {

// Lanczos-3 as it is defined, in double precision, one axis after the other: the kernel stretched by
// the reduction (never narrowed for an enlargement), pixel centres aligned, weights summing to 1,
// the edge pixels repeated beyond the edges. The result is in doubles, with the picture's channels.
inline cv::Mat definedLanczos3(const cv::Mat& picture, cv::Size size)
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
        const int channels = source.channels();
        cv::Mat result(across ? cv::Size(target, source.rows) : cv::Size(source.cols, target),
                       CV_64FC(channels), cv::Scalar::all(0));
        const double scale = static_cast<double>(length) / target;
        const double stretch = std::max(scale, 1.0);
        for (int i = 0; i < target; ++i) {
            const double centre = (i + 0.5) * scale - 0.5;
            std::vector<std::pair<int, double>> taps;
            double sum = 0;
            for (int k = static_cast<int>(std::floor(centre - 3 * stretch));
                 k <= static_cast<int>(std::ceil(centre + 3 * stretch)); ++k) {
                taps.emplace_back(std::clamp(k, 0, length - 1), kernel((k - centre) / stretch));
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
