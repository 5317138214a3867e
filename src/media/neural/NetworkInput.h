#pragma once

// Pictures turned into the networks' input the way TensorFlow.js prepares them: the picture placed
// on a black square canvas, scaled with its bilinear resize (no half-pixel centres), then each
// channel normalised. Matching its arithmetic keeps our outputs within rounding of the reference.

#include <opencv2/core.hpp>

#include <array>

namespace ulv::neural {

// Value v of channel c becomes (v - mean[c]) / divisor - offset, each step rounded to float.
struct Normalisation
{
    std::array<float, 3> mean{0, 0, 0};
    float divisor = 1;
    float offset = 0;
};

// `rgb` (8-bit or float, three channels) at row `top`, column `left` of a `side` x `side` black
// canvas, scaled to `size` x `size`: a batch of one, channels first, written into `blob` (its memory
// is kept when it already has that shape: the networks run again and again at the same size).
void squareNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size,
                        const Normalisation& normalisation, cv::Mat& blob);

// The same, keeping only the top-left `extent` of the scaled square: a fully convolutional network
// then skips the black band below or beside the picture, and its cells keep their places.
void scaledNetworkInput(const cv::Mat& rgb, int top, int left, int side, int size, cv::Size extent,
                        const Normalisation& normalisation, cv::Mat& blob);

} // namespace ulv::neural
