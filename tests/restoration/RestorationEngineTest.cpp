// The restoration engine on real files: each step does what its slider says and nothing at 0, the
// values are limited, grain goes while edges stay, faded tones spread, and bad input fails cleanly.

#include "restoration/RestorationEngine.h"
#include "RestorationTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "media/LinearImage.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <limits>
#include <random>

namespace ulv::restoration {
namespace {

// NaN compares unequal even to itself, so the tests pass it in and judge the pictures that come
// out, not the recipe.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes the sliders in the order noise, color, detail. The strokes keep their default, so tests
// that need a repair add them afterwards.
RestorationRecipe recipe(double noise, double color, double detail)
{
    RestorationRecipe made;
    made.noise = noise;
    made.color = color;
    made.detail = detail;
    return made;
}

class RestorationEngineTest : public testing::Test
{
protected:
    test::TempDir dir;
    // Declared after dir because its initialiser uses it: members are built in the order they are
    // declared.
    std::filesystem::path photo = dir / "vieja.jpg";

    void SetUp() override
    {
        // Written before each test, and each test has a fixture and folder of its own, so one that
        // overwrites the photo does not disturb the others.
        test::writeJpeg(photo, test::agedPicture(test::landscapePicture(480, 320)).picture);
    }
};

TEST_F(RestorationEngineTest, AnEmptyRecipeChangesNothing)
{
    // The last argument asks for a preview; false asks for the full-size export.
    const RestorationOutput output = restorePhoto(photo, Adjustments{}, recipe(0, 0, 0), true);
    // Both pictures come from the same call, so the JPEG's losses cannot tell them apart. The
    // encoded data is lossy, so below it is checked only by its size.
    EXPECT_EQ(output.restored, output.original);
    EXPECT_EQ(output.original.size(), QSize(480, 320));
    EXPECT_EQ(output.engine.find("reparación"), std::string::npos);
    EXPECT_TRUE(QImage::fromData(output.data, "JPG").size() == QSize(480, 320));
}

// A pair of recipes that must give the same picture: given has values out of range, same has the
// values they should act as.
struct LimitCase
{
    const char* name;
    RestorationRecipe given;
    RestorationRecipe same;
};

class RecipeLimits : public RestorationEngineTest, public testing::WithParamInterface<LimitCase>
{};

TEST_P(RecipeLimits, ValuesOutsideTheRangeActAsTheirLimit)
{
    const RestorationOutput given = restorePhoto(photo, Adjustments{}, GetParam().given, true);
    const RestorationOutput same = restorePhoto(photo, Adjustments{}, GetParam().same, true);
    EXPECT_EQ(given.restored, same.restored);
}

// In the nan case color stays at 0.5, so one step still has work to do while noise and detail,
// both NaN, must act as 0.
INSTANTIATE_TEST_SUITE_P(Values, RecipeLimits,
                         testing::Values(LimitCase{"below", recipe(-0.4, -0.4, -0.4), recipe(0, 0, 0)},
                                         LimitCase{"above", recipe(1.6, 1.6, 1.6), recipe(1, 1, 1)},
                                         LimitCase{"nan", recipe(kNaN, 0.5, kNaN), recipe(0, 0.5, 0)}),
                         [](const testing::TestParamInfo<LimitCase>& item) {
                             // Becomes part of the test's name, so each one must be unique and use
                             // only letters, digits and underscores.
                             return std::string(item.param.name);
                         });

TEST(RestorationSteps, GrainCleaningSmoothsFlatAreasAndKeepsEdges)
{
    // A dark and a light half with grain; the edge between them is sharp.
    std::mt19937 random(3);
    std::normal_distribution<float> grain(0.0f, 0.03f);
    cv::Mat rgb(240, 240, CV_32FC3);
    for (int y = 0; y < rgb.rows; ++y) {
        for (int x = 0; x < rgb.cols; ++x) {
            // The grain is added to the encoded value before the conversion to linear. Both halves
            // therefore start with the same encoded deviation, about 0.03, although their linear
            // deviations differ.
            const float level = srgbToLinear((x < 120 ? 0.3f : 0.7f) + grain(random));
            rgb.at<cv::Vec3f>(y, x) = cv::Vec3f(level, level, level);
        }
    }
    // Returns mean and deviation of an area's encoded green. One channel is enough on input
    // because the three are equal.
    const auto spread = [](const cv::Mat& image, cv::Rect area) {
        cv::Mat encoded(area.size(), CV_32FC1);
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                encoded.at<float>(y, x) = linearToSrgb(image.at<cv::Vec3f>(area.y + y, area.x + x)[1]);
            }
        }
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(encoded, mean, deviation);
        return std::pair{mean[0], deviation[0]};
    };
    // Both areas keep 20 pixels away from the edge at x = 120 and from the picture's borders, so
    // the deviation measures grain and not the step.
    const cv::Rect dark(20, 20, 80, 200);
    const cv::Rect light(140, 20, 80, 200);
    const auto [darkBefore, darkGrain] = spread(rgb, dark);
    // Works in place, so the figures for the untouched picture have to be taken before this call.
    cleanGrain(rgb, 0.6);
    const auto [darkAfter, darkGrainAfter] = spread(rgb, dark);
    const auto [lightAfter, lightGrainAfter] = spread(rgb, light);
    EXPECT_LT(darkGrainAfter, darkGrain / 2);
    // Measured against the dark half's grain, which serves for both since the encoded grain
    // started equal: about 0.03 must fall below about 0.015.
    EXPECT_LT(lightGrainAfter, darkGrain / 2);
    EXPECT_NEAR(darkAfter, darkBefore, 0.01);
    // Across the edge the step stays whole: two pixels either side still differ by most of 0.4.
    const auto column = [&](int x) { return spread(rgb, cv::Rect(x, 20, 1, 200)).first; };
    // The halves are 0.3 and 0.7, so at least 0.34 of the 0.4 step, 85 %, must survive. Averaging
    // 200 rows brings the grain in a column's mean down to about 0.002, too little to decide the
    // result.
    EXPECT_GT(column(122) - column(117), 0.34);
}

TEST(RestorationSteps, ToneRecoverySpreadsFadedTonesByItsAmount)
{
    cv::Mat faded(100, 100, CV_32FC3);
    for (int y = 0; y < faded.rows; ++y) {
        for (int x = 0; x < faded.cols; ++x) {
            // Green runs from 0.35 at the left to 0.65 at the right. Red is 1.1 times that and
            // blue 0.8 times, which makes the warm cast. Rows are identical, so any row can be
            // sampled.
            const float encoded = 0.35f + 0.3f * static_cast<float>(x) / 99.0f;
            faded.at<cv::Vec3f>(y, x) =
                cv::Vec3f(srgbToLinear(encoded * 1.1f), srgbToLinear(encoded), srgbToLinear(encoded * 0.8f));
        }
    }
    // The step changes its argument, so each amount gets its own copy and faded stays as the
    // reference for the mix.
    cv::Mat full = faded.clone();
    recoverTone(full, 1);
    cv::Mat half = faded.clone();
    recoverTone(half, 0.5);
    const auto encodedGreen = [](const cv::Mat& image, int x) {
        return linearToSrgb(image.at<cv::Vec3f>(50, x)[1]);
    };
    // Green at column 1 starts near 0.353 and at column 98 near 0.647, so passing both limits
    // means the range was widened at both ends.
    EXPECT_LT(encodedGreen(full, 1), 0.08);
    EXPECT_GT(encodedGreen(full, 98), 0.9);
    // The warm cast goes: red and blue end near green.
    const cv::Vec3f middle = full.at<cv::Vec3f>(50, 50);
    // Compared as linear values. Before the step the encoded red, green and blue here were about
    // 0.55, 0.50 and 0.40.
    EXPECT_NEAR(middle[0], middle[1], 0.05);
    EXPECT_NEAR(middle[2], middle[1], 0.05);
    // Half the amount is an even mix of the enhanced and the unchanged picture.
    cv::Mat mix;
    cv::addWeighted(full, 0.5, faded, 0.5, 0, mix);
    // NORM_INF is the largest difference of any single channel value, so one pixel off the mix
    // fails. The mix is made on linear values, hence the blend by amount must be too.
    EXPECT_LT(cv::norm(half, mix, cv::NORM_INF), 1e-5);
}

TEST(RestorationSteps, DetailSharpensEdgesOnly)
{
    // Two flat halves: columns 0 to 24 at 0.2 and columns 25 to 49 at 0.6.
    cv::Mat rgb(50, 50, CV_32FC3, cv::Scalar(0.2, 0.2, 0.2));
    rgb.colRange(25, 50).setTo(cv::Scalar(0.6, 0.6, 0.6));
    cv::Mat sharpened = rgb.clone();
    enhanceDetail(sharpened, 1);
    // Sharpening overshoots on both sides of the step: the first light column rises above 0.6 and
    // the last dark one drops below 0.2. Column 5, far from the edge, has to keep its value.
    EXPECT_GT(sharpened.at<cv::Vec3f>(25, 25)[0], 0.6f);
    EXPECT_LT(sharpened.at<cv::Vec3f>(25, 24)[0], 0.2f);
    EXPECT_NEAR(sharpened.at<cv::Vec3f>(25, 5)[0], 0.2f, 1e-4);
}

TEST(RestorationSteps, TheEngineLabelCountsItsThreads)
{
    struct Case
    {
        int threads;
        const char* label;
    };
    // OpenCV's thread count belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const int before = cv::getNumThreads();
    for (const Case& c : {Case{1, "CPU · 1 hilo"}, Case{3, "CPU · 3 hilos"}}) {
        cv::setNumThreads(c.threads);
        cv::Mat rgb(8, 8, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
        // With a recipe of zeros the label is the point here; the two cases cover the singular and
        // the plural.
        EXPECT_EQ(restoreLinear(rgb, recipe(0, 0, 0), CancellationToken{}), c.label);
    }
    cv::setNumThreads(before);
}

TEST_F(RestorationEngineTest, StrokesRepairTheirPlaceOnlyAndNameTheRepair)
{
    // Made with the same arguments as the picture SetUp writes, so its scratches lie where the
    // photo's marks are. Change the size in both places together.
    const test::AgedPicture aged = test::agedPicture(test::landscapePicture(480, 320));
    RestorationRecipe strokes = recipe(0, 0, 0);
    strokes.strokes = aged.scratches;
    // The sliders are at 0, so any difference from the original comes from the strokes.
    const RestorationOutput output = restorePhoto(photo, Adjustments{}, strokes, true);
    EXPECT_NE(output.engine.find(" · reparación de marcas"), std::string::npos);
    EXPECT_NE(output.restored, output.original);
    // Far from every stroke (the bottom-left corner) the picture is unchanged.
    EXPECT_EQ(output.restored.copy(0, 300, 40, 20), output.original.copy(0, 300, 40, 20));

    // A stroke without points still takes the repair's road, and repairs nothing.
    RestorationRecipe empty = recipe(0, 0, 0);
    empty.strokes.push_back(HealingStroke{});
    const RestorationOutput unchanged = restorePhoto(photo, Adjustments{}, empty, true);
    // The label follows the presence of a stroke in the recipe, not whether pixels changed.
    EXPECT_NE(unchanged.engine.find(" · reparación de marcas"), std::string::npos);
    EXPECT_EQ(unchanged.restored, unchanged.original);
}

TEST_F(RestorationEngineTest, PreviewAndExportSizes)
{
    const std::filesystem::path large = dir / "grande.jpg";
    test::writeJpeg(large, test::landscapePicture(2400, 1600));
    // The preview halves 2400 x 1600, while the 480 x 320 photo elsewhere keeps its size: previews
    // shrink large photos and do not enlarge small ones.
    EXPECT_EQ(restorePhoto(large, Adjustments{}, recipe(0, 0, 0), true).restored.size(), QSize(1200, 800));
    EXPECT_EQ(restorePhoto(large, Adjustments{}, recipe(0, 0, 0), false).restored.size(), QSize(2400, 1600));
    // The photo's own edits come first: a quarter turn stands the picture up.
    Adjustments turned;
    turned.quarterTurns = 1;
    EXPECT_EQ(restorePhoto(photo, turned, recipe(0, 0, 0), true).original.size(), QSize(320, 480));
}

TEST_F(RestorationEngineTest, BadInputFailsWithoutAResult)
{
    // Starts with a JPEG's opening bytes and goes on as text, so a look at the first bytes alone
    // would not find it broken.
    test::writeFile(dir / "rota.jpg", "\xFF\xD8\xFF\xE0 no es una foto");
    for (const std::filesystem::path& file : {dir / "rota.jpg", dir / "no-existe.jpg"}) {
        try {
            restorePhoto(file, Adjustments{}, RestorationRecipe{}, true);
            FAIL() << file;
        } catch (const CatalogError& error) {
            // A damaged file and a missing one share this case, so a caller that must tell them
            // apart needs more than the case.
            EXPECT_EQ(error.errorCase(), CatalogError::Case::format);
        }
    }
    CancellationToken cancelled;
    cancelled.cancel();
    // The photo is good and the token was cancelled beforehand, so cancelling is the only reason
    // to fail.
    EXPECT_THROW(restorePhoto(photo, Adjustments{}, RestorationRecipe{}, true, cancelled), CancelledError);
}

TEST_F(RestorationEngineTest, TheServiceHandsBackTheOriginalFailure)
{
    const QFuture<RestorationOutput> missing = RestorationEngine::shared().restore(
        dir / "no-existe.jpg", Adjustments{}, RestorationRecipe{}, true, {});
    // The failure happens inside the future's work and must come out here with its own type, not
    // as a general error.
    EXPECT_THROW(takeResult(missing), CatalogError);
    const QFuture<RestorationOutput> done =
        RestorationEngine::shared().restore(photo, Adjustments{}, RestorationRecipe{}, true, {});
    EXPECT_EQ(takeResult(done).restored.size(), QSize(480, 320));
}

TEST_F(RestorationEngineTest, PreviewsFollowTheFileAndItsEdits)
{
    // An engine of its own instead of the shared one, so nothing kept from other tests can answer
    // these requests.
    RestorationEngine engine;
    // Waits for each result before returning, so the previews run one after another.
    const auto preview = [&](const Adjustments& edits) {
        return takeResult(engine.restore(photo, edits, RestorationRecipe{}, true, {}));
    };
    const RestorationOutput first = preview(Adjustments{});
    EXPECT_EQ(preview(Adjustments{}).restored, first.restored);
    // Going through the engine must give the same picture as the direct call.
    EXPECT_EQ(first.restored, restorePhoto(photo, Adjustments{}, RestorationRecipe{}, true).restored);
    Adjustments brighter;
    brighter.exposure = 1;
    // The originals are compared because the photo's edits are already in them, before any
    // restoring.
    EXPECT_NE(preview(brighter).original, first.original);
    // A file replaced by another picture is read again.
    test::writeJpeg(photo, test::landscapePicture(240, 160));
    // Path and edits equal those of the first request, so an answer kept by those two alone would
    // still be 480 x 320.
    EXPECT_EQ(preview(Adjustments{}).original.size(), QSize(240, 160));
}

// Set, to the picture to restore, in the process that quits while a restore runs.
constexpr const char* kQuitsWhileRestoring = "ULV_QUITS_WHILE_RESTORING";

// A screen closed as the program quits leaves its restore running: the program must still end
// normally, the restore finished before the application object and the image plugins it uses go.
// The quitting runs in a process of its own: this test program again, leaving at once.
TEST(RestorationEngineLifetime, TheProgramQuitsNormallyWhileARestoreRuns)
{
    // Only the child process has this variable set. It returns from this branch, so it does not
    // start a child in turn.
    if (const char* picture = std::getenv(kQuitsWhileRestoring)) {
        // Not waited for: the test ends, and the program with it.
        RestorationEngine::shared().restore(picture, {}, recipe(0.8, 0.5, 0.5), false, CancellationToken());
        return;
    }
    test::TempDir dir;
    const std::filesystem::path photo = dir / "grande.jpg";
    test::writeJpeg(photo, test::landscapePicture(1600, 1000));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kQuitsWhileRestoring, QString::fromStdString(photo.string()));
    child.setProcessEnvironment(environment);
    // Joins the error output to the normal one, so the messages below show both when the child
    // fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter is built from the running test's own names, so renaming the test cannot break it.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // On Linux this link leads to the running program, wherever the tests were started from.
    child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    // -1 waits without a time limit. A child that could not be started also gives false, and the
    // error text then says why.
    ASSERT_TRUE(child.waitForFinished(-1)) << child.errorString().toStdString();
    const std::string output = child.readAll().toStdString();
    // The exit code means something only after a normal exit, so a crash is checked for first.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // Exit code 0 is not enough: a filter that matches no test also ends with 0. This line proves
    // that the test did run in the child.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace
} // namespace ulv::restoration
