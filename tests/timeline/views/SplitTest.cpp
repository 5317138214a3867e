// The split between the timeline and the inbox pane: where its divider starts, that it drags both
// ways within the panes' minimums, and that it shows a grip to drag.

#include "ScreenFixture.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace ulv {
namespace {

struct FirstSplit
{
    int screenHeight;
    int timeline;
    int inbox;
};

class SplitAtFirstSize : public testing::TestWithParam<FirstSplit>
{};

// Each pane its ideal height (timeline 425, inbox 345), the room beyond both to the inbox, the room
// short of both taken from the timeline down to its minimum (350).
TEST_P(SplitAtFirstSize, EachPaneGetsItsIdealHeightAndTheInboxTheRest)
{
    test::TempDir dir;
    auto store = test::storeWithPhotos(dir / "data", {"2023:07:14 10:00:00"});
    test::ShownScreen shown(*store, QSize(1070, GetParam().screenHeight));
    QSplitter* split = shown.screen().split();
    EXPECT_EQ(split->widget(0)->height(), GetParam().timeline);
    EXPECT_EQ(shown.screen().inboxPane()->height(), GetParam().inbox);
}

INSTANTIATE_TEST_SUITE_P(Heights, SplitAtFirstSize,
                         testing::Values(
                             // What the window leaves the screen at its first size, 1320 x 880.
                             FirstSplit{770, 414, 345}, FirstSplit{1000, 425, 564},
                             // Too low for the timeline's ideal height and the inbox's together.
                             FirstSplit{620, 350, 259}),
                         [](const testing::TestParamInfo<FirstSplit>& info) {
                             return "screen" + std::to_string(info.param.screenHeight) + "high";
                         });

TEST(Split, TheDividerDragsBothWaysAndStopsAtEachPanesMinimum)
{
    test::TempDir dir;
    auto store = test::storeWithPhotos(dir / "data", {"2023:07:14 10:00:00"});
    test::ShownScreen shown(*store, QSize(1070, 770));
    QSplitter* split = shown.screen().split();
    QWidget* timeline = split->widget(0);
    QWidget* inbox = shown.screen().inboxPane();
    QSplitterHandle* divider = split->handle(1);
    const int room = timeline->height() + inbox->height();
    // Pressed on the grip, moved `dy` pixels down (up when negative), released there.
    const auto drag = [&](int dy) {
        const QPoint grip = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, grip);
        QTest::mouseMove(divider, grip + QPoint(0, dy));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, grip + QPoint(0, dy));
        test::ShownScreen::settle();
    };

    const int first = timeline->height();
    drag(-40);
    EXPECT_EQ(timeline->height(), first - 40) << "up: the inbox grows";
    EXPECT_EQ(inbox->height(), room - first + 40);

    drag(-300);
    EXPECT_EQ(timeline->height(), 350) << "up to the timeline's minimum: its period cards whole";
    EXPECT_EQ(inbox->height(), room - 350);

    drag(120);
    EXPECT_EQ(timeline->height(), 470) << "down: the timeline grows";
    EXPECT_EQ(inbox->height(), room - 470);

    drag(500);
    EXPECT_EQ(inbox->height(), 245) << "down to the inbox's minimum";
    EXPECT_EQ(timeline->height(), room - 245);
}

TEST(Split, TheDividerShowsAGrip)
{
    test::TempDir dir;
    auto store = test::storeWithPhotos(dir / "data", {"2023:07:14 10:00:00"});
    test::ShownScreen shown(*store, QSize(1070, 770));
    // More than a hairline: a grip in the middle of the band.
    QSplitterHandle* divider = shown.screen().split()->handle(1);
    const QImage band = divider->grab().toImage();
    const QColor background = band.pixelColor(0, 0);
    int marked = 0;
    for (int y = 0; y < band.height(); ++y) {
        for (int x = 0; x < band.width(); ++x) {
            marked += band.pixelColor(x, y) != background ? 1 : 0;
        }
    }
    EXPECT_GT(marked, band.width() + 100);
    EXPECT_GE(divider->height(), 9) << "wide enough to grab";
}

} // namespace
} // namespace ulv
