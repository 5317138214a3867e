#pragma once

// Small pixel steps shared by the output rendering and the super-resolution tiling. Pure; any
// thread.

#include <opencv2/core.hpp>

#include <functional>

namespace ulv {

// A float matrix of 1, 3 or 4 channels resampled to `size` with Lanczos (a = 4, OpenCV's kernel and
// pixel alignment, the edge pixels repeated beyond the edges); a side reduced below half is first
// averaged down to twice its target, so fine detail does not alias.
cv::Mat resampledLanczos(const cv::Mat& image, cv::Size size);

// Receives row y of a resampled picture, size.width x channels floats, on OpenCV's pool, several
// rows at once.
using LanczosRow = std::function<void(int y, const float* values)>;
// Gives row y of a source picture: fills `scratch` (width x channels floats) or returns a row it holds.
// Called on OpenCV's pool, several rows at once; the rows where two stripes of output meet are asked
// for twice.
using SourceRow = std::function<const float*(int y, float* scratch)>;

// The same resampling handed out row by row, so a caller that encodes the rows never holds the
// whole result.
void resampleLanczosRows(const cv::Mat& image, cv::Size size, const LanczosRow& row);
// The same from rows made on demand, of a source of `sourceSize` no more than twice `size` on either
// side (nothing is averaged first), so the source is never held whole either.
void resampleLanczosRows(cv::Size sourceSize, int channels, const SourceRow& source, cv::Size size,
                         const LanczosRow& row);

// Linear red, green, blue (CV_32FC3) encoded on the sRGB curve into the opaque 8-bit blue, green,
// red, alpha bitmap `output` with its top left corner at `origin`.
void writeEncodedSrgb(const cv::Mat& linear, cv::Mat& output, cv::Point origin);

} // namespace ulv
