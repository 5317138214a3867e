// The studio's output rendering: a JPEG decoded at the DCT scale the placement needs, upright.
#include "media/JpegCodec.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::TempDir;

struct CoveringCase
{
    int orientation;
    int longerSide; // what the caller asks for; 0: full size
    cv::Size upright;
    cv::Size decoded;
};

class JpegCovering : public ::testing::TestWithParam<CoveringCase>
{};

TEST_P(JpegCovering, DecodesUprightAtTheSmallestDctScaleThatCoversTheRequest)
{
    const CoveringCase& param = GetParam();
    TempDir dir;
    const auto file = dir / "photo.jpg";
    test::makeJpeg(file, 800, 600);
    if (param.orientation != 1) {
        test::requireFixtureTool(test::FixtureTool::exiftool);
        test::tagWithExiftool(file, {"-Orientation#=" + std::to_string(param.orientation)});
    }
    cv::Size asked;
    const std::optional<Bitmap> bitmap = decodeJpegCovering(test::readFile(file), [&](cv::Size upright) {
        asked = upright;
        return param.longerSide;
    });
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(asked, param.upright);
    EXPECT_EQ(bitmap->pixels.size(), param.decoded);
}

INSTANTIATE_TEST_SUITE_P(Scales, JpegCovering,
                         ::testing::Values(CoveringCase{1, 0, {800, 600}, {800, 600}},
                                           CoveringCase{1, 500, {800, 600}, {500, 375}},
                                           CoveringCase{1, 501, {800, 600}, {600, 450}},
                                           CoveringCase{1, 100, {800, 600}, {100, 75}},
                                           CoveringCase{1, 60, {800, 600}, {100, 75}},
                                           CoveringCase{6, 500, {600, 800}, {375, 500}},
                                           CoveringCase{8, 0, {600, 800}, {600, 800}},
                                           CoveringCase{3, 700, {800, 600}, {700, 525}}));

} // namespace
} // namespace ulv
