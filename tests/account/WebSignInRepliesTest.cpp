// The web sign-in against a scripted account service (HTTPS on 127.0.0.1 with its own certificate,
// reached as the local portal is): replies that must not sign anyone in, and the retry state.

#include "account/views/UlvaraWebLogin.h"

#include "Certificate.h"
#include "Http.h"
#include "PortalFiles.h"
#include "WebSignInSupport.h"
#include "support/EventLoop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using namespace std::chrono_literals;
using Phase = SessionReturnState::Phase;
// One period of the sign-in's poll: a check that polls stopped waits for three of them.
constexpr std::chrono::milliseconds kPoll(UlvaraWebLoginCoordinator::kPollMilliseconds);

// The tables fill this with braces, so the order of the fields matters: status, body, redirect
// target, delay.
struct ScriptedReply
{
    int status = 200;
    QByteArray body;
    QByteArray location; // a redirect's target
    int delayMilliseconds = 0;
};

// Answers "/" with a page on both hosts and each endpoint with the scripted reply.
class ScriptedService : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // One certificate covers both host names, because the tests open pages on each of them.
        const portal::PortalIdentity identity =
            portal::makeSelfSignedIdentity({"id.ulvara.test", "ulvara.test"});
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
        server.setSslConfiguration(configuration);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        // Port 0 lets the system choose a free port, so parallel runs don't collide.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The real port is known only after listen(). It is written with the certificate's
        // fingerprint and key pin to endpoint.json in the portal state folder, which has to happen
        // before a test opens a sign-in.
        const QJsonObject endpoint{{"port", server.serverPort()},
                                   {"sha256", portal::certificateFingerprint(identity.certificate)},
                                   {"spki", portal::publicKeyPin(identity.certificate)}};
        portal::writePrivateFile(test::portalStateFolder() + "/endpoint.json",
                                 QJsonDocument(endpoint).toJson(QJsonDocument::Compact));
    }

    void accept()
    {
        // Takes every waiting connection, since one signal may stand for several.
        while (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                // peek() leaves the bytes in the socket. A request that arrives in pieces is
                // therefore parsed again from its start at the next readyRead, until it is
                // complete.
                const portal::ParseResult parsed =
                    portal::parseRequest(socket->peek(socket->bytesAvailable()));
                if (parsed.state != portal::ParseResult::State::complete) {
                    return;
                }
                // Consumes the request once it is complete, so a later readyRead doesn't answer it
                // a second time.
                socket->readAll();
                portal::HttpResponse response;
                int delay = 0;
                if (parsed.request.path == "/") {
                    response.setHeader("Content-Type", "text/html; charset=utf-8");
                    response.body =
                        "<!doctype html><title>Servicio de prueba</title><p>Servicio de prueba</p>";
                } else {
                    // Page loads of "/" are not counted, so the tests can use the number as a
                    // measure of polling.
                    ++endpointHits;
                    response.status = reply.status;
                    response.setHeader("Content-Type", "application/json");
                    if (!reply.location.isEmpty()) {
                        response.setHeader("Location", reply.location);
                    }
                    response.body = reply.body;
                    delay = reply.delayMilliseconds;
                }
                // The response is fixed before the delay starts, so changing the scripted reply
                // meanwhile doesn't alter an answer already under way.
                const QByteArray bytes = response.serialize();
                // The socket is the timer's context: if the client hangs up and the socket is
                // deleted, the delayed write is dropped.
                QTimer::singleShot(delay, socket, [socket, bytes] {
                    socket->write(bytes);
                    socket->disconnectFromHost();
                });
            });
        }
    }

    QSslServer server;
    // Read afresh for each request, so a test sets it before opening the sign-in.
    ScriptedReply reply;
    int endpointHits = 0;
};

// Filled at the end of the file when the environment is registered. GoogleTest owns the object, so
// nothing here deletes it.
ScriptedService* g_service = nullptr;

const QByteArray kAccountReply =
    R"({"user":{"id":"42","displayName":"Ana"},"sessionId":"0f8fad5b-d9cb-469f-a165-70867728950e","scopes":["account:read"]})";

// Returns once the wanted page has finished loading. The sign-in starts on the portal's root page
// by itself, so any other page is loaded after that first load has ended.
std::unique_ptr<UlvaraWebLogin> openSignIn(SignInCompleted completed, const QUrl& page)
{
    auto login = std::make_unique<UlvaraWebLogin>(std::move(completed));
    login->resize(920, 600);
    login->show();
    if (page != QUrl("https://id.ulvara.test/")) {
        EXPECT_TRUE(test::waitUntil([&] { return !login->page().isLoading(); }, 30s));
        login->page().load(page);
    }
    // Both conditions are needed: just after load() the page may not report loading yet, and the
    // address tells whether it is still the previous page.
    EXPECT_TRUE(
        test::waitUntil([&] { return !login->page().isLoading() && login->page().url() == page; }, 30s));
    return login;
}

// For a row with a subject, the watch time is the longest wait for the sign-in. For a refused
// reply it is the full time during which nothing may happen.
struct ReplyCase
{
    const char* label;
    const char* page;
    ScriptedReply reply;
    const char* subject; // nullptr: no account, the sheet keeps waiting
    std::chrono::milliseconds watch;
};

void PrintTo(const ReplyCase& c, std::ostream* out)
{
    *out << c.label;
}

// Labels are used unchanged as test names, so they must be written with underscores instead of
// spaces.
std::string caseName(const ::testing::TestParamInfo<ReplyCase>& info)
{
    return info.param.label;
}

class ScriptedReplies : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P(ScriptedReplies, OnlyAVerifiedReplySignsIn)
{
    const ReplyCase& c = GetParam();
    g_service->reply = c.reply;
    g_service->endpointHits = 0;
    std::vector<UlvaraAccount> accounts;
    const auto login = openSignIn(
        [&](const UlvaraAccount& account) {
            accounts.push_back(account);
            return true;
        },
        QUrl(c.page));
    // The result is ignored on purpose: running out of time is the expected outcome for refused
    // replies, and the checks below tell the cases apart.
    test::waitUntil([&] { return !accounts.empty(); }, c.watch);
    if (c.subject != nullptr) {
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(accounts.front().subject, c.subject);
        EXPECT_EQ(login->coordinator().state().phase, Phase::completed);
        return;
    }
    EXPECT_TRUE(accounts.empty());
    EXPECT_FALSE(login->coordinator().failure());
    const Phase phase = login->coordinator().state().phase;
    // Polling alternates between these two phases, and the watch may end in either.
    EXPECT_TRUE(phase == Phase::waiting || phase == Phase::checking);
    // Polling goes on (the slow reply is asked again once the page gave up on it).
    EXPECT_GE(g_service->endpointHits, 2);
}

// The unauthorized row carries a body that would sign in with status 200, so the status alone must
// refuse it. The slow reply is valid too but takes 11 seconds, longer than the page waits;
// watching for 14.5 seconds leaves time for a second request. In id_beyond_range, the page's
// JSON.parse turns 1e400 into Infinity, which is no usable id.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedReplies,
    ::testing::Values(
        ReplyCase{"verified",
                  "https://id.ulvara.test/",
                  {200, kAccountReply, {}, 0},
                  "https://id.ulvara.test|42",
                  15s},
        ReplyCase{
            "verified_bootstrap",
            "https://ulvara.test/",
            {200,
             R"({"ok":true,"data":{"authenticated":true,"user":{"id":4711,"verified":true,"hasPassword":true}}})",
             {},
             0},
            "4711",
            15s},
        ReplyCase{
            "wrong_shape",
            "https://id.ulvara.test/",
            {200,
             R"({"user":{"id":42},"sessionId":"0f8fad5b-d9cb-469f-a165-70867728950e","scopes":"account:read"})",
             {},
             0},
            nullptr,
            6500ms},
        ReplyCase{"unauthorized", "https://id.ulvara.test/", {401, kAccountReply, {}, 0}, nullptr, 6500ms},
        ReplyCase{"redirect",
                  "https://id.ulvara.test/",
                  {302, {}, "https://id.ulvara.test/entrar", 0},
                  nullptr,
                  6500ms},
        ReplyCase{
            "eleven_seconds", "https://id.ulvara.test/", {200, kAccountReply, {}, 11000}, nullptr, 14500ms},
        ReplyCase{
            "id_beyond_range",
            "https://ulvara.test/",
            {200,
             R"({"ok":true,"data":{"authenticated":true,"user":{"id":1e400,"verified":true,"hasPassword":true}}})",
             {},
             0},
            nullptr,
            6500ms}),
    caseName);

TEST(ScriptedRetry, AnUnstoredAccountWaitsForAForcedCheck)
{
    g_service->reply = {200, kAccountReply, {}, 0};
    // The callback's return value says whether the account was stored. It is false on the first
    // attempt and true from the second on, like a keychain unlocked in between.
    int attempts = 0;
    const auto login =
        openSignIn([&](const UlvaraAccount&) { return ++attempts >= 2; }, QUrl("https://id.ulvara.test/"));
    ASSERT_TRUE(test::waitUntil([&] { return attempts == 1; }, 15s));
    EXPECT_EQ(login->coordinator().state().phase, Phase::retryRequired);
    EXPECT_EQ(
        login->coordinator().failure(),
        "Tu cuenta está verificada, pero no se pudo guardar el acceso en este equipo. Desbloquea el llavero "
        "del sistema y pulsa Comprobar acceso.");

    // Polls do not leave the retry state; a forced check does.
    const int hits = g_service->endpointHits;
    test::waitTimerPeriods(kPoll, 3);
    EXPECT_EQ(g_service->endpointHits, hits);
    EXPECT_EQ(attempts, 1);
    // A new check ID is what forces a check. The value is random because it only has to differ
    // from the one before.
    login->setCheckID(Uuid::random());
    ASSERT_TRUE(test::waitUntil([&] { return attempts == 2; }, 15s));
    EXPECT_EQ(login->coordinator().state().phase, Phase::completed);
}

TEST(ScriptedRetry, ANavigationDropsTheRunningProbe)
{
    // The delay keeps the first probe in flight long enough for the navigation to overtake it.
    g_service->reply = {200, kAccountReply, {}, 1500};
    int attempts = 0;
    const auto login = openSignIn(
        [&](const UlvaraAccount&) {
            ++attempts;
            return true;
        },
        QUrl("https://id.ulvara.test/"));
    ASSERT_TRUE(test::waitUntil([&] { return login->coordinator().state().phase == Phase::checking; }, 5s));
    // A navigation replaces the generation, which makes the change a sign that the new load has
    // been noticed and the old probe's result no longer counts.
    const Uuid generation = login->coordinator().state().generation;
    login->page().load(QUrl("https://id.ulvara.test/?otra=1"));
    ASSERT_TRUE(test::waitUntil([&] { return login->coordinator().state().generation != generation; }, 5s));
    // The first probe's reply arrives, but counts for nothing; the check after the new load signs in.
    test::spin(1000ms);
    // The check after the new load is held back for 1500 ms as well, so an attempt within this one
    // second could only have come from the dropped probe.
    EXPECT_EQ(attempts, 0);
    ASSERT_TRUE(test::waitUntil([&] { return attempts == 1; }, 15s));
}

} // namespace
} // namespace ulv

// Runs while globals are initialised, before main(), so the environment is registered in time and
// its SetUp() starts the server ahead of the first test. The constant exists just to make the call
// happen at namespace scope.
const auto* const kService = ::testing::AddGlobalTestEnvironment(ulv::g_service = new ulv::ScriptedService);
