#pragma once

// Small pixel steps shared by the output rendering and the super-resolution tiling. Pure; any
// thread.

#include <opencv2/core.hpp>

namespace ulv {

// A float matrix (any channel count) resampled to `size` with Lanczos; a side reduced below half is
// first averaged down to twice its target, so fine detail does not alias.
cv::Mat resampledLanczos(const cv::Mat& image, cv::Size size);

// Linear red, green, blue (CV_32FC3) encoded on the sRGB curve into the opaque 8-bit blue, green,
// red, alpha bitmap `output` with its top left corner at `origin`.
void writeEncodedSrgb(const cv::Mat& linear, cv::Mat& output, cv::Point origin);

} // namespace ulv
