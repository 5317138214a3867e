/*
 * Checks how a picture is cut into tiles, enlarged through a model and joined into an output
 * bitmap. The tiling cases call superResolutionTiles alone; the others run upscaleToOutput, mostly
 * with a fake bicubic model whose frame counter tells how many tiles reached it. Pixels are
 * compared with a picture enlarged in one piece or with known colours, and the progress pairs show
 * which tiles were announced. A hook in the fake cancels from inside a run, and the refusals are
 * told apart by their messages.
 */
#include "StudioTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "media/Upscaling.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>

namespace ulv {
namespace {

// A picture size and tile side with the grid they must give. The last tile holds the remainder:
// 3000 wide in tiles of 960 leaves 3000 - 3 * 960 = 120.
struct TilingCase
{
    int width;
    int height;
    int tile;
    int columns;
    int rows;
    int lastWidth;
    int lastHeight;
};

class Tiling : public ::testing::TestWithParam<TilingCase>
{};

TEST_P(Tiling, CoversThePictureRowByRowWithNarrowerLastTiles)
{
    const TilingCase c = GetParam();
    const std::vector<cv::Rect> tiles = superResolutionTiles({c.width, c.height}, c.tile);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(c.columns * c.rows));
    // The second tile must still lie in the top row, so columns advance before rows. The modulo
    // keeps the index valid when the picture is a single tile.
    EXPECT_EQ(tiles[1 % tiles.size()].y, 0) << "columns inner";
    EXPECT_EQ(tiles.back().width, c.lastWidth);
    EXPECT_EQ(tiles.back().height, c.lastHeight);
    // Summed in 64 bits and compared with the whole picture, so a tile of the wrong size between
    // the first and the last shows too.
    long long area = 0;
    for (const cv::Rect& tile : tiles) {
        area += tile.area();
    }
    EXPECT_EQ(area, static_cast<long long>(c.width) * c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Tiling,
                         ::testing::Values(TilingCase{3000, 2000, 960, 4, 3, 120, 80},
                                           TilingCase{960, 960, 960, 1, 1, 960, 960},
                                           TilingCase{500, 100, 192, 3, 1, 116, 100}));

// A picture with smooth light and fine texture, so a seam or a shifted tile shows as a difference.
LinearImage texturedPicture(int width, int height)
{
    LinearImage image;
    image.rgb.create(height, width, CV_32FC3);
    // The fixed seed gives the same grain on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> grain(-0.08f, 0.08f);
    for (int y = 0; y < height; ++y) {
        auto* pixel = image.rgb.ptr<float>(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            // Red grows from left to right and green from top to bottom, so a tile shifted along
            // either axis changes a channel.
            pixel[0] = std::clamp(0.2f + 0.6f * x / width + grain(random), 0.0f, 1.0f);
            pixel[1] = std::clamp(0.3f + 0.4f * y / height + grain(random), 0.0f, 1.0f);
            pixel[2] = std::clamp(0.5f + grain(random), 0.0f, 1.0f);
        }
    }
    return image;
}

TEST(SuperResolution, TilesJoinWithoutSeamsAndFramesStayTheirSize)
{
    // Tiles of 48 with margins of 8: the bicubic fake needs 2 pixels of context, so inside the
    // picture the tiled result must equal enlarging the whole picture at once.
    test::FakeUpscaler upscaler(2, {48, 8});
    const LinearImage picture = texturedPicture(150, 110);
    const Bitmap tiled = upscaleToOutput(picture, 300, 220, false, upscaler);
    ASSERT_EQ(tiled.pixels.size(), cv::Size(300, 220));
    // 150 is three tiles of 48 and 6 over, 110 is two and 14 over: 4 columns by 3 rows. The
    // margins add context to a frame but no frames.
    EXPECT_EQ(upscaler.frames.load(), 4 * 3);

    // The picture is in linear light and the bitmap is compared as sRGB, so the reference is
    // encoded before it is resized. Resizing first would blend other values, because the sRGB
    // curve is not linear.
    cv::Mat encoded(picture.rgb.size(), CV_32FC3);
    for (int y = 0; y < encoded.rows; ++y) {
        for (int x = 0; x < encoded.cols; ++x) {
            const auto& linear = picture.rgb.at<cv::Vec3f>(y, x);
            encoded.at<cv::Vec3f>(y, x) = {linearToSrgb(linear[0]), linearToSrgb(linear[1]),
                                           linearToSrgb(linear[2])};
        }
    }
    cv::Mat whole;
    cv::resize(encoded, whole, {300, 220}, 0, 0, cv::INTER_CUBIC);
    int worst = 0;
    for (int y = 0; y < 220; ++y) {
        for (int x = 0; x < 300; ++x) {
            const auto& expected = whole.at<cv::Vec3f>(y, x);
            const auto& got = tiled.pixels.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 3; ++c) {
                // Bicubic resampling can overshoot 0 to 1 beside strong grain, hence the clamp.
                // The bitmap stores blue first, so channel c is found at 2 - c.
                const int value = static_cast<int>(std::lround(std::clamp(expected[c], 0.0f, 1.0f) * 255));
                worst = std::max(worst, std::abs(value - got[2 - c]));
            }
        }
    }
    EXPECT_LE(worst, 2) << "a seam or a shifted tile";
}

TEST(SuperResolution, FittingLeavesTheBackgroundAndFillingSkipsTilesCutAway)
{
    test::FakeUpscaler upscaler(2, {32, 8});
    LinearImage square;
    square.rgb = cv::Mat(64, 64, CV_32FC3, cv::Scalar(0.05, 0.05, 0.05));
    const Bitmap fitted = upscaleToOutput(square, 256, 128, false, upscaler);
    // The square fits as 128 x 128 in the middle, columns 64 to 191. Column 10 is therefore
    // background and column 128 is picture, where linear 0.05 encodes to about 63.
    const cv::Vec4b band = fitted.pixels.at<cv::Vec4b>(64, 10);
    EXPECT_NEAR(band[2], 0.957 * 255, 1.5);
    EXPECT_NEAR(band[1], 0.953 * 255, 1.5);
    EXPECT_NEAR(band[0], 0.973 * 255, 1.5);
    EXPECT_LT(fitted.pixels.at<cv::Vec4b>(64, 128)[1], 90);

    // A 4:1 strip filling a square output keeps only its middle: the outer tiles are never enlarged.
    test::FakeUpscaler filling(2, {32, 8});
    LinearImage strip;
    strip.rgb = cv::Mat(32, 256, CV_32FC3, cv::Scalar(0.4, 0.4, 0.4));
    std::vector<std::pair<int, int>> finished;
    const auto record = [&](int done, int total) { finished.emplace_back(done, total); };
    const Bitmap filled = upscaleToOutput(strip, 64, 64, true, filling, {}, record);
    EXPECT_EQ(filled.pixels.size(), cv::Size(64, 64));
    // Filling scales the strip by 2 to 512 x 64 and keeps 64 columns, which are source columns 112
    // to 143. Only the tiles at 96 to 127 and 128 to 159 touch them.
    EXPECT_EQ(filling.frames.load(), 2);
    // Progress counts every tile, also those cut away, so it ends at the whole.
    const std::vector<std::pair<int, int>> everyTile = {{1, 8}, {2, 8}, {3, 8}, {4, 8},
                                                        {5, 8}, {6, 8}, {7, 8}, {8, 8}};
    EXPECT_EQ(finished, everyTile);
}

TEST(SuperResolution, StopsBeforeTheTileAfterACancel)
{
    test::FakeUpscaler upscaler(2, {32, 8});
    CancellationToken cancel;
    upscaler.onTile = [&](int index) {
        if (index == 2) {
            cancel.cancel();
        }
    };
    std::vector<std::pair<int, int>> finished;
    const auto record = [&](int done, int total) { finished.emplace_back(done, total); };
    EXPECT_THROW(upscaleToOutput(texturedPicture(160, 64), 320, 128, false, upscaler, cancel, record),
                 CancelledError);
    // Frames are numbered from 0, so the cancel comes during the third. That frame is counted, and
    // a fourth is never asked for. The picture has 5 x 2 tiles, the total of 10 in the last
    // progress.
    EXPECT_EQ(upscaler.frames.load(), 3);
    // The tile under way when the cancel came is not placed, and no later one is announced.
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished.back(), std::make_pair(2, 10));
}

TEST(SuperResolution, RefusesWithoutAReadyModelOrBeyondFiftyMegapixels)
{
    std::unique_ptr<SuperResolutionBackend> local =
        makeLocalSuperResolution("/nonexistent/models/esrgan-medium");
    const NativeEngineStatus status = local->status();
    EXPECT_EQ(status, (NativeEngineStatus{kProcessorName, false, false, kEngineUnavailable, 0}));
    LinearImage small = texturedPicture(8, 8);
    // Caught by hand so the message can be compared too; FAIL covers a call that returns without
    // throwing.
    try {
        upscaleToOutput(small, 64, 64, false, *local);
        FAIL();
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEnginePrepareFirst);
    }

    // The limit is checked on the size alone, before a pixel is read.
    float nothing[3] = {};
    LinearImage huge;
    // 6251 x 8000 is 50,008,000 pixels, just over the limit. The Mat only wraps the three floats
    // and allocates nothing, so reading beyond its first pixel would leave the array.
    huge.rgb = cv::Mat(6251, 8000, CV_32FC3, nothing);
    test::FakeUpscaler upscaler;
    try {
        upscaleToOutput(huge, 64, 64, false, upscaler);
        FAIL();
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEngineSourceTooLarge);
    }
    EXPECT_EQ(upscaler.frames.load(), 0);
}

} // namespace
} // namespace ulv
