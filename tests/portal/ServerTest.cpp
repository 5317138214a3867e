// The portal over TLS on 127.0.0.1 under load: password hashes off the serving thread, connections
// that never speak, and requests whose lines end in LF alone.

#include "AccountPortal.h"
#include "Certificate.h"
#include "HttpsServer.h"
#include "PortalTestSupport.h"

#include "support/TempDir.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ulv::portal {
namespace {

const QByteArray kPageRequest = "GET / HTTP/1.1\r\nHost: id.ulvara.test\r\n\r\n";

// A real server and its clients share the test's thread and event loop, so nothing moves unless
// waitUntil runs. The server's handler uses the portal, which is why the server is declared last
// and destroyed first.
class PortalServer : public ::testing::Test
{
protected:
    // Port 0 lets the system choose a free port; tests read it from server.port().
    void SetUp() override { ASSERT_TRUE(server.listen(0)); }
    // Opens the gate even when a test stopped at a failed assertion, so no derivation stays held
    // for its ten seconds while the fixture is torn down.
    void TearDown() override { hasher->open(); }

    test::TempDir state;
    QString folder = QString::fromStdString(state.path().string());
    PortalIdentity identity = loadOrCreateIdentity(folder, {"id.ulvara.test", "ulvara.test"});
    std::shared_ptr<TestHasher> hasher = std::make_shared<TestHasher>();
    PortalAccounts accounts{folder + "/accounts.json", hasher};
    AccountPortal portal{PortalHosts{"ulvara.test", "id.ulvara.test"}, accounts};
    HttpsServer server{identity, [this](const HttpRequest& request, Responder respond) {
                           portal.handle(request, std::move(respond));
                       }};
};

TEST_F(PortalServer, ServesPagesWhileAPasswordIsHashed)
{
    hasher->close();
    const QByteArray body = "name=Ana&password=adivina1";
    TlsExchange signIn(server.port(), "POST /signin HTTP/1.1\r\nHost: id.ulvara.test\r\nContent-Type: "
                                      "application/x-www-form-urlencoded\r\nContent-Length: " +
                                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The page must be requested only once the derivation is at the gate; earlier, it could be
    // served before any hashing began and prove nothing.
    ASSERT_TRUE(waitUntil([this] { return hasher->held() == 1; }));

    TlsExchange page(server.port(), kPageRequest);
    ASSERT_TRUE(waitUntil([&page] { return page.finished(); }));
    EXPECT_EQ(page.status(), 200);
    EXPECT_EQ(hasher->held(), 1) << "the page waited for the hash";
    EXPECT_FALSE(signIn.finished());

    hasher->open();
    ASSERT_TRUE(waitUntil([&signIn] { return signIn.finished(); }));
    // No account was created, so the sign-in fails, but only after its hash has been derived.
    EXPECT_EQ(signIn.status(), 401);
}

TEST_F(PortalServer, IdleConnectionsOfOneClientLeaveTheOthersServed)
{
    constexpr int kIdle = 30;
    // Read from the server's own defaults, so the test follows a changed limit as long as it stays
    // below kIdle.
    const int allowed = ServerLimits{}.connectionsPerClient;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < kIdle; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress("127.0.0.2"));
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        idle.push_back(std::move(socket));
    }
    const auto count = [&idle](QAbstractSocket::SocketState wanted) {
        return std::count_if(idle.begin(), idle.end(),
                             [wanted](const auto& socket) { return socket->state() == wanted; });
    };
    // Those beyond the client's share are closed at once.
    ASSERT_TRUE(waitUntil([&] {
        // The two counts add up to all 30 sockets, so none may still be connecting when the honest
        // client arrives.
        return count(QAbstractSocket::ConnectedState) == allowed &&
               count(QAbstractSocket::UnconnectedState) == kIdle - allowed;
    }));

    TlsExchange honest(server.port(), kPageRequest, "127.0.0.1");
    ASSERT_TRUE(waitUntil([&honest] { return honest.finished(); }));
    EXPECT_EQ(honest.status(), 200);
    // Checked after the page was served: the idle connections were still open, so the other client
    // did not have to wait for them to expire.
    EXPECT_EQ(count(QAbstractSocket::ConnectedState), allowed) << "served only once the idle ones went";

    // And the idle ones go within seconds, freeing that client's share.
    EXPECT_TRUE(waitUntil([&] { return count(QAbstractSocket::UnconnectedState) == kIdle; }));
}

TEST_F(PortalServer, LinesEndingInLineFeedAloneAreRefusedAtOnce)
{
    TlsExchange exchange(server.port(), "GET / HTTP/1.1\nHost: id.ulvara.test\n\n");
    // Half the usual limit, since a refusal on the first bare line feed needs no timeout to
    // expire.
    ASSERT_TRUE(waitUntil([&exchange] { return exchange.finished(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(exchange.status(), 400);
}

} // namespace
} // namespace ulv::portal
