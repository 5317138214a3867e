// The stroke mask and the repair: where the brush paints, the 22 % limit, pixels outside the mask
// kept exactly, and scratches on a synthetic picture filled with values close to what was there.

#include "restoration/ScratchRepair.h"
#include "catalog/CatalogErrors.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

namespace ulv::restoration {
namespace {

HealingStroke stroke(std::vector<BrushPoint> points, double radius)
{
    HealingStroke made;
    made.points = std::move(points);
    made.radius = radius;
    return made;
}

int insideCount(const cv::Mat& mask)
{
    return static_cast<int>(std::lround(paintedShare(mask) * static_cast<double>(mask.total())));
}

TEST(StrokeMask, PaintsDotsAndLinesOfTheBrushWidthBottomUp)
{
    // One point: a dot of diameter 2 x 0.05 x 200 = 20 pixels, at 30 % from the bottom.
    const cv::Mat dot = strokeMask(300, 200, {stroke({{0.5, 0.3}}, 0.05)});
    EXPECT_NEAR(insideCount(dot), std::numbers::pi * 100, 20);
    EXPECT_EQ(dot.at<std::uint8_t>(140, 150), 255);
    EXPECT_EQ(dot.at<std::uint8_t>(60, 150), 0);

    // Radius 0 still paints a line 2 pixels wide; a line along a row keeps to its rows.
    const cv::Mat line = strokeMask(300, 200, {stroke({{0.1, 0.5}, {0.9, 0.5}}, 0)});
    EXPECT_NEAR(insideCount(line), 2 * 240, 12);
    EXPECT_EQ(cv::countNonZero(line.rowRange(0, 95)), 0);

    // Antialiased: the edge of a wide dot has grey pixels between black and white.
    cv::Mat grey;
    cv::inRange(dot, 20, 235, grey);
    EXPECT_GT(cv::countNonZero(grey), 10);
}

TEST(StrokeMask, DrawsNothingForEmptyOrBrokenStrokes)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const cv::Mat mask = strokeMask(64, 48,
                                    {stroke({}, 0.1), stroke({{kNaN, kNaN}}, 0.1),
                                     stroke({{std::numeric_limits<double>::infinity(), 0.5}}, 1e200)});
    EXPECT_EQ(cv::countNonZero(mask), 0);
    // A huge radius from an edited file is limited instead of flooding or failing.
    const cv::Mat huge = strokeMask(64, 48, {stroke({{0.5, 0.5}}, 1e200)});
    EXPECT_LT(paintedShare(huge), 0.3);
}

cv::Mat maskWithPainted(int painted, int width = 100, int height = 100)
{
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
    for (int i = 0; i < painted; ++i) {
        mask.at<std::uint8_t>(i / width, i % width) = i % 2 == 0 ? 255 : 128;
    }
    return mask;
}

TEST(ScratchRepair, AcceptsUpToTwentyTwoPercent)
{
    const cv::Mat image(100, 100, CV_32FC3, cv::Scalar(0.2, 0.4, 0.6));
    EXPECT_NO_THROW(repairScratches(image, maskWithPainted(2200)));
    try {
        repairScratches(image, maskWithPainted(2201));
        FAIL() << "a mask over 22 % was repaired";
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kMaskTooLargeMessage);
    }
    // Grey below 128 is outside.
    cv::Mat faint = maskWithPainted(2200);
    faint.rowRange(50, 100).setTo(127);
    EXPECT_NO_THROW(repairScratches(image, faint));
}

// A smooth picture with gradients and gentle waves, as scanned paper would be between its scratches.
cv::Mat smoothPicture(int width, int height)
{
    cv::Mat picture(height, width, CV_32FC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const float v = static_cast<float>(y) / static_cast<float>(height);
            picture.at<cv::Vec3f>(y, x) = cv::Vec3f(0.2f + 0.5f * u, 0.3f + 0.1f * std::sin(9 * v + 3 * u),
                                                    0.6f - 0.4f * v + 0.05f * std::cos(13 * u));
        }
    }
    return picture;
}

double meanDifferenceInside(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    cv::Mat inside;
    cv::compare(mask, 127, inside, cv::CMP_GT);
    const cv::Scalar mean = cv::mean(difference, inside);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

TEST(ScratchRepair, FillsScratchesCloseToTheUndamagedPicture)
{
    const cv::Mat clean = smoothPicture(400, 300);
    const cv::Mat mask = strokeMask(400, 300,
                                    {stroke({{0.1, 0.9}, {0.5, 0.4}, {0.8, 0.2}}, 0.012),
                                     stroke({{0.6, 0.95}, {0.65, 0.1}}, 0.008), stroke({{0.3, 0.3}}, 0.03)});
    // The damage: white where the brush covers it.
    cv::Mat scratched = clean.clone();
    scratched.setTo(cv::Scalar(1, 1, 1), mask > 127);

    const cv::Mat repaired = repairScratches(scratched, mask);
    const double damage = meanDifferenceInside(scratched, clean, mask);
    const double remaining = meanDifferenceInside(repaired, clean, mask);
    RecordProperty("damage", std::to_string(damage));
    RecordProperty("remaining", std::to_string(remaining));
    // The scratches differ by about 0.6 from the picture; the repair leaves about 0.0002, and a
    // hundredth already means the fill follows the picture instead of a mean colour.
    EXPECT_GT(damage, 0.4);
    EXPECT_LT(remaining, 0.01) << "damage " << damage << ", remaining " << remaining;

    // Outside the mask every pixel stays exactly as it was.
    cv::Mat outsideDifference;
    cv::absdiff(repaired, scratched, outsideDifference);
    outsideDifference.setTo(cv::Scalar(0, 0, 0), mask > 127);
    EXPECT_EQ(cv::norm(outsideDifference, cv::NORM_INF), 0.0);
}

TEST(ScratchRepair, KeepsPicturesWithoutMaskAndHandlesEdgeCases)
{
    const cv::Mat picture = smoothPicture(200, 200);
    const cv::Mat black = cv::Mat::zeros(200, 200, CV_8UC1);
    EXPECT_EQ(cv::norm(repairScratches(picture, black), picture, cv::NORM_INF), 0.0);

    // A masked corner gathers clamped rays; a masked square wider than the rays reach keeps a centre
    // that only the healing passes fill. Every value stays finite and within the picture's range.
    cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
    mask(cv::Rect(0, 0, 6, 6)).setTo(255);
    mask(cv::Rect(20, 20, 93, 93)).setTo(255);
    const cv::Mat repaired = repairScratches(picture, mask);
    double low = 0;
    double high = 0;
    cv::minMaxLoc(repaired.reshape(1), &low, &high);
    EXPECT_GE(low, 0.0);
    EXPECT_LE(high, 1.0);
    const cv::Vec3f corner = repaired.at<cv::Vec3f>(0, 0);
    EXPECT_NEAR(corner[0], picture.at<cv::Vec3f>(6, 6)[0], 0.05);

    // Four channels are repaired alike.
    cv::Mat withAlpha;
    cv::cvtColor(picture, withAlpha, cv::COLOR_BGR2BGRA);
    EXPECT_EQ(repairScratches(withAlpha, mask).type(), CV_32FC4);
}

TEST(ScratchRepair, StopsWhenCancelled)
{
    CancellationToken cancel;
    cancel.cancel();
    const cv::Mat picture = smoothPicture(50, 50);
    cv::Mat mask = cv::Mat::zeros(50, 50, CV_8UC1);
    mask.at<std::uint8_t>(10, 10) = 255;
    EXPECT_THROW(repairScratches(picture, mask, cancel), CancelledError);
}

} // namespace
} // namespace ulv::restoration
