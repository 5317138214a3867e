// The output's pixel steps: Lanczos resampling against OpenCV's, row by row as whole, and the sRGB
// encoding of each row against the curve it stands for.
#include "media/OutputPixels.h"
#include "media/LinearImage.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ulv {
namespace {

cv::Mat randomPicture(cv::Size size, int channels, unsigned seed)
{
    cv::Mat picture(size, CV_32FC(channels));
    cv::RNG rng(seed);
    rng.fill(picture, cv::RNG::UNIFORM, 0.0, 1.0);
    return picture;
}

struct ResampleCase
{
    cv::Size from;
    cv::Size to;
    int channels;
};

class Lanczos : public ::testing::TestWithParam<ResampleCase>
{};

TEST_P(Lanczos, GivesOpenCVsLanczosWithinRounding)
{
    const ResampleCase& param = GetParam();
    const cv::Mat picture = randomPicture(param.from, param.channels, 5);
    cv::Mat expected;
    cv::resize(picture, expected, param.to, 0, 0, cv::INTER_LANCZOS4);
    const cv::Mat result = resampledLanczos(picture, param.to);
    ASSERT_EQ(result.size(), param.to);
    ASSERT_EQ(result.type(), picture.type());
    // OpenCV places its taps in single precision: 2e-4 of the range on noise, 1/20 of an 8-bit step.
    EXPECT_LT(cv::norm(result, expected, cv::NORM_INF), 2e-4);
}

TEST_P(Lanczos, RowsMadeOnDemandGiveTheSamePicture)
{
    const ResampleCase& param = GetParam();
    const cv::Mat picture = randomPicture(param.from, param.channels, 6);
    const cv::Mat whole = resampledLanczos(picture, param.to);
    cv::Mat rows(param.to, picture.type(), cv::Scalar::all(-1));
    resampleLanczosRows(
        param.from, param.channels,
        [&](int y, float* scratch) {
            std::copy_n(picture.ptr<float>(y), picture.cols * param.channels, scratch);
            return scratch;
        },
        param.to,
        [&](int y, const float* row) {
            std::copy_n(row, param.to.width * param.channels, rows.ptr<float>(y));
        });
    EXPECT_EQ(cv::norm(rows, whole, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Lanczos,
    ::testing::Values(ResampleCase{{1875, 1250}, {1620, 1080}, 3}, ResampleCase{{301, 203}, {160, 107}, 3},
                      ResampleCase{{97, 61}, {250, 130}, 3}, ResampleCase{{50, 40}, {31, 23}, 1},
                      ResampleCase{{64, 9}, {40, 12}, 4}, ResampleCase{{7, 5}, {4, 3}, 3},
                      ResampleCase{{200, 100}, {200, 60}, 3}));

TEST(LanczosSides, ASideThatKeepsItsSizeKeepsItsPixels)
{
    const cv::Mat picture = randomPicture({40, 30}, 3, 7);
    cv::Mat rows(picture.size(), picture.type());
    resampleLanczosRows(
        picture.size(), 3, [&](int y, float*) { return picture.ptr<float>(y); }, picture.size(),
        [&](int y, const float* row) { std::copy_n(row, picture.cols * 3, rows.ptr<float>(y)); });
    EXPECT_EQ(cv::norm(rows, picture, cv::NORM_INF), 0.0);
}

TEST(LanczosSides, FarBelowHalfTheSourceIsAveragedFirst)
{
    // A fine checkerboard resampled to a tenth aliases into stripes without the averaging.
    cv::Mat board(400, 400, CV_32FC1);
    for (int y = 0; y < board.rows; ++y) {
        for (int x = 0; x < board.cols; ++x) {
            board.at<float>(y, x) = (x + y) % 2 == 0 ? 1.0f : 0.0f;
        }
    }
    const cv::Mat small = resampledLanczos(board, {40, 40});
    double low = 0;
    double high = 0;
    cv::minMaxLoc(small, &low, &high);
    EXPECT_NEAR(low, 0.5, 0.02);
    EXPECT_NEAR(high, 0.5, 0.02);
}

// What encodeSrgbRow stands for, one sample at a time.
std::uint8_t encodedThroughTheCurve(float linear)
{
    const float value = linear > 0.0f ? linear : 0.0f;
    return static_cast<std::uint8_t>(std::min(fastLinearToSrgb(value), 1.0f) * 255.0f + 0.5f);
}

TEST(SrgbRows, EncodeEverySampleAsTheCurveDoes)
{
    // Every 61st float from 0 to past white, the floats around each 8-bit step and the odd values.
    std::vector<float> samples = {0.0f,
                                  -0.0f,
                                  -1.0f,
                                  1.0f,
                                  1.5f,
                                  1e30f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  0.0031308f};
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.1f); bits += 61) {
        samples.push_back(std::bit_cast<float>(bits));
    }
    for (int level = 0; level < 256; ++level) {
        const float linear = srgbToLinear((static_cast<float>(level) - 0.5f) / 255.0f);
        float around = linear;
        for (int k = 0; k < 200; ++k) {
            around = std::nextafter(around, 0.0f);
        }
        for (int k = 0; k < 400; ++k, around = std::nextafter(around, 2.0f)) {
            samples.push_back(around);
        }
    }
    while (samples.size() % 3 != 0) {
        samples.push_back(0.5f);
    }
    const int pixels = static_cast<int>(samples.size() / 3);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(pixels) * 4);
    encodeSrgbRow(samples.data(), pixels, bgra.data());
    int wrong = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t pixel = i / 3;
        const std::uint8_t encoded = bgra[pixel * 4 + 2 - i % 3];
        if (encoded != encodedThroughTheCurve(samples[i]) && ++wrong <= 5) {
            ADD_FAILURE() << samples[i] << " gives " << int{encoded} << ", not "
                          << int{encodedThroughTheCurve(samples[i])};
        }
        if (i % 3 == 2) {
            EXPECT_EQ(bgra[pixel * 4 + 3], 255);
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace ulv
