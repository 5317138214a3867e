// The recipes' rules: strokes checked before use, one saved project per photo that reaches the file,
// an honest answer when the file cannot be written, the photos offered and the brush's geometry.

#include "restoration/RestorationRecipes.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "catalog/PrivateTemporary.h"
#include "platform/Json.h"
#include "restoration/RestorationEnlargement.h"
#include "store/FeatureLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ulv::restoration {
namespace {

// Never equal to itself, so where a NaN is expected back the tests use isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A stroke as given, with the points and radius that must remain after the check.
struct StrokeCase
{
    const char* name;
    HealingStroke given;
    std::vector<BrushPoint> points;
    double radius;
};

class CheckedStroke : public testing::TestWithParam<StrokeCase>
{};

TEST_P(CheckedStroke, SkipsNonFinitePointsAndLimitsTheRest)
{
    const HealingStroke checked = checkedStroke(GetParam().given);
    EXPECT_EQ(checked.points, GetParam().points);
    EXPECT_DOUBLE_EQ(checked.radius, GetParam().radius);
    // The check changes points and radius but must leave the stroke's identity alone.
    EXPECT_EQ(checked.id, GetParam().given.id);
}

// Leaves the id at what a new stroke gets; the tests compare it but do not choose it.
HealingStroke stroke(std::vector<BrushPoint> points, double radius)
{
    HealingStroke made;
    made.points = std::move(points);
    made.radius = radius;
    return made;
}

// One non-finite coordinate drops the whole point, infinity included, and a stroke may end up with
// no points. Finite ones are kept and limited to -1 to 2: 1e300 becomes 2 and -1e300 becomes -1,
// so points beside the photo survive. A radius is limited from 0 to kStrokeRadiusLimit, but NaN
// gives the default brush, not 0.
INSTANTIATE_TEST_SUITE_P(
    Values, CheckedStroke,
    testing::Values(
        StrokeCase{"plain", stroke({{0.2, 0.3}, {0.4, 0.5}}, 0.01), {{0.2, 0.3}, {0.4, 0.5}}, 0.01},
        StrokeCase{"nan", stroke({{kNaN, 0.3}, {0.4, 0.5}, {0.1, kNaN}}, 0.01), {{0.4, 0.5}}, 0.01},
        StrokeCase{"infinite", stroke({{kInfinity, 0.3}, {0.4, -kInfinity}}, 0.01), {}, 0.01},
        StrokeCase{"far", stroke({{1e300, -1e300}}, 0.01), {{2.0, -1.0}}, 0.01},
        StrokeCase{"hugeRadius", stroke({}, 1e12), {}, kStrokeRadiusLimit},
        StrokeCase{"negativeRadius", stroke({}, -3), {}, 0.0},
        StrokeCase{"nanRadius", stroke({}, kNaN), {}, kBrushDefault}),
    [](const testing::TestParamInfo<StrokeCase>& item) { return std::string(item.param.name); });

TEST(RecipeValues, AreLimitedOnlyWhereTheEngineUsesThem)
{
    // limitedAmount brings a slider into 0 to 1 and turns NaN into 0.
    EXPECT_EQ(limitedAmount(-0.4), 0.0);
    EXPECT_EQ(limitedAmount(1.6), 1.0);
    EXPECT_EQ(limitedAmount(kNaN), 0.0);
    EXPECT_EQ(limitedAmount(0.3), 0.3);
    RestorationRecipe recipe;
    recipe.noise = 1.6;
    recipe.color = kNaN;
    // checkedRecipe leaves the sliders as they are, even 1.6 and NaN. Code that uses a slider's
    // value has to pass it through limitedAmount itself.
    const RestorationRecipe checked = checkedRecipe(recipe);
    EXPECT_EQ(checked.noise, 1.6);
    EXPECT_TRUE(std::isnan(checked.color));
}

// The library is declared after the fixture whose folder and store it uses, so it is destroyed
// before them. The photo is a bare id: saving a recipe needs no asset in the catalog.
class SavedRecipes : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    FeatureLibrary features{fixture.dir / "data"};
    Uuid photo = Uuid::random();

    void SetUp() override { features.activate(*fixture.store); }
    std::filesystem::path file() const { return features.directory() / FeatureLibrary::kRestorationsFile; }
};

TEST_F(SavedRecipes, OneProjectPerPhotoMovesToTheEndAndReachesTheFile)
{
    const Uuid other = Uuid::random();
    RestorationRecipe first;
    first.noise = 0.9;
    // The dates are given explicitly so that the modified date can be compared exactly below.
    EXPECT_EQ(saveRecipe(features, photo, first, Date{100}), kSavedMessage);
    EXPECT_EQ(saveRecipe(features, other, {}, Date{150}), kSavedMessage);
    RestorationRecipe second;
    second.color = 0.8;
    second.strokes.push_back(stroke({{0.5, 0.5}}, 0.02));
    // Saving the same photo again replaces its project and puts it last, so the order goes from
    // photo, other to other, photo.
    EXPECT_EQ(saveRecipe(features, photo, second, Date{200}), kSavedMessage);

    // Must stop the test on failure, because the next lines index into the list.
    ASSERT_EQ(features.restorations().size(), 2u);
    EXPECT_EQ(features.restorations()[0].id, other);
    EXPECT_EQ(features.restorations()[1].id, photo);
    EXPECT_EQ(features.restorations()[1].modified, Date{200});
    EXPECT_EQ(savedRecipe(features, photo), second);
    // A photo with no project gets the default recipe, not an error.
    EXPECT_EQ(savedRecipe(features, Uuid::random()), RestorationRecipe{});

    // Read back by a new library: the recipe opens with its strokes, and a recipe without strokes
    // keeps the empty list in the file.
    FeatureLibrary reread(fixture.dir / "data");
    reread.activate(*fixture.store);
    // Ids, order, dates and recipes must all survive the trip through the file.
    EXPECT_EQ(reread.restorations(), features.restorations());
    const std::string text = test::readFile(file());
    // The empty list comes from the other photo's recipe. The search includes the space after the
    // colon, so it also depends on how the JSON is laid out.
    EXPECT_NE(text.find("\"strokes\": []"), std::string::npos) << text;
}

TEST_F(SavedRecipes, SavedStrokesAreCheckedWhenTheyAreLoaded)
{
    RestorationRecipe edited;
    edited.noise = -0.4;
    edited.detail = 1.6;
    edited.strokes.push_back(stroke({{kNaN, 0.2}, {0.3, 0.4}}, 40));
    // Puts the project in directly instead of through saveRecipe, so the bad values are there when
    // the recipe is loaded.
    features.setRestorations({RestorationProject{photo, edited, Date{5}}});
    const RestorationRecipe loaded = savedRecipe(features, photo);
    // Loading repairs strokes only: sliders out of range come back as stored, while the point with
    // NaN goes and the radius of 40 is limited.
    EXPECT_EQ(loaded.noise, -0.4);
    EXPECT_EQ(loaded.detail, 1.6);
    ASSERT_EQ(loaded.strokes.size(), 1u);
    EXPECT_EQ(loaded.strokes[0].points, (std::vector<BrushPoint>{{0.3, 0.4}}));
    EXPECT_EQ(loaded.strokes[0].radius, kStrokeRadiusLimit);
}

TEST_F(SavedRecipes, ADamagedFileIsKeptAndSavingSaysSo)
{
    // Valid JSON whose id is not a UUID: one bad entry is enough to block the whole library.
    const std::string damaged = R"([{"id": "not a uuid", "recipe": {}}])";
    test::writeFile(file(), damaged);
    // A second library on the same folder, because the fixture's was activated before the damaged
    // file existed.
    FeatureLibrary blocked(fixture.dir / "data");
    blocked.activate(*fixture.store);
    ASSERT_TRUE(blocked.blocked());

    const std::string message = saveRecipe(blocked, photo, {});
    EXPECT_NE(message, kSavedMessage);
    // rfind from position 0 matches only at the start, so this checks how the message begins and
    // leaves its ending free.
    EXPECT_EQ(message.rfind("No se pudo abrir la organización adicional", 0), 0u) << message;
    // A blocked library must not write: the damaged bytes are the only copy of what the user had.
    EXPECT_EQ(test::readFile(file()), damaged);
}

TEST_F(SavedRecipes, AFailedWriteIsReportedInsteadOfSaved)
{
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directories(file() / "blocked");
    // This library was activated while the path was still free, so it is not blocked and the
    // failure comes from the write itself.
    const std::string message = saveRecipe(features, photo, {});
    EXPECT_NE(message, kSavedMessage);
    EXPECT_EQ(message.rfind("No se pudieron guardar los cambios", 0), 0u) << message;
    // The failure must also show to callers who ask later, not just in the message returned.
    EXPECT_FALSE(recipesSaved(features));
}

TEST(RestorablePhotos, LeaveOutHiddenVideosAndUnavailableOriginals)
{
    Catalog catalog;
    // Each photo starts as a plain asset, gets the one change under test and joins the catalog.
    // The id returned names it in the checks below.
    const auto add = [&](std::string name, auto change) {
        PhotoAsset asset = test::makeAsset(name);
        change(asset);
        catalog.assets.push_back(asset);
        return asset.id;
    };
    const Uuid hidden = add("oculta.jpg", [](PhotoAsset& a) { a.personal.hidden = true; });
    const Uuid video = add("video.mov", [](PhotoAsset& a) { a.kind = "video"; });
    add("perdida.jpg", [](PhotoAsset& a) { a.state = AssetState::missing; });
    add("dañada.jpg", [](PhotoAsset& a) { a.state = AssetState::damaged; });
    const Uuid first = add("primera.jpg", [](PhotoAsset&) {});
    // The kind is compared with its exact case: "video" is left out, "Video" is offered.
    const Uuid second = add("segunda.jpg", [](PhotoAsset& a) { a.kind = "Video"; });

    std::vector<Uuid> offered;
    for (const PhotoAsset* photo : restorablePhotos(catalog)) {
        offered.push_back(photo->id);
    }
    // The photos offered keep the catalog's order.
    EXPECT_EQ(offered, (std::vector<Uuid>{first, second}));
    // The first selected photo that can be restored wins, so the video is passed over. If none of
    // the selected ones can be, the catalog's first restorable photo is taken, and an empty
    // catalog gives nothing.
    EXPECT_EQ(initialPhoto(catalog, {video, second}), second);
    EXPECT_EQ(initialPhoto(catalog, {video, hidden}), first);
    EXPECT_EQ(initialPhoto(Catalog{}, {}), std::nullopt);
    // A photo that is in the catalog but not offered is treated as if it were not there.
    EXPECT_EQ(restorablePhoto(catalog, hidden), nullptr);
}

TEST(RestorationTexts, NamesAndPercentages)
{
    // The folders are dropped and the extension, whatever its spelling, becomes .jpg; a name
    // without one just gets it added.
    EXPECT_EQ(proposedCopyName("Viajes/playa.jpeg"), "playa-restaurada.jpg");
    EXPECT_EQ(proposedCopyName("2019/07/IMG_0042.JPG"), "IMG_0042-restaurada.jpg");
    EXPECT_EQ(proposedCopyName("sin extension"), "sin extension-restaurada.jpg");
    EXPECT_EQ(percentText(0.25), "25 %");
    // Percentages are cut, not rounded, so 100 % appears only when the value reaches it.
    EXPECT_EQ(percentText(0.999), "99 %");
    EXPECT_EQ(percentText(1), "100 %");
    // The double nearest to 0.35 lies slightly below it, and cutting must still give 35, not 34.
    EXPECT_EQ(percentText(0.35), "35 %");
    EXPECT_EQ(percentText(kNaN), "0 %");
}

// A place on the canvas and the point it should record; nullopt means that nothing is recorded.
struct BrushCase
{
    const char* name;
    QPointF location;
    std::optional<BrushPoint> point;
};

class BrushOnCanvas : public testing::TestWithParam<BrushCase>
{};

// A 400 x 200 picture in a 600 x 200 canvas: bands of 100 on either side.
TEST_P(BrushOnCanvas, RecordsOnlyPointsOnThePhoto)
{
    const QRectF fitted = fittedRect(QSizeF(600, 200), QSizeF(400, 200));
    // The picture fills the height at scale 1, leaving (600 - 400) / 2 = 100 on each side. The
    // cases are written for this rectangle, so another one stops the test.
    ASSERT_EQ(fitted, QRectF(100, 0, 400, 200));
    const std::optional<BrushPoint> point = brushPoint(GetParam().location, fitted);
    EXPECT_EQ(point, GetParam().point);
    if (point) {
        // canvasPoint must undo brushPoint, or a stroke would be drawn away from where the brush
        // passed.
        const QPointF back = canvasPoint(*point, fitted);
        EXPECT_NEAR(back.x(), GetParam().location.x(), 1e-9);
        EXPECT_NEAR(back.y(), GetParam().location.y(), 1e-9);
    }
}

// Points go from 0 to 1 with y growing upwards, so the top left is (0, 1). The right and bottom
// edges are already outside. Just inside, x is (499.5 - 100) / 400 = 0.99875 and y is 1 - 199.5 /
// 200 = 0.0025.
INSTANTIATE_TEST_SUITE_P(
    Locations, BrushOnCanvas,
    testing::Values(BrushCase{"topLeft", {100, 0}, BrushPoint{0, 1}},
                    BrushCase{"centre", {300, 100}, BrushPoint{0.5, 0.5}},
                    BrushCase{"rightEdge", {500, 100}, std::nullopt},
                    BrushCase{"bottomEdge", {300, 200}, std::nullopt},
                    BrushCase{"leftBand", {50, 100}, std::nullopt},
                    BrushCase{"rightBand", {550, 100}, std::nullopt},
                    BrushCase{"justInside", {499.5, 199.5}, BrushPoint{0.99875, 0.0025}}),
    [](const testing::TestParamInfo<BrushCase>& item) { return std::string(item.param.name); });

struct EnlargementCase
{
    cv::Size restored;
    cv::Size enlarged;
};

class EnlargedSize : public testing::TestWithParam<EnlargementCase>
{};

TEST_P(EnlargedSize, StaysWithinTheStudioLimits)
{
    EXPECT_EQ(enlargedSize(GetParam().restored), GetParam().enlarged);
}

// Each side grows four times while the result stays within 100 million pixels. 5000 x 5000 would
// give 400 million, so it stops at 10000 x 10000. 6144 x 4096 grows by about 1.9934, and both
// sides are rounded down to 12247 x 8164, just under the limit.
INSTANTIATE_TEST_SUITE_P(Sizes, EnlargedSize,
                         testing::Values(EnlargementCase{{1200, 800}, {4800, 3200}},
                                         EnlargementCase{{3000, 2000}, {12000, 8000}},
                                         EnlargementCase{{5000, 5000}, {10000, 10000}},
                                         EnlargementCase{{6144, 4096}, {12247, 8164}},
                                         EnlargementCase{{15, 10}, {60, 40}}));

TEST(Enlargement, IsOffWhileItsNetworkIsNotPrepared)
{
    // The folder does not exist, so the network cannot be ready on any machine that runs the test.
    StudioEngine engine(makeLocalSuperResolution("/nonexistent/models/esrgan-medium"));
    const EnlargementStatus status = superResolutionStatus(engine);
    EXPECT_FALSE(status.modelReady);
    EXPECT_FALSE(status.message.empty());
    // Its intermediate file goes where only this user can read it.
    const std::filesystem::path file = newEnlargementTemporaryPath();
    EXPECT_EQ(file.parent_path(), privateTemporaryFolder());
    // The same prefix that enlargementLeftovers looks for; if it changes here, the count there
    // must follow.
    EXPECT_EQ(file.filename().string().rfind("ULV-Restauracion-", 0), 0u);
    EXPECT_EQ(file.extension(), ".jpg");
    // A new name on each call keeps two enlargements from writing to the same file.
    EXPECT_NE(newEnlargementTemporaryPath(), file);
}

// Counts the enlargement files in the private folder. Other runs may have left some there, so the
// test compares the count before and after instead of expecting zero.
std::size_t enlargementLeftovers()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(privateTemporaryFolder())) {
        count += entry.path().filename().string().rfind("ULV-Restauracion-", 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST(Enlargement, AFailedOrCancelledEnlargementLeavesNoTemporaryFile)
{
    const std::size_t before = enlargementLeftovers();
    // Not a real picture: neither call below gets as far as enlarging it.
    const std::string jpeg(2048, 'x');
    // An engine without any network, so the first call can only fail.
    StudioEngine engine(nullptr);
    // Without a prepared network the render refuses after the temporary file was written.
    EXPECT_ANY_THROW(enlargeRestoredCopy(jpeg, {1200, 800}, engine, {}));
    EXPECT_EQ(enlargementLeftovers(), before);

    CancellationToken cancelled;
    cancelled.cancel();
    // The same engine would fail for lack of a network, so getting CancelledError shows that the
    // cancellation is noticed before that.
    EXPECT_THROW(enlargeRestoredCopy(jpeg, {1200, 800}, engine, cancelled), CancelledError);
    EXPECT_EQ(enlargementLeftovers(), before);
}

} // namespace
} // namespace ulv::restoration
