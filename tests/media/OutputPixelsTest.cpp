// The output's pixel steps: Lanczos resampling against OpenCV's, row by row as whole, and the sRGB
// encoding of each row against the curve it stands for.
#include "media/OutputPixels.h"
#include "ReferenceLanczos.h"
#include "media/LinearImage.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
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
    // Where the picture ends inside its edge pixels, and the part of it that is scaled.
    test::Overhang overhang = {};
    cv::Rect2d window = {};

    PartialEdges edges() const { return {overhang.left, overhang.top, overhang.right, overhang.bottom}; }
};

class Lanczos : public ::testing::TestWithParam<ResampleCase>
{};

TEST_P(Lanczos, GivesTheStretchedLanczos3WithinRounding)
{
    const ResampleCase& param = GetParam();
    const cv::Mat picture = randomPicture(param.from, param.channels, 5);
    const cv::Mat result = resampledLanczos(picture, param.to, param.edges(), param.window);
    ASSERT_EQ(result.size(), param.to);
    ASSERT_EQ(result.type(), picture.type());
    // Averaged first below a quarter of the size: the definition applies to what the averaging leaves.
    cv::Mat source = picture;
    const cv::Size between(std::min(picture.cols, kMostLanczosReduction * param.to.width),
                           std::min(picture.rows, kMostLanczosReduction * param.to.height));
    if (between != picture.size()) {
        cv::resize(picture, source, between, 0, 0, cv::INTER_AREA);
    }
    // Weights in single precision: 2e-5 of the range on noise, 1/200 of an 8-bit step.
    cv::Mat expected;
    test::definedLanczos3(source, param.to, param.overhang, param.window).convertTo(expected, picture.type());
    EXPECT_LT(cv::norm(result, expected, cv::NORM_INF), 2e-5);
}

TEST_P(Lanczos, RowsMadeOnDemandGiveTheSamePicture)
{
    const ResampleCase& param = GetParam();
    const cv::Mat picture = randomPicture(param.from, param.channels, 6);
    const cv::Mat whole = resampledLanczos(picture, param.to, param.edges(), param.window);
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
        },
        param.edges(), param.window);
    EXPECT_EQ(cv::norm(rows, whole, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Lanczos,
    ::testing::Values(ResampleCase{{375, 250}, {324, 216}, 3}, ResampleCase{{301, 203}, {160, 107}, 3},
                      ResampleCase{{97, 61}, {250, 130}, 3}, ResampleCase{{50, 40}, {31, 23}, 1},
                      ResampleCase{{64, 9}, {40, 12}, 4}, ResampleCase{{7, 5}, {4, 3}, 3},
                      ResampleCase{{200, 100}, {200, 60}, 3}, ResampleCase{{90, 70}, {50, 110}, 3},
                      // A JPEG decoded at a DCT scale: the last column and row partly beyond the picture,
                      // or, turned, the first ones; a fill's window; both.
                      ResampleCase{{301, 203}, {160, 107}, 3, {0, 0, 0.375, 0.875}},
                      ResampleCase{{97, 61}, {250, 130}, 3, {0.5, 0.25, 0, 0}},
                      ResampleCase{{40, 30}, {40, 30}, 3, {0, 0, 0.625, 0.125}},
                      ResampleCase{{200, 100}, {120, 60}, 3, {}, {20.5, 0, 150.25, 100}},
                      ResampleCase{{301, 203}, {100, 100}, 1, {0, 0.5, 0.75, 0}, {60.3, 0.5, 200.1, 202.5}}));

// A cosine along one axis, of `frequency` cycles a source pixel, around 0.5 with amplitude 0.4;
// along y when `downwards`, so both passes are seen.
cv::Mat cosinePicture(cv::Size size, double frequency, bool downwards)
{
    cv::Mat picture(size, CV_32FC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double t = downwards ? y : x;
            const auto value = static_cast<float>(0.5 + 0.4 * std::cos(2 * std::numbers::pi * frequency * t));
            picture.at<cv::Vec3f>(y, x) = {value, value, value};
        }
    }
    return picture;
}

struct FrequencyCase
{
    const char* name;
    int from;
    int to;
    double frequency; // cycles a source pixel
    bool kept;        // below the output's limit (half a cycle an output pixel): kept, else removed
};

class LanczosFrequencies : public ::testing::TestWithParam<FrequencyCase>
{};

// Detail finer than the output can hold is smoothed away, not folded back into it as a coarser
// pattern (an unstretched kernel keeps most of it, and sampling turns it into stripes); detail the
// output can hold comes through as the same cosine at the target pixels' centres.
TEST_P(LanczosFrequencies, FineDetailIsRemovedAndCoarseDetailKept)
{
    const FrequencyCase& param = GetParam();
    for (const bool downwards : {false, true}) {
        const cv::Size from = downwards ? cv::Size(24, param.from) : cv::Size(param.from, 24);
        const cv::Size to = downwards ? cv::Size(24, param.to) : cv::Size(param.to, 24);
        const cv::Mat result = resampledLanczos(cosinePicture(from, param.frequency, downwards), to);
        const double scale = static_cast<double>(param.from) / param.to;
        double largestError = 0;
        // The middle of the picture, away from the repeated edge pixels.
        for (int i = param.to / 4; i < 3 * param.to / 4; ++i) {
            const float value = downwards ? result.at<cv::Vec3f>(i, 12)[1] : result.at<cv::Vec3f>(12, i)[1];
            const double centre = (i + 0.5) * scale - 0.5;
            const double expected =
                param.kept ? 0.5 + 0.4 * std::cos(2 * std::numbers::pi * param.frequency * centre) : 0.5;
            largestError = std::max(largestError, std::abs(value - expected));
        }
        // 2 % of the cosine's amplitude where it is kept, 10 % where it is removed (an unstretched
        // kernel leaves 70 to 90 %).
        EXPECT_LT(largestError, param.kept ? 0.008 : 0.04) << param.name << (downwards ? " down" : " across");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, LanczosFrequencies,
    ::testing::Values(FrequencyCase{"two thirds, fine", 600, 400, 0.45, false},
                      FrequencyCase{"half, fine", 600, 300, 0.37, false},
                      FrequencyCase{"a third, averaged first, fine", 900, 300, 0.25, false},
                      FrequencyCase{"two thirds, coarse", 600, 400, 0.04, true},
                      FrequencyCase{"a third, averaged first, coarse", 900, 300, 0.02, true},
                      FrequencyCase{"enlarged", 120, 300, 0.08, true}),
    [](const ::testing::TestParamInfo<FrequencyCase>& info) { return "case" + std::to_string(info.index); });

// Whatever share of rows a thread is given (all of them when the pool is busy or has one thread),
// it holds the source rows of one stripe at a time: as many bytes as its longest stripe needs. Every
// source row has values of its own, so a share that read a row in another's place, or kept one too
// long in its ring, would not give the rows of the whole picture.
TEST(LanczosStripes, AShareHoldsOneStripesRowsWhateverItsLength)
{
    const cv::Size from(2000, 1500);
    const cv::Size to(960, 720);
    const cv::Mat picture = randomPicture(from, 3, 8);
    cv::Mat expected;
    test::definedLanczos3(picture, to).convertTo(expected, CV_32FC3);
    const LanczosResampling resampling(from, 3, to);
    const SourceRow source = [&](int y, float*) { return picture.ptr<float>(y); };
    cv::Mat rows(to, CV_32FC3);
    std::vector<int> made;
    const LanczosRow keep = [&](int y, const float* row) {
        std::copy_n(row, to.width * 3, rows.ptr<float>(y));
        made.push_back(y);
    };
    std::size_t longestStripe = 0;
    for (int start = 0; start < to.height; start += kLanczosStripeRows) {
        longestStripe =
            std::max(longestStripe,
                     resampling.makeRows(cv::Range(start, std::min(start + kLanczosStripeRows, to.height)),
                                         source, keep));
    }
    ASSERT_EQ(made.size(), static_cast<std::size_t>(to.height));
    EXPECT_LT(cv::norm(rows, expected, cv::NORM_INF), 2e-5);
    const std::size_t sourceRowBytes = static_cast<std::size_t>(to.width) * 3 * sizeof(float);
    // A stripe of 64 rows reads 134 source rows (64 x 1500 / 720 and the kernel's reach).
    EXPECT_LT(longestStripe, 150 * sourceRowBytes);
    for (const cv::Range share : {cv::Range(0, to.height), cv::Range(100, 700), cv::Range(5, 70)}) {
        made.clear();
        rows.setTo(cv::Scalar::all(-1));
        EXPECT_LE(resampling.makeRows(share, source, keep), longestStripe) << share.start << " " << share.end;
        std::sort(made.begin(), made.end());
        ASSERT_EQ(made.size(), static_cast<std::size_t>(share.size()));
        EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
        EXPECT_LT(cv::norm(rows.rowRange(share), expected.rowRange(share), cv::NORM_INF), 2e-5)
            << share.start << " " << share.end;
    }
}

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
