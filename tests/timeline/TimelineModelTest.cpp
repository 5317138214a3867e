// The screen's state and navigation on a real store: scales, selection, stepping, range marking,
// exploring, the life strip's slider and chips, and what the store saves on the way.

#include "TimelineTestSupport.h"

#include "StoreTestSupport.h"
#include "store/InboxPreferences.h"
#include "timeline/TimelineModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::captureTextOf;

// The store is real and writes into a temporary directory, so the tests can check the state in
// memory and the file on disk. Each test creates its own TimelineModel on this store, usually
// after place(), so that the model starts from a known scale and anchor.
class TimelineModelTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    std::filesystem::path data = dir / "data";
    std::unique_ptr<PhotoStore> store;

    // A demonstration store whose catalog holds photos at the given capture texts.
    TimelineModelTest(std::vector<std::string> captureTexts = {"2026:03:15 10:42:00", "2026:05:02 08:00:00"})
    {
        // The demo photos and stories are replaced by the given ones, so that counts and the first
        // year depend only on the capture texts. By default those are one photo in March and one
        // in May 2026.
        store = std::make_unique<PhotoStore>(data, std::nullopt, test::testOptions({"--demo"}));
        Catalog catalog = store->catalog();
        catalog.assets.clear();
        catalog.stories.clear();
        for (const std::string& text : captureTexts) {
            catalog.assets.push_back(test::makeAsset(text + ".jpg", text));
        }
        store->setCatalog(std::move(catalog));
    }

    // Puts the store at a scale and anchor, with no period selected.
    void place(TimeScale scale, const char* anchor)
    {
        // The period is cleared last, so the test starts with none selected whatever the store
        // held before.
        store->setTimelineScale(rawValue(scale));
        store->setTimeAnchor(at(anchor));
        store->setTimelinePeriod(std::nullopt);
    }

    // Reads the file afresh on each call. Tests call it straight after an action, so the state
    // must already be on disk when that action returns.
    InboxPreferences saved() const
    {
        return decodeInboxPreferences(test::readFile(data / "inbox-state.json"));
    }

    // Puts start and precision into one string, such as "2026:03:15 00:00:00 day", so that one
    // comparison checks both; "none" stands for no period.
    std::string periodText() const
    {
        const auto& period = store->timelinePeriod();
        return period ? captureTextOf(period->start) + " " + rawValue(period->precision) : "none";
    }
};

TEST_F(TimelineModelTest, TheCurrentScaleChangesAndSavesNothing)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    TimelineModel model(*store);
    // A save that puts a new file in place of the old one changes the inode, even when the content
    // is the same. Comparing the content would miss such a needless save.
    const std::uint64_t inode = test::inodeOf(data / "inbox-state.json");
    // The spies are created after place(), whose own changes would otherwise be counted.
    QSignalSpy periods(store.get(), &PhotoStore::timelinePeriodChanged);
    QSignalSpy scales(store.get(), &PhotoStore::timelineScaleChanged);
    model.setScale(TimeScale::months);
    // 1.1 lies below the threshold of 1.2, so the pinch ends at the scale it began with and must
    // behave like setting the current scale.
    model.pinch(1.1);
    EXPECT_EQ(periods.count(), 0);
    EXPECT_EQ(scales.count(), 0);
    EXPECT_EQ(test::inodeOf(data / "inbox-state.json"), inode) << "nothing written";

    // The zoom buttons at the ends of the scales are the current scale too.
    place(TimeScale::years, "2026:07:15 00:00:00");
    model.zoomOut();
    place(TimeScale::minutes, "2026:07:15 00:00:00");
    // Drops the signals that the two place() calls may have caused, leaving only those of zoomIn.
    periods.clear();
    model.zoomIn();
    EXPECT_EQ(periods.count(), 0);
    EXPECT_EQ(store->timelinePeriod(), std::nullopt);
}

TEST_F(TimelineModelTest, ANewScaleSelectsItsPeriodAroundTheUnmovedAnchorAndSaves)
{
    place(TimeScale::hours, "2026:03:15 10:42:00");
    TimelineModel model(*store);
    model.setScale(TimeScale::days);
    // The period starts at midnight, while the anchor keeps its time of 10:42. Changing the scale
    // rounds the selection and not the anchor, so zooming back in returns to the same hour.
    EXPECT_EQ(periodText(), "2026:03:15 00:00:00 day");
    EXPECT_EQ(store->timeAnchor(), at("2026:03:15 10:42:00"));
    EXPECT_FALSE(store->inboxMode());
    EXPECT_EQ(model.scale(), TimeScale::days);
    // The row of days covers the anchor's month, and March has 31.
    EXPECT_EQ(model.buckets().size(), 31u);
    const InboxPreferences state = saved();
    // The file holds the raw number of the scale, where 3 is days.
    EXPECT_EQ(state.scale, 3);
    EXPECT_EQ(state.precision, DropPrecision::day);
    EXPECT_EQ(state.anchor, at("2026:03:15 10:42:00"));
}

TEST_F(TimelineModelTest, StoredScaleOutsideTheSixZoomsAsHours)
{
    // The store keeps the 9 as it is; only the model reads it as hours.
    store->setTimelineScale(9);
    TimelineModel model(*store);
    EXPECT_EQ(model.scale(), TimeScale::hours);
    EXPECT_EQ(model.buckets().size(), 24u);
    // The step is taken from the effective scale and not from the stored number: from hours, out
    // is days and in is minutes. The 9 is set again in between because the first zoom replaces it.
    model.zoomOut();
    EXPECT_EQ(store->timelineScale(), rawValue(TimeScale::days));
    store->setTimelineScale(9);
    model.zoomIn();
    EXPECT_EQ(store->timelineScale(), rawValue(TimeScale::minutes));
}

TEST_F(TimelineModelTest, PinchPastTheThresholdChangesTheScaleAndCentresTheAnchor)
{
    place(TimeScale::hours, "2026:03:15 10:42:00");
    TimelineModel model(*store);
    QSignalSpy scrolls(&model, &TimelineModel::scrollToAnchorRequested);
    model.pinch(1.19);
    EXPECT_EQ(model.scale(), TimeScale::hours);
    EXPECT_EQ(scrolls.count(), 0);
    // 1.25 passes the threshold, so the scale moves one step and the minute that holds the anchor
    // becomes the period.
    model.pinch(1.25);
    EXPECT_EQ(model.scale(), TimeScale::minutes);
    EXPECT_EQ(periodText(), "2026:03:15 10:42:00 minute");
    // At least one request is required and not an exact number, as the scale and the period both
    // change here.
    EXPECT_GE(scrolls.count(), 1);
}

TEST_F(TimelineModelTest, ClickedCardStaysInPlaceWhileArrowsCentreTheNewSelection)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    TimelineModel model(*store);
    QSignalSpy scrolls(&model, &TimelineModel::scrollToAnchorRequested);
    QSignalSpy focus(&model, &TimelineModel::focusRequested);

    // Selecting a card moves the anchor to its start, which would normally centre the strip. A
    // flag set for the click suppresses that once, and the change of anchor uses it up.
    model.selectBucket(model.buckets()[4].start);
    EXPECT_EQ(periodText(), "2026:05:01 00:00:00 month");
    EXPECT_EQ(scrolls.count(), 0) << "the clicked card stays under the pointer";
    EXPECT_FALSE(model.preserveViewportOnSelection()) << "consumed by the anchor's change";
    EXPECT_EQ(focus.count(), 1);

    // Stepping does not set the flag, so going from May to April asks for exactly one scroll.
    model.moveSelection(-1);
    EXPECT_EQ(periodText(), "2026:04:01 00:00:00 month");
    EXPECT_EQ(scrolls.count(), 1);

    // A card whose start is the anchor itself moves nothing, so nothing waits to be consumed.
    model.selectBucket(store->timeAnchor());
    // The anchor is already the 1st of April, so there is no change to use up the flag. Were it
    // left set, the next real move would not be centred.
    EXPECT_FALSE(model.preserveViewportOnSelection());
}

TEST_F(TimelineModelTest, ClickingTheDayThatHoldsTheAnchorStillKeepsTheViewport)
{
    place(TimeScale::days, "2026:03:15 10:42:00");
    TimelineModel model(*store);
    QSignalSpy scrolls(&model, &TimelineModel::scrollToAnchorRequested);
    // The anchor is in this day but at 10:42, so the click still moves it to midnight. Whether the
    // flag is needed therefore depends on the exact time and not on the day being the same.
    model.selectBucket(at("2026:03:15 00:00:00"));
    EXPECT_EQ(store->timeAnchor(), at("2026:03:15 00:00:00"));
    EXPECT_EQ(scrolls.count(), 0);
}

TEST_F(TimelineModelTest, ArrowsStepFromTheMonthsEndIntoTheNextMonthAndStopBeforeTheFirstYear)
{
    place(TimeScale::days, "2026:03:31 18:00:00");
    TimelineModel model(*store);
    // The row of March ends at this day, so the step goes by calendar and not by index, and the
    // buckets are rebuilt for the 30 days of April.
    model.moveSelection(+1);
    EXPECT_EQ(periodText(), "2026:04:01 00:00:00 day");
    EXPECT_EQ(model.buckets().size(), 30u);
    EXPECT_EQ(model.buckets().front().label, "1 abr");
    EXPECT_EQ(saved().anchor, at("2026:04:01 00:00:00"));

    place(TimeScale::years, "2026:07:01 00:00:00");
    ASSERT_EQ(model.years().front(), 2026);
    // A step before the first year is ignored altogether: the anchor is not even moved to the
    // start of 2026. Forward there is no such stop, and the row gains 2027.
    model.moveSelection(-1);
    EXPECT_EQ(store->timeAnchor(), at("2026:07:01 00:00:00")) << "2026 is the first year";
    model.moveSelection(+1);
    EXPECT_EQ(periodText(), "2027:01:01 00:00:00 year");
    EXPECT_EQ(model.buckets().size(), 2u) << "the row grows by the new year";
}

TEST_F(TimelineModelTest, RangeMarkingDragEscapeAndToggle)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    TimelineModel model(*store);
    QSignalSpy focus(&model, &TimelineModel::focusRequested);
    // The result tells the caller whether the key was used, so that Escape can still serve
    // something else when no range is being marked.
    EXPECT_FALSE(model.endRangeMarking()) << "Escape outside range mode is not the timeline's";

    model.setChoosingRange(true);
    EXPECT_EQ(focus.count(), 1);
    // Both arguments are positions in the strip, the point where the drag began and where it is
    // now. With columns of 192, 500 is column 2 and 10 is column 0. The start may thus lie after
    // the end, and isInRange has to work in both directions.
    model.dragRange(500, 10);
    EXPECT_EQ(model.rangeStart(), 2);
    EXPECT_EQ(model.rangeEnd(), 0);
    EXPECT_TRUE(model.isInRange(1));
    EXPECT_FALSE(model.isInRange(3));
    model.dragRange(10, 5000);
    EXPECT_EQ(model.rangeEnd(), 11) << "beyond the last column";
    model.dragRange(10, 500);
    ASSERT_TRUE(model.selectedRange());
    // The end is the last second of the last marked period, here columns 0 to 2, January to March,
    // and not the start of April.
    EXPECT_EQ(captureTextOf(model.selectedRange()->end), "2026:03:31 23:59:59");

    // Switching range mode off keeps the marks, and the Moment takes them.
    model.setChoosingRange(false);
    EXPECT_EQ(model.rangeStart(), 0);
    const auto [start, end] = model.momentFormDates();
    EXPECT_EQ(captureTextOf(start), "2026:01:01 00:00:00");
    EXPECT_EQ(captureTextOf(end), "2026:03:31 23:59:59");

    model.setChoosingRange(true);
    // Ending the marking clears the marks and the mode together, unlike setChoosingRange(false)
    // above, which keeps the marks for the Moment.
    EXPECT_TRUE(model.endRangeMarking());
    EXPECT_FALSE(model.choosingRange());
    EXPECT_FALSE(model.rangeStart());
    EXPECT_FALSE(model.selectedRange());
    // Without a range, the form falls back to the anchor and one hour after it.
    const auto [anchorStart, hourLater] = model.momentFormDates();
    EXPECT_EQ(anchorStart, store->timeAnchor());
    EXPECT_EQ(hourLater.seconds - anchorStart.seconds, 3600);
}

TEST_F(TimelineModelTest, AChangeOfAnchorOrScaleUnmarksTheRange)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    TimelineModel model(*store);
    model.setChoosingRange(true);
    model.dragRange(10, 500);
    // The marks are column numbers, and a new scale gives the columns other meanings: column 2 is
    // March among months but a particular week among weeks.
    model.setScale(TimeScale::weeks);
    EXPECT_FALSE(model.selectedRange());
    model.dragRange(10, 500);
    // A new anchor can likewise change the row, so the marks go, but the user can go on marking
    // without switching the mode on again.
    model.setAnchor(at("2026:08:01 00:00:00"));
    EXPECT_FALSE(model.selectedRange());
    EXPECT_TRUE(model.choosingRange()) << "range mode itself stays on";
    model.dragRange(10, 500);
    store->setTimelinePeriod(TimelinePeriod(at("2026:01:01 00:00:00"), DropPrecision::year));
    EXPECT_TRUE(model.selectedRange()) << "another period with the same anchor keeps the marks";
}

TEST_F(TimelineModelTest, ExploringSelectsTheCardsPeriodAndShowsItOneScaleFiner)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    TimelineModel model(*store);
    QSignalSpy focus(&model, &TimelineModel::focusRequested);
    // The period keeps the precision of the card that was explored, month, while the scale moves
    // on to weeks.
    model.explorePeriod(model.buckets()[2].start);
    EXPECT_EQ(model.scale(), TimeScale::weeks);
    EXPECT_EQ(periodText(), "2026:03:01 00:00:00 month");
    EXPECT_EQ(focus.count(), 1);
    // The 1st of March 2026 is a Sunday and weeks begin on Monday, so the month touches six weeks,
    // the first starting on the 23rd of February. No card matches the period, as a selected card
    // must have the same span.
    ASSERT_EQ(model.buckets().size(), 6u);
    for (const TimeBucket& week : model.buckets()) {
        EXPECT_FALSE(model.isSelected(week)) << week.label << " does not span the selected month";
    }
    // Index 2 is the week that starts on Monday the 9th. Choosing it replaces the month with a
    // period of the row's own precision, and only then does a card show as selected.
    model.selectBucket(model.buckets()[2].start);
    EXPECT_TRUE(model.isSelected(model.buckets()[2]));
    EXPECT_EQ(periodText(), "2026:03:09 00:00:00 week");

    place(TimeScale::hours, "2026:03:15 10:42:00");
    model.explorePeriod(model.buckets()[10].start);
    EXPECT_EQ(model.scale(), TimeScale::minutes);
    EXPECT_EQ(periodText(), "2026:03:15 10:00:00 hour");
    EXPECT_EQ(saved().scale, 5);
}

TEST_F(TimelineModelTest, MomentRowOpensTheMomentsPage)
{
    TimelineModel model(*store);
    Story moment;
    moment.title = "Cumpleaños";
    // The moment is not in the catalog; opening it only has to switch the page and hand its id to
    // the store.
    model.openMoment(moment);
    EXPECT_EQ(store->destination(), Destination::moments);
    EXPECT_EQ(store->storyID(), moment.id);
}

TEST_F(TimelineModelTest, SliderMovesTheAnchorYearByYearAndSelectsTheYearOnRelease)
{
    // The birth year extends the years back beyond the first photo: 1980 to 2026, both included,
    // makes 47.
    store->setLifeProfile(LifeProfile{at("1980:05:04 00:00:00")});
    place(TimeScale::days, "2026:03:15 10:42:00");
    TimelineModel model(*store);
    EXPECT_EQ(model.years().size(), 47u);
    EXPECT_EQ(model.scrub(), 2026.0);

    // Each step moves the anchor to the start of that year and saves it, and the hovered year
    // follows. Six steps pass without selecting a period or leaving the scale of days.
    for (double value = 2025; value >= 2020; --value) {
        model.scrubToYear(value);
        EXPECT_EQ(store->timeAnchor(), startOfYear(static_cast<int>(value)));
        EXPECT_EQ(model.scrub(), value);
        EXPECT_EQ(model.hoveredYear(), static_cast<int>(value));
    }
    EXPECT_EQ(store->timelinePeriod(), std::nullopt) << "the slider selects only on release";
    EXPECT_EQ(model.scale(), TimeScale::days);
    EXPECT_EQ(saved().anchor, startOfYear(2020));

    // Only the release selects the year and switches to months, so the row does not change scale
    // under the user during the drag.
    model.finishScrub();
    EXPECT_EQ(periodText(), "2020:01:01 00:00:00 year");
    EXPECT_EQ(model.scale(), TimeScale::months);
}

TEST_F(TimelineModelTest, ReleasingTheSliderUnmovedSelectsTheAnchorsYear)
{
    place(TimeScale::hours, "2026:03:15 10:42:00");
    TimelineModel model(*store);
    // The slider is already at 2026, so the anchor keeps its day and time and does not jump to the
    // 1st of January. The release then selects the year without moving it either.
    model.scrubToYear(2026.0);
    EXPECT_EQ(store->timeAnchor(), at("2026:03:15 10:42:00"));
    model.finishScrub();
    EXPECT_EQ(periodText(), "2026:01:01 00:00:00 year");
    EXPECT_EQ(store->timeAnchor(), at("2026:03:15 10:42:00"));
    EXPECT_EQ(model.scale(), TimeScale::months);
}

TEST_F(TimelineModelTest, YearChipSelectsTheWholeYearAtTheMonthsScale)
{
    place(TimeScale::days, "2026:03:15 10:42:00");
    TimelineModel model(*store);
    // A chip does move the anchor to the start of the year, even when it lies in that year
    // already. This is the difference from the unmoved slider above.
    model.selectYear(2026);
    EXPECT_EQ(periodText(), "2026:01:01 00:00:00 year");
    EXPECT_EQ(store->timeAnchor(), at("2026:01:01 00:00:00"));
    EXPECT_EQ(model.scale(), TimeScale::months);
    EXPECT_EQ(saved().scale, 1);
}

TEST_F(TimelineModelTest, BucketsAndYearsFollowTheCatalog)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    TimelineModel model(*store);
    QSignalSpy changes(&model, &TimelineModel::bucketsChanged);
    EXPECT_EQ(model.buckets()[2].count(), 1u);
    // The handler of the catalog's change already sees the new photos.
    std::size_t seenInHandler = 0;
    // The handler reads the buckets while the signal is being sent, so the model has to rebuild
    // them before it emits.
    QObject::connect(&model, &TimelineModel::bucketsChanged,
                     [&] { seenInHandler = model.buckets()[2].count(); });
    // Two photos and a story are added in one edit, which must lead to a single signal and not one
    // for each addition.
    store->editCatalog([](Catalog& catalog) {
        catalog.assets.push_back(test::makeAsset("b.jpg", "2026:03:20 00:00:00"));
        catalog.assets.push_back(test::makeAsset("c.jpg", "2019:03:20 00:00:00"));
        Story moment;
        moment.title = "Primavera";
        moment.start = test::at("2026:03:21 00:00:00");
        catalog.stories.push_back(moment);
    });
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(seenInHandler, 2u);
    // The photo of 2019 moves the first year back, which also moves the limit for stepping with
    // the arrows.
    EXPECT_EQ(model.years().front(), 2019);
    // The two photos of the fixture and the new one of the 20th of March make three for 2026.
    EXPECT_EQ(model.yearPhotos().at(2026).size(), 3u);
    // momentOf returns a pointer that can be null, so this must stop the test before the pointer
    // is used.
    ASSERT_NE(model.momentOf(model.buckets()[2]), nullptr);
    EXPECT_EQ(model.momentOf(model.buckets()[2])->title, "Primavera");
    // A bucket holds entries that photo() resolves to assets; the first is still the photo of the
    // 15th, ahead of the one added for the 20th.
    EXPECT_EQ(model.photo(model.buckets()[2].photos.front()).original.captureText, "2026:03:15 10:42:00");
}

} // namespace
} // namespace ulv
