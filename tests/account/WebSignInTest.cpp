// The web sign-in against the real local portal (ulv_portal, started once for this process) with
// the real web engine and the session's real Secret Service.

#include "account/UlvaraIdentity.h"
#include "account/UlvaraWebLogin.h"

#include "WebSignInSupport.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtWebEngineCore/QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace ulv {
namespace {

using namespace std::chrono_literals;
using Phase = SessionReturnState::Phase;

// One portal for the whole process: the web engine maps the hosts to its port once.
class PortalEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QString folder = test::portalStateFolder();
        portal.setProgram(ULV_PORTAL_PROGRAM);
        portal.setArguments({"--state-dir", folder});
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start();
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(folder + "/endpoint.json"); }, 20s))
            << "the portal did not start";
    }
    void TearDown() override
    {
        portal.terminate();
        portal.waitForFinished(5000);
    }

    QProcess portal;
};

class WebSignIn : public ::testing::Test
{
protected:
    std::unique_ptr<UlvaraWebLogin> openSignIn(SignInCompleted completed)
    {
        auto login = std::make_unique<UlvaraWebLogin>(std::move(completed));
        login->resize(920, 600);
        login->show();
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
        test::runInPage(login.page(), "document.querySelector('#name').value = '" + name +
                                          "'; document.querySelector('#password').value = '" + password +
                                          "'; document.querySelector('#" + button + "').click(); true");
    }

    test::TempDir data;
    std::vector<std::string> arguments{"ulv-fotos", "--data-dir", data.path().string()};
};

TEST_F(WebSignIn, SignInAtThePortalIsStoredAndReadBackAtTheNextStart)
{
    UlvaraIdentity identity(IdentityOptions{arguments, nullptr});
    ASSERT_FALSE(identity.account());
    int completions = 0;
    const auto login = openSignIn([&](const UlvaraAccount& account) {
        ++completions;
        return identity.rememberAccount(account);
    });
    ASSERT_TRUE(hasForm(*login));

    // Signed out: the polls keep asking and nothing is stored.
    test::spin(4500ms);
    EXPECT_GE(login->coordinator().probeCount(), 2);
    EXPECT_EQ(completions, 0);

    submit(*login, "Ana", "clave-de-prueba", "create");
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }, 20s));
    EXPECT_EQ(login->coordinator().state().phase, Phase::completed);
    ASSERT_TRUE(identity.account());
    EXPECT_EQ(identity.account()->subject, "https://id.ulvara.test|1");
    EXPECT_EQ(identity.account()->name, "Ana");

    // Completed: no further requests.
    const int probes = login->coordinator().probeCount();
    test::spin(4500ms);
    EXPECT_EQ(login->coordinator().probeCount(), probes);

    UlvaraIdentity nextStart(IdentityOptions{arguments, nullptr});
    EXPECT_EQ(nextStart.account(), identity.account());
}

TEST_F(WebSignIn, ANewViewStartsSignedOut)
{
    int completions = 0;
    auto first = openSignIn([&](const UlvaraAccount&) {
        ++completions;
        return true;
    });
    submit(*first, "Luz", "otra-clave-larga", "create");
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }, 20s));
    first.reset();

    // As after "Volver a cargar": a fresh, empty profile shows the sign-in form again.
    const auto second = openSignIn([&](const UlvaraAccount&) {
        ++completions;
        return true;
    });
    EXPECT_TRUE(second->page().profile()->isOffTheRecord());
    EXPECT_TRUE(hasForm(*second));
    test::spin(4500ms);
    EXPECT_EQ(completions, 1);
    EXPECT_GE(second->coordinator().probeCount(), 2);
}

TEST_F(WebSignIn, RefusedAddressesAndASilentConsole)
{
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });

    const auto login = openSignIn([](const UlvaraAccount&) { return false; });
    const QUrl root("https://id.ulvara.test/");
    for (const char* address : {"http://id.ulvara.test/", "https://id.ulvara.test:8443/",
                                "https://ana@id.ulvara.test/", "https://example.test/"}) {
        test::runInPage(login->page(), QString("location.href = '%1'; true").arg(address));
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
    test::spin(500ms);
    qInstallMessageHandler(previous);
    for (const QString& message : messages) {
        EXPECT_FALSE(message.contains("ULV-CONSOLE-MARK")) << message.toStdString();
    }
}

} // namespace
} // namespace ulv

const auto* const kPortal = ::testing::AddGlobalTestEnvironment(new ulv::PortalEnvironment);
