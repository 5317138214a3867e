// The signed-in window as a whole: the quit and close decisions, the overlay, the sheets and alerts
// opened from their bindings, the workspace host's wiring, and sign-out.
#include "ShellTestSupport.h"
#include "XvfbChild.h"
#include "support/DateTyping.h"

#include "account/AccountRecords.h"
#include "account/UlvaraIdentity.h"
#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "app/AuthenticatedWorkspace.h"
#include "app/LaunchGateView.h"
#include "app/MainWindow.h"
#include "app/OrganizationOverlay.h"
#include "app/ProgramScreens.h"
#include "app/RootSheets.h"
#include "app/RootView.h"
#include "app/RootViewState.h"
#include "app/SessionSignals.h"
#include "app/Sidebar.h"
#include "app/Toolbar.h"
#include "catalog/PhotoDateCache.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "screens/ScreenRegistry.h"
#include "store/FeatureLibrary.h"
#include "store/StoreTestSupport.h"
#include "timeline/TimeScale.h"

#include <QApplication>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ulv::app {
namespace {

// The birthday saved beside this account completes the sign-in, so a window made over the
// fixture's identity opens on a workspace and not on the gate. The last text is the one the
// account menu shows as its fourth entry.
const UlvaraAccount kAna{"4711", "Ana", "ULV-4711", Date{800000000.0}};
// Seconds count from the start of 2001, so this date is negative: 2000 was a leap year, and 366
// days of 86400 seconds make 31622400.
constexpr Date kBirthday{-31622400.0}; // 1 January 2000

// The text has the form "2021:08:09 18:30:00". It goes through the program's own parser, so
// expected dates match those the store works out from an asset's text. A text that does not parse
// makes value() throw, which fails the test at once.
Date captured(const std::string& text)
{
    return PhotoDateCache::shared().parseCaptureDate(text).value();
}

// Each test gets its own data folder, keychain and signed-in identity, and makes its windows
// itself. Windows are locals of the test body, so they are gone before the members here that they
// refer to.
class WorkspaceTest : public ::testing::Test
{
protected:
    // Signs in before any window exists. The account is remembered first because the profile file
    // that holds the birthday lies in that account's directory.
    WorkspaceTest()
    {
        IdentityOptions options;
        // The first entry stands for the program's name, as in argv. The data directory is the
        // temporary folder, which keeps the test away from a real user's files.
        options.arguments = std::vector<std::string>{"ulv-fotos", "--data-dir", data.path().string()};
        options.keychain = keychain;
        identity = std::make_unique<UlvaraIdentity>(options);
        identity->rememberAccount(kAna);
        identity->saveBirthday(kBirthday);
    }

    // The lifecycle object is shared by the whole process, so a store left registered there would
    // be seen by a later test in the same run.
    ~WorkspaceTest() override { WorkspaceLifecycle::shared().setStore(nullptr); }

    // The store opens the demonstration, which gives the tests a catalog with photos without
    // choosing or scanning a folder. Anything a test wants in `screens` has to be there before
    // this call.
    std::unique_ptr<MainWindow> makeWindow()
    {
        auto window = std::make_unique<MainWindow>(*identity, screens, alerts, delegate, &makeLaunchGate,
                                                   ulv::test::testOptions({"--demo"}));
        window->show();
        return window;
    }

    // A pending catalog change whose write fails: the index's folder is replaced by a file.
    void breakCatalogWrites(PhotoStore& store)
    {
        // The edit and markChanged() go together: without a pending change there would be nothing
        // to write, and so no failure to observe.
        store.editCatalog([](Catalog& catalog) { catalog.assets.front().personal.favorite = true; });
        store.markChanged();
        const std::filesystem::path folder = store.indexURL().parent_path();
        // The folder is moved aside and a plain file takes its name. A path below a plain file
        // cannot be opened or created whatever the user's rights, so the write also fails for
        // root, which taking away permissions would not ensure.
        std::filesystem::rename(folder, folder.string() + "-aside");
        ulv::test::writeFile(folder, "not a folder");
    }

    // A demonstration store whose folder panel answers with `folder` (made here) once.
    static PhotoStoreOptions optionsChoosing(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        auto desktop = std::make_shared<ulv::test::FakeDesktop>();
        // One answer is queued, so a test can call chooseLibraryFolder() once with these options.
        desktop->folders.push_back(folder);
        PhotoStoreOptions options = ulv::test::testOptions({"--demo"});
        options.desktop = desktop;
        return options;
    }

    // Members are built in this order and destroyed in reverse. The folder comes first because
    // `library` and the identity take their paths from it, and it must outlast whatever still has
    // files there.
    ulv::test::TempDir data;
    const std::filesystem::path library = data.path() / "Fotos";
    // Shared with the identity's options, so the fixture and the identity work on the same items
    // in memory and the desktop's own keychain is not touched.
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::unique_ptr<UlvaraIdentity> identity;
    test::FakeAlerts alerts;
    // Holds on to `alerts`, so it has to be declared after it. The windows get the same presenter,
    // which puts the alerts of the quit decision and those of the window into one list, in the
    // order they were shown.
    AppDelegate delegate{alerts};
    // Empty unless the test fills it. Sheets open without an entry here; an entry only supplies
    // their content.
    ScreenRegistry screens;
};

TEST_F(WorkspaceTest, WorkspaceRegistersItsStoreActivatesFeaturesAndUnwindsWhenRemoved)
{
    auto window = makeWindow();
    // Asserted, not expected, because the next line dereferences it. A null workspace would mean
    // that the window opened on the gate.
    ASSERT_NE(window->workspace(), nullptr);
    PhotoStore& store = window->workspace()->store();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ULV Fotos"));
    EXPECT_EQ(window->size(), QSize(1320, 880));
    EXPECT_EQ(WorkspaceLifecycle::shared().store(), &store);
    EXPECT_EQ(store.dataDirectory(), identity->accountDirectory());
    // The demonstration has no folder, so its key is made from no root and the demo flag. A chosen
    // library uses its root and false.
    EXPECT_EQ(window->workspace()->features().activeKey(), featureFolderKey(std::nullopt, true));
    EXPECT_TRUE(static_cast<bool>(store.didConfirmOrganization()));
    EXPECT_TRUE(window->signOutAction()->isEnabled());
    Toolbar* toolbar = window->workspace()->root()->toolbar();
    // Builds the menu's entries now, so that the account's line can be read by position without
    // opening the menu on screen.
    toolbar->rebuildAccountMenu();
    EXPECT_EQ(toolbar->accountMenu()->actions()[3]->text(), QStringLiteral("ULV-4711"));

    // Destroying the window takes the workspace and its store with it. The shared pointer must be
    // cleared by then, or the quit and session-end code would use a store that no longer exists.
    window.reset();
    EXPECT_EQ(WorkspaceLifecycle::shared().store(), nullptr);
}

TEST_F(WorkspaceTest, FeatureFilesFollowTheOpenLibrary)
{
    // The window of this test is not shown: the feature files follow the store's state and do not
    // depend on painting.
    PhotoStoreOptions options = optionsChoosing(library);
    MainWindow window(*identity, screens, alerts, delegate, &makeLaunchGate, options);
    PhotoStore& store = window.workspace()->store();
    FeatureLibrary& features = window.workspace()->features();

    store.chooseLibraryFolder();
    // Both conditions are needed. openingLibrary() can still be false before the opening has
    // begun, so only a root that is set as well tells that it has finished.
    ASSERT_TRUE(ulv::test::waitUntil([&] { return !store.openingLibrary() && store.root().has_value(); }));
    EXPECT_EQ(features.activeKey(), featureFolderKey(store.root(), false));
    // Going back to the demonstration takes effect within the call, so the key is checked without
    // waiting.
    store.openDemo();
    EXPECT_EQ(features.activeKey(), featureFolderKey(std::nullopt, true));
}

// A chosen library shows on the timeline at its newest photo's month, whatever place the timeline
// held before; a library reopened at start keeps the place saved with it.
TEST_F(WorkspaceTest, ChosenLibraryOpensTheTimelineAtItsNewestMonth)
{
    PhotoStoreOptions options = optionsChoosing(library);
    // Replaces the reading of the folder, which is empty on disk. The three assets are a photo of
    // 2019, one of 2021 and one without a date, so the newest month has to be picked by date, and
    // the undated photo, last in the list, must not win.
    options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>&,
                         const CancellationToken&) {
        ScanResult scan;
        scan.assets = {ulv::test::makeAsset("2019/a.jpg", "2019:05:02 10:00:00"),
                       ulv::test::makeAsset("2021/b.jpg", "2021:08:09 18:30:00"),
                       ulv::test::makeAsset("c.jpg")};
        return scan;
    };
    const Date newest = captured("2021:08:09 18:30:00");
    {
        // The block ends the first window before the second one opens on the same data directory,
        // so the second reads what was saved and shares nothing in memory.
        MainWindow window(*identity, screens, alerts, delegate, &makeLaunchGate, options);
        PhotoStore& store = window.workspace()->store();
        ASSERT_TRUE(store.demo());
        const Date demoAnchor = store.timeAnchor();
        // Guards the test against passing for nothing: if the demonstration already stood on the
        // expected date, the wait below would be over before any library was opened.
        ASSERT_NE(demoAnchor, newest);

        store.chooseLibraryFolder();
        // The wait is on the date itself, since the opening and the scan run on after
        // chooseLibraryFolder() returns.
        ASSERT_TRUE(ulv::test::waitUntil([&] { return store.timeAnchor() == newest; }))
            << "the timeline stayed on the demonstration's date ";
        EXPECT_EQ(store.timelineScale(), static_cast<int>(TimeScale::months));
        EXPECT_FALSE(store.timelinePeriod().has_value());
        EXPECT_TRUE(store.inboxMode()) << "the inbox pane keeps showing the inbox";

        // Moves to a place that differs from the newest month in both scale and date, then saves.
        // If the reopened window jumped to the newest photo, it would show months and August 2021
        // instead of days and 2 May 2019.
        store.setTimelineScale(static_cast<int>(TimeScale::days));
        store.setTimeAnchor(captured("2019:05:02 00:00:00"));
        store.saveNow();
    }
    // Without the demonstration's flag the store opens the library it remembers. The same scanner
    // stays in the options, so the newest photo is still that of 2021.
    options.arguments = std::vector<std::string>{"ulv-fotos"};
    MainWindow reopened(*identity, screens, alerts, delegate, &makeLaunchGate, options);
    PhotoStore& store = reopened.workspace()->store();
    ASSERT_EQ(store.root(), library);
    // Waits for the scan too, because that is the moment at which new photos could still move the
    // timeline away from its saved place.
    ASSERT_TRUE(ulv::test::waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    EXPECT_EQ(store.timeAnchor(), captured("2019:05:02 00:00:00"));
    EXPECT_EQ(store.timelineScale(), static_cast<int>(TimeScale::days));
}

// Records whether a widget of one window was painted.
class PaintWitness : public QObject
{
public:
    // The filter sits on the application, not on the window, because paint events go to each child
    // widget and a filter on the window would miss those. QObject's destructor removes the filter,
    // so the witness only has to go before the window it refers to.
    explicit PaintWitness(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }

    // Once true it stays true. The witness tells whether a paint has happened so far, not how many
    // there were.
    bool painted = false;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget check must come before the cast, since paint events are also delivered to
        // objects that are not widgets, such as QWindow. Comparing window() lets a child at any
        // depth count and leaves out other top-level windows.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &m_window) {
            painted = true;
        }
        // The base class answers false, so the event goes on to its receiver and the witness
        // changes nothing about the painting.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

// A store that holds its index read is told to read by the workspace's first paint, not before.
TEST_F(WorkspaceTest, HeldIndexIsReadOnceTheWorkspaceIsPainted)
{
    std::filesystem::create_directories(library);
    ulv::test::writePicture(library / "a.png");
    // Writes down the library as if an earlier run had chosen it, so that the store finds it at
    // start without a folder panel.
    ulv::test::rememberLibrary(identity->accountDirectory(), library);
    PhotoStoreOptions options = ulv::test::testOptions();
    // With this set the store reports that it is opening, yet waits to be told before it reads.
    // That is why openingLibrary() can be asserted below with no risk that the read has already
    // finished.
    options.holdIndexRead = true;
    MainWindow window(*identity, screens, alerts, delegate, &makeLaunchGate, options);
    PhotoStore& store = window.workspace()->store();
    ASSERT_EQ(store.root(), library);
    ASSERT_TRUE(store.openingLibrary());
    // Made before show(), so that the first paint cannot slip past it.
    PaintWitness witness(window);
    // Three outcomes are kept apart: unset means the reading never finished, false that it
    // finished before any paint, true that a paint came first. Only the first time counts, so a
    // later change of the signal cannot turn a false into true.
    std::optional<bool> paintedWhenRead;
    QObject::connect(&store, &PhotoStore::openingLibraryChanged, &window, [&] {
        if (!store.openingLibrary() && !paintedWhenRead) {
            paintedWhenRead = witness.painted;
        }
    });

    window.show();
    ASSERT_TRUE(ulv::test::waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    // Compares the optional as a whole, so an unset value fails just as false does.
    EXPECT_EQ(paintedWhenRead, true);
    EXPECT_EQ(store.catalog().assets.size(), 1u);
    EXPECT_FALSE(store.error());
}

TEST_F(WorkspaceTest, QuitDecision)
{
    // No workspace: quit at once, no alert.
    EXPECT_EQ(delegate.shouldTerminate(nullptr, [](bool) {}), TerminateReply::now);
    EXPECT_TRUE(alerts.shown.empty());

    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();
    // Either kind of work blocks the quit with the same alert. The flag is set and cleared through
    // a member pointer, so each is tested with the other one off.
    for (const auto busy : {&PhotoStore::setOrganizing, &PhotoStore::setProcessingImages}) {
        (store.*busy)(true);
        // On cancel the callback must not run, as the answer has already been given by the return
        // value. FAIL() in it catches a late call made while the callback is still held.
        EXPECT_EQ(delegate.shouldTerminate(window.get(), [](bool) { FAIL(); }), TerminateReply::cancel);
        ASSERT_FALSE(alerts.shown.empty());
        EXPECT_EQ(alerts.shown.back().message, QStringLiteral("Tu trabajo sigue en curso"));
        EXPECT_EQ(
            alerts.shown.back().informativeText,
            QStringLiteral(
                "Deja que termine la operación o detenla desde su pantalla antes de cerrar ULV Fotos."));
        EXPECT_EQ(alerts.shown.back().buttons, QStringList{QStringLiteral("Volver al trabajo")});
        (store.*busy)(false);
    }

    std::optional<bool> reply;
    // With a store open the decision is given later, even with no edit made here: the return value
    // only promises an answer, and the callback brings it from the event loop once the final write
    // is done.
    EXPECT_EQ(delegate.shouldTerminate(window.get(), [&reply](bool mayQuit) { reply = mayQuit; }),
              TerminateReply::later);
    ASSERT_TRUE(ulv::test::waitUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(*reply);

    // A failed final write keeps the program open with the error.
    alerts.answerAtOnce = false;
    // The alert is left unanswered on purpose. Answering the window's error alert clears the
    // store's error, and here it should stay as it would in front of a user who has not clicked
    // yet.
    breakCatalogWrites(store);
    reply.reset();
    EXPECT_EQ(delegate.shouldTerminate(window.get(), [&reply](bool mayQuit) { reply = mayQuit; }),
              TerminateReply::later);
    ASSERT_TRUE(ulv::test::waitUntil([&] { return reply.has_value(); }));
    // False tells the caller that it may not quit: the edit is still only in memory, and ending
    // now would lose it.
    EXPECT_FALSE(*reply);
    // The window's error alert says why.
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_TRUE(alerts.shown.back().informativeText.startsWith(
        QStringLiteral("No se pudo guardar antes de cerrar: ")));
}

TEST_F(WorkspaceTest, SessionEndSignalsWriteThePendingEditAndEndTheProgram)
{
    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();
    // The catalog is edited directly below, so the store has to be through with opening before its
    // first asset is touched.
    ASSERT_TRUE(ulv::test::waitUntil([&] { return !store.openingLibrary(); }));
    // The second round proves that the session's end can be handled again in the same process. The
    // favourite mark is flipped, not set, so each round has a value that the file does not hold
    // yet.
    for (const int signal : {SIGTERM, SIGHUP}) {
        store.editCatalog([](Catalog& catalog) {
            catalog.assets.front().personal.favorite = !catalog.assets.front().personal.favorite;
        });
        store.markChanged();
        const bool favourite = store.catalog().assets.front().personal.favorite;
        std::optional<int> exitCode;
        std::vector<int> received;
        {
            // What the program installs: the signal reaches the main thread, which ends the session.
            const SessionSignals handler([&](int number) {
                // Collects each delivery, so the comparison below also catches a signal that is
                // handled twice.
                received.push_back(number);
                endSession([&](int code) { exitCode = code; });
            });
            // raise() returns after the handler has run, but the session ends later, from the
            // event loop that waitUntil() turns. Without a handler in place, the default action of
            // either signal would end the test program here.
            ASSERT_EQ(std::raise(signal), 0);
            ASSERT_TRUE(ulv::test::waitUntil([&] { return exitCode.has_value(); }));
        }
        EXPECT_EQ(received, std::vector<int>{signal});
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(store.needsSave());
        // Loads the index from disk again, as needsSave() alone would only tell what the store
        // believes about its file.
        EXPECT_EQ(Catalog::load(store.indexURL()).assets.front().personal.favorite, favourite);
    }
    EXPECT_TRUE(alerts.shown.empty()) << "no one is there to answer an alert";
}

TEST_F(WorkspaceTest, CloseGuardRefusesWhileWorkRunsAndKeepsTheWindowWhenTheWriteFails)
{
    // Without a store, as at the gate, there is nothing to protect and the window may close.
    EXPECT_TRUE(windowShouldClose(nullptr, alerts, nullptr));
    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();

    store.setOrganizing(true);
    EXPECT_FALSE(windowShouldClose(&store, alerts, window.get()));
    EXPECT_EQ(alerts.shown.back().informativeText,
              QStringLiteral("Termina la operación o detenla desde su pantalla antes de cerrar la ventana."));
    store.setOrganizing(false);

    // A change made just now is written before the window goes.
    store.editCatalog([](Catalog& catalog) { catalog.assets.front().personal.title = "Café"; });
    store.markChanged();
    // Unlike the quit decision, this one answers in its return value, so the write has to be
    // complete when the call returns.
    EXPECT_TRUE(windowShouldClose(&store, alerts, window.get()));
    EXPECT_FALSE(store.needsSave());

    breakCatalogWrites(store);
    alerts.answerAtOnce = false;
    // The refusal must leave the edit pending and the reason in error(). Were the change marked as
    // saved, a second close would let the window go and the edit would be lost.
    EXPECT_FALSE(windowShouldClose(&store, alerts, window.get()));
    EXPECT_TRUE(store.needsSave());
    ASSERT_TRUE(store.error().has_value());
    // rfind() with position 0 matches only at the start, so this checks the prefix and leaves open
    // the system's own reason after it.
    EXPECT_EQ(store.error()->rfind("No se pudo guardar la organización: ", 0), 0U);
    // The window stays and its error alert tells why.
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(alerts.shown.back().message, QStringLiteral("ULV Fotos"));
    EXPECT_EQ(alerts.shown.back().informativeText, QString::fromStdString(*store.error()));
}

TEST_F(WorkspaceTest, OverlayCoversTheWindowWhileWorkRuns)
{
    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();
    RootView* root = window->workspace()->root();
    OrganizationOverlay* overlay = root->overlay();
    EXPECT_TRUE(overlay->isHidden());

    // The overlay follows the store's flags directly. It is checked right after each setter, with
    // no turn of the event loop in between.
    store.setOrganizing(true);
    store.setOrganizationProgress(0.25);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->current().title, "Organizando tu historia");
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.25);
    EXPECT_TRUE(overlay->stopButton()->isHidden()); // a restore has no worker to stop
    // Off unless the variable is set, so a normal run writes no picture. The grab comes here
    // because the overlay is up with a quarter of its progress.
    if (const char* pictures = std::getenv("ULV_SCREENSHOT_DIR")) {
        // scripts/screenshots.sh keeps this picture of the real root view with the docs.
        window->grab().save(QString::fromLocal8Bit(pictures) + QStringLiteral("/overlay.png"));
    }
    // Clicks anywhere land on the overlay.
    const QPoint onSidebar = root->sidebar()->rows().front()->mapTo(root, QPoint(20, 10));
    // childAt() returns the topmost visible child at that point. The point lies on the first
    // sidebar row, so getting the overlay or something inside it means that the row cannot be
    // clicked.
    QWidget* hit = root->childAt(onSidebar);
    EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit));

    // Both flags are on now, and closing wins over organizing. That is the state of a final write
    // that starts while the other text is still showing.
    store.setClosing(true);
    EXPECT_EQ(overlay->current().title, "Guardando tu historia");
    EXPECT_TRUE(overlay->current().spinner);
    store.setClosing(false);
    store.setOrganizing(false);
    EXPECT_TRUE(overlay->isHidden());
}

// The quit shortcut passes the same guard as "Salir", wherever the keyboard focus is: on the
// overlay while work runs, and on a screen otherwise. Quitting speaks of quitting the program,
// closing the window of the window.
TEST_F(WorkspaceTest, QuitShortcutShowsTheGuardWhileWorkRuns)
{
    // The two texts differ in their ending and show which guard answered: quitting names the
    // program, closing names the window.
    const QString quitText = QStringLiteral(
        "Deja que termine la operación o detenla desde su pantalla antes de cerrar ULV Fotos.");
    const QString closeText =
        QStringLiteral("Termina la operación o detenla desde su pantalla antes de cerrar la ventana.");
    auto window = makeWindow();
    // Keyboard focus is given to a widget of an active window, so the window has to be on screen
    // and activated before the wait for the overlay's focus can succeed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    PhotoStore& store = window->workspace()->store();
    OrganizationOverlay* overlay = window->workspace()->root()->overlay();

    store.setOrganizing(true);
    ASSERT_TRUE(ulv::test::waitUntil([&] { return overlay->hasFocus(); }));
    // Counting from here keeps the assertions free of alerts shown earlier. Each of the three
    // attempts below must add exactly one.
    const std::size_t before = alerts.shown.size();
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(alerts.shown.size(), before + 1) << "the shortcut reached no guard";
    EXPECT_EQ(alerts.shown.back().message, QStringLiteral("Tu trabajo sigue en curso"));
    EXPECT_EQ(alerts.shown.back().informativeText, quitText);
    EXPECT_TRUE(window->isVisible());

    // Through the menu: the very same alert.
    window->quitAction()->trigger();
    ASSERT_EQ(alerts.shown.size(), before + 2);
    EXPECT_EQ(alerts.shown.back().informativeText, quitText);

    window->close();
    ASSERT_EQ(alerts.shown.size(), before + 3);
    EXPECT_EQ(alerts.shown.back().informativeText, closeText);
    EXPECT_TRUE(window->isVisible());
    store.setOrganizing(false);

    // With nothing running, quitting writes what is pending and the window goes.
    store.editCatalog([](Catalog& catalog) { catalog.assets.front().personal.title = "Salida"; });
    store.markChanged();
    window->quitAction()->trigger();
    // The quit answers later, after its write, so the window goes on a later turn of the event
    // loop. The unchanged alert count then shows that it went without a question.
    ASSERT_TRUE(ulv::test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(alerts.shown.size(), before + 3);
    EXPECT_FALSE(store.needsSave());
}

// A sheet blocks the window and its menus, yet Ctrl+Q from it still reaches the quit decision: its
// alert while work runs (the studio's export, say), the quit itself otherwise.
TEST_F(WorkspaceTest, QuitShortcutReachesTheGuardFromASheet)
{
    auto window = makeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PhotoStore& store = window->workspace()->store();
    RootView* root = window->workspace()->root();
    root->state().setStudio(true);
    design::SheetFrame* sheet = root->sheets()->sheet(SheetKind::studio);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->activateWindow();
    // The key must be pressed with the sheet active, as it is for a user. With the main window
    // active the test would pass without showing anything about sheets.
    ASSERT_TRUE(ulv::test::waitUntil([&] { return sheet->isActiveWindow(); }));

    store.setProcessingImages(true);
    const std::size_t before = alerts.shown.size();
    // Sent to the sheet, not to the window behind it. One alert more, with the quitting text,
    // proves that the key reached the quit decision and was not taken as a close of the sheet.
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(alerts.shown.size(), before + 1) << "the shortcut reached no guard";
    EXPECT_EQ(alerts.shown.back().message, QStringLiteral("Tu trabajo sigue en curso"));
    EXPECT_EQ(alerts.shown.back().informativeText,
              QStringLiteral(
                  "Deja que termine la operación o detenla desde su pantalla antes de cerrar ULV Fotos."));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(window->isVisible());

    store.setProcessingImages(false);
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(ulv::test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(alerts.shown.size(), before + 1);
}

// What the window manager sends when the user closes `window` (Alt+F4, the title bar's button): a
// WM_DELETE_WINDOW message.
void sendWindowManagerClose(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        // The 0 asks the server to create the name if it does not exist yet, so the answer is a
        // usable atom even on a fresh server with no window manager.
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        // A failed request gives a null reply, which becomes XCB_ATOM_NONE. Freeing null is
        // allowed, so both paths share the line below.
        const xcb_atom_t value = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Says that the data is made of 32-bit words. The protocol reads data32[0] as the message and
    // data32[1] as its time.
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this program. Qt then meets it as it would meet one from a window manager.
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // xcb keeps requests in a buffer. Without the flush the message could stay there while the
    // test waits for its effect.
    xcb_flush(connection);
}

// Every way of closing the main window while work runs gets the same answer, the close guard's
// alert, and the window stays: the window manager's close with nothing in front of the window, and
// with a sheet in front (the studio exporting), which blocks the window so that Qt gives it no close
// event of its own. A window manager is needed: the test runs again on an X server of its own.
TEST_F(WorkspaceTest, EveryWindowManagerCloseWhileWorkRunsGetsTheGuardsAnswer)
{
    // On another platform the test only starts itself again in a child process and reports that
    // run's result and output. The name given there is a plain string and has to be changed along
    // with the test's own.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        const test::XvfbChildRun child =
            test::runTestOnXvfb("WorkspaceTest.EveryWindowManagerCloseWhileWorkRunsGetsTheGuardsAnswer");
        EXPECT_TRUE(child.passed) << child.output;
        return;
    }
    auto window = makeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PhotoStore& store = window->workspace()->store();
    RootView* root = window->workspace()->root();
    // A way is a kind of work plus whether the studio's sheet stands in front. The work is a
    // pointer to the store's setter, so the loop can switch it on and off without a case for each
    // kind.
    struct Way
    {
        const char* what;
        bool studioOpen;
        void (PhotoStore::*work)(bool);
    };
    const Way ways[] = {
        {"a face analysis", false, &PhotoStore::setProcessingImages},
        {"an organisation", false, &PhotoStore::setOrganizing},
        {"a studio export, its sheet in front", true, &PhotoStore::setProcessingImages},
        {"an organisation, the studio's sheet in front", true, &PhotoStore::setOrganizing},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        design::SheetFrame* sheet = nullptr;
        if (way.studioOpen) {
            root->state().setStudio(true);
            sheet = root->sheets()->sheet(SheetKind::studio);
            ASSERT_NE(sheet, nullptr);
            // The sheet is opened before the work starts and waited for, so that it really blocks
            // the window when the close message comes.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        (store.*way.work)(true);
        const std::size_t before = alerts.shown.size();
        sendWindowManagerClose(*window);
        // Waits for more alerts than before, then checks for exactly one more. The second check
        // catches a close that is answered twice, for example once for the sheet and once for the
        // window.
        ASSERT_TRUE(ulv::test::waitUntil([&] { return alerts.shown.size() > before; }))
            << "the close went without a word";
        EXPECT_EQ(alerts.shown.size(), before + 1);
        EXPECT_EQ(alerts.shown.back().message, QStringLiteral("Tu trabajo sigue en curso"));
        EXPECT_EQ(
            alerts.shown.back().informativeText,
            QStringLiteral("Termina la operación o detenla desde su pantalla antes de cerrar la ventana."));
        EXPECT_TRUE(window->isVisible());
        (store.*way.work)(false);
        if (sheet != nullptr) {
            EXPECT_TRUE(sheet->isVisible());
            // Closes the sheet before the next round. It is done after the work flag is cleared,
            // so the next way starts with an idle window.
            sheet->reject();
        }
    }
}

// With nothing running, the window manager's close of the window closes it whatever sheet is in
// front (each as the program fills it): the sheet closes as its own close would close it, then the
// window, without an alert.
TEST_F(WorkspaceTest, WindowManagerCloseWithAnIdleSheetInFrontClosesTheWindow)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        const test::XvfbChildRun child =
            test::runTestOnXvfb("WorkspaceTest.WindowManagerCloseWithAnIdleSheetInFrontClosesTheWindow");
        EXPECT_TRUE(child.passed) << child.output;
        return;
    }
    // The program's real screens go in before the windows are made, because a sheet's own content
    // may have a say in whether it closes.
    screens = programScreens();
    struct Sheet
    {
        const char* what;
        // Opens the sheet through its state, as the program does, and returns it. These are plain
        // function pointers, so the lambdas below cannot capture and get the root view as an
        // argument.
        QWidget* (*open)(RootView& root);
    };
    const Sheet sheets[] = {
        {"the studio",
         [](RootView& root) -> QWidget* {
             root.state().setStudio(true);
             return root.sheets()->sheet(SheetKind::studio);
         }},
        {"private sharing",
         [](RootView& root) -> QWidget* {
             root.state().setSharing(true);
             return root.sheets()->sheet(SheetKind::sharing);
         }},
        {"a new event",
         [](RootView& root) -> QWidget* {
             root.state().setNewKind(StoryKind::event);
             return root.sheets()->sheet(SheetKind::storyForm);
         }},
        {"the birth date",
         [](RootView& root) -> QWidget* {
             root.state().setChangingBirthday(true);
             return root.sheets()->birthdaySheet();
         }},
    };
    // Each sheet gets a new window, since the close under test takes the window away.
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.what);
        auto window = makeWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The sheet may be deleted while the window closes. The QPointer then turns null, and the
        // check below accepts either a deleted sheet or a hidden one.
        const QPointer<QWidget> front = sheet.open(*window->workspace()->root());
        ASSERT_NE(front, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(front));
        const std::size_t before = alerts.shown.size();
        sendWindowManagerClose(*window);
        ASSERT_TRUE(ulv::test::waitUntil([&] { return !window->isVisible(); }))
            << "the close went without a word";
        EXPECT_TRUE(front.isNull() || !front->isVisible());
        EXPECT_EQ(alerts.shown.size(), before);
    }
}

TEST_F(WorkspaceTest, SheetsOpenFromTheirBindingsAndResetThemWhenClosed)
{
    bool studioFilled = false;
    // Registered before the window is made. The callback gives the sheet its content, and the flag
    // shows that it ran when the binding opened the sheet.
    screens.setSheet(SheetKind::studio, [&studioFilled](const SheetContext&, design::SheetFrame& sheet) {
        studioFilled = true;
        sheet.addTitle(QStringLiteral("Estudio"));
    });
    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();
    RootView* root = window->workspace()->root();
    RootSheets* sheets = root->sheets();

    root->state().setStudio(true);
    ASSERT_NE(sheets->sheet(SheetKind::studio), nullptr);
    EXPECT_TRUE(studioFilled);
    // The binding works in both directions: closing the sheet by hand must set the state back to
    // false, or a later setStudio(true) would be no change and open nothing.
    sheets->sheet(SheetKind::studio)->reject();
    EXPECT_FALSE(root->state().studio());

    // Nothing is registered for this kind, yet its sheet opens with a title made from the story
    // kind.
    root->state().setNewKind(StoryKind::event);
    ASSERT_NE(sheets->sheet(SheetKind::storyForm), nullptr);
    EXPECT_EQ(sheets->sheet(SheetKind::storyForm)->windowTitle(), QStringLiteral("Nuevo Evento"));
    QTest::keyClick(sheets->sheet(SheetKind::storyForm), Qt::Key_Escape);
    EXPECT_EQ(root->state().newKind(), std::nullopt);

    store.setShowingHistory(true);
    ASSERT_NE(sheets->sheet(SheetKind::history), nullptr);
    EXPECT_EQ(sheets->sheet(SheetKind::history)->size(), QSize(700, 490));
    store.setShowingHistory(false); // the binding closes it too
    EXPECT_EQ(sheets->sheet(SheetKind::history), nullptr);

    // An empty plan is enough, as the preview opens because a plan is present and not because of
    // what it holds.
    ImportPlan plan;
    store.setImportPlan(plan);
    ASSERT_NE(sheets->sheet(SheetKind::importPreview), nullptr);
    sheets->sheet(SheetKind::importPreview)->reject();
    EXPECT_FALSE(store.importPlan().has_value()); // closing the preview drops the plan

    // Sets both flags without closing anything in between, so the two sheets must be able to exist
    // side by side.
    for (const auto open : {&RootViewState::setAssociation, &RootViewState::setSharing}) {
        (root->state().*open)(true);
    }
    EXPECT_NE(sheets->sheet(SheetKind::storyPicker), nullptr);
    EXPECT_NE(sheets->sheet(SheetKind::sharing), nullptr);
}

TEST_F(WorkspaceTest, BirthdaySheetSavesThroughTheIdentityAndStaysOpenWithTheReasonWhenItCannot)
{
    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();
    RootView* root = window->workspace()->root();
    root->state().setChangingBirthday(true);
    design::SheetFrame* sheet = root->sheets()->birthdaySheet();
    ASSERT_NE(sheet, nullptr);
    auto* picker = sheet->findChild<QDateEdit*>(QStringLiteral("birthday-picker"));
    EXPECT_EQ(picker->date(), QDate(2000, 1, 1)); // the profile's date
    EXPECT_EQ(picker->maximumDate(), QDateTime::currentDateTimeUtc().date());
    // The year is typed over with a click on it, as any date field lets one.
    picker->setDate(QDate(2000, 6, 15));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->activateWindow();
    picker->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->hasFocus(); }));
    // Typing replaces only the year: from 15 June 2000 the field must go to 15 June 1990, with day
    // and month as they were. The date set before differs from the profile's, so the later check
    // cannot be met by the old birthday.
    ulv::test::typeIntoDatePart(*picker, QDateTimeEdit::YearSection, QStringLiteral("1990"));
    EXPECT_EQ(picker->date(), QDate(1990, 6, 15));
    auto* save = sheet->findChild<design::UlvaraButton*>(QStringLiteral("birthday-save"));
    // The click aims at the centre of the button's own rectangle, which need not be the centre of
    // the whole widget.
    QTest::mouseClick(save, Qt::LeftButton, {}, save->buttonRect().center().toPoint());
    // A birthday is stored as midnight UTC of its day. Building the expected value in local time
    // would move it by the zone's offset.
    const Date expected = Date::fromUnix(
        static_cast<double>(QDate(1990, 6, 15).startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
    ASSERT_TRUE(identity->profile().has_value());
    EXPECT_EQ(identity->profile()->birthday, expected);
    // The store must have the new date as well as the identity, since the open workspace reads the
    // profile from its store.
    EXPECT_EQ(store.lifeProfile()->birthday, expected);
    EXPECT_FALSE(root->state().changingBirthday());
    EXPECT_EQ(root->sheets()->birthdaySheet(), nullptr);

    // The profile cannot be written: the sheet stays with the identity's reason.
    const std::filesystem::path profile = identity->accountDirectory() / UlvaraIdentity::kProfileFile;
    std::filesystem::remove(profile);
    // A directory with the profile's name stands in the file's way, so writing the profile fails
    // while the rest of the account's folder stays usable.
    std::filesystem::create_directory(profile);
    root->state().setChangingBirthday(true);
    // The first sheet closed after saving, so the sheet and its button are looked up again. The
    // earlier pointers must not be used any more.
    sheet = root->sheets()->birthdaySheet();
    save = sheet->findChild<design::UlvaraButton*>(QStringLiteral("birthday-save"));
    QTest::mouseClick(save, Qt::LeftButton, {}, save->buttonRect().center().toPoint());
    EXPECT_EQ(root->sheets()->birthdaySheet(), sheet);
    EXPECT_TRUE(root->state().changingBirthday());
    auto* reason = sheet->findChild<design::UlvaraLabel*>(QStringLiteral("birthday-error"));
    EXPECT_FALSE(reason->isHidden());
    ASSERT_TRUE(identity->error().has_value());
    EXPECT_EQ(reason->text(), QString::fromStdString(*identity->error()));
    // The failed write must not leave a new date in memory that the disk does not have.
    EXPECT_EQ(identity->profile()->birthday, expected); // unchanged
}

// An error of the start-up (the library's folder cannot be found again) opens in front of the window,
// once the window is on screen: opened before, it ended up behind the window, and the user saw the
// demonstration with no reason. Stacking is the window system's: the test runs again on an X server
// of its own, where the alert's window must stand above the main window's.
TEST_F(WorkspaceTest, AnErrorOfTheStartOpensInFrontOfTheWindow)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        const test::XvfbChildRun child =
            test::runTestOnXvfb("WorkspaceTest.AnErrorOfTheStartOpensInFrontOfTheWindow");
        EXPECT_TRUE(child.passed) << child.output;
        return;
    }
    const std::filesystem::path gone = data.path() / "Fotos";
    // The folder has to exist while it is remembered and be gone when the window starts, which
    // gives the state of a library that was moved or deleted between two runs.
    std::filesystem::create_directories(gone);
    ulv::test::rememberLibrary(identity->accountDirectory(), gone);
    std::filesystem::remove(gone);
    // Real message boxes here, since the recording presenter has no window whose place in the
    // stack could be compared. The fixture's delegate is tied to that presenter, so the test makes
    // its own.
    const std::unique_ptr<AlertPresenter> boxes = makeMessageBoxPresenter();
    AppDelegate launching{*boxes};
    MainWindow window(*identity, screens, *boxes, launching, &makeLaunchGate, ulv::test::testOptions());
    launching.didFinishLaunching(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMessageBox* box = nullptr;
    // The box opens some time after the window is exposed, so the search is repeated. The cast
    // gives null for another kind of modal widget, and the box counts only once it is exposed,
    // because an unmapped window has no meaningful place in the stack.
    ASSERT_TRUE(ulv::test::waitUntil([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr && QTest::qWaitForWindowExposed(box);
    }));
    EXPECT_TRUE(
        box->informativeText().startsWith(QStringLiteral("No se pudo reconectar la carpeta anterior.")))
        << box->informativeText().toStdString();

    // The root window's children, from the bottom of the stack to its top.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    ASSERT_NE(tree, nullptr);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Copied out because the children lie inside the reply's own memory, which is freed on the
    // next line.
    const std::vector<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    // Gives the position in the stack, higher meaning further in front. A window that is not a
    // direct child of the root gives the size of the list, and the two assertions below stop the
    // test then, so a missing window cannot pass as the topmost one.
    const auto place = [&](const QWidget& widget) {
        return std::find(stack.begin(), stack.end(), static_cast<xcb_window_t>(widget.winId())) -
               stack.begin();
    };
    ASSERT_LT(place(window), static_cast<std::ptrdiff_t>(stack.size()));
    ASSERT_LT(place(*box), static_cast<std::ptrdiff_t>(stack.size()));
    EXPECT_GT(place(*box), place(window)) << "the alert opened behind the window";
    if (const char* pictures = std::getenv("ULV_SCREENSHOT_DIR")) {
        // scripts/screenshots.sh keeps this picture of the window with the alert in front. Both are
        // painted now, and a round trip to the server has them on the screen before it is read.
        window.repaint();
        box->repaint();
        // The server handles a connection's requests in order, so a reply to this one means that
        // the drawing sent before it has been processed. The focus itself is of no interest.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        // Reads the screen and not a widget: grabbing the window alone would leave out the box in
        // front of it.
        box->screen()
            ->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(),
                         window.frameGeometry().height())
            .save(QString::fromLocal8Bit(pictures) + QStringLiteral("/start-alert.png"));
    }
    box->reject();
    WorkspaceLifecycle::shared().setStore(nullptr);
}

TEST_F(WorkspaceTest, ErrorStorageErrorAndDateMismatchAlerts)
{
    // Alerts stay open until answer() is called, so the state can be checked both while an alert
    // stands and after it is dismissed.
    alerts.answerAtOnce = false;
    auto window = makeWindow();
    PhotoStore& store = window->workspace()->store();
    FeatureLibrary& features = window->workspace()->features();

    // The markup must reach the alert unchanged. Text such as this can come from file names or
    // system messages.
    store.setError("No se pudo guardar la organización: <b>disco lleno</b>");
    ASSERT_EQ(alerts.waiting.size(), 1U);
    EXPECT_EQ(alerts.shown.back().message, QStringLiteral("ULV Fotos"));
    EXPECT_EQ(alerts.shown.back().informativeText,
              QStringLiteral("No se pudo guardar la organización: <b>disco lleno</b>"));
    EXPECT_EQ(alerts.shown.back().buttons, QStringList{QStringLiteral("Entendido")});
    // Dismissing the alert is what clears the store's error. Were it left in place, the same alert
    // could come up again.
    alerts.answer(0);
    EXPECT_FALSE(store.error().has_value());

    features.setStorageError("No se pudieron guardar los cambios: x");
    EXPECT_EQ(store.error(), "No se pudieron guardar los cambios: x");
    alerts.answer(0);
    // A storage error goes on to the store only when its text changes, so a failure that repeats
    // with each save does not bring back an alert the user has dismissed.
    features.setStorageError("No se pudieron guardar los cambios: x"); // the same text again
    EXPECT_FALSE(store.error().has_value());
    features.setStorageError(std::nullopt);
    EXPECT_FALSE(store.error().has_value());

    Story story;
    story.title = "Viaje";
    store.addStory(story);
    const Uuid photo = store.catalog().assets.front().id;
    // Set straight on the store, skipping the picker, because the alert hangs on a pending
    // assignment being there.
    store.setAssignment(Assignment{Uuid::random(), {photo}, story.id, 1});
    ASSERT_EQ(alerts.waiting.size(), 1U);
    EXPECT_EQ(alerts.shown.back().message, QStringLiteral("Fecha fuera del Momento"));
    EXPECT_TRUE(alerts.shown.back().informativeText.startsWith(
        QStringLiteral("1 fotografía tiene una fecha de captura fuera del intervalo.")));
    EXPECT_EQ(alerts.shown.back().buttons,
              (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Añadir conservando las fechas")}));
    // Index 1 is the second button, the one that adds the photo and keeps its date. Index 0 would
    // be "Cancelar".
    alerts.answer(1);
    EXPECT_FALSE(store.assignment().has_value());
    const auto& stories = store.catalog().stories;
    const auto found =
        std::find_if(stories.begin(), stories.end(), [&](const Story& s) { return s.id == story.id; });
    ASSERT_NE(found, stories.end());
    EXPECT_NE(std::find(found->photos.begin(), found->photos.end(), photo), found->photos.end());
}

TEST_F(WorkspaceTest, SignOutIsRefusedWhileWorkRunsAndOtherwiseRebuildsTheWorkspace)
{
    auto window = makeWindow();
    // Kept to compare addresses: a refused sign-out must leave the very same store, not a new one
    // over the same files.
    PhotoStore* first = &window->workspace()->store();
    first->setOrganizing(true);
    window->signOutAction()->trigger();
    ASSERT_FALSE(alerts.shown.empty()); // the store's error alert
    EXPECT_EQ(alerts.shown.back().informativeText,
              QStringLiteral("Termina o detén la operación actual antes de cerrar sesión."));
    ASSERT_NE(window->workspace(), nullptr);
    EXPECT_EQ(&window->workspace()->store(), first);
    first->setOrganizing(false);
    first->setError(std::nullopt);

    // From the workspace's own account menu: the workspace goes while its menu runs.
    const QPointer<AuthenticatedWorkspace> old = window->workspace();
    Toolbar* toolbar = window->workspace()->root()->toolbar();
    toolbar->rebuildAccountMenu();
    // The last entry signs out. The toolbar that owns this menu belongs to the workspace being
    // removed, so deleting the workspace at once would destroy the menu in the middle of its own
    // action.
    toolbar->accountMenu()->actions().back()->trigger();
    // The window lets go of the workspace at once, although the object lives a little longer. No
    // caller can reach it through the window in the meantime.
    EXPECT_EQ(window->workspace(), nullptr);
    ASSERT_NE(window->gate(), nullptr);
    EXPECT_EQ(WorkspaceLifecycle::shared().store(), nullptr);
    EXPECT_FALSE(window->signOutAction()->isEnabled());
    // Quitting from the gate needs no decision.
    EXPECT_EQ(delegate.shouldTerminate(window.get(), [](bool) {}), TerminateReply::now);

    // The old workspace is deleted on a later turn of the event loop.
    ASSERT_TRUE(ulv::test::waitUntil([&] { return old.isNull(); }));

    // Signing in again finds the profile and makes a new workspace.
    identity->rememberAccount(kAna);
    ASSERT_NE(window->workspace(), nullptr);
    EXPECT_EQ(window->gate(), nullptr);
    EXPECT_EQ(WorkspaceLifecycle::shared().store(), &window->workspace()->store());
}

// QMessageBox guesses the format of its text by default, so a name like "<b>IMG_0001.jpg</b>"
// would lose its tags and show in bold. The test checks each label that has text, which includes
// the heading and the detail.
TEST(MessageBoxAlerts, ShowEveryTextAsPlainText)
{
    QWidget window;
    window.show();
    const auto presenter = makeMessageBoxPresenter();
    // Starts at a value that no button has, so the final 0 can only come from the callback.
    int answer = -1;
    presenter->present(&window, errorAlert(QStringLiteral("<b>IMG_0001.jpg</b> no se pudo leer")),
                       [&answer](int index) { answer = index; });
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    // Window modality blocks the parent window and leaves other windows of the program usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    EXPECT_EQ(answer, 0);
}

TEST_F(WorkspaceTest, AboutAlertText)
{
    auto window = makeWindow();
    window->aboutAction()->trigger();
    ASSERT_FALSE(alerts.shown.empty());
    // A reference into the list of shown alerts: another alert could move the list's memory, so
    // none may be shown while it is in use.
    const Alert& about = alerts.shown.back();
    EXPECT_EQ(about.message, QStringLiteral("ULV Fotos"));
    // An empty list means that the caller asks for no button of its own and leaves the choice to
    // the presenter.
    EXPECT_TRUE(about.buttons.isEmpty());
    const QStringList paragraphs = about.informativeText.split(QStringLiteral("\n\n"));
    // Asserted because paragraphs[0] is read next. The paragraphs are parted by blank lines, so
    // adding or joining one changes this count.
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_EQ(paragraphs[0], QStringLiteral("Fotografías en tu carpeta. Tu historia en el tiempo."));
    EXPECT_FALSE(about.informativeText.contains(QStringLiteral("macOS")));
}

} // namespace
} // namespace ulv::app
