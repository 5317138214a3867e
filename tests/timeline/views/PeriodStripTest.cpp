// The period strip and its cards on a real store: keys, centring, range dragging, clicks, the
// card's texts and layout, pinch and Ctrl+wheel.

#include "ScreenFixture.h"

#include "photoviews/PhotoThumbnail.h"
#include "store/InboxPreferences.h"
#include "timeline/views/PeriodCard.h"
#include "timeline/views/PeriodStrip.h"

#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ulv {
namespace {

using test::at;
using test::captureTextOf;
using test::ShownScreen;

// Opens a real store on three photos of March 2026 and one of July, so some months have a card
// with photos and others an empty one. The members are in order of need: the directory, the path
// inside it, then the store that uses the path; the store is destroyed first.
class Strip : public ::testing::Test
{
protected:
    test::TempDir dir;
    std::filesystem::path data = dir / "data";
    std::unique_ptr<PhotoStore> store = test::storeWithPhotos(
        data, {"2026:03:15 10:42:00", "2026:03:20 09:00:00", "2026:03:21 09:00:00", "2026:07:04 12:00:00"});

    // Some tests also call this with the screen already shown, to move the strip to another place
    // midway.
    void place(TimeScale scale, const char* anchor)
    {
        store->setTimelineScale(rawValue(scale));
        store->setTimeAnchor(at(anchor));
        store->setTimelinePeriod(std::nullopt);
    }

    // Looks the card up anew at each call, because a change of scale or anchor can change what
    // stands at an index. An index past the end throws.
    static PeriodCard* card(const ShownScreen& shown, std::size_t index)
    {
        return shown.screen().strip()->cards().at(index);
    }

    // The index of the column whose middle is in the middle of the visible part.
    static int centredColumn(const ShownScreen& shown)
    {
        const PeriodStrip* strip = shown.screen().strip();
        // The scroll position is the content's x at the left edge of the visible part; half the
        // visible width more gives the middle. Whole division by the column width turns that into
        // an index, so any middle between 13 and just under 14 column widths gives 13.
        const int middle = strip->horizontalScrollBar()->value() + strip->viewport()->width() / 2;
        return middle / kColumnWidth;
    }

    // Reads the anchor from the preferences file and not from the store, so it shows what a
    // restart would find.
    Date savedAnchor() const
    {
        return decodeInboxPreferences(test::readFile(data / "inbox-state.json")).anchor;
    }
};

TEST_F(Strip, ArrowKeysOnTheFocusedStripMoveTheSelectionSaveItAndCentreIt)
{
    // The last day of a month with nothing selected: the first Right has to start from the anchor
    // and cross into April.
    place(TimeScale::days, "2026:03:31 08:00:00");
    ShownScreen shown(*store);
    PeriodStrip* strip = shown.screen().strip();
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Right);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:04:01 00:00:00"), DropPrecision::day));
    // Read straight after the key press, without settling: the anchor has to be on disk by then.
    EXPECT_EQ(savedAnchor(), at("2026:04:01 00:00:00"));
    EXPECT_EQ(strip->cards().size(), 30u) << "the strip shows April";
    // Fourteen more steps lead from 1 to 15 April, and one back to 14 April, which is column 13
    // counted from 0.
    for (int i = 0; i < 14; ++i) {
        QTest::keyClick(strip, Qt::Key_Right);
    }
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_EQ(savedAnchor(), at("2026:04:14 00:00:00"));
    ShownScreen::settle();
    EXPECT_EQ(centredColumn(shown), 13);
}

// Built by hand and not with keyClick, because the test has to look at the event afterwards. A key
// event starts out accepted, so a false here means that it was turned down on purpose and is free
// for others to use.
TEST_F(Strip, EscapeOutsideRangeModeGoesOnToTheWindow)
{
    ShownScreen shown(*store);
    PeriodStrip* strip = shown.screen().strip();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(strip, &escape);
    EXPECT_FALSE(escape.isAccepted());
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(strip, &other);
    EXPECT_FALSE(other.isAccepted());
}

// The window is narrow enough that the twelve months do not fit, so centring really has to scroll.
TEST_F(Strip, AppearsWithTheAnchorsCardCentred)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    ShownScreen shown(*store, QSize(900, 820));
    // July is column 6 counted from 0.
    EXPECT_EQ(centredColumn(shown), 6);
    // The change to days alone has to centre again, with no key press or click.
    shown.model().setScale(TimeScale::days);
    ShownScreen::settle();
    EXPECT_EQ(centredColumn(shown), 14) << "15 July among the days of July";
}

TEST_F(Strip, AClickedCardIsSelectedWhereItStandsAndTheNextArrowCentresTheSelection)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    ShownScreen shown(*store, QSize(900, 820));
    PeriodStrip* strip = shown.screen().strip();
    // July is centred here, so a May card that was centred by the click would change this value.
    const int before = strip->horizontalScrollBar()->value();
    PeriodCard* may = card(shown, 4);
    QTest::mouseClick(may, Qt::LeftButton, {}, QPoint(100, may->height() - 30));
    ShownScreen::settle();
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:05:01 00:00:00"), DropPrecision::month));
    // Scrolling on a click would move the card away from under the pointer, and a second click
    // would hit another one.
    EXPECT_EQ(strip->horizontalScrollBar()->value(), before);
    EXPECT_TRUE(strip->hasFocus());
    QTest::keyClick(strip, Qt::Key_Left);
    ShownScreen::settle();
    // One step back from May is April, column 3. Keys do centre, since a selection moved by them
    // could otherwise leave the visible part.
    EXPECT_EQ(centredColumn(shown), 3);
}

TEST_F(Strip, DraggingInRangeModeMarksARangeAndEscapeEndsIt)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    ShownScreen shown(*store);
    PeriodStrip* strip = shown.screen().strip();
    // Scrolled to the start, a position on the layer matches the same position in the content, so
    // x 500 is in March and x 10 in January.
    strip->horizontalScrollBar()->setValue(0);
    shown.model().setChoosingRange(true);
    ASSERT_NE(strip->rangeLayer(), nullptr);
    EXPECT_TRUE(strip->hasFocus());

    QWidget* layer = strip->rangeLayer();
    // A click without movement marks nothing and selects no card.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_FALSE(shown.model().rangeStart());
    EXPECT_FALSE(store->timelinePeriod());

    // The drag goes from right to left, to cover an end that lies before the start.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(500, 100));
    // Built by hand so that the left button counts as held during the move, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 120), layer->mapToGlobal(QPointF(10, 120)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(layer, &move);
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(10, 120));
    // The model keeps the columns in the order of the drag, 2 and then 0; the range made of them
    // is in order of time and ends with the last second of March.
    EXPECT_EQ(shown.model().rangeStart(), 2);
    EXPECT_EQ(shown.model().rangeEnd(), 0);
    ASSERT_TRUE(shown.model().selectedRange());
    EXPECT_EQ(captureTextOf(shown.model().selectedRange()->end), "2026:03:31 23:59:59");

    // Escape drops the marked range along with the mode, while the header's toggle only leaves the
    // mode.
    QTest::keyClick(strip, Qt::Key_Escape);
    EXPECT_FALSE(shown.model().choosingRange());
    EXPECT_FALSE(shown.model().selectedRange());
    EXPECT_EQ(strip->rangeLayer(), nullptr);
}

TEST_F(Strip, CardsNameTheirPeriodCountTheirPhotosAndOfferExploringExceptForMinutes)
{
    store->setLifeProfile(LifeProfile{at("1980:05:04 00:00:00")});
    place(TimeScale::months, "2026:07:15 00:00:00");
    ShownScreen shown(*store);
    PeriodCard* march = card(shown, 2);
    EXPECT_EQ(march->objectName(), "timeline-period-1772323200");
    EXPECT_EQ(march->accessibleName(), "Seleccionar marzo 2026, 3 fotografías");
    ASSERT_NE(march->thumbnail(), nullptr);
    EXPECT_TRUE(march->thumbnail()->isVisible());
    EXPECT_EQ(march->thumbnail()->photo().original.captureText, "2026:03:15 10:42:00")
        << "the earliest photo";
    EXPECT_EQ(card(shown, 0)->accessibleName(), "Seleccionar enero 2026, 0 fotografías");
    // A card without photos may have no thumbnail at all or a hidden one; both count.
    EXPECT_TRUE(card(shown, 0)->thumbnail() == nullptr || !card(shown, 0)->thumbnail()->isVisible());
    EXPECT_TRUE(march->exploreButton()->isVisible());
    EXPECT_EQ(march->exploreButton()->accessibleName(), "Explorar mar");

    // Exploring goes one scale finer, from months to weeks, and keeps the explored month as the
    // selected period.
    QTest::mouseClick(march->exploreButton(), Qt::LeftButton);
    EXPECT_EQ(shown.model().scale(), TimeScale::weeks);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:03:01 00:00:00"), DropPrecision::month));

    // Minutes is the finest scale, so there is nothing further to explore.
    shown.model().setScale(TimeScale::minutes);
    EXPECT_FALSE(card(shown, 0)->exploreButton()->isVisible());

    // Exploring the last day of a month leads to 24 hours: the clicked card itself goes away.
    place(TimeScale::days, "2026:03:31 10:00:00");
    // The day of 31 March stands at index 30, which a strip of 24 hours does not have. The pointer
    // must not be used after the click.
    PeriodCard* last = card(shown, 30);
    QTest::mouseClick(last->exploreButton(), Qt::LeftButton);
    EXPECT_EQ(shown.model().scale(), TimeScale::hours);
    EXPECT_EQ(shown.screen().strip()->cards().size(), 24u);
    // Lets pending events run before the last check, so that anything still due for the removed
    // card happens inside this test.
    ShownScreen::settle();
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:03:31 00:00:00"), DropPrecision::day));
}

TEST_F(Strip, CardsFollowTheStripsHeightWithFloorAndCompactLayout)
{
    place(TimeScale::months, "2026:07:15 00:00:00");
    ShownScreen shown(*store);
    PeriodStrip* strip = shown.screen().strip();
    // The height of the visible part, with the card and preview heights expected from it.
    struct Case
    {
        int stripHeight;
        int card;
        int preview;
    };
    // A card is 20 lower than the visible part but never under 140: 200 gives 180, 320 gives 300,
    // and 100 would give 80 and is raised to 140. The preview takes only part of the change: 120
    // more for the card from 180 to 300 gives it 42 more, 86 to 128.
    for (const Case c : {Case{200, 180, 86}, Case{320, 300, 128}, Case{100, 140, 60}}) {
        // The strip's own height includes what surrounds the viewport, so that difference is added
        // to give the viewport exactly the case's height.
        strip->setFixedHeight(c.stripHeight + (strip->height() - strip->viewport()->height()));
        ShownScreen::settle();
        EXPECT_EQ(strip->cardHeight(), c.card) << c.stripHeight;
        EXPECT_EQ(card(shown, 2)->previewRect().height(), c.preview) << c.stripHeight;
        EXPECT_EQ(card(shown, 2)->height(), c.card);
    }
}

TEST_F(Strip, DoubleClickOnThePhotoSelectsThePeriodAndOpensThePhoto)
{
    // The anchor is in January, so the double click has to select July itself before it opens the
    // photo.
    place(TimeScale::months, "2026:01:15 00:00:00");
    ShownScreen shown(*store);
    PeriodCard* july = card(shown, 6);
    const QPoint onPhoto = july->previewRect().center();
    // As a mouse sends it: a click, then a second press that arrives as a double click, and its release.
    QTest::mouseClick(july, Qt::LeftButton, {}, onPhoto);
    QTest::mouseDClick(july, Qt::LeftButton, {}, onPhoto);
    QTest::mouseRelease(july, Qt::LeftButton, {}, onPhoto);
    EXPECT_EQ(store->timelinePeriod(), TimelinePeriod(at("2026:07:01 00:00:00"), DropPrecision::month));
    ASSERT_TRUE(store->focusedID());
    // The photo opened is the one that the card's thumbnail shows.
    EXPECT_EQ(store->focusedID(), july->thumbnail()->photo().id);
}

// How far, on average over the middle of the card's preview (clear of its rounded corners and
// badges), the card as drawn departs from its thumbnail's picture drawn alone.
double previewDeparture(PeriodCard& card)
{
    const QRect preview = card.previewRect();
    QImage expected(preview.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&expected);
        paintThumbnail(painter, expected.rect(), card.thumbnail()->image(), card.thumbnail()->photo(), false,
                       false, Qt::gray);
    }
    // The card is drawn anew for this, preview included. Both images are brought to one format so
    // that their pixels compare alike.
    const QImage drawn = card.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double ratio = drawn.devicePixelRatio();
    double total = 0;
    int samples = 0;
    // Samples every second pixel of the middle half in each direction: a preview 86 high is read
    // from row 21 to row 63.
    for (int y = preview.height() / 4; y < preview.height() * 3 / 4; y += 2) {
        for (int x = preview.width() / 4; x < preview.width() * 3 / 4; x += 2) {
            const QRgb want = expected.pixel(x, y);
            // The grab is in device pixels while the preview's rectangle is in logical ones. At a
            // ratio of 2, a preview starting at 10 has its column 20 at (10 + 20) × 2 = 60.
            const QRgb got =
                drawn.pixel(QPointF((preview.left() + x) * ratio, (preview.top() + y) * ratio).toPoint());
            total += std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                     std::abs(qBlue(want) - qBlue(got));
            ++samples;
        }
    }
    return total / (3.0 * samples);
}

TEST_F(Strip, ACardsPreviewShowsItsThumbnailsCurrentPicture)
{
    // Two of the demonstration pictures, so the card's photo can change to another picture.
    Catalog catalog = store->catalog();
    // The catalog is left with a single photo, so the card of March has just this one to show.
    catalog.assets.assign({test::makeAsset("cafe.png", "2026:03:15 10:42:00")});
    catalog.assets[0].sha256 = std::string(64, 'c');
    store->setCatalog(catalog);
    place(TimeScale::months, "2026:03:15 00:00:00");
    ShownScreen shown(*store);
    PhotoThumbnail* thumbnail = card(shown, 2)->thumbnail();
    ASSERT_NE(thumbnail, nullptr);
    // The picture arrives some time after the card, so the test waits for it, up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumbnail->image().isNull(); }, 10000));
    // The key identifies the image's contents, so a different key later shows that another picture
    // has been put in.
    const qint64 cafe = thumbnail->image().cacheKey();
    EXPECT_LT(previewDeparture(*card(shown, 2)), 4.0) << "the picture, not the placeholder";

    // Path and hash change but the photo's id does not, so a card that compared ids alone would go
    // on showing the old picture.
    catalog.assets[0].relativePath = "merida.png";
    catalog.assets[0].sha256 = std::string(64, 'm');
    store->setCatalog(catalog);
    // There may be no image for a while between the two, so the wait asks for one that is both
    // present and different. The thumbnail pointer is still in use here: the card has to keep the
    // widget through the catalog's change.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !thumbnail->image().isNull() && thumbnail->image().cacheKey() != cafe; }, 10000));
    EXPECT_LT(previewDeparture(*card(shown, 2)), 4.0) << "the new picture, not the one kept before";
}

TEST_F(Strip, PinchGesturesAndControlWheelChangeTheScale)
{
    place(TimeScale::hours, "2026:03:15 10:42:00");
    ShownScreen shown(*store);
    PeriodCard* target = card(shown, 10);
    // Sends the gestures to a card and not to the strip, because that is where the fingers are.
    // The same card gets the later ones after the change to minutes, so it has to outlive that
    // change.
    auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 50),
                                  QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), value, QPointF());
        QApplication::sendEvent(target, &event);
    };
    // 1.1 × 1.1 = 1.21: spreading the fingers past 1.2 moves to minutes when the gesture ends.
    gesture(Qt::BeginNativeGesture, 0);
    // Each zoom event carries only the change since the one before, so the factors are multiplied
    // together.
    gesture(Qt::ZoomNativeGesture, 0.1);
    gesture(Qt::ZoomNativeGesture, 0.1);
    EXPECT_EQ(shown.model().scale(), TimeScale::hours) << "nothing changes before the end";
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(shown.model().scale(), TimeScale::minutes);

    // A new gesture starts again from 1, so this one ends at 1 × 0.9 = 0.9.
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, -0.1);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(shown.model().scale(), TimeScale::minutes) << "0.9 is inside the dead band";

    PeriodStrip* strip = shown.screen().strip();
    auto wheel = [&](int delta) {
        // A wheel notch is an angle of 120. The event goes to the viewport, where a scroll area
        // gets its wheel events.
        QWheelEvent event(QPointF(50, 50), strip->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
    };
    // Half notches are added up across events: -60 changes nothing, and the second -60 makes -120,
    // one step coarser.
    wheel(-60);
    EXPECT_EQ(shown.model().scale(), TimeScale::minutes) << "half a notch";
    wheel(-60);
    EXPECT_EQ(shown.model().scale(), TimeScale::hours);
    // Two notches in one event count as two steps, from hours over days to weeks.
    wheel(-240);
    EXPECT_EQ(shown.model().scale(), TimeScale::weeks);
    // Turning the other way goes finer, one notch from weeks to days.
    wheel(120);
    EXPECT_EQ(shown.model().scale(), TimeScale::days);
}

} // namespace
} // namespace ulv
