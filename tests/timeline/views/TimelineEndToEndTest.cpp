// The window on the demonstration library: open "Tiempo" from the sidebar, go through the scales
// from years to minutes with the scale buttons, select a period and read its count.

#include "ScreenFixture.h"
#include "app/Alerts.h"
#include "app/DetailRouter.h"
#include "app/ProgramScreens.h"
#include "app/RootView.h"
#include "app/Sidebar.h"
#include "store/FeatureLibrary.h"
#include "timeline/views/PeriodCard.h"
#include "timeline/views/PeriodStrip.h"
#include "timeline/views/TimelineHeader.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;

// Alerts are answered at once and remembered; the run must show none.
class RecordedAlerts final : public app::AlertPresenter
{
public:
    // Messages from both `run` and `present`, in the order they came; the test ends by requiring
    // this to be empty.
    std::vector<QString> shown;
    int run(QWidget*, const app::Alert& alert) override
    {
        shown.push_back(alert.message);
        return 0;
    }
    void present(QWidget*, const app::Alert& alert, std::function<void(int)> done) override
    {
        // The message is stored before `done` is called, and `done` runs before `present` returns,
        // so no alert waits for a person to answer.
        shown.push_back(alert.message);
        done(0);
    }
};

TEST(TimelineEndToEnd, DemonstrationLibraryFromYearsToMinutes)
{
    // The order of these locals matters: they are destroyed in reverse, so `root` goes first, then
    // what it was built from, and the data directory last.
    test::TempDir data;
    // Unlike storeWithPhotos, this leaves the demonstration catalog as it is; the photo counts in
    // the table below depend on it.
    PhotoStore store(data.path(), LifeProfile{at("2001:01:01 00:00:00")}, test::testOptions({"--demo"}));
    FeatureLibrary features(data.path());
    const screens::ScreenRegistry screens = app::programScreens();
    RecordedAlerts alerts;
    app::RootView root(store, features, nullptr, screens, alerts);
    root.resize(1320, 880);
    root.show();

    const auto& rows = root.sidebar()->rows();
    const auto time = std::find_if(rows.begin(), rows.end(),
                                   [](const QWidget* row) { return row->objectName() == "nav-Tiempo"; });
    ASSERT_NE(time, rows.end());
    // The screen is looked up only after the click's queued work has run.
    QTest::mouseClick(*time, Qt::LeftButton);
    test::ShownScreen::settle();
    auto* screen = qobject_cast<QWidget*>(root.router()->screen());
    ASSERT_NE(screen, nullptr);
    auto* strip = screen->findChild<PeriodStrip*>("timeline-strip");
    auto* header = screen->findChild<TimelineHeader*>("timeline-header");
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(header, nullptr);

    struct Step
    {
        // Completes the button's object name: 0 gives "timeline-scale-0".
        int scale;
        std::size_t cards;
        const char* title;
        const char* anchorCard; // the accessible name of the card that holds the anchor
    };
    // The card counts follow the calendar. 2001 to 2026, both included, makes 26 years. November
    // 2026 starts on a Sunday and ends on a Monday, so its Monday-to-Sunday weeks number 6, from
    // 26 October to 6 December. The last row expects 0 photos because the hour's two photos are
    // not in its first minute.
    const Step steps[] = {
        {0, 26, "Cada etapa, una historia.", "Seleccionar 2026, 12 fotografías"},
        {1, 12, "2026", "Seleccionar noviembre 2026, 12 fotografías"},
        {2, 6, "noviembre 2026", "Seleccionar Semana del 2 nov al 8 nov 2026, 8 fotografías"},
        {3, 30, "noviembre 2026", "Seleccionar 5 de noviembre de 2026, 6 fotografías"},
        {4, 24, "5 de noviembre de 2026", "Seleccionar 5 nov 2026 · 14:00, 2 fotografías"},
        {5, 60, "5 de noviembre de 2026", "Seleccionar 5 nov 2026 · 14:00, 0 fotografías"},
    };
    // The steps share one window and one store, so each scale starts from the state the one before
    // it left.
    for (const Step& step : steps) {
        auto* button = header->findChild<QWidget*>(QString("timeline-scale-%1").arg(step.scale));
        ASSERT_NE(button, nullptr) << step.scale;
        QTest::mouseClick(button, Qt::LeftButton);
        test::ShownScreen::settle();
        ASSERT_EQ(strip->cards().size(), step.cards) << step.scale;
        EXPECT_EQ(header->title(), step.title);
        const auto holding =
            std::find_if(strip->cards().begin(), strip->cards().end(), [&](const PeriodCard* card) {
                // Both conditions are needed: in the months of 2026, January also starts before a
                // November anchor, but only the selected card carries the description.
                return card->start() <= store.timeAnchor() && card->accessibleDescription() == "Seleccionado";
            });
        ASSERT_NE(holding, strip->cards().end()) << "the anchor's period is selected at " << step.scale;
        EXPECT_EQ((*holding)->accessibleName().toStdString(), step.anchorCard);
    }

    // The minute of 14:02 holds one photo.
    PeriodCard* minute = strip->cards().at(2);
    // Card 2 is 14:02 because the 60 cards of the last step start at 14:00. Nothing is settled
    // after this click, so the card must show its selection by the time the click returns.
    QTest::mouseClick(minute, Qt::LeftButton, {}, QPoint(96, minute->height() - 20));
    EXPECT_EQ(minute->accessibleDescription(), "Seleccionado");
    EXPECT_EQ(minute->accessibleName().toStdString(), "Seleccionar 5 nov 2026 · 14:02, 1 fotografía");
    // Stops here if the click set no period, since the count below is taken over the store's own
    // period and must agree with the card's name.
    ASSERT_TRUE(store.timelinePeriod());
    EXPECT_EQ(photosInPeriod(store.catalog().assets, store.timelinePeriod()).size(), 1u);
    EXPECT_TRUE(alerts.shown.empty());
    root.close();
    // ShownScreen does this wait in its destructor; this test builds its window without one, so it
    // has to wait itself.
    test::waitForRenderer();
}

} // namespace
} // namespace ulv
