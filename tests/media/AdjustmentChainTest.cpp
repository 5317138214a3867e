// The adjustment chain on small synthetic pictures: each step's effect, the conditions under which
// a step runs, the frame, and the order of the steps.
#include "media/AdjustmentChain.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ulv {
namespace {

// A 4 x 3 picture whose pixel (x, y) holds (x + 1, y + 1, 0.5) / 10 in linear light, so every pixel
// says where it came from.
LinearImage positions(int width = 4, int height = 3)
{
    LinearImage image;
    image.rgb.create(height, width, CV_32FC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgb.at<cv::Vec3f>(y, x) = cv::Vec3f((x + 1) / 10.0f, (y + 1) / 10.0f, 0.05f);
        }
    }
    return image;
}

LinearImage flat(cv::Vec3f color, int width = 16, int height = 16)
{
    LinearImage image;
    image.rgb = cv::Mat(height, width, CV_32FC3, cv::Scalar(color[0], color[1], color[2]));
    return image;
}

cv::Vec3f at(const LinearImage& image, int x, int y)
{
    return image.rgb.at<cv::Vec3f>(y, x);
}

TEST(AdjustmentChain, IdentityKeepsEveryPixelAndTheSize)
{
    const LinearImage source = positions();
    const LinearImage result = applyAdjustments(source, Adjustments{});
    ASSERT_EQ(result.rgb.size(), source.rgb.size());
    EXPECT_EQ(cv::norm(result.rgb, source.rgb, cv::NORM_INF), 0.0);
    EXPECT_FALSE(changesPixels(Adjustments{}));
}

struct TurnCase
{
    std::int64_t quarterTurns;
    int orientation;
    cv::Size size;
    // Where the source's top-left pixel ends up.
    cv::Point topLeftGoesTo;
};

class QuarterTurns : public ::testing::TestWithParam<TurnCase>
{};

TEST_P(QuarterTurns, TurnClockwiseByTheirLowestTwoBits)
{
    const TurnCase& c = GetParam();
    EXPECT_EQ(orientationForQuarterTurns(c.quarterTurns), c.orientation);
    Adjustments turn;
    turn.quarterTurns = c.quarterTurns;
    const LinearImage result = applyAdjustments(positions(), turn);
    ASSERT_EQ(result.rgb.size(), c.size);
    EXPECT_EQ(at(result, c.topLeftGoesTo.x, c.topLeftGoesTo.y), cv::Vec3f(0.1f, 0.1f, 0.05f));
}

INSTANTIATE_TEST_SUITE_P(Table, QuarterTurns,
                         ::testing::Values(TurnCase{0, 1, {4, 3}, {0, 0}}, TurnCase{4, 1, {4, 3}, {0, 0}},
                                           // Clockwise: the top-left corner goes to the top right.
                                           TurnCase{1, 6, {3, 4}, {2, 0}}, TurnCase{5, 6, {3, 4}, {2, 0}},
                                           TurnCase{2, 3, {4, 3}, {3, 2}}, TurnCase{3, 8, {3, 4}, {0, 3}},
                                           TurnCase{-1, 8, {3, 4}, {0, 3}}));

TEST(AdjustmentChain, SquareCropTakesTheCentreOfTheTurnedPicture)
{
    Adjustments crop;
    crop.cropSquare = true;
    LinearImage result = applyAdjustments(positions(4, 2), crop);
    ASSERT_EQ(result.rgb.size(), cv::Size(2, 2));
    EXPECT_EQ(at(result, 0, 0), cv::Vec3f(0.2f, 0.1f, 0.05f)); // columns 1 and 2 of 0..3

    crop.quarterTurns = 1; // 4 x 6 turned is 6 x 4 wide... here 6 tall, 4 wide: rows 1..4
    result = applyAdjustments(positions(6, 4), crop);
    ASSERT_EQ(result.rgb.size(), cv::Size(4, 4));
    // After a clockwise turn, the turned picture's row r is the source's column r; the crop starts
    // at turned row 1, whose first pixel is the source's bottom-left neighbourhood (x 1, y 3).
    EXPECT_EQ(at(result, 0, 0), cv::Vec3f(0.2f, 0.4f, 0.05f));
}

TEST(AdjustmentChain, ExposureOfOneStopDoublesLinearValues)
{
    Adjustments edits;
    edits.exposure = 1;
    const LinearImage result = applyAdjustments(positions(), edits);
    EXPECT_NEAR(at(result, 3, 2)[0], 0.8f, 1e-6);
    EXPECT_NEAR(at(result, 3, 2)[1], 0.6f, 1e-6);
    edits.exposure = -2;
    EXPECT_NEAR(at(applyAdjustments(positions(), edits), 3, 2)[0], 0.1f, 1e-6);
}

TEST(AdjustmentChain, SaturationMovesAroundLumaAndZeroGivesGrey)
{
    const cv::Vec3f color(0.6f, 0.2f, 0.1f);
    const float luma = lumaOf(color[0], color[1], color[2]);
    Adjustments edits;
    edits.saturation = 0;
    const cv::Vec3f grey = at(applyAdjustments(flat(color), edits), 0, 0);
    EXPECT_NEAR(grey[0], luma, 1e-6);
    EXPECT_NEAR(grey[1], luma, 1e-6);
    EXPECT_NEAR(grey[2], luma, 1e-6);

    edits.saturation = 2;
    const cv::Vec3f vivid = at(applyAdjustments(flat(color), edits), 0, 0);
    EXPECT_NEAR(lumaOf(vivid[0], vivid[1], vivid[2]), luma, 1e-5);
    EXPECT_NEAR(vivid[0] - vivid[2], 2 * (color[0] - color[2]), 1e-5);
}

TEST(AdjustmentChain, ContrastSpreadsTonesAroundMiddleGreyAndKeepsHue)
{
    const float middle = srgbToLinear(0.5f);
    Adjustments edits;
    edits.contrast = 1.5;
    const auto toned = [&](cv::Vec3f color) { return at(applyAdjustments(flat(color), edits), 0, 0); };
    EXPECT_NEAR(toned({middle, middle, middle})[1], middle, 1e-4);
    EXPECT_LT(toned({0.05f, 0.05f, 0.05f})[1], 0.05f);
    EXPECT_GT(toned({0.6f, 0.6f, 0.6f})[1], 0.6f);
    // Lower contrast pulls both ends towards the middle.
    edits.contrast = 0.5;
    EXPECT_GT(toned({0.05f, 0.05f, 0.05f})[1], 0.05f);
    EXPECT_LT(toned({0.6f, 0.6f, 0.6f})[1], 0.6f);
    // A coloured pixel keeps the ratios of its channels.
    edits.contrast = 1.5;
    const cv::Vec3f colored = toned({0.4f, 0.2f, 0.1f});
    EXPECT_NEAR(colored[0] / colored[1], 2.0f, 1e-4);
    EXPECT_NEAR(colored[1] / colored[2], 2.0f, 1e-4);
}

TEST(AdjustmentChain, WarmthRaisesRedOverBlueAndCoolnessTheOpposite)
{
    const cv::Vec3f grey(0.3f, 0.3f, 0.3f);
    Adjustments edits;
    edits.warmth = 1800;
    const cv::Vec3f warm = at(applyAdjustments(flat(grey), edits), 0, 0);
    EXPECT_GT(warm[0], grey[0]);
    EXPECT_LT(warm[2], grey[2]);
    edits.warmth = -1800;
    const cv::Vec3f cool = at(applyAdjustments(flat(grey), edits), 0, 0);
    EXPECT_LT(cool[0], grey[0]);
    EXPECT_GT(cool[2], grey[2]);
    // The same temperature on both sides changes nothing.
    LinearImage same = flat({0.5f, 0.2f, 0.7f});
    applyTemperature(same.rgb, 6500, 6500);
    EXPECT_LT(cv::norm(same.rgb, flat({0.5f, 0.2f, 0.7f}).rgb, cv::NORM_INF), 1e-6);
}

TEST(AdjustmentChain, HighlightsDarkenBrightTonesAndShadowsLiftDarkOnes)
{
    const auto luma = [](const LinearImage& image, int x) {
        const cv::Vec3f p = at(image, x, 0);
        return lumaOf(p[0], p[1], p[2]);
    };
    // Black, a dark grey, a light grey, white.
    LinearImage ramp;
    ramp.rgb.create(1, 4, CV_32FC3);
    ramp.rgb.at<cv::Vec3f>(0, 0) = {0, 0, 0};
    ramp.rgb.at<cv::Vec3f>(0, 1) = cv::Vec3f::all(0.03f);
    ramp.rgb.at<cv::Vec3f>(0, 2) = cv::Vec3f::all(0.5f);
    ramp.rgb.at<cv::Vec3f>(0, 3) = cv::Vec3f::all(1.0f);

    Adjustments edits;
    edits.shadows = 0.6;
    LinearImage result = applyAdjustments(ramp, edits);
    EXPECT_GT(luma(result, 1), 0.03f * 1.5f);
    EXPECT_EQ(luma(result, 0), 0.0f);
    EXPECT_FLOAT_EQ(luma(result, 3), 1.0f);

    edits = {};
    edits.highlights = 0.3;
    result = applyAdjustments(ramp, edits);
    EXPECT_LT(luma(result, 2), 0.5f * 0.85f);
    EXPECT_NEAR(luma(result, 1), 0.03f, 0.003f); // dark tones barely move
    EXPECT_FLOAT_EQ(luma(result, 3), 1.0f);
}

// A grey square on a darker ground with a little pattern noise.
LinearImage noisyEdge()
{
    LinearImage image = flat({0.1f, 0.1f, 0.1f}, 32, 32);
    image.rgb(cv::Rect(16, 0, 16, 32)).setTo(cv::Scalar::all(0.5));
    cv::Mat noise(32, 32, CV_32FC3);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::NORMAL, 0, 0.004);
    image.rgb += noise;
    return image;
}

double spread(const cv::Mat& rgb, cv::Rect area)
{
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(rgb(area), mean, deviation);
    return deviation[1];
}

TEST(AdjustmentChain, NoiseReductionEvensFlatAreasButKeepsEdges)
{
    const LinearImage source = noisyEdge();
    Adjustments edits;
    edits.noise = 0.05;
    const LinearImage result = applyAdjustments(source, edits);
    EXPECT_LT(spread(result.rgb, {2, 2, 10, 28}), 0.6 * spread(source.rgb, {2, 2, 10, 28}));
    // The step between the halves survives.
    EXPECT_GT(at(result, 17, 16)[1] - at(result, 14, 16)[1], 0.35f);
}

TEST(AdjustmentChain, SharpeningRaisesEdgeContrastWithoutColourOrGrowth)
{
    LinearImage edge = flat({0.1f, 0.1f, 0.1f}, 20, 8);
    edge.rgb(cv::Rect(10, 0, 10, 8)).setTo(cv::Scalar::all(0.4));
    Adjustments edits;
    edits.sharpness = 1.5;
    const LinearImage result = applyAdjustments(edge, edits);
    ASSERT_EQ(result.rgb.size(), edge.rgb.size());
    EXPECT_LT(at(result, 9, 4)[1], 0.1f);
    EXPECT_GT(at(result, 10, 4)[1], 0.4f);
    // Grey stays grey, and far from the edge nothing moves.
    EXPECT_FLOAT_EQ(at(result, 10, 4)[0], at(result, 10, 4)[2]);
    EXPECT_NEAR(at(result, 1, 4)[1], 0.1f, 1e-4);
}

TEST(AdjustmentChain, ColourMatchScalesAndOffsetsEachChannelAlone)
{
    Adjustments edits;
    edits.colorMatch = ColorTransform{{1.1, 1.0, 0.9}, {0.01, 0.0, -0.02}};
    const cv::Vec3f result = at(applyAdjustments(flat({0.5f, 0.4f, 0.3f}), edits), 0, 0);
    EXPECT_NEAR(result[0], 0.56f, 1e-6);
    EXPECT_NEAR(result[1], 0.40f, 1e-6);
    EXPECT_NEAR(result[2], 0.25f, 1e-6);

    edits.colorMatch = ColorTransform{{1.1, 1.0}, {0.01, 0.0, -0.02}};
    EXPECT_FALSE(changesPixels(edits));
    EXPECT_EQ(at(applyAdjustments(flat({0.5f, 0.4f, 0.3f}), edits), 0, 0), cv::Vec3f(0.5f, 0.4f, 0.3f));
}

TEST(AdjustmentChain, StepsRunInTheirFixedOrder)
{
    // Exposure before the colour match: 2 x 0.2 + 0.1, not 2 x (0.2 + 0.1).
    Adjustments edits;
    edits.exposure = 1;
    edits.colorMatch = ColorTransform{{1, 1, 1}, {0.1, 0.1, 0.1}};
    EXPECT_NEAR(at(applyAdjustments(flat({0.2f, 0.2f, 0.2f}), edits), 0, 0)[0], 0.5f, 1e-6);
    // Saturation before the colour match: grey first, then the per-channel gains tint it again.
    edits = {};
    edits.saturation = 0;
    edits.colorMatch = ColorTransform{{1.2, 1, 0.8}, {0, 0, 0}};
    const cv::Vec3f tinted = at(applyAdjustments(flat({0.2f, 0.5f, 0.1f}), edits), 0, 0);
    EXPECT_NEAR(tinted[0] / tinted[2], 1.5f, 1e-5);
    // Turning happens before the crop: a 6 x 2 picture turned is 2 x 6, its square 2 x 2 from the
    // middle rows, i.e. from the middle columns of the source.
    edits = {};
    edits.quarterTurns = 1;
    edits.cropSquare = true;
    const LinearImage square = applyAdjustments(positions(6, 2), edits);
    ASSERT_EQ(square.rgb.size(), cv::Size(2, 2));
    EXPECT_NEAR(at(square, 0, 0)[0], 0.3f, 1e-6);
}

TEST(AdjustmentChain, AlphaFollowsTheFrame)
{
    LinearImage image = positions(4, 2);
    image.alpha = cv::Mat(2, 4, CV_32FC1, cv::Scalar(1));
    image.alpha.at<float>(0, 0) = 0;
    Adjustments edits;
    edits.quarterTurns = 2;
    edits.exposure = 0.5;
    const LinearImage result = applyAdjustments(image, edits);
    ASSERT_EQ(result.alpha.size(), cv::Size(4, 2));
    EXPECT_EQ(result.alpha.at<float>(1, 3), 0.0f);
    EXPECT_EQ(result.alpha.at<float>(0, 0), 1.0f);
}

TEST(AdjustmentChain, APictureGivenUpIsEditedInItsOwnPixels)
{
    LinearImage source = flat({0.2f, 0.3f, 0.4f}, 64, 48);
    const float* pixels = source.rgb.ptr<float>();
    Adjustments edits;
    edits.exposure = 1;
    const LinearImage result = applyAdjustments(std::move(source), edits);
    EXPECT_EQ(result.rgb.ptr<float>(), pixels) << "no copy of the whole picture";
    EXPECT_NEAR(at(result, 5, 5)[0], 0.4f, 1e-6);
}

TEST(AdjustmentChain, APictureGivenUpWhosePixelsAreSharedIsNotWritten)
{
    LinearImage source = flat({0.2f, 0.3f, 0.4f}, 8, 6);
    const cv::Mat shared = source.rgb;
    Adjustments edits;
    edits.exposure = 1;
    const LinearImage result = applyAdjustments(std::move(source), edits);
    EXPECT_EQ(shared.at<cv::Vec3f>(2, 3), cv::Vec3f(0.2f, 0.3f, 0.4f));
    EXPECT_NEAR(at(result, 3, 2)[0], 0.4f, 1e-6);
}

// Edits whose every step works on each pixel alone, and two that do not.
class PixelSteps : public ::testing::TestWithParam<Adjustments>
{};

TEST_P(PixelSteps, RowByRowGiveWhatTheWholeChainGives)
{
    // Every value the chain meets: black, greys, saturated colours, beyond white, below black.
    LinearImage picture;
    picture.rgb.create(9, 40, CV_32FC3);
    cv::RNG rng(11);
    rng.fill(picture.rgb, cv::RNG::UNIFORM, -0.05, 1.3);
    picture.rgb.at<cv::Vec3f>(0, 0) = {0, 0, 0};
    const Adjustments& edits = GetParam();
    ASSERT_TRUE(worksPixelByPixel(edits));
    const LinearImage whole = applyAdjustments(picture, edits);
    cv::Mat rows = picture.rgb.clone();
    for (int y = 0; y < rows.rows; ++y) {
        applyPixelSteps(rows.ptr<float>(y), rows.cols, edits);
    }
    EXPECT_EQ(cv::norm(rows, whole.rgb, cv::NORM_INF), 0.0);
}

Adjustments pixelEdits(double exposure, double contrast, double saturation, double warmth, double highlights,
                       double shadows, bool colorMatch)
{
    Adjustments edits;
    edits.exposure = exposure;
    edits.contrast = contrast;
    edits.saturation = saturation;
    edits.warmth = warmth;
    edits.highlights = highlights;
    edits.shadows = shadows;
    if (colorMatch) {
        edits.colorMatch = ColorTransform{{1.1, 1.0, 0.9}, {0.01, 0.0, -0.01}};
    }
    return edits;
}

INSTANTIATE_TEST_SUITE_P(Edits, PixelSteps,
                         ::testing::Values(pixelEdits(0, 1, 1, 0, 1, 0, false),
                                           pixelEdits(0.2, 1, 1, 0, 1, 0, true),
                                           pixelEdits(-0.7, 1.4, 0.3, 0, 1, 0, false),
                                           pixelEdits(0, 1, 1, 1500, 1, 0, false),
                                           pixelEdits(0, 1, 1, -2000, 0.4, 0.5, true),
                                           pixelEdits(0.5, 0.8, 1.6, 800, 0.7, -0.3, true)));

TEST(AdjustmentChain, NoiseReductionAndSharpeningDoNotWorkPixelByPixel)
{
    Adjustments edits;
    edits.noise = 0.02;
    EXPECT_FALSE(worksPixelByPixel(edits));
    edits = {};
    edits.sharpness = 0.5;
    EXPECT_FALSE(worksPixelByPixel(edits));
}

} // namespace
} // namespace ulv
