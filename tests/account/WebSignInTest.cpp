// The web sign-in against the real local portal (ulv_portal, started once for this process) with
// the real web engine and the session's real Secret Service.

#include "account/UlvaraIdentity.h"
#include "account/views/LaunchGate.h"
#include "account/views/UlvaraWebLogin.h"
#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/ProgramScreens.h"
#include "platform/IcuDates.h"

#include "WebSignInSupport.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QtWebEngineCore/QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace ulv {
namespace {

using namespace std::chrono_literals;
using Phase = SessionReturnState::Phase;
// One period of the sign-in's poll: a check that polls stopped waits for three of them.
constexpr std::chrono::milliseconds kPoll(UlvaraWebLoginCoordinator::kPollMilliseconds);

// One portal for the whole process: the web engine maps the hosts to its port once.
class PortalEnvironment : public ::testing::Environment
{
public:
    // The state folder must exist and be exported before the portal starts. start() does not wait
    // for the program to be ready, so the appearance of endpoint.json is taken as the sign that it
    // is.
    void SetUp() override
    {
        const QString folder = test::portalStateFolder();
        portal.setProgram(ULV_PORTAL_PROGRAM);
        portal.setArguments({"--state-dir", folder});
        // Only the portal's error output reaches the test log; its standard output stays with
        // QProcess.
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start();
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(folder + "/endpoint.json"); }, 20s))
            << "the portal did not start";
    }
    void TearDown() override
    {
        // terminate() only asks the portal to end, so up to five seconds are left for it to do so.
        portal.terminate();
        portal.waitForFinished(5000);
    }

    QProcess portal;
};

// GoogleTest builds this fixture anew for each test, so the data folder is fresh every time, while
// the keyring and the portal are shared and carry over.
class WebSignIn : public ::testing::Test
{
protected:
    // The session's keyring outlives each test: every test starts signed out.
    WebSignIn() { makeSystemKeychain()->remove(UlvaraIdentity::kService, UlvaraIdentity::kKeychainAccount); }

    // Returns a view whose page is ready for scripts. The callback is kept by the view, so
    // whatever it captures by reference must outlive it; the tests declare their counters before
    // the view for that reason.
    std::unique_ptr<UlvaraWebLogin> openSignIn(SignInCompleted completed)
    {
        auto login = std::make_unique<UlvaraWebLogin>(std::move(completed));
        login->resize(920, 600);
        login->show();
        // The order of the checks matters: the script runs only once loading has ended at the
        // expected address. It waits on the event loop itself, so it comes last.
        const bool loaded = test::waitUntil(
            [&] {
                return !login->coordinator().loading() &&
                       login->page().url() == QUrl("https://id.ulvara.test/") &&
                       test::runInPage(login->page(), "document.readyState").toString() == "complete";
            },
            30s);
        EXPECT_TRUE(loaded) << login->page().url().toString().toStdString();
        EXPECT_FALSE(login->coordinator().failure());
        return login;
    }
    static bool hasForm(UlvaraWebLogin& login)
    {
        return test::runInPage(login.page(), "document.querySelector('#password') !== null").toBool();
    }
    static void submit(UlvaraWebLogin& login, const QString& name, const QString& password,
                       const QString& button)
    {
        // The values are pasted into single-quoted script strings, so they must hold no quote,
        // backslash or line break. The button is given by its element id, and the closing true
        // gives the script a plain result.
        test::runInPage(login.page(), "document.querySelector('#name').value = '" + name +
                                          "'; document.querySelector('#password').value = '" + password +
                                          "'; document.querySelector('#" + button + "').click(); true");
    }

    test::TempDir data;
    // Reads the folder's path while being initialised, so it must stay declared after data.
    std::vector<std::string> arguments{"ulv-fotos", "--data-dir", data.path().string()};
};

TEST_F(WebSignIn, SignInAtThePortalIsStoredAndReadBackAtTheNextStart)
{
    UlvaraIdentity identity(IdentityOptions{arguments, nullptr});
    ASSERT_FALSE(identity.account());
    int completions = 0;
    const auto login = openSignIn([&](const UlvaraAccount& account) {
        ++completions;
        // The result of storing the account is also the callback's answer to the sign-in.
        return identity.rememberAccount(account);
    });
    ASSERT_TRUE(hasForm(*login));

    // Signed out: the polls keep asking and nothing is stored. A probe starts once the one before has
    // been answered, so a third means two answers.
    ASSERT_TRUE(test::waitUntil([&] { return login->coordinator().probeCount() >= 3; }, 30s));
    EXPECT_EQ(completions, 0);

    submit(*login, "Ana", "clave-de-prueba", "create");
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }, 20s));
    EXPECT_EQ(login->coordinator().state().phase, Phase::completed);
    ASSERT_TRUE(identity.account());
    EXPECT_EQ(identity.account()->subject, "https://id.ulvara.test|1");
    EXPECT_EQ(identity.account()->name, "Ana");

    // Completed: no further requests, for as long as two polls take.
    const int probes = login->coordinator().probeCount();
    test::waitTimerPeriods(kPoll, 3);
    EXPECT_EQ(login->coordinator().probeCount(), probes);

    // A second identity built from the same arguments stands for a restarted program. The account
    // was asserted to be present above, so the comparison cannot pass on two empty values.
    UlvaraIdentity nextStart(IdentityOptions{arguments, nullptr});
    EXPECT_EQ(nextStart.account(), identity.account());
}

// Both views count into the same variable, so a final count of 1 means that only the first one
// signed in.
TEST_F(WebSignIn, ANewViewStartsSignedOut)
{
    int completions = 0;
    auto first = openSignIn([&](const UlvaraAccount&) {
        ++completions;
        return true;
    });
    submit(*first, "Luz", "otra-clave-larga", "create");
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }, 20s));
    // The first view is destroyed before the second opens, so nothing it holds in memory can serve
    // the second.
    first.reset();

    // As after "Volver a cargar": a fresh, empty profile shows the sign-in form again.
    const auto second = openSignIn([&](const UlvaraAccount&) {
        ++completions;
        return true;
    });
    EXPECT_TRUE(second->page().profile()->isOffTheRecord());
    EXPECT_TRUE(hasForm(*second));
    // Two of its probes answered (a third has started), and neither signed in.
    ASSERT_TRUE(test::waitUntil([&] { return second->coordinator().probeCount() >= 3; }, 30s));
    EXPECT_EQ(completions, 1);
}

TEST_F(WebSignIn, RefusedAddressesAndASilentConsole)
{
    // Static because a Qt message handler is a plain function pointer: its lambda can capture
    // nothing. Cleared in case the test is repeated in one process.
    static QStringList messages;
    messages.clear();
    // Installed before the view opens, to catch messages from the very first load. The checks up
    // to the restore use EXPECT, since a failing ASSERT would leave the test with this handler
    // still in place.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });

    const auto login = openSignIn([](const UlvaraAccount&) { return false; });
    const QUrl root("https://id.ulvara.test/");
    // Each address differs from the allowed root in one part: the scheme, the port, the user name
    // or the host.
    for (const char* address : {"http://id.ulvara.test/", "https://id.ulvara.test:8443/",
                                "https://ana@id.ulvara.test/", "https://example.test/"}) {
        test::runInPage(login->page(), QString("location.href = '%1'; true").arg(address));
        // A refused navigation gives no event to wait for, so the page gets a fixed time in which
        // it could have moved.
        test::spin(800ms);
        EXPECT_EQ(login->page().url(), root) << address;
        EXPECT_FALSE(login->coordinator().failure()) << address;
    }
    // A new window to another host does nothing; to an allowed address it opens in this view.
    test::runInPage(login->page(), "window.open('https://example.test/'); true");
    test::spin(800ms);
    EXPECT_EQ(login->page().url(), root);
    test::runInPage(login->page(), "window.open('https://id.ulvara.test/?otra=1'); true");
    EXPECT_TRUE(
        test::waitUntil([&] { return login->page().url() == QUrl("https://id.ulvara.test/?otra=1"); }, 10s));

    test::runInPage(login->page(),
                    "console.log('ULV-CONSOLE-MARK'); console.error('ULV-CONSOLE-MARK'); true");
    // Lets console output that is still on its way arrive before the handler is taken off.
    test::spin(500ms);
    qInstallMessageHandler(previous);
    for (const QString& message : messages) {
        EXPECT_FALSE(message.contains("ULV-CONSOLE-MARK")) << message.toStdString();
    }
}

// With ULV_SCREENSHOT_DIR set (scripts/screenshots.sh), the gate's steps and the sheet over the
// portal are saved there as pictures.
void saveScreenshot(QWidget& widget, const char* name)
{
    // An unset variable reads as empty, so an ordinary run skips the pause as well as the picture.
    const QString folder = qEnvironmentVariable("ULV_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        test::spin(700ms);
        widget.grab().save(folder + "/" + name + ".png");
    }
}

class GateSignIn : public WebSignIn
{
protected:
    // The click is handled before mouseClick returns, so the sheet must exist at once; only its
    // page is waited for.
    UlvaraLoginSheet* openSheet()
    {
        QTest::mouseClick(gate.findChild<QPushButton*>("signInButton"), Qt::LeftButton);
        UlvaraLoginSheet* sheet = gate.loginSheet();
        EXPECT_NE(sheet, nullptr);
        EXPECT_TRUE(identity.showingLogin());
        EXPECT_TRUE(test::waitUntil([&] { return sheet->isVisible() && !sheet->loading(); }, 30s));
        EXPECT_FALSE(sheet->loadError());
        return sheet;
    }
    // isVisible() also needs every parent to be visible, so the window must be shown before a step
    // can count as showing.
    bool showing(const char* step) { return gate.findChild<QWidget*>(step)->isVisible(); }

    // The order of these three matters: the gate is built from the other two and is destroyed
    // first, before the window it was given as parent could delete it as a child.
    UlvaraIdentity identity{IdentityOptions{arguments, nullptr}};
    QWidget window;
    LaunchGate gate{identity, &window};
};

TEST_F(GateSignIn, FirstLaunchLeadsThroughTheSheetAndTheBirthdayStep)
{
    window.resize(1320, 880);
    gate.resize(1320, 880);
    window.show();
    EXPECT_TRUE(showing("welcomeStep"));
    saveScreenshot(window, "gate-welcome");

    UlvaraLoginSheet* sheet = openSheet();
    EXPECT_EQ(sheet->size(), QSize(920, 690));
    saveScreenshot(*sheet, "signin-sheet");
    // Clicks pass through the loading box to what lies beneath it.
    EXPECT_TRUE(sheet->findChild<QWidget*>("loadingBox")->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(hasForm(*sheet->webLogin()));
    submit(*sheet->webLogin(), "Marta", "clave-de-marta", "create");

    // The account is stored, the sheet closes and the birthday step follows.
    ASSERT_TRUE(test::waitUntil([&] { return identity.account().has_value(); }, 20s));
    // The sheet may close a little after the account is stored, so this is a wait of its own, and
    // the sheet pointer is not used after it.
    EXPECT_TRUE(test::waitUntil([&] { return gate.loginSheet() == nullptr; }, 5s));
    EXPECT_FALSE(identity.showingLogin());
    EXPECT_TRUE(showing("birthdayStep"));
    saveScreenshot(window, "gate-birthday");

    gate.findChild<QDateEdit*>("birthdayPicker")->setDate(QDate(1988, 7, 9));
    QTest::mouseClick(gate.findChild<QPushButton*>("createLifelineButton"), Qt::LeftButton);
    // No wait here: the click itself must have saved the profile.
    ASSERT_TRUE(identity.profile());
    // The picked day must come back as the same day in the program's calendar, 9 July 1988, not
    // one shifted to a neighbouring day.
    EXPECT_EQ(identity.profile()->birthday, appCalendar().date(1988, 7, 9));

    // The next start opens straight into the workspace: both are read back.
    UlvaraIdentity nextStart(IdentityOptions{arguments, nullptr});
    EXPECT_EQ(nextStart.account(), identity.account());
    EXPECT_EQ(nextStart.profile(), identity.profile());
}

TEST_F(GateSignIn, CancelAndReloadMakeAFreshWebView)
{
    window.show();
    UlvaraLoginSheet* sheet = openSheet();
    // Kept only to compare addresses; it is not dereferenced after the reload.
    const UlvaraWebLogin* first = sheet->webLogin();
    QTest::mouseClick(sheet->findChild<QPushButton*>("reloadButton"), Qt::LeftButton);
    EXPECT_NE(sheet->webLogin(), first);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->loading(); }, 30s));
    EXPECT_TRUE(sheet->webLogin()->page().profile()->isOffTheRecord());
    EXPECT_TRUE(hasForm(*sheet->webLogin()));

    QTest::mouseClick(sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return gate.loginSheet() == nullptr; }, 5s));
    EXPECT_FALSE(identity.showingLogin());
    EXPECT_TRUE(showing("welcomeStep"));
    // Cancelling leads back to the first step with nothing stored, and the sheet can then be
    // opened again with an empty session.
    EXPECT_FALSE(identity.account());

    UlvaraLoginSheet* again = openSheet();
    EXPECT_TRUE(hasForm(*again->webLogin()));
}

TEST_F(WebSignIn, TheWindowOpensTheWorkspaceOnceTheBirthdayIsSaved)
{
    // The window takes the identity, alerts and delegate by reference, so they are declared first
    // and outlive it.
    UlvaraIdentity identity(IdentityOptions{arguments, nullptr});
    const auto alerts = app::makeMessageBoxPresenter();
    const screens::ScreenRegistry screens = app::programScreens();
    app::AppDelegate delegate(*alerts);
    PhotoStoreOptions workspace;
    // The workspace gets arguments of its own, apart from those that point the identity at the
    // temporary data folder.
    workspace.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
    app::MainWindow window(
        identity, screens, *alerts, delegate,
        [](UlvaraIdentity& who, QWidget* parent) { return new LaunchGate(who, parent); }, workspace);
    window.show();
    auto* gate = qobject_cast<LaunchGate*>(window.gate());
    ASSERT_NE(gate, nullptr);
    // With no account or birthday stored yet, the gate stands alone and no workspace has been
    // built.
    EXPECT_EQ(window.workspace(), nullptr);

    QTest::mouseClick(gate->findChild<QPushButton*>("signInButton"), Qt::LeftButton);
    ASSERT_NE(gate->loginSheet(), nullptr);
    UlvaraLoginSheet* sheet = gate->loginSheet();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->loading(); }, 30s));
    submit(*sheet->webLogin(), "Inés", "clave-de-ines", "create");
    ASSERT_TRUE(test::waitUntil([&] { return identity.account().has_value(); }, 20s));

    // The date picker is left alone here, so the birthday saved is the one it already shows.
    QTest::mouseClick(gate->findChild<QPushButton*>("createLifelineButton"), Qt::LeftButton);
    EXPECT_TRUE(identity.profile());
    EXPECT_TRUE(test::waitUntil([&] { return window.workspace() != nullptr; }, 10s));
}

} // namespace
} // namespace ulv

// Registered while globals are initialised, so before main() reaches RUN_ALL_TESTS(). SetUp runs
// inside that call, when the QApplication its waiting needs already exists. GoogleTest owns the
// object and deletes it.
const auto* const kPortal = ::testing::AddGlobalTestEnvironment(new ulv::PortalEnvironment);
