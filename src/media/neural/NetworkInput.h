#pragma once

// Pictures turned into the networks' input the way TensorFlow.js prepares them: the picture placed
// on a black square canvas, scaled with its bilinear resize (no half-pixel centres), then each
// channel normalised. Matching its arithmetic keeps our outputs within rounding of the reference.

#include <opencv2/core.hpp>

#include <array>
#include <vector>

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

// The input scaledNetworkInput makes of an 8-bit picture of `picture` pixels, made from the picture's
// rows handed over one by one from its top: each row of the input as soon as the two rows it reads
// have come, so the picture is never held whole. The very same values, computed by the same code.
class NetworkInputRows
{
public:
    NetworkInputRows(cv::Size picture, int top, int left, int side, int size, cv::Size extent,
                     const Normalisation& normalisation, cv::Mat& blob);

    // Row `y` of the picture (red, green, blue), the rows above it added already; `previous` is row
    // y - 1, null for the first.
    void add(int y, const unsigned char* row, const unsigned char* previous);
    // Whether every row of the input is made; it is once the picture's last row is added.
    bool complete() const;

    // The two source positions one position of the input reads along an axis, and the share of the
    // second.
    struct Tap
    {
        int low;
        int high;
        double fraction;
    };

private:
    cv::Size m_picture;
    int m_top;
    std::vector<Tap> m_rows;
    std::vector<Tap> m_columns;
    Normalisation m_normalisation;
    cv::Mat* m_blob;
    int m_next = 0; // the first input row not made yet
};

} // namespace ulv::neural
