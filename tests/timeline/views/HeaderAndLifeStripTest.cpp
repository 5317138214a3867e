// The header (title, breadcrumbs, badge, scale control, range controls, popovers) and the life
// strip (caption, slider, year chips) on a real store.

#include "ScreenFixture.h"

#include "design/UlvaraBadge.h"
#include "design/UlvaraButton.h"
#include "photoviews/PhotoThumbnail.h"
#include "timeline/views/LifeStrip.h"
#include "timeline/views/PeriodStrip.h"
#include "timeline/views/TimelineHeader.h"
#include "timeline/views/TimelinePopovers.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::ShownScreen;

// Opens a real store on three photos, two from 1999 and one from 2026. The March photo of 1999 is
// listed before the January one, so a test can tell the earliest photo from the first listed. The
// directory is declared before the store and so is destroyed after it.
class HeaderTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    std::unique_ptr<PhotoStore> store = test::storeWithPhotos(
        dir / "data", {"1999:03:02 10:00:00", "1999:01:20 10:00:00", "2026:03:15 09:00:00"});

    // Sets the state a test starts from. The period is cleared last, so nothing that the scale or
    // the anchor may have selected is left over.
    void place(TimeScale scale, const char* anchor)
    {
        store->setTimelineScale(rawValue(scale));
        store->setTimeAnchor(at(anchor));
        store->setTimelinePeriod(std::nullopt);
    }
};

// Buttons are numbered from coarse to fine: 0 years, 1 months, 2 weeks, 3 days, 4 hours, 5
// minutes.
TEST_F(HeaderTest, ScaleButtonsSwitchTheScaleAndTheCurrentOneChangesNothing)
{
    place(TimeScale::months, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    ScaleControl* control = shown.screen().header()->scaleControl();
    DrawnButton* months = control->scaleButton(1);
    EXPECT_EQ(months->objectName(), "timeline-scale-1");
    EXPECT_EQ(months->accessibleDescription(), "Seleccionado");
    EXPECT_EQ(control->scaleButton(3)->toolTip(), "Cambiar a días");

    // Counts period changes from here on. A click on the current scale must cause none, or it
    // would replace the user's selection.
    QSignalSpy periods(store.get(), &PhotoStore::timelinePeriodChanged);
    QTest::mouseClick(months, Qt::LeftButton);
    EXPECT_EQ(periods.count(), 0);

    QTest::mouseClick(control->scaleButton(3), Qt::LeftButton);
    EXPECT_EQ(shown.model().scale(), TimeScale::days);
    // A switch of scale selects the period around the anchor at the new precision: 15 March 10:42
    // on the days scale becomes the day of 15 March.
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:03:15 00:00:00"), DropPrecision::day));
    EXPECT_EQ(control->scaleButton(3)->accessibleDescription(), "Seleccionado");
    EXPECT_EQ(months->accessibleDescription(), "");

    // Years is the coarsest scale, so only zooming in is left; one step leads to months.
    QTest::mouseClick(control->scaleButton(0), Qt::LeftButton);
    EXPECT_FALSE(control->zoomOutButton()->isEnabled());
    EXPECT_TRUE(control->zoomInButton()->isEnabled());
    QTest::mouseClick(control->zoomInButton(), Qt::LeftButton);
    EXPECT_EQ(shown.model().scale(), TimeScale::months);
    // Minutes is the finest scale, so only zooming out is left; one step leads to hours.
    QTest::mouseClick(control->scaleButton(5), Qt::LeftButton);
    EXPECT_FALSE(control->zoomInButton()->isEnabled());
    QTest::mouseClick(control->zoomOutButton(), Qt::LeftButton);
    EXPECT_EQ(shown.model().scale(), TimeScale::hours);
}

// All four crumbs are there even on the years scale, and follow the anchor rather than the scale.
TEST_F(HeaderTest, TitleAndBreadcrumbsFollowTheAnchorAndTheScale)
{
    place(TimeScale::years, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    TimelineHeader* header = shown.screen().header();
    EXPECT_EQ(header->title(), "Cada etapa, una historia.");
    std::vector<QString> crumbs;
    for (const DrawnButton* crumb : header->breadcrumbButtons()) {
        crumbs.push_back(crumb->text());
    }
    EXPECT_EQ(crumbs, (std::vector<QString>{"2026", "marzo", "15", "10:42"}));

    shown.model().setScale(TimeScale::weeks);
    EXPECT_EQ(header->title(), "marzo 2026");
    // The day breadcrumb on the weeks scale: the anchor's day at the hours scale.
    QTest::mouseClick(header->breadcrumbButtons()[2], Qt::LeftButton);
    EXPECT_EQ(shown.model().scale(), TimeScale::hours);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:03:15 00:00:00"), DropPrecision::day));
    // The crumb selects the whole day from midnight, but the anchor keeps its time of 10:42.
    EXPECT_EQ(store->timeAnchor(), at("2026:03:15 10:42:00"));
    EXPECT_EQ(header->title(), "15 de marzo de 2026");
}

TEST_F(HeaderTest, BadgeShowsTheMarkedRangeElseTheAgeElseNothing)
{
    place(TimeScale::months, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    TimelineHeader* header = shown.screen().header();
    // With neither a range nor a profile there is no badge to show.
    EXPECT_EQ(header->visibleBadge(), nullptr);

    store->setLifeProfile(LifeProfile{at("1980:05:04 00:00:00")});
    ASSERT_NE(header->visibleBadge(), nullptr);
    EXPECT_EQ(header->visibleBadge()->title(), "45 años · 10 meses");

    QTest::mouseClick(header->rangeToggle(), Qt::LeftButton);
    EXPECT_TRUE(shown.model().choosingRange());
    // The strip takes the focus as range mode starts, so that Escape reaches it and can end the
    // mode.
    EXPECT_TRUE(shown.screen().strip()->hasFocus());
    // The arguments are horizontal positions on the strip: 10 falls in the first column, January,
    // and 500 in the third, March. A different column width could change the expected months.
    shown.model().dragRange(10, 500);
    ASSERT_NE(header->visibleBadge(), nullptr);
    EXPECT_EQ(header->visibleBadge()->title(), "1 ene \u2014 31 mar");

    // Switching range mode off keeps the marked range.
    QTest::mouseClick(header->rangeToggle(), Qt::LeftButton);
    EXPECT_FALSE(shown.model().choosingRange());
    EXPECT_EQ(header->visibleBadge()->title(), "1 ene \u2014 31 mar");
    // The layer that takes the mouse for range dragging exists only while the mode is on; left in
    // place, it would keep clicks from the cards.
    EXPECT_EQ(shown.screen().strip()->rangeLayer(), nullptr);
}

// Follows a marked range through the form into the catalog: the range fills in the dates, the test
// adds a title, and saving must give one story with the same bounds.
TEST_F(HeaderTest, MomentOpensTheStoryFormOverTheMarkedRangeAndCreatesTheMoment)
{
    place(TimeScale::months, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    TimelineHeader* header = shown.screen().header();
    ASSERT_TRUE(header->momentButton()->isEnabled());
    shown.model().setChoosingRange(true);
    shown.model().dragRange(10, 500);
    // Kept from before the form opens, to compare the saved story with it.
    const std::optional<DateSpan> range = shown.model().selectedRange();
    ASSERT_TRUE(range);

    QTest::mouseClick(header->momentButton(), Qt::LeftButton);
    // The form is looked up by object name among the screen's children, so it has to have the
    // screen as an ancestor.
    auto* form = shown.screen().findChild<QDialog*>("storyForm");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->windowTitle(), "Nuevo Momento");
    // Compared in UTC, as capture texts are read; local time could move midnight of 1 January to
    // another day.
    EXPECT_EQ(form->findChild<QDateTimeEdit*>("storyFormStart")->dateTime(),
              QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()));
    form->findChild<QLineEdit*>("storyFormTitle")->setText("Primer trimestre");
    QTest::mouseClick(form->findChild<design::UlvaraButton*>("storyFormSave"), Qt::LeftButton);

    ASSERT_EQ(store->catalog().stories.size(), 1u);
    const Story& moment = store->catalog().stories.front();
    EXPECT_EQ(moment.kind, StoryKind::moment);
    EXPECT_EQ(moment.title, "Primer trimestre");
    EXPECT_EQ(moment.start, range->start);
    // The range ends at 23:59:59. An end cut to whole minutes by the form's field would be saved
    // as 23:59:00 and lose the last minute of March.
    EXPECT_EQ(moment.end, range->end) << "untouched dates keep their seconds";
}

// The same screen is first wide and then narrow, so the controls have to be laid out anew on a
// resize and not only when first shown.
TEST_F(HeaderTest, ANarrowPaneMovesTheRangeControlsBelowTheScaleControlRightAligned)
{
    ShownScreen shown(*store, QSize(1100, 820));
    TimelineHeader* header = shown.screen().header();
    EXPECT_FALSE(header->controlsStacked());
    shown.window().resize(560, 820);
    ShownScreen::settle();
    EXPECT_TRUE(header->controlsStacked());
    QWidget* range = header->rangeToggle()->parentWidget();
    const QRect scale = header->scaleControl()->geometry();
    // bottom() is the last row inside the rectangle, so a greater top means that the two groups do
    // not overlap.
    EXPECT_GT(range->geometry().top(), scale.bottom());
    // right() is the last column inside a rectangle, one less than the width when it touches the
    // parent's right edge.
    EXPECT_EQ(range->geometry().right(), range->parentWidget()->width() - 1);
}

TEST_F(HeaderTest, GoToDateMovesTheAnchorAndShowDaySelectsItAtTheHoursScale)
{
    place(TimeScale::months, "2026:03:15 10:42:00");
    const TimelinePeriod selected(at("2026:03:01 00:00:00"), DropPrecision::month);
    // A selection made beforehand shows that moving through the calendar leaves it alone.
    store->setTimelinePeriod(selected);
    ShownScreen shown(*store);
    TimelineHeader* header = shown.screen().header();
    QTest::mouseClick(header->goToDateButton(), Qt::LeftButton);
    GoToDatePopover* popover = header->goToDate();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->calendar()->selectedDate(), QDate(2026, 3, 15));

    popover->calendar()->setSelectedDate(QDate(2024, 2, 29));
    // Only the day changes; the anchor keeps its time, 10:42. The leap day checks that 29 February
    // survives the way from calendar to anchor.
    EXPECT_EQ(store->timeAnchor(), at("2024:02:29 10:42:00"));
    EXPECT_EQ(store->timelinePeriod(), selected) << "picking a day selects nothing";
    EXPECT_EQ(shown.model().buckets().front().label, "ene") << "the strip follows the anchor";

    QTest::mouseClick(popover->showDayButton(), Qt::LeftButton);
    // The button is what selects: the period moves from March 2026 to the picked day, the scale
    // goes to hours and the popover closes.
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2024:02:29 00:00:00"), DropPrecision::day));
    EXPECT_EQ(shown.model().scale(), TimeScale::hours);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(HeaderTest, HelpPopoverExplainsTheNavigation)
{
    ShownScreen shown(*store);
    TimelineHeader* header = shown.screen().header();
    EXPECT_EQ(header->helpButton()->toolTip(), "Cómo navegar en Tiempo");
    QTest::mouseClick(header->helpButton(), Qt::LeftButton);
    ASSERT_NE(header->navigationHelp(), nullptr);
    EXPECT_TRUE(header->navigationHelp()->isVisible());
    QStringList texts;
    // The labels are gathered from all depths of the popover and searched by text, so their order
    // and nesting may change freely.
    for (const QLabel* label : header->navigationHelp()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Muévete por tus recuerdos"));
    EXPECT_TRUE(texts.contains("Pellizca para acercar o alejar la escala. También puedes usar \u2212 y +."));
    EXPECT_TRUE(texts.contains("Con la línea de tiempo activa: \u2190 \u2192 cambia de periodo. Esc termina "
                               "la selección de rango."));
}

// ---- Life strip -------------------------------------------------------------------------------

TEST_F(HeaderTest, LifeStripWithoutProfileStartsAtTheEarliestPhoto)
{
    place(TimeScale::months, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    LifeStrip* life = shown.screen().lifeStrip();
    EXPECT_FALSE(life->sinceLabel()->isVisible());
    // Every year from 1999 to 2026 gets a chip, photos or not: 2026 - 1999 + 1 = 28.
    ASSERT_EQ(life->chips().size(), 28u);
    EXPECT_EQ(life->chips().front()->year(), 1999);
    EXPECT_TRUE(life->chips().front()->hasThumbnail());
    EXPECT_FALSE(life->chips()[1]->hasThumbnail()) << "2000 has no photo";
    EXPECT_TRUE(life->slider()->isVisible());
}

TEST_F(HeaderTest, LifeStripWithOneYearHasNoSlider)
{
    // Replaces the fixture's store before any screen shows it, in a folder of its own so the
    // photos of 1999 do not come along. With a single year there is nothing to slide over.
    store = test::storeWithPhotos(dir / "other", {"2026:03:15 09:00:00"});
    place(TimeScale::months, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    LifeStrip* life = shown.screen().lifeStrip();
    EXPECT_FALSE(life->slider()->isVisible());
    EXPECT_EQ(life->chips().size(), 1u);
}

TEST_F(HeaderTest, FirstPhotoOfAYearIsItsEarliest)
{
    ShownScreen shown(*store);
    const YearChip* chip = shown.screen().lifeStrip()->chips().front();
    const auto* thumbnail = chip->findChild<PhotoThumbnail*>();
    ASSERT_NE(thumbnail, nullptr);
    // January wins although the March photo comes first in the fixture's list.
    EXPECT_EQ(thumbnail->photo().original.captureText, "1999:01:20 10:00:00");
}

TEST_F(HeaderTest, SliderScrubsYearByYearAndSelectsTheYearOnRelease)
{
    // With a profile the strip begins at the birth year, 1980, and not at the earliest photo of
    // 1999: 2026 - 1980 + 1 = 47 chips.
    store->setLifeProfile(LifeProfile{at("1980:05:04 00:00:00")});
    place(TimeScale::days, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    LifeStrip* life = shown.screen().lifeStrip();
    EXPECT_TRUE(life->sinceLabel()->isVisible());
    // The cast is unchecked, so the caption has to remain a QLabel.
    EXPECT_EQ(static_cast<QLabel*>(life->sinceLabel())->text(), "Desde 1980");
    EXPECT_EQ(life->chips().size(), 47u);
    QSlider* slider = life->slider();
    EXPECT_EQ(slider->minimum(), 1980);
    EXPECT_EQ(slider->maximum(), 2026);
    EXPECT_EQ(slider->value(), 2026);

    // Puts the slider in the state of a drag, so the values set below count as scrubbing until it
    // is let go.
    slider->setSliderDown(true);
    for (int year = 2025; year >= 2020; --year) {
        slider->setValue(year);
        // Each step moves the anchor at once to 1 January of that year.
        EXPECT_EQ(store->timeAnchor(), startOfYear(year));
        // The anchor's change comes back to the slider as well and must not pull the handle away
        // from the year being dragged.
        EXPECT_EQ(slider->value(), year);
    }
    // While the slider is held, nothing is selected and the scale stays; otherwise a drag across
    // six years would make six selections.
    EXPECT_FALSE(store->timelinePeriod());
    EXPECT_EQ(shown.model().scale(), TimeScale::days);
    // Letting go makes the one selection, the last year reached, and opens its months.
    slider->setSliderDown(false);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2020:01:01 00:00:00"), DropPrecision::year));
    EXPECT_EQ(shown.model().scale(), TimeScale::months);
}

// Unlike a breadcrumb, a chip also moves the anchor, from 15 March to the start of its year.
TEST_F(HeaderTest, YearChipSelectsItsWholeYearAtTheMonthsScale)
{
    place(TimeScale::days, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    YearChip* chip = shown.screen().lifeStrip()->chips().back();
    ASSERT_EQ(chip->year(), 2026);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:01:01 00:00:00"), DropPrecision::year));
    EXPECT_EQ(store->timeAnchor(), at("2026:01:01 00:00:00"));
    EXPECT_EQ(shown.model().scale(), TimeScale::months);
    ShownScreen::settle();
    // January cannot be brought to the middle, since the strip cannot scroll to the left of its
    // start; it stops at 0.
    EXPECT_EQ(shown.screen().strip()->horizontalScrollBar()->value(), 0) << "January is the first column";
}

} // namespace
} // namespace ulv
