// The local account portal without a network: password hashing, request parsing, the pages, the
// two endpoints, cookies, CORS and the certificate.

#include "AccountPortal.h"
#include "Certificate.h"
#include "PasswordHash.h"
#include "PortalTestSupport.h"

#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ulv::portal {
namespace {

// Each hashPassword call draws its own salt, so two records of one password share neither salt nor
// hash. Passwords can therefore be checked only through verifyPassword, which derives again with
// the salt and iterations of the record.
TEST(PortalPasswords, SaltedHashesVerifyOnlyTheirPassword)
{
    const PasswordRecord first = hashPassword("correcto caballo", kFastIterations);
    const PasswordRecord second = hashPassword("correcto caballo", kFastIterations);
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.hash, second.hash);
    EXPECT_TRUE(verifyPassword(first, "correcto caballo"));
    EXPECT_FALSE(verifyPassword(first, "correcto caballO"));
    EXPECT_FALSE(verifyPassword(first, ""));

    // Records that could not have come from hashPassword must give a plain false even for the
    // right password: first zero iterations, then a salt one byte short.
    PasswordRecord broken = first;
    broken.iterations = 0;
    EXPECT_FALSE(verifyPassword(broken, "correcto caballo"));
    broken = first;
    broken.salt.chop(1);
    EXPECT_FALSE(verifyPassword(broken, "correcto caballo"));
    // The value is pinned here because the hashes above run with kFastIterations (1000); lowering
    // this constant would leave their checks passing.
    EXPECT_EQ(kPasswordIterations, 600000);
}

// parseRequest is given the bytes received so far and answers in one of three ways: complete or
// incomplete, both with status 0, or failed with the HTTP status to send back. The table mixes
// truncated input, which must wait, with input that no further bytes could repair, which must fail
// at once.
TEST(PortalRequests, ParsingAndItsErrors)
{
    struct Case
    {
        const char* label;
        QByteArray bytes;
        ParseResult::State state;
        int status;
    };
    // The filler alone is ten bytes over the limit and no blank line follows it, so the 431 has to
    // come from the size; a parser looking only for the end of the headers would keep waiting.
    const QByteArray big(kMaximumHeaderBytes + 10, 'a');
    // The first case is parsed again after the loop to check its fields, so it has to stay first.
    const std::vector<Case> cases = {
        {"complete", "GET /a%20b?x=1 HTTP/1.1\r\nHost: id.ulvara.test\r\n\r\n", ParseResult::State::complete,
         0},
        {"waits for the header end", "GET / HTTP/1.1\r\nHost: x", ParseResult::State::incomplete, 0},
        {"waits for the body", "POST /signin HTTP/1.1\r\nContent-Length: 5\r\n\r\nab",
         ParseResult::State::incomplete, 0},
        {"garbage", "HELLO\r\n\r\n", ParseResult::State::failed, 400},
        {"relative target", "GET a HTTP/1.1\r\n\r\n", ParseResult::State::failed, 400},
        {"version", "GET / HTTP/2.0\r\n\r\n", ParseResult::State::failed, 505},
        {"bare line feed", "GET / HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", ParseResult::State::failed, 400},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", ParseResult::State::failed, 400},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", ParseResult::State::failed, 501},
        {"no length", "POST /signin HTTP/1.1\r\n\r\n", ParseResult::State::failed, 411},
        {"bad length", "POST /signin HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ParseResult::State::failed,
         400},
        {"body too large", "POST /signin HTTP/1.1\r\nContent-Length: 99999\r\n\r\n",
         ParseResult::State::failed, 413},
        {"headers too large", "GET / HTTP/1.1\r\nX: " + big, ParseResult::State::failed, 431},
        // Lines ending in LF alone are refused as soon as the first one arrives, not left waiting.
        {"LF only", "GET / HTTP/1.1\nHost: id.ulvara.test\n\n", ParseResult::State::failed, 400},
        {"first line in LF", "GET / HTTP/1.1\n", ParseResult::State::failed, 400},
        {"bare carriage return", "GET / HTTP/1.1\rHost: a", ParseResult::State::failed, 400},
        {"CR before the blank line", "GET / HTTP/1.1\r\nHost: a\r\r\n\r\n", ParseResult::State::failed, 400},
        {"waits after a CR", "GET / HTTP/1.1\r", ParseResult::State::incomplete, 0},
        {"LF in the body", "POST /signin HTTP/1.1\r\nContent-Length: 3\r\n\r\na\nb",
         ParseResult::State::complete, 0},
        // Two answers to where the request goes or where its body ends.
        {"two hosts", "GET / HTTP/1.1\r\nHost: id.ulvara.test\r\nHost: ulvara.test\r\n\r\n",
         ParseResult::State::failed, 400},
        {"the same host twice", "GET / HTTP/1.1\r\nHost: id.ulvara.test\r\nhost: id.ulvara.test\r\n\r\n",
         ParseResult::State::failed, 400},
        {"two lengths", "POST /signin HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 3\r\n\r\nabc",
         ParseResult::State::failed, 400},
        {"other headers repeated", "GET / HTTP/1.1\r\nHost: id.ulvara.test\r\nAccept: a\r\nAccept: b\r\n\r\n",
         ParseResult::State::complete, 0},
    };
    for (const Case& c : cases) {
        const ParseResult result = parseRequest(c.bytes);
        EXPECT_EQ(result.state, c.state) << c.label;
        EXPECT_EQ(result.errorStatus, c.status) << c.label;
    }
    // The target "/a%20b?x=1" is split at the question mark: the path comes out percent-decoded as
    // "/a b", and the query as "x=1" without the mark.
    const ParseResult good = parseRequest(cases[0].bytes);
    EXPECT_EQ(good.request.path, "/a b");
    EXPECT_EQ(good.request.query, "x=1");
    EXPECT_EQ(good.request.host(), "id.ulvara.test");
}

// Tests here hand ready-made requests straight to the portal, passing by both the socket and
// parseRequest. They must therefore supply what the parser would have produced: a decoded path and
// lower-case header names. The session lives in `cookie`, which changes only when a test calls
// keepCookie or clears it.
class PortalFlow : public ::testing::Test
{
protected:
    // Builds one request and waits for its answer through answerOf, so a status of 0 means that
    // the portal did not answer in time. The response's cookie is not stored; a test that wants to
    // stay signed in passes the response to keepCookie.
    HttpResponse send(const QByteArray& method, const QByteArray& host, const QString& path,
                      const QByteArray& body = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.headers.insert("host", host);
        // The form type goes in before the caller's headers so that a content-type given by the
        // caller takes its place, which the 415 case of ClearErrors depends on.
        if (!body.isEmpty()) {
            request.headers.insert("content-type", "application/x-www-form-urlencoded");
        }
        for (const auto& [name, value] : headers) {
            request.headers.insert(name, value);
        }
        // An unrelated cookie comes first, so the portal has to find its own among several. This
        // runs after the caller's headers: a test that passes its own cookie header must leave
        // `cookie` empty, or the kept session would take over.
        if (!cookie.isEmpty()) {
            request.headers.insert("cookie", "otra=1; " + cookie);
        }
        request.body = body;
        request.client = "127.0.0.1";
        return answerOf(portal, request);
    }
    // Keeps the session cookie a response sets, as a browser would.
    void keepCookie(const HttpResponse& response)
    {
        const QByteArray set = response.header("Set-Cookie");
        cookie = set.left(set.indexOf(';'));
    }
    // A body that is not a JSON object gives an empty object, so a wrong reply shows up as failed
    // comparisons on its fields and not as a crash.
    QJsonObject json(const HttpResponse& response) { return QJsonDocument::fromJson(response.body).object(); }

    // The order of these members matters: the file path needs the directory, the accounts need the
    // path and the hasher, and the portal is built on the accounts. Destruction runs the other
    // way, so the portal goes before the accounts and the directory goes last.
    test::TempDir state;
    QString accountsFile = QString::fromStdString((state / "accounts.json").string());
    std::shared_ptr<TestHasher> hasher = std::make_shared<TestHasher>();
    PortalAccounts accounts{accountsFile, hasher};
    AccountPortal portal{PortalHosts{"ulvara.test", "id.ulvara.test"}, accounts};
    QByteArray cookie;
};

// One account is followed through its whole life, and each step relies on the cookie left by the
// one before, so the requests cannot be reordered.
TEST_F(PortalFlow, CreateSignOutAndSignInAgain)
{
    HttpResponse page = send("GET", "id.ulvara.test", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Crear cuenta"));
    EXPECT_TRUE(page.header("Content-Security-Policy").contains("connect-src 'self'"));

    // The encoding is part of the test: "+" becomes a space and "%C3%AD" an í, while "%26" must
    // become an "&" inside the password, giving "secreto&123", and not start a new field.
    const HttpResponse created =
        send("POST", "id.ulvara.test", "/signup", "name=Ana+Mar%C3%ADa&password=secreto%26123");
    EXPECT_EQ(created.status, 303);
    EXPECT_EQ(created.header("Location"), "/");
    const QByteArray setCookie = created.header("Set-Cookie");
    // The Domain attribute is what makes a browser send the cookie to ulvara.test as well as to
    // id.ulvara.test; the bootstrap request below relies on one session serving both hosts.
    for (const char* attribute : {"Secure", "HttpOnly", "SameSite=Lax", "Domain=ulvara.test", "Path=/"}) {
        EXPECT_TRUE(setCookie.contains(attribute)) << attribute;
    }
    keepCookie(created);

    EXPECT_TRUE(send("GET", "id.ulvara.test", "/").body.contains("Hola, Ana María."));
    const HttpResponse account = send("GET", "id.ulvara.test", "/api/v1/account");
    EXPECT_EQ(account.status, 200);
    const QJsonObject reply = json(account);
    // This endpoint gives the id as the text "1", while bootstrap below gives the number 1.
    // QJsonValue does not treat the two as equal, so a change of type in either reply fails.
    EXPECT_EQ(reply["user"].toObject()["id"], "1");
    EXPECT_EQ(reply["user"].toObject()["displayName"], "Ana María");
    EXPECT_FALSE(QUuid::fromString(reply["sessionId"].toString()).isNull());
    EXPECT_EQ(reply["scopes"].toArray().first(), "account:read");

    const QJsonObject boot = json(send("GET", "ulvara.test", "/app/api/v1/bootstrap"));
    EXPECT_EQ(boot["ok"], true);
    EXPECT_EQ(boot["data"].toObject()["authenticated"], true);
    const QJsonObject user = boot["data"].toObject()["user"].toObject();
    EXPECT_EQ(user["id"], 1);
    EXPECT_EQ(user["verified"], true);
    EXPECT_EQ(user["hasPassword"], true);

    // With an empty body, send adds no content-type, so signing out has to work without the form
    // type that the other posts carry.
    const HttpResponse out = send("POST", "id.ulvara.test", "/signout", {}, {{"content-length", "0"}});
    EXPECT_EQ(out.status, 303);
    // Max-Age=0 asks the browser to drop its cookie. The test keeps sending it on purpose, to show
    // that the session has ended on the server too.
    EXPECT_TRUE(out.header("Set-Cookie").contains("Max-Age=0"));
    // The old cookie no longer opens anything.
    EXPECT_EQ(send("GET", "id.ulvara.test", "/api/v1/account").status, 401);
    // Without a session, bootstrap still replies with data and says authenticated is false, where
    // the account endpoint answers 401.
    EXPECT_EQ(json(send("GET", "ulvara.test", "/app/api/v1/bootstrap"))["data"].toObject()["authenticated"],
              false);
    cookie.clear();

    // "secreto" is only the beginning of the real password and must not be enough. The name is
    // typed in lower case here and below, and still has to find "Ana María".
    EXPECT_EQ(send("POST", "id.ulvara.test", "/signin", "name=ana+mar%C3%ADa&password=secreto").status, 401);
    const HttpResponse again =
        send("POST", "id.ulvara.test", "/signin", "name=ana+mar%C3%ADa&password=secreto%26123");
    EXPECT_EQ(again.status, 303);
    keepCookie(again);
    EXPECT_EQ(send("GET", "id.ulvara.test", "/api/v1/account").status, 200);
}

TEST_F(PortalFlow, AccountsFileKeepsOnlyHashes)
{
    ASSERT_EQ(send("POST", "id.ulvara.test", "/signup", "name=Ana&password=muysecreta").status, 303);
    QFile file(accountsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("muysecreta"));
    struct stat status
    {};
    ASSERT_EQ(::stat(file.fileName().toLocal8Bit().constData(), &status), 0);
    // The mask drops the file type bits from st_mode; 0600 leaves reading and writing to the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Another start reads the accounts back.
    PortalAccounts reloaded(accountsFile, kFastIterations);
    // Names match whatever their case, but passwords do not: "ANA" gets in, while "muysecretA" is
    // refused.
    EXPECT_TRUE(reloaded.authenticate("ANA", "muysecreta"));
    EXPECT_FALSE(reloaded.authenticate("Ana", "muysecretA"));
    EXPECT_FALSE(reloaded.authenticate("Otra", "muysecreta"));

    // This is well-formed JSON, so it is the account with id 0 that must be rejected. Loading
    // throws, and the portal does not start with an empty list in place of the damaged one.
    test::writeFile(state / "damaged.json", "{\"accounts\":[{\"id\":0}]}");
    EXPECT_THROW(PortalAccounts(QString::fromStdString((state / "damaged.json").string()), kFastIterations),
                 std::runtime_error);
}

TEST_F(PortalFlow, ClearErrors)
{
    // The account has to exist first, or the "name taken" case would create it and answer 303.
    ASSERT_EQ(send("POST", "id.ulvara.test", "/signup", "name=Ana&password=muysecreta").status, 303);
    // Signing up and clearing the cookie leaves no session in play; the 401 cases below need that,
    // because send would otherwise add a kept cookie to each of them.
    cookie.clear();
    struct Case
    {
        const char* label;
        QByteArray method;
        QByteArray host;
        QString path;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // Some cases differ in one detail that decides the status: an unknown host gives 421, but a
    // known one with a port gives 400; an unknown path gives 404, but a known path with the wrong
    // method gives 405. The last case is a redirect, listed because it must not set a cookie
    // either.
    const std::vector<Case> cases = {
        {"name taken", "POST", "id.ulvara.test", "/signup", "name=ANA&password=otraclave1", {}, 409},
        {"short password", "POST", "id.ulvara.test", "/signup", "name=Luz&password=corta", {}, 400},
        {"empty name", "POST", "id.ulvara.test", "/signup", "name=&password=muysecreta", {}, 400},
        {"missing field", "POST", "id.ulvara.test", "/signin", "name=Ana", {}, 400},
        {"bad form", "POST", "id.ulvara.test", "/signin", "%FF=%FE", {}, 400},
        {"other origin",
         "POST",
         "id.ulvara.test",
         "/signin",
         "name=Ana&password=muysecreta",
         {{"origin", "https://malo.test"}},
         403},
        {"not a form",
         "POST",
         "id.ulvara.test",
         "/signin",
         "{}",
         {{"content-type", "application/json"}},
         415},
        {"unknown host", "GET", "otro.test", "/", {}, {}, 421},
        {"host with port", "GET", "id.ulvara.test:443", "/", {}, {}, 400},
        {"unknown path", "GET", "id.ulvara.test", "/admin", {}, {}, 404},
        {"endpoint on the wrong host", "GET", "id.ulvara.test", "/app/api/v1/bootstrap", {}, {}, 404},
        {"method", "DELETE", "id.ulvara.test", "/api/v1/account", {}, {}, 405},
        {"sign-in by GET", "GET", "id.ulvara.test", "/signin", {}, {}, 405},
        {"no session", "GET", "id.ulvara.test", "/api/v1/account", {}, {}, 401},
        {"forged cookie",
         "GET",
         "id.ulvara.test",
         "/api/v1/account",
         {},
         {{"cookie", "ulvid_session=abc"}},
         401},
        {"main domain root", "GET", "ulvara.test", "/", {}, {}, 303},
    };
    for (const Case& c : cases) {
        const HttpResponse response = send(c.method, c.host, c.path, c.body, c.headers);
        EXPECT_EQ(response.status, c.status) << c.label;
        EXPECT_TRUE(response.header("Set-Cookie").isEmpty()) << c.label;
    }
    // The page says what went wrong, escaped.
    const HttpResponse taken = send("POST", "id.ulvara.test", "/signup", "name=%3Cb%3E&password=x");
    // "%3Cb%3E" decodes to "<b>", and the one-letter password makes the portal refuse the form and
    // show the name again.
    EXPECT_FALSE(taken.body.contains("<b>"));
}

// A form the portal refuses, and the name field as the answer must fill it.
struct RefusedForm
{
    const char* label;
    QString path;
    QByteArray body;
    int status;
    // The whole attribute with its quotes, as it stands in the page, so a name appearing elsewhere
    // in the text or as part of a longer value does not count.
    QByteArray kept;
};

// A refused form comes back with the name as typed (escaped), never the password.
TEST_F(PortalFlow, ARefusedFormKeepsTheTypedName)
{
    ASSERT_EQ(send("POST", "id.ulvara.test", "/signup", "name=Ana&password=muysecreta").status, 303);
    const std::vector<RefusedForm> cases = {
        {"wrong password", "/signin", "name=Ana&password=otraclave9", 401, "value=\"Ana\""},
        {"unknown name", "/signin", "name=Ana+Mar%C3%ADa&password=otraclave9", 401, "value=\"Ana María\""},
        {"name taken", "/signup", "name=ANA&password=otraclave9", 409, "value=\"ANA\""},
        {"short password", "/signup", "name=%22Luz%22+%3Cb%3E&password=corta", 400,
         "value=\"&quot;Luz&quot; &lt;b&gt;\""},
    };
    for (const RefusedForm& c : cases) {
        cookie.clear();
        const HttpResponse response = send("POST", "id.ulvara.test", c.path, c.body);
        EXPECT_EQ(response.status, c.status) << c.label;
        EXPECT_TRUE(response.body.contains(c.kept)) << c.label << ": " << response.body.toStdString();
        EXPECT_FALSE(response.body.contains("otraclave9")) << c.label;
        // The closing quote matters: "corta" is also an ordinary word that a message about a short
        // password may use, whereas a password put back into its field would be followed by a
        // quote.
        EXPECT_FALSE(response.body.contains("corta\"")) << c.label;
    }
    EXPECT_FALSE(send("GET", "id.ulvara.test", "/").body.contains("value=")) << "a fresh page starts empty";
}

// The two hosts may call each other from a browser and other origins may not.
TEST_F(PortalFlow, CorsOnlyForTheTwoOrigins)
{
    // The request goes to one host with the other as its origin. Browsers reject a wildcard when
    // cookies are involved, so the reply has to name the exact origin and allow credentials.
    const HttpResponse preflight =
        send("OPTIONS", "ulvara.test", "/app/api/v1/bootstrap", {}, {{"origin", "https://id.ulvara.test"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "https://id.ulvara.test");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Credentials"), "true");

    EXPECT_EQ(
        send("OPTIONS", "id.ulvara.test", "/api/v1/account", {}, {{"origin", "https://malo.test"}}).status,
        403);
    // Unlike the preflight, a plain GET from a foreign origin is judged here by its headers:
    // without the allow header the browser withholds the reply from the page. Vary must be present
    // even then, or a cache could reuse this reply for an allowed origin.
    const HttpResponse foreign =
        send("GET", "id.ulvara.test", "/api/v1/account", {}, {{"origin", "https://malo.test"}});
    EXPECT_TRUE(foreign.header("Access-Control-Allow-Origin").isEmpty());
    EXPECT_EQ(foreign.header("Vary"), "Origin");
}

TEST(PortalCertificate, MadeOnceForBothHostsWithAPrivateKey)
{
    test::TempDir state;
    const QString folder = QString::fromStdString(state.path().string());
    const PortalIdentity first = loadOrCreateIdentity(folder, {"id.ulvara.test", "ulvara.test"});
    // The names come from a multimap and their order is not part of the promise, so they are
    // sorted before the comparison.
    QStringList names = first.certificate.subjectAlternativeNames().values(QSsl::DnsEntry);
    names.sort();
    EXPECT_EQ(names, (QStringList{"id.ulvara.test", "ulvara.test"}));
    EXPECT_GT(first.certificate.expiryDate(), QDateTime::currentDateTimeUtc().addDays(390));
    struct stat status
    {};
    ASSERT_EQ(::stat((state / "portal.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The hosts are the same in reverse order, so the stored certificate has to be found by its
    // set of names and not by their sequence.
    const PortalIdentity again = loadOrCreateIdentity(folder, {"ulvara.test", "id.ulvara.test"});
    EXPECT_EQ(certificateFingerprint(again.certificate), certificateFingerprint(first.certificate));
    EXPECT_EQ(certificateFingerprint(first.certificate).size(), 64);

    // Other hosts, or a damaged file, make a new certificate.
    const PortalIdentity other = loadOrCreateIdentity(folder, {"id.example.test", "example.test"});
    EXPECT_NE(certificateFingerprint(other.certificate), certificateFingerprint(first.certificate));
    // The hosts stay those of the previous call, which leaves the damaged file as the only reason
    // to make a new certificate.
    test::writeFile(state / "portal.crt", "dañado");
    EXPECT_FALSE(loadOrCreateIdentity(folder, {"id.example.test", "example.test"}).certificate.isNull());
}

} // namespace
} // namespace ulv::portal
