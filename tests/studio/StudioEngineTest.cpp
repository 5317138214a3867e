/*
 * Renders single photos with StudioEngine and checks the limits on the output size, where the
 * picture and its margins fall, and which error is raised when nothing can be rendered. The
 * framing tests use sources of flat known colours, so a few sampled pixels tell whether a point
 * belongs to the picture or to a margin. An OrganizationError stands for a request that is refused
 * and a CatalogError for a file that cannot be read, so the type caught shows how far a call got.
 * The last two tests cover super-resolution, first without a ready model and then with an upscaler
 * held in the middle of a render.
 */
#include "StudioTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "media/OutputRendering.h"
#include "media/StudioEngine.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

namespace ulv::studio {
namespace {

using test::TempDir;

struct SizeCase
{
    // 64 bits wide, so that isValidOutputSize gets the large cases whole and their product can be
    // tested beyond 32 bits.
    std::int64_t width;
    std::int64_t height;
    bool valid;
};

class OutputSizes : public ::testing::TestWithParam<SizeCase>
{};

// The size is refused before the file is looked at: the source here does not exist, so a valid size
// reaches the file and fails there with the format error instead.
TEST_P(OutputSizes, AreCheckedBeforeTheFileIsRead)
{
    const SizeCase size = GetParam();
    EXPECT_EQ(isValidOutputSize(size.width, size.height), size.valid);
    StudioEngine engine(nullptr);
    const StudioOutputSettings settings{static_cast<int>(size.width), static_cast<int>(size.height), false,
                                        false};
    try {
        engine.renderOutput("/nonexistent/photo.jpg", {}, settings);
        FAIL() << "rendered a missing file";
    } catch (const OrganizationError& error) {
        // Both handlers check the flag, so the test fails if a valid size is refused as well as if
        // an invalid one gets as far as the file.
        EXPECT_FALSE(size.valid);
        EXPECT_STREQ(error.what(), kOutputSizeMessage);
    } catch (const CatalogError&) {
        EXPECT_TRUE(size.valid);
    }
}

// The pairs sit on both sides of each limit. A side may go from 64 to 16384, and the product may
// reach 100,000,000: 16384 x 6103 is 99,991,552 and passes, while 16384 x 6104 is 100,007,936 and
// does not, although both sides are in range.
INSTANTIATE_TEST_SUITE_P(Limits, OutputSizes,
                         ::testing::Values(SizeCase{64, 64, true}, SizeCase{16384, 6103, true},
                                           SizeCase{10000, 10000, true}, SizeCase{63, 1000, false},
                                           SizeCase{16385, 100, false}, SizeCase{16384, 6104, false},
                                           SizeCase{0, 0, false}, SizeCase{-64, -64, false},
                                           // A product that overflows 32 bits must not wrap into range.
                                           SizeCase{70000, 70000, false}));

class Framing : public ::testing::Test
{
protected:
    // Numbers its files, so a test can render several times without overwriting an earlier result.
    std::filesystem::path render(const std::filesystem::path& source, const Adjustments& edits,
                                 StudioOutputSettings settings)
    {
        const std::string jpeg = m_engine.renderOutput(source, edits, settings);
        const auto file = m_dir / ("out-" + std::to_string(m_count++) + ".jpg");
        test::writeFile(file, jpeg);
        return file;
    }

    // Compares channel by channel with some slack, because JPEG does not keep colours exactly.
    // Against a margin red of 247, a value of 241 still passes and 240 does not.
    static bool near(QColor a, QColor b, int tolerance = 6)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }

    TempDir m_dir;
    StudioEngine m_engine{nullptr};
    int m_count = 0;
    // The three colours lie much further apart than the tolerance of near(), so a pixel cannot
    // match two of them.
    const QColor m_margin = QColor(247, 250, 245);
    const QColor m_red = QColor(200, 30, 30);
    const QColor m_blue = QColor(30, 60, 200);
};

TEST_F(Framing, FittingLeavesMarginBandsAndFillingCutsTheOverflow)
{
    // 400 x 300 into 384 x 216: fitting scales by 0.72 to 288 x 216 with bands of 48 pixels; filling
    // scales by 0.96 to 384 x 288 and keeps the middle 216 rows, so the 30-row red bands go.
    const auto source = m_dir / "banded.png";
    test::writeBandedPhoto(source, 400, 300, 30, m_red, m_blue);

    const auto fitted = render(source, {}, {384, 216, false, false});
    const QImage fit = test::imageOf(fitted);
    ASSERT_EQ(fit.size(), QSize(384, 216));
    // The bands cover x from 0 to 47 and from 336 to 383, so 20 and 363 fall in the margin and 60
    // in the picture. The red rows shrink from 30 to about 21, which leaves y = 5 red.
    EXPECT_TRUE(near(fit.pixelColor(20, 108), m_margin)) << fit.pixelColor(20, 108).name().toStdString();
    EXPECT_TRUE(near(fit.pixelColor(363, 108), m_margin));
    EXPECT_TRUE(near(fit.pixelColor(192, 108), m_blue));
    EXPECT_TRUE(near(fit.pixelColor(60, 108), m_blue)) << "the picture starts right after its band";
    EXPECT_TRUE(near(fit.pixelColor(192, 5), m_red));

    const QImage fill = test::imageOf(render(source, {}, {384, 216, true, false}));
    ASSERT_EQ(fill.size(), QSize(384, 216));
    // Filling cuts 288 - 216 = 72 rows, 36 at either end, and the red rows are about 29 high at
    // that scale. Even row 1 must therefore be blue.
    for (const QPoint point :
         {QPoint(2, 2), QPoint(381, 2), QPoint(192, 1), QPoint(192, 214), QPoint(2, 108)}) {
        EXPECT_TRUE(near(fill.pixelColor(point), m_blue)) << point.x() << "," << point.y();
    }
}

TEST_F(Framing, MatchingAspectFillsTheWholeOutputEitherWay)
{
    const auto source = m_dir / "flat.png";
    test::writeFlatPhoto(source, 320, 180, m_blue);
    // 320 x 180 doubles exactly to 640 x 360, so there is nothing to pad or cut and both modes
    // must agree. The corners are sampled because a stray margin of one pixel would show there.
    for (const bool crop : {false, true}) {
        const QImage image = test::imageOf(render(source, {}, {640, 360, crop, false}));
        ASSERT_EQ(image.size(), QSize(640, 360));
        for (const QPoint point : {QPoint(0, 0), QPoint(639, 359), QPoint(0, 359), QPoint(320, 180)}) {
            EXPECT_TRUE(near(image.pixelColor(point), m_blue))
                << crop << " " << point.x() << "," << point.y();
        }
    }
}

TEST_F(Framing, TheSquareCropIsWhatGetsFitted)
{
    // 400 x 200 cropped to its middle 200 x 200 square, fitted into 300 x 100: a 100 x 100 square
    // with bands of 100 on both sides, so the picture's own left part never shows.
    const auto source = m_dir / "wide.png";
    test::writeFlatPhoto(source, 400, 200, m_blue);
    Adjustments square;
    square.cropSquare = true;
    const QImage image = test::imageOf(render(source, square, {300, 100, false, false}));
    ASSERT_EQ(image.size(), QSize(300, 100));
    // Without the crop, the whole 400 x 200 would scale by 0.5 to 200 x 100 with bands of 50, and
    // x = 90 would be blue. This point tells the two orders apart.
    EXPECT_TRUE(near(image.pixelColor(90, 50), m_margin));
    EXPECT_TRUE(near(image.pixelColor(110, 50), m_blue));
    EXPECT_TRUE(near(image.pixelColor(189, 50), m_blue));
    EXPECT_TRUE(near(image.pixelColor(210, 50), m_margin));
}

TEST_F(Framing, AnUprightTagTurnsThePictureBeforeTheSizeApplies)
{
    // A landscape photo tagged to stand upright as a portrait fills a portrait output without bands.
    const auto source = m_dir / "turned.jpg";
    test::makeJpeg(source, 300, 200, m_blue);
    // The # makes exiftool take 6 as the raw value, which means a quarter turn clockwise for
    // display: 300 x 200 is shown as 200 x 300.
    test::tagWithExiftool(source, {"-Orientation#=6"});
    const QImage image = test::imageOf(render(source, {}, {200, 300, false, false}));
    ASSERT_EQ(image.size(), QSize(200, 300));
    EXPECT_FALSE(near(image.pixelColor(2, 150), m_margin));
    // If the tag were ignored, the picture would shrink to 200 x 133 with bands of about 83 rows
    // above and below, and this point would be margin.
    EXPECT_FALSE(near(image.pixelColor(100, 2), m_margin));
}

TEST_F(Framing, TheOutputIsAPlainJpegWithoutTheOriginalsMetadata)
{
    const auto source = m_dir / "tagged.jpg";
    test::makeJpeg(source, 200, 150);
    test::tagWithExiftool(source, {"-EXIF:Make=Secreto", "-GPSLatitude=19.4", "-XMP:Title=Privado"});
    const std::string jpeg = m_engine.renderOutput(source, {}, {160, 120, false, false});
    ASSERT_GE(jpeg.size(), 4U);
    // FF D8 is the marker that opens a JPEG stream. The searches below go through the raw bytes,
    // where the tag texts would appear as they were written.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    EXPECT_EQ(jpeg.find("Exif"), std::string::npos);
    EXPECT_EQ(jpeg.find("Secreto"), std::string::npos);
    EXPECT_EQ(jpeg.find("Privado"), std::string::npos);
}

TEST_F(Framing, AnUnreadableFileIsAFormatError)
{
    const auto damaged = m_dir / "damaged.jpg";
    test::writeFile(damaged, "not a picture");
    // A file that is no picture and a path with no file must give the same type of error.
    for (const auto& source : {damaged, m_dir / "missing.jpg"}) {
        EXPECT_THROW(m_engine.renderOutput(source, {}, {128, 128, false, false}), CatalogError);
    }
}

TEST_F(Framing, SuperResolutionWithoutAReadyModelAsksForThePreparation)
{
    const auto source = m_dir / "flat.png";
    test::writeFlatPhoto(source, 100, 100, m_blue);
    // The model folder is never created, so the engine has a super-resolution backend but no model
    // to run.
    StudioEngine local(makeLocalSuperResolution(m_dir / "no-model"));
    const NativeEngineStatus status = local.engineStatus();
    EXPECT_FALSE(status.superResolution);
    EXPECT_EQ(status.scale, 0);
    EXPECT_EQ(status.message, kEngineUnavailable);
    EXPECT_EQ(status.gpu, kProcessorName);
    // Asking for super-resolution must fail instead of quietly giving an ordinary enlargement. The
    // message differs from the one that prepareModel gives below.
    try {
        local.renderOutput(source, {}, {200, 200, false, true});
        FAIL();
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEnginePrepareFirst);
    }
    try {
        local.prepareModel();
        FAIL();
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEngineNotSupported);
    }
    // Without super-resolution the same engine renders as ever.
    EXPECT_NO_THROW(local.renderOutput(source, {}, {200, 200, false, false}));
}

// The studio's sheet and the restoration screen read the status on the window's thread, while an
// enlargement of the other may hold the engine for minutes.
TEST_F(Framing, TheStatusAndThePreparationDoNotWaitForARender)
{
    const auto source = m_dir / "flat.png";
    test::writeFlatPhoto(source, 100, 100, m_blue);
    // Shared, so that the test can still reach the upscaler and release it after handing it to the
    // engine.
    auto held = std::make_shared<test::HeldUpscaler>();
    StudioEngine engine(held);
    // The lambda refers to the engine and the source by reference, so the render must have
    // finished before the test leaves this scope.
    QFuture<std::string> render = QtConcurrent::run([&] {
        return engine.renderOutput(source, {}, {200, 200, false, true});
    });
    // Without this wait, the status could be read before the render had reached the upscaler, and
    // the test would prove nothing.
    held->waitUntilReached();
    EXPECT_TRUE(engine.engineStatus().modelReady);
    EXPECT_NO_THROW(engine.prepareModel());
    held->release();
    render.waitForFinished();
    EXPECT_FALSE(held->heldTooLong()) << "the status or the preparation waited for the render";
}

} // namespace
} // namespace ulv::studio
