// The split between the timeline and the inbox pane at the window's first size: the inbox gets every
// point the timeline does not need, and the divider shows a grip to drag.

#include "ScreenFixture.h"

#include <QSplitter>
#include <QSplitterHandle>

#include <gtest/gtest.h>

namespace ulv {
namespace {

TEST(Split, TheInboxGetsWhatTheTimelineDoesNotNeedAndTheDividerShowsAGrip)
{
    test::TempDir dir;
    auto store = test::storeWithPhotos(dir / "data", {"2023:07:14 10:00:00"});
    // What the window leaves the screen at its first size, 1320 x 880.
    test::ShownScreen shown(*store, QSize(1070, 770));
    QSplitter* split = shown.screen().split();
    QWidget* timeline = split->widget(0);
    const int needed = std::max(timeline->minimumHeight(), timeline->minimumSizeHint().height());
    EXPECT_EQ(timeline->height(), needed);
    EXPECT_EQ(shown.screen().inboxPane()->height(), split->height() - needed - split->handleWidth());
    EXPECT_GE(shown.screen().inboxPane()->height(), 390) << "room for photos under the inbox's bars";

    // More than a hairline: a grip in the middle of the band.
    QSplitterHandle* divider = split->handle(1);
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
