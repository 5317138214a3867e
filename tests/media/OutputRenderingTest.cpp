// The studio's output rendering: a JPEG decoded at the DCT scale the placement needs, upright, and
// edits that work pixel by pixel applied row by row as the scaling reads them, with the pixels the
// whole chain gives.
#include "media/OutputRendering.h"
#include "ReferenceLanczos.h"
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

struct ScaledCase
{
    cv::Size stored;
    int orientation;
    int eighths;
    cv::Size upright;
    cv::Size decoded;
    PartialEdges edges;
};

class JpegScaled : public ::testing::TestWithParam<ScaledCase>
{};

// The last column and row of a side that the scale does not make whole pixels of lie partly beyond
// the picture, on the sides where the stored right and bottom stand once upright.
TEST_P(JpegScaled, DecodesUprightAtTheScaleAskedWithItsPartialEdges)
{
    const ScaledCase& param = GetParam();
    TempDir dir;
    const auto file = dir / "photo.jpg";
    test::makeJpeg(file, param.stored.width, param.stored.height);
    if (param.orientation != 1) {
        test::requireFixtureTool(test::FixtureTool::exiftool);
        test::tagWithExiftool(file, {"-Orientation#=" + std::to_string(param.orientation)});
    }
    cv::Size asked;
    const std::optional<ScaledJpeg> decoded = decodeJpegScaled(test::readFile(file), [&](cv::Size upright) {
        asked = upright;
        return param.eighths;
    });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(asked, param.upright);
    EXPECT_EQ(decoded->bitmap.pixels.size(), param.decoded);
    EXPECT_EQ(decoded->edges, param.edges);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, JpegScaled,
    ::testing::Values(ScaledCase{{800, 600}, 1, 8, {800, 600}, {800, 600}, {}},
                      ScaledCase{{800, 600}, 1, 5, {800, 600}, {500, 375}, {}},
                      ScaledCase{{800, 600}, 1, 1, {800, 600}, {100, 75}, {}},
                      ScaledCase{{800, 600}, 6, 5, {600, 800}, {375, 500}, {}},
                      ScaledCase{{800, 600}, 8, 8, {600, 800}, {600, 800}, {}},
                      ScaledCase{{800, 600}, 3, 7, {800, 600}, {700, 525}, {}},
                      // 803 x 3/8 = 301.125 and 601 x 3/8 = 225.375.
                      ScaledCase{{803, 601}, 1, 3, {803, 601}, {302, 226}, {0, 0, 0.875, 0.625}},
                      ScaledCase{{803, 601}, 3, 3, {803, 601}, {302, 226}, {0.875, 0.625, 0, 0}},
                      ScaledCase{{803, 601}, 6, 3, {601, 803}, {226, 302}, {0.625, 0, 0, 0.875}},
                      ScaledCase{{803, 601}, 8, 3, {601, 803}, {226, 302}, {0, 0.875, 0.625, 0}}));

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
    cv::Size output = {256, 160};
};

class PixelByPixelOutput : public ::testing::TestWithParam<RowCase>
{};

TEST_P(PixelByPixelOutput, IsTheOutputOfTheWholeChain)
{
    TempDir dir;
    const auto file = writeScene(dir / "scene.png");
    const RowCase& param = GetParam();
    const StudioOutputSettings settings{param.output.width, param.output.height, param.cropToFill, false};
    // The whole chain on the picture as the render decodes it, then framed and encoded: the same
    // bitmap gives the same bytes, also where the render makes and encodes its rows a band at a time.
    const LinearImage edited = loadEditedImage(file, param.edits, std::max(settings.width, settings.height));
    const std::optional<std::string> expected = encodeJpeg(
        framedOutput(edited, settings.width, settings.height, settings.cropToFill), kOutputJpegQuality);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(renderOutput(file, param.edits, settings, nullptr) == *expected);
}

RowCase rowCase(double exposure, double warmth, double contrast, std::int64_t quarterTurns, bool cropSquare,
                bool cropToFill, cv::Size output = {256, 160})
{
    RowCase row;
    row.edits.exposure = exposure;
    row.edits.warmth = warmth;
    row.edits.contrast = contrast;
    row.edits.quarterTurns = quarterTurns;
    row.edits.cropSquare = cropSquare;
    row.edits.colorMatch = ColorTransform{{1.1, 1.0, 0.9}, {0.01, 0.0, -0.01}};
    row.cropToFill = cropToFill;
    row.output = output;
    return row;
}

// The picture is decoded to fit the output's longer side, so it is never enlarged and never read
// again at full size.
INSTANTIATE_TEST_SUITE_P(
    Edits, PixelByPixelOutput,
    ::testing::Values(rowCase(0.2, 0, 1, 0, false, false), rowCase(0.2, 0, 1, 0, false, true),
                      rowCase(-0.4, 900, 1.3, 1, false, false), rowCase(0.6, -700, 0.8, 3, false, false),
                      rowCase(0, 0, 1.2, 2, true, false), rowCase(0.1, 300, 1, 2, false, true),
                      // Taller than a band: margins and picture rows on both sides of band edges.
                      rowCase(0.2, 0, 1, 0, false, false, {300, 900}),
                      rowCase(0.1, 300, 1, 1, false, true, {120, 1100})));

cv::Mat pixelsOf(const std::string& jpeg)
{
    const QImage image =
        QImage::fromData(QByteArray::fromStdString(jpeg)).convertToFormat(QImage::Format_RGB888);
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                   static_cast<std::size_t>(image.bytesPerLine()))
        .clone();
}

// Lines 8 pixels wide, 20 apart both ways: sharp edges that a shift of a fraction of a pixel moves.
std::filesystem::path writeLines(const std::filesystem::path& file, cv::Size size)
{
    QImage image(size.width, size.height, QImage::Format_RGB32);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const bool line = x % 20 < 8 || y % 20 < 8;
            image.setPixel(x, y, line ? qRgb(230, 220, 200) : qRgb(30, 50, 90));
        }
    }
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 95));
    return file;
}

struct OddSidedCase
{
    cv::Size stored;
    int orientation;
    std::int64_t quarterTurns;
    bool cropToFill;
    cv::Size output;
    // The DCT scale that leaves Lanczos a reduction of two, and where the decoded picture's partial
    // pixels stand in the frame (0 when the case only checks the far side).
    int eighths;
    test::Overhang overhang;
};

class OddSidedJpeg : public ::testing::TestWithParam<OddSidedCase>
{};

// A JPEG whose sides a DCT scale n/8 does not make whole pixels of (a crop, many cameras' and phones'
// own sizes) is still decoded at that scale, not at full size: the decoder's last column and row lie
// partly beyond the picture, and the scaling maps the output onto the picture's own part, so the far
// side stays where it is. The copy is Lanczos from that decoding, and close to the copy the full
// decoding gives.
TEST_P(OddSidedJpeg, IsDecodedAtADctScaleWithItsFarSideInPlace)
{
    const OddSidedCase& param = GetParam();
    TempDir dir;
    const auto file = writeLines(dir / "rayas.jpg", param.stored);
    if (param.orientation != 1) {
        test::requireFixtureTool(test::FixtureTool::exiftool);
        test::tagWithExiftool(file, {"-Orientation#=" + std::to_string(param.orientation)});
    }
    Adjustments edits;
    edits.quarterTurns = param.quarterTurns;
    const StudioOutputSettings settings{param.output.width, param.output.height, param.cropToFill, false};
    const cv::Mat rendered = pixelsOf(renderOutput(file, edits, settings, nullptr));
    ASSERT_EQ(rendered.size(), param.output);

    // The far side: against the copy made from the full decoding (33 to 37 dB on these lines, where the
    // scaled decoding's own rounding shows; 22 to 24 dB with the partial pixels taken for picture).
    const std::string bytes = test::readFile(file);
    const std::optional<Bitmap> full = decodeJpeg(bytes, 0);
    ASSERT_TRUE(full);
    const std::optional<std::string> fromFull =
        encodeJpeg(framedOutput(applyAdjustments(toLinear(*full), edits), settings.width, settings.height,
                                settings.cropToFill),
                   kOutputJpegQuality);
    ASSERT_TRUE(fromFull);
    EXPECT_GT(cv::PSNR(rendered, pixelsOf(*fromFull)), 32.0);
    if (param.eighths == 0) {
        return;
    }
    // The scale: against Lanczos from the decoding at n/8, its picture ending inside the partial pixels
    // (59 to 60 dB; 30 to 31 dB from the full decoding the photo was read at before).
    const int longer = std::max(param.stored.width, param.stored.height);
    const std::optional<Bitmap> scaled = decodeJpeg(bytes, (longer * param.eighths + 7) / 8);
    ASSERT_TRUE(scaled);
    const cv::Mat frame = framed(toLinear(*scaled).rgb, edits);
    const double w = frame.cols - param.overhang.left - param.overhang.right;
    const double h = frame.rows - param.overhang.top - param.overhang.bottom;
    const double scale = std::min(param.output.width / w, param.output.height / h);
    const cv::Size placed(static_cast<int>(std::lround(w * scale)), static_cast<int>(std::lround(h * scale)));
    ASSERT_EQ(placed, param.output);
    const cv::Mat reference = test::definedLanczos3(frame, placed, param.overhang);
    cv::Mat linear;
    reference.convertTo(linear, CV_32FC3);
    const std::optional<std::string> fromScaled = encodeJpeg(toBitmap8({linear, {}}), kOutputJpegQuality);
    ASSERT_TRUE(fromScaled);
    EXPECT_GT(cv::PSNR(rendered, pixelsOf(*fromScaled)), 50.0);
}

// 1003 x 7/8 = 877.625, 751 x 7/8 = 657.125; 998 x 7/8 = 873.25, 755 x 7/8 = 660.625; 751 x 5/8 =
// 469.375, 1003 x 5/8 = 626.875. The outputs have the photos' shape, so the picture fills them.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OddSidedJpeg,
    ::testing::Values(OddSidedCase{{1003, 751}, 1, 0, false, {400, 300}, 7, {0, 0, 0.375, 0.875}},
                      OddSidedCase{{998, 755}, 3, 0, false, {397, 300}, 7, {0.75, 0.375, 0, 0}},
                      OddSidedCase{{1003, 751}, 6, 1, false, {400, 300}, 7, {0.375, 0.875, 0, 0}},
                      OddSidedCase{{751, 1003}, 1, 0, false, {225, 300}, 5, {0, 0, 0.625, 0.125}},
                      OddSidedCase{{1003, 751}, 1, 0, true, {400, 240}, 0, {}},
                      OddSidedCase{{1003, 751}, 8, 0, true, {240, 400}, 0, {}}));

} // namespace
} // namespace ulv
