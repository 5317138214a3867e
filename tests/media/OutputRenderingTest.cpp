// The studio's output rendering: a JPEG decoded at the DCT scale the placement needs, upright, and
// edits that work pixel by pixel applied row by row as the scaling reads them, with the pixels the
// whole chain gives.
#include "media/OutputRendering.h"
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <opencv2/imgproc.hpp>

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

// A photograph-like picture (gradients and shapes) larger than the outputs below, as a PNG, which is
// decoded as it is stored.
std::filesystem::path writeScene(const std::filesystem::path& file)
{
    QImage image(300, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, 300, 200);
    light.setColorAt(0, QColor(240, 200, 120));
    light.setColorAt(1, QColor(20, 40, 90));
    painter.fillRect(image.rect(), light);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(i * 29 % 360, 60 + 15 * i, 40 + 18 * i));
        painter.drawEllipse(i * 23 % 260, i * 37 % 170, 20 + 3 * i, 14 + 2 * i);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

struct RowCase
{
    Adjustments edits;
    bool cropToFill;
};

class PixelByPixelOutput : public ::testing::TestWithParam<RowCase>
{};

TEST_P(PixelByPixelOutput, IsTheOutputOfTheWholeChain)
{
    TempDir dir;
    const auto file = writeScene(dir / "scene.png");
    const RowCase& param = GetParam();
    const StudioOutputSettings settings{256, 160, param.cropToFill, false};
    // The whole chain on the picture as the render decodes it, then framed and encoded: the same
    // bitmap gives the same bytes.
    const LinearImage edited = loadEditedImage(file, param.edits, 256);
    const std::optional<std::string> expected = encodeJpeg(
        framedOutput(edited, settings.width, settings.height, settings.cropToFill), kOutputJpegQuality);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(renderOutput(file, param.edits, settings, nullptr) == *expected);
}

RowCase rowCase(double exposure, double warmth, double contrast, std::int64_t quarterTurns, bool cropSquare,
                bool cropToFill)
{
    RowCase row;
    row.edits.exposure = exposure;
    row.edits.warmth = warmth;
    row.edits.contrast = contrast;
    row.edits.quarterTurns = quarterTurns;
    row.edits.cropSquare = cropSquare;
    row.edits.colorMatch = ColorTransform{{1.1, 1.0, 0.9}, {0.01, 0.0, -0.01}};
    row.cropToFill = cropToFill;
    return row;
}

// The picture is decoded to fit the output's longer side, so it is never enlarged and never read
// again at full size.
INSTANTIATE_TEST_SUITE_P(
    Edits, PixelByPixelOutput,
    ::testing::Values(rowCase(0.2, 0, 1, 0, false, false), rowCase(0.2, 0, 1, 0, false, true),
                      rowCase(-0.4, 900, 1.3, 1, false, false), rowCase(0.6, -700, 0.8, 3, false, false),
                      rowCase(0, 0, 1.2, 2, true, false), rowCase(0.1, 300, 1, 2, false, true)));

// A JPEG of any size, cropped say, is decoded only at DCT scales that leave whole pixels: at 4/8 a
// picture 1003 pixels wide decodes 502 wide, the last column half beyond the picture, and scaling
// that as picture shifts the far side by up to a pixel. These sizes have no such scale below 8/8,
// so the copy is the one the full decoding gives (before, at 4/8: 28 to 29 dB from it).
TEST(DctScales, LeaveWholePixelsSoTheFarSideStaysInPlace)
{
    TempDir dir;
    for (const cv::Size size : {cv::Size(1003, 751), cv::Size(998, 755)}) {
        const auto file = dir / ("rayas-" + std::to_string(size.width) + ".jpg");
        // Lines 8 pixels wide, 20 apart both ways: sharp edges that a shift of half a pixel moves.
        QImage image(size.width, size.height, QImage::Format_RGB32);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const bool line = x % 20 < 8 || y % 20 < 8;
                image.setPixel(x, y, line ? qRgb(230, 220, 200) : qRgb(30, 50, 90));
            }
        }
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 95));
        const StudioOutputSettings settings{400, 300, false, false};
        const std::optional<Bitmap> full =
            decodeJpeg(test::readFile(file), 0); // decoded whole, then scaled: the reference
        ASSERT_TRUE(full);
        const std::optional<std::string> expected = encodeJpeg(
            framedOutput(applyAdjustments(toLinear(*full), {}), settings.width, settings.height, false),
            kOutputJpegQuality);
        ASSERT_TRUE(expected);
        const auto pixelsOf = [](const std::string& jpeg) {
            const QImage image =
                QImage::fromData(QByteArray::fromStdString(jpeg)).convertToFormat(QImage::Format_RGB888);
            return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                           static_cast<std::size_t>(image.bytesPerLine()))
                .clone();
        };
        const cv::Mat rendered = pixelsOf(renderOutput(file, {}, settings, nullptr));
        const cv::Mat reference = pixelsOf(*expected);
        ASSERT_EQ(rendered.size(), cv::Size(400, 300));
        EXPECT_GT(cv::PSNR(rendered, reference), 38.0) << size.width;
    }
}

} // namespace
} // namespace ulv
