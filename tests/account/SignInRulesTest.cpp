// The sign-in address allow-list and the two reply rules, as tables.

#include "account/SignInRules.h"
#include "account/AccountService.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace ulv {
namespace {

// The text is wrapped in an array and its first element taken, so bare values such as null or "ok"
// can be parsed like objects. The result is a QVariant, the type both reply parsers accept.
QVariant fromJson(const char* json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]", &error);
    // Reports a typo in a table's JSON. Without this check, a broken row that expects no account
    // could pass for the wrong reason.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.array().first().toVariant();
}

TEST(SignInRules, BuildHostsAreTheLocalOnes)
{
    EXPECT_EQ(accountMainDomain(), "ulvara.test");
    EXPECT_EQ(accountPortalHost(), "id.ulvara.test");
    EXPECT_EQ(accountPortalRootURL(), QUrl("https://id.ulvara.test/"));
    EXPECT_TRUE(usesLocalPortal());
}

TEST(SignInRules, AllowList)
{
    // QUrl lowercases the host, so the upper-case address is allowed. An explicit port is refused
    // even when it is 443, the default for https, and so is a user name or a password on its own.
    // The host must match exactly: a subdomain not on the list fails, and so does a longer name
    // that merely begins with an allowed one.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://id.ulvara.test/", true},
        {"https://ulvara.test/app/entrar?x=1#a", true},
        {"https://ID.ULVARA.TEST/", true},
        {"", false},
        {"about:blank", false},
        {"http://id.ulvara.test/", false},
        {"https://id.ulvara.test:443/", false},
        {"https://id.ulvara.test:8443/", false},
        {"https://ana@id.ulvara.test/", false},
        {"https://:secreto@id.ulvara.test/", false},
        {"https://otro.ulvara.test/", false},
        {"https://ulvara.test.example/", false},
        {"https://example.com/", false},
        {"wss://id.ulvara.test/", false},
        {"data:text/html,hola", false},
    };
    for (const auto& [text, allowed] : cases) {
        EXPECT_EQ(isAllowedSignInURL(QUrl(text)), allowed) << text;
    }
}

// One row of either reply table. The subject serves both as the expected value and as the verdict,
// since a null pointer means that the reply must be refused.
struct ReplyCase
{
    const char* label;
    const char* json;
    const char* subject; // nullptr: no account
};

// Lets GoogleTest print the label when a row fails, instead of the struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* out)
{
    *out << c.label;
}

// GoogleTest accepts only letters, digits and underscores in these names, so "fraction cut off"
// becomes "fraction_cut_off". Names must also be unique within a table, so two labels may not
// differ in punctuation alone.
std::string caseName(const ::testing::TestParamInfo<ReplyCase>& info)
{
    std::string name;
    for (const char c : std::string(info.param.label)) {
        // The cast is needed because isalnum() is undefined for negative values, which a plain
        // char may hold.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class BootstrapReply : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P(BootstrapReply, YieldsTheAccountOnlyForAVerifiedSignIn)
{
    const ReplyCase& c = GetParam();
    const std::optional<UlvaraAccount> account = parseBootstrapReply(fromJson(c.json));
    if (c.subject == nullptr) {
        EXPECT_FALSE(account);
    } else {
        // Stops the test here if there is no account, before the next line dereferences it.
        ASSERT_TRUE(account);
        EXPECT_EQ(account->subject, c.subject);
    }
}

// Builds a reply by joining adjacent string literals, so the argument must itself be a literal
// holding JSON text.
#define BOOT(user) R"({"ok":true,"data":{"authenticated":true,"user":)" user "}}"
// The id is inserted as raw JSON: USER("42") yields a number, while USER("\"42\"") yields a
// string.
#define USER(id) R"({"id":)" id R"(,"name":"Ana","ulvId":"U-1","verified":true,"hasPassword":true})"

INSTANTIATE_TEST_SUITE_P(
    Table, BootstrapReply,
    ::testing::Values(
        ReplyCase{"verified", BOOT(USER("42")), "42"},
        ReplyCase{"fraction cut off", BOOT(USER("42.9")), "42"},
        ReplyCase{"largest", BOOT(USER("9223372036854775807")), "9223372036854775807"},
        ReplyCase{"zero", BOOT(USER("0")), nullptr}, ReplyCase{"negative", BOOT(USER("-3")), nullptr},
        ReplyCase{"fraction below one", BOOT(USER("0.5")), nullptr},
        ReplyCase{"boolean id", BOOT(USER("true")), nullptr},
        ReplyCase{"text id", BOOT(USER("\"42\"")), nullptr},
        ReplyCase{"beyond 64 bits", BOOT(USER("1e300")), nullptr},
        ReplyCase{"no password", BOOT(R"({"id":4,"verified":true,"hasPassword":false})"), nullptr},
        ReplyCase{"not verified", BOOT(R"({"id":4,"verified":1,"hasPassword":true})"), nullptr},
        ReplyCase{"no user", BOOT("null"), nullptr},
        ReplyCase{"not authenticated", R"({"ok":true,"data":{"authenticated":false,"user":)" USER("4") "}}",
                  nullptr},
        ReplyCase{"ok as text", R"({"ok":"true","data":{"authenticated":true,"user":)" USER("4") "}}",
                  nullptr},
        ReplyCase{"null", "null", nullptr}, ReplyCase{"list", "[1]", nullptr},
        ReplyCase{"text", "\"ok\"", nullptr}),
    caseName);

TEST(SignInRules, BootstrapAccountFields)
{
    const auto full = parseBootstrapReply(fromJson(BOOT(USER("4711"))));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, "Ana");
    EXPECT_EQ(full->ulvID, "U-1");
    // The reply carries no time. verifiedAt is taken from the clock during parsing, hence the
    // tolerance of five seconds.
    EXPECT_NEAR(full->verifiedAt.seconds, Date::now().seconds, 5);

    // Name and ulvId are optional: leaving them out gives empty strings and not a refusal.
    const auto bare = parseBootstrapReply(fromJson(BOOT(R"({"id":7,"verified":true,"hasPassword":true})")));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "");
    EXPECT_EQ(bare->ulvID, "");

    // What the page's JSON.parse makes of 1e400, and a NaN.
    for (const double odd :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // toMap() returns copies, so the changed id has to be put back level by level: user into
        // data, then data into reply. JSON text can't express infinity or NaN, which is why the
        // value is set here.
        QVariantMap reply = fromJson(BOOT(USER("1"))).toMap();
        QVariantMap data = reply["data"].toMap();
        QVariantMap user = data["user"].toMap();
        user["id"] = odd;
        data["user"] = user;
        reply["data"] = data;
        EXPECT_FALSE(parseBootstrapReply(reply));
    }
    // An invalid QVariant stands for no reply at all and must be refused as well.
    EXPECT_FALSE(parseBootstrapReply(QVariant()));
}

class AccountReply : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P(AccountReply, YieldsTheAccountOnlyForAReadableSession)
{
    const ReplyCase& c = GetParam();
    const std::optional<UlvaraAccount> account = parseAccountReply(fromJson(c.json));
    if (c.subject == nullptr) {
        EXPECT_FALSE(account);
    } else {
        ASSERT_TRUE(account);
        EXPECT_EQ(account->subject, c.subject);
    }
}

// Here the id must be a JSON string, so callers pass escaped quotes. The session and scopes are
// raw JSON too, which lets a row replace them with null or a value of the wrong type.
#define ACCOUNT(id, session, scopes)                                                                         \
    R"({"user":{"id":)" id R"(,"displayName":"Ana"},"sessionId":)" session R"(,"scopes":)" scopes "}"
#define SESSION "\"0f8fad5b-d9cb-469f-a165-70867728950e\""
#define READ R"(["profile","account:read"])"

INSTANTIATE_TEST_SUITE_P(
    Table, AccountReply,
    ::testing::Values(
        ReplyCase{"readable", ACCOUNT("\"42\"", SESSION, READ), "https://id.ulvara.test|42"},
        ReplyCase{"19 digits", ACCOUNT("\"9999999999999999999\"", SESSION, READ),
                  "https://id.ulvara.test|9999999999999999999"},
        ReplyCase{"upper case session", ACCOUNT("\"5\"", "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"", READ),
                  "https://id.ulvara.test|5"},
        ReplyCase{"20 digits", ACCOUNT("\"10000000000000000000\"", SESSION, READ), nullptr},
        ReplyCase{"leading zero", ACCOUNT("\"042\"", SESSION, READ), nullptr},
        ReplyCase{"zero", ACCOUNT("\"0\"", SESSION, READ), nullptr},
        ReplyCase{"signed", ACCOUNT("\"+4\"", SESSION, READ), nullptr},
        ReplyCase{"numeric id", ACCOUNT("42", SESSION, READ), nullptr},
        ReplyCase{"session not a UUID", ACCOUNT("\"42\"", "\"0f8fad5bd9cb469fa16570867728950e\"", READ),
                  nullptr},
        ReplyCase{"no session", ACCOUNT("\"42\"", "null", READ), nullptr},
        ReplyCase{"no read scope", ACCOUNT("\"42\"", SESSION, R"(["profile"])"), nullptr},
        ReplyCase{"non-text scope", ACCOUNT("\"42\"", SESSION, R"(["account:read",1])"), nullptr},
        ReplyCase{"scopes as text", ACCOUNT("\"42\"", SESSION, "\"account:read\""), nullptr},
        ReplyCase{"no user", R"({"user":null,"sessionId":)" SESSION R"(,"scopes":)" READ "}", nullptr},
        ReplyCase{"null", "null", nullptr}, ReplyCase{"list", "[]", nullptr},
        ReplyCase{"text", "\"x\"", nullptr}),
    caseName);

TEST(SignInRules, AccountFields)
{
    const auto account = parseAccountReply(fromJson(ACCOUNT("\"42\"", SESSION, READ)));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "Ana");
    // This kind of reply has no ulvId, so the field stays empty even for a complete account.
    EXPECT_EQ(account->ulvID, "");
    // A missing displayName is tolerated in the same way as a missing name in the other reply.
    const auto nameless = parseAccountReply(
        fromJson(R"({"user":{"id":"3"},"sessionId":)" SESSION R"(,"scopes":["account:read"]})"));
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->name, "");
}

} // namespace
} // namespace ulv
