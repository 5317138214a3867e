#pragma once

// Photograph-like pictures for the decoding benchmarks: soft gradients, shapes, texture and
// sensor-like noise, so that their JPEGs are as large and as slow to decode as a camera's.

#include <opencv2/core.hpp>

namespace ulv::bench {

// A BGR picture of `width` x `height`; the same for the same size.
cv::Mat photoLikePicture(int width, int height);

} // namespace ulv::bench
