// The 3D book as a model: which objects it holds, when a page turns and how far it has turned at
// each moment, all on a clock the test sets.

#include "books/BookScene.h"
#include "books/BookLooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

namespace ulv::books {
namespace {

// A small one-colour page. QImage's == compares pixels, so later tests can tell which page a node
// shows by its picture alone, provided the pages have different colours.
QImage pageOf(QColor color)
{
    QImage image(12, 16, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The hues are 40 degrees apart per spread, with the right page 20 past the left: spread 0 gets 0
// and 20, spread 1 gets 40 and 60. They repeat after nine spreads, so a test should keep its
// spread numbers closer together than that.
BookSceneInputs spreadOf(int spread, bool closed = false, bool reduceMotion = false)
{
    BookSceneInputs inputs;
    // Each spread's pages differ, so the test can tell which one turns.
    inputs.left = pageOf(QColor::fromHsv(spread * 40 % 360, 200, 200));
    inputs.right = pageOf(QColor::fromHsv((spread * 40 + 20) % 360, 200, 200));
    inputs.cover = pageOf(Qt::darkRed);
    inputs.spread = spread;
    inputs.closed = closed;
    inputs.reduceMotion = reduceMotion;
    return inputs;
}

// The first node with the role, or null when the scene holds none. The pointer leads into the
// vector passed in, so it must not be kept longer than that vector.
const SceneNode* find(const std::vector<SceneNode>& nodes, SceneRole role)
{
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const SceneNode& n) { return n.role == role; });
    return found == nodes.end() ? nullptr : &*found;
}

TEST(TurnCurve, FollowsTheEaseInEaseOutBezier)
{
    // Progress and the eased value of the cubic Bezier (0.42, 0), (0.58, 1); outside 0..1 clamped.
    const std::vector<std::pair<double, double>> table = {{-0.5, 0},      {0, 0},     {0.1, 0.0197},
                                                          {0.25, 0.1292}, {0.5, 0.5}, {0.75, 0.8708},
                                                          {0.9, 0.9803},  {1, 1},     {1.5, 1}};
    // The curve is symmetric about its middle, so the rows pair up: 0.1292 at 0.25 and 0.8708 at
    // 0.75 add up to 1. The tolerance matches the table's four decimals.
    for (const auto& [progress, eased] : table) {
        EXPECT_NEAR(easeInEaseOut(progress), eased, 1e-4) << "progress " << progress;
    }
}

TEST(TurnTiming, SwingsHalfATurnAboutTheSpineIn750Milliseconds)
{
    constexpr double pi = std::numbers::pi;
    struct Moment
    {
        double seconds; // since the turn began
        int direction;
        double angle;
        double lift;
    };
    // Each angle is the eased progress times pi, signed by the direction. The lift is 0.025 times
    // the sine of the angle's size, so it is positive both ways. For 0.1875 s the progress is
    // 0.25, eased to 0.1292, and 0.025 * sin(0.1292 pi) is 0.00987.
    const std::vector<Moment> table = {{0, 1, 0, 0},
                                       {0.1875, 1, 0.1292 * pi, 0.00987},
                                       {0.375, 1, 0.5 * pi, 0.025},
                                       {0.5625, 1, 0.8708 * pi, 0.00987},
                                       {0.75, 1, pi, 0},
                                       {0.375, -1, -0.5 * pi, 0.025},
                                       {0.75, -1, -pi, 0}};
    for (const Moment& c : table) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, direction " << c.direction);
        BookSceneModel scene;
        // The first update only opens the book; the second one, at 20 s, starts the turn. Poses
        // must therefore count from that moment and not from the clock's zero or the first update.
        scene.update(spreadOf(3), 10.0);
        scene.update(spreadOf(3 + c.direction), 20.0);
        ASSERT_TRUE(scene.turning());
        EXPECT_EQ(scene.turnDirection(), c.direction);
        const std::optional<TurnPose> pose = scene.turnPose(20.0 + c.seconds);
        ASSERT_TRUE(pose);
        EXPECT_NEAR(pose->angle, c.angle, 1e-3);
        EXPECT_NEAR(pose->lift, c.lift, 1e-4);
        // Asked after the pose, because advancing to the end finishes the turn. At exactly 0.75 s
        // it already answers false.
        EXPECT_EQ(scene.advance(20.0 + c.seconds), c.seconds < kTurnSeconds);
    }
}

// The updates are applied in order and the state after the last one is checked. The direction and
// the swinging page are only compared when a turn is expected.
struct TransitionCase
{
    const char* name;
    std::vector<BookSceneInputs> updates;
    bool turns;
    int direction;
    // The page that swings: the previous spread's right page going forward, its left going back.
    bool turningIsPreviousRight;
};

class TurnStates : public testing::TestWithParam<TransitionCase>
{};

TEST_P(TurnStates, StartsATurnOnlyWhenTheOpenBookMovesToAnotherSpread)
{
    const TransitionCase& c = GetParam();
    BookSceneModel scene;
    double now = 0;
    for (const BookSceneInputs& inputs : c.updates) {
        scene.update(inputs, now);
        // A tenth of a second is well within a turn, so a turn started by the last update is still
        // under way when the nodes are read.
        now += 0.1;
    }
    EXPECT_EQ(scene.turning(), c.turns);
    EXPECT_EQ(scene.turnDirection(), c.turns ? c.direction : 0);
    const std::vector<SceneNode> nodes = scene.nodes(now);
    const SceneNode* turning = find(nodes, SceneRole::turningPage);
    ASSERT_EQ(turning != nullptr, c.turns);
    if (turning) {
        // The spread shown just before the last update; a case that turns needs at least two
        // updates. In "again" this is spread 1, so the page of the interrupted turn must be gone.
        const BookSceneInputs& previous = c.updates[c.updates.size() - 2];
        EXPECT_EQ(turning->picture, c.turningIsPreviousRight ? previous.right : previous.left);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Updates, TurnStates,
    testing::Values(TransitionCase{"first", {spreadOf(2)}, false, 0, false},
                    TransitionCase{"forward", {spreadOf(0), spreadOf(1)}, true, 1, true},
                    TransitionCase{"back", {spreadOf(2), spreadOf(1)}, true, -1, false},
                    TransitionCase{"same", {spreadOf(1), spreadOf(1)}, false, 0, false},
                    TransitionCase{"reduced", {spreadOf(0), spreadOf(1, false, true)}, false, 0, false},
                    TransitionCase{"closed", {spreadOf(0), spreadOf(1, true)}, false, 0, false},
                    TransitionCase{
                        "reopened", {spreadOf(0), spreadOf(1, true), spreadOf(1)}, false, 0, false},
                    // An update while a page swings ends that turn and starts the next one.
                    TransitionCase{"again", {spreadOf(0), spreadOf(1), spreadOf(2)}, true, 1, true}),
    [](const testing::TestParamInfo<TransitionCase>& param) { return std::string(param.param.name); });

TEST(BookScene, ATurnEndsAfterItsTimeAndTheNewSpreadLiesUnderneath)
{
    BookSceneModel scene;
    scene.update(spreadOf(0), 0);
    const BookSceneInputs next = spreadOf(1);
    scene.update(next, 1.0);
    // The turn began at 1.0, not at the first update. It is still running a hundredth of a second
    // before its end and over at the end itself.
    EXPECT_TRUE(scene.advance(1.0 + kTurnSeconds - 0.01));
    EXPECT_FALSE(scene.advance(1.0 + kTurnSeconds));
    const std::vector<SceneNode> nodes = scene.nodes(2.0);
    EXPECT_EQ(find(nodes, SceneRole::turningPage), nullptr);
    EXPECT_EQ(find(nodes, SceneRole::leftPage)->picture, next.left);
    EXPECT_EQ(find(nodes, SceneRole::rightPage)->picture, next.right);
}

TEST(BookScene, BuildsTheOpenBookAndNarrowsItWhenClosed)
{
    BookSceneModel scene;
    BookSceneInputs inputs = spreadOf(0);
    inputs.bookTemplate = BookTemplate::editorial;
    scene.update(inputs, 0);
    std::vector<SceneNode> nodes = scene.nodes(0);
    ASSERT_EQ(nodes.size(), 5u);
    const SceneNode* cover = find(nodes, SceneRole::coverBox);
    EXPECT_EQ(cover->color, coverColor(BookTemplate::editorial));
    EXPECT_EQ(cover->size, QVector3D(2.55f, 0.06f, 1.82f));
    EXPECT_EQ(find(nodes, SceneRole::leftPage)->transform.map(QVector3D(0, 0, 0)),
              QVector3D(-0.62f, 0.105f, 0));
    // A page lies flat with its top edge away from the camera (towards -z).
    const QVector3D top = find(nodes, SceneRole::rightPage)->transform.map(QVector3D(0, 0.84f, 0));
    EXPECT_NEAR(top.z(), -0.84, 1e-5);
    EXPECT_NEAR(top.y(), 0.108, 1e-5);

    inputs.closed = true;
    scene.update(inputs, 1);
    nodes = scene.nodes(1);
    // Closing hides the pages but keeps their nodes, so find still returns them here.
    EXPECT_TRUE(find(nodes, SceneRole::leftPage)->hidden);
    EXPECT_TRUE(find(nodes, SceneRole::rightPage)->hidden);
    EXPECT_EQ(find(nodes, SceneRole::closedCover)->picture, inputs.cover);
    // A corner of the cover box: half of 2.55 by half of 1.82. Closing scales the width by 0.52
    // about the centre, so x goes from 1.275 to 0.663 while the depth stays at 0.91.
    const QVector3D edge = find(nodes, SceneRole::coverBox)->transform.map(QVector3D(1.275f, 0, 0.91f));
    EXPECT_NEAR(edge.x(), 1.275 * 0.52, 1e-5);
    EXPECT_NEAR(edge.z(), 0.91, 1e-5);
    EXPECT_NE(find(nodes, SceneRole::spine), nullptr);
}

TEST(BookScene, TheTurningPageCrossesTheSpineFromRightToLeft)
{
    BookSceneModel scene;
    // Both updates come at time 0, so the times given to centreAt are seconds since the turn
    // began.
    scene.update(spreadOf(0), 0);
    scene.update(spreadOf(1), 0);
    const auto centreAt = [&](double t) {
        return find(scene.nodes(t), SceneRole::turningPage)->transform.map(QVector3D(0, 0, 0));
    };
    EXPECT_NEAR(centreAt(0).x(), 0.61, 1e-4);
    // Upright over the spine at half time; the lift, in the pivot's frame, then points along -x.
    EXPECT_NEAR(centreAt(0.375).x(), -0.025, 1e-4);
    // The pivot's height, 0.125, plus the 0.61 from the spine to the page's centre, which now
    // points straight up.
    EXPECT_NEAR(centreAt(0.375).y(), 0.125 + 0.61, 1e-4);
    // Just short of the end, where the page is still in the scene and find cannot return null. The
    // wider tolerance allows for the small angle left to turn.
    EXPECT_NEAR(centreAt(0.7499).x(), -0.61, 1e-3);
}

TEST(BookScene, OrbitingKeepsTheDistanceAndStaysAboveTheFloor)
{
    BookSceneModel scene;
    const float distance = scene.camera().position.length();
    // A steep downward drag, which must stop before the camera reaches the floor. The distance is
    // measured from the origin, and neither the drag nor a later update may change it.
    scene.orbit(30, -80);
    EXPECT_NEAR(scene.camera().position.length(), distance, 1e-4);
    EXPECT_GT(scene.camera().position.y(), 0.1);
    scene.update(spreadOf(1), 0);
    EXPECT_NEAR(scene.camera().position.length(), distance, 1e-4);
}

} // namespace
} // namespace ulv::books
