#pragma once

// Small pixel steps shared by the output rendering and the super-resolution tiling. Pure; any
// thread.

#include "media/LinearImage.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <vector>

namespace ulv {

// Output rows a stripe of the resampling makes at once: the source rows a stripe reads beyond its
// share are a small part of its work, and its rows scaled across stay in the cache. A stripe holds
// at most kLanczosStripeBytes of rows scaled across (each thread one stripe), so a wide output's
// stripes are shorter, down to kLeastLanczosStripeRows.
inline constexpr int kLanczosStripeRows = 64;
inline constexpr int kLeastLanczosStripeRows = 16;
inline constexpr std::size_t kLanczosStripeBytes = 2u << 20;
// The largest reduction the kernel is stretched over: a side reduced further is first averaged down
// to this many times its target (the kernel then spans 24 of those pixels instead of thousands).
inline constexpr int kMostLanczosReduction = 4;

// A float matrix of 1, 3 or 4 channels resampled to `size` with Lanczos-3: a reduction by f on a
// side uses the kernel stretched f times (support 3f source pixels), so detail finer than the
// output can hold is smoothed away instead of folding back into it; an enlargement uses the kernel
// as it is. Pixel centres are aligned, the edge pixels repeated beyond the edges. The picture ends
// where `edges` say: a partial edge pixel stands at the middle of its part inside the picture, and
// the picture's own size is what is scaled to `size`, so its far side stays where it is. A
// `window` (in source pixels from the corner of the first, not empty) scales only that part of the
// picture to `size`, reading the pixels around it as a crop of the whole resampled picture would.
cv::Mat resampledLanczos(const cv::Mat& image, cv::Size size, const PartialEdges& edges = {},
                         const cv::Rect2d& window = {});

// Receives row y of a resampled picture, size.width x channels floats, on OpenCV's pool, several
// rows at once.
using LanczosRow = std::function<void(int y, const float* values)>;
// Gives row y of a source picture: fills `scratch` (width x channels floats) or returns a row it holds.
// Called on OpenCV's pool, several rows at once; the rows where two shares of output meet are asked
// for twice.
using SourceRow = std::function<const float*(int y, float* scratch)>;

// The same resampling handed out row by row, so a caller that encodes the rows never holds the
// whole result.
void resampleLanczosRows(const cv::Mat& image, cv::Size size, const LanczosRow& row,
                         const PartialEdges& edges = {}, const cv::Rect2d& window = {});
// The same from rows made on demand, of a source of `sourceSize` no more than kMostLanczosReduction
// times `size` on either side (nothing is averaged first), so the source is never held whole either.
void resampleLanczosRows(cv::Size sourceSize, int channels, const SourceRow& source, cv::Size size,
                         const LanczosRow& row, const PartialEdges& edges = {},
                         const cv::Rect2d& window = {});

// One resampling's weights, and its rows made share by share.
class LanczosResampling
{
public:
    // Throws std::invalid_argument for another number of channels than 1, 3 or 4.
    LanczosResampling(cv::Size sourceSize, int channels, cv::Size size, const PartialEdges& edges = {},
                      const cv::Rect2d& window = {});

    // Every output row, or those of `rows`, in shares on OpenCV's pool.
    void run(const SourceRow& source, const LanczosRow& row) const;
    void run(cv::Range rows, const SourceRow& source, const LanczosRow& row) const;
    // The output rows of `rows` on the calling thread, stripe by stripe: a share is as long as the
    // pool makes it (all rows when the pool is busy or has one thread), a stripe never longer than
    // stripeRows(). Returns the bytes of source rows scaled across that it held at once, which are a
    // stripe's whatever the share's length.
    std::size_t makeRows(cv::Range rows, const SourceRow& source, const LanczosRow& row) const;
    int stripeRows() const { return m_stripeRows; }

private:
    // For each target index along one axis: the first source index it reads (outside the picture
    // near its edges, where the edge pixel stands in) and `taps` weights from there, summing to 1.
    struct Axis
    {
        int taps = 0;
        std::vector<int> first;
        std::vector<float> weights;
    };
    // `from` and `length`: the window along the axis (the picture inside its partial edges when
    // `length` is 0).
    static Axis axis(int source, int target, double partialStart, double partialEnd, double from,
                     double length);

    cv::Size m_sourceSize;
    int m_channels;
    cv::Size m_size;
    Axis m_across;
    Axis m_down;
    int m_stripeRows = kLanczosStripeRows;
};

// Linear red, green, blue (CV_32FC3) encoded on the sRGB curve into the opaque 8-bit blue, green,
// red, alpha bitmap `output` with its top left corner at `origin`.
void writeEncodedSrgb(const cv::Mat& linear, cv::Mat& output, cv::Point origin);

} // namespace ulv
