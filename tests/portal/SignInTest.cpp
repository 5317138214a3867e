// Password guessing: what a failed sign-in costs, how repeated failures are slowed, and that the
// slowing never shuts the real user out.

#include "AccountPortal.h"
#include "PortalTestSupport.h"
#include "SignInThrottle.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ostream>

namespace ulv::portal {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const SignInThrottle::TimePoint kStart{};

struct FailureRun
{
    const char* label;
    int failures;
    milliseconds wait; // before the next attempt, right after the last failure
};

void PrintTo(const FailureRun& run, std::ostream* out)
{
    *out << run.label;
}

class ThrottleWaits : public ::testing::TestWithParam<FailureRun>
{};

TEST_P(ThrottleWaits, GrowAfterFiveFailuresUpToTheCap)
{
    SignInThrottle throttle;
    for (int i = 0; i < GetParam().failures; ++i) {
        throttle.failed("Ana", "127.0.0.1", kStart);
    }
    EXPECT_EQ(throttle.waitBefore("ana", "127.0.0.1", kStart), GetParam().wait);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ThrottleWaits,
    ::testing::Values(FailureRun{"none", 0, milliseconds(0)}, FailureRun{"four", 4, milliseconds(0)},
                      FailureRun{"five", 5, seconds(1)}, FailureRun{"six", 6, seconds(2)},
                      FailureRun{"eight", 8, seconds(8)}, FailureRun{"capped", 9, seconds(16)},
                      FailureRun{"many", 200, seconds(16)}),
    [](const auto& run) { return std::string(run.param.label); });

TEST(SignInThrottle, CountsNamesAndClientsApartAndForgets)
{
    SignInThrottle throttle;
    // One client guessing many names is slowed for a name it has not tried yet.
    for (int i = 0; i < 5; ++i) {
        throttle.failed(QString("nombre%1").arg(i), "127.0.0.2", kStart);
    }
    EXPECT_EQ(throttle.waitBefore("otro", "127.0.0.2", kStart), seconds(1));
    EXPECT_EQ(throttle.waitBefore("otro", "127.0.0.3", kStart), milliseconds(0));

    // Many clients guessing one name slow that name for a new client too, whatever its case.
    for (int i = 0; i < 5; ++i) {
        throttle.failed("Luz", QString("127.0.1.%1").arg(i), kStart);
    }
    EXPECT_EQ(throttle.waitBefore("LUZ", "127.0.0.9", kStart), seconds(1));

    // The wait passes, and a quiet quarter of an hour starts the count again.
    EXPECT_EQ(throttle.waitBefore("Luz", "127.0.0.9", kStart + milliseconds(400)), milliseconds(600));
    EXPECT_EQ(throttle.waitBefore("Luz", "127.0.0.9", kStart + seconds(1)), milliseconds(0));
    throttle.failed("Luz", "127.0.0.9", kStart + std::chrono::minutes(16));
    EXPECT_EQ(throttle.waitBefore("Luz", "127.0.0.8", kStart + std::chrono::minutes(16)), milliseconds(0));

    // A success clears the name and the client.
    for (int i = 0; i < 7; ++i) {
        throttle.failed("Ana", "127.0.0.1", kStart);
    }
    throttle.succeeded("ana", "127.0.0.1");
    EXPECT_EQ(throttle.waitBefore("Ana", "127.0.0.1", kStart), milliseconds(0));
}

struct PasswordCase
{
    const char* label;
    QString password;
};

void PrintTo(const PasswordCase& passwordCase, std::ostream* out)
{
    *out << passwordCase.label;
}

class FailedSignIn : public ::testing::TestWithParam<PasswordCase>
{
protected:
    test::TempDir state;
    std::shared_ptr<TestHasher> hasher = std::make_shared<TestHasher>();
    PortalAccounts accounts{QString::fromStdString((state / "accounts.json").string()), hasher};
    AccountPortal portal{PortalHosts{"ulvara.test", "id.ulvara.test"}, accounts};
};

// A known name and an unknown one cost the same: one hash with the same parameters, whatever the
// password, so the time of an answer tells nothing about which names exist.
TEST_P(FailedSignIn, CostsOneHashForKnownAndUnknownNames)
{
    ASSERT_EQ(accounts.create("Ana", "muysecreta"), PortalAccounts::CreateResult::created);
    const QString password = GetParam().password;
    for (const char* name : {"Ana", "Nadie"}) {
        const int before = hasher->derivations();
        const HttpResponse answer = answerOf(portal, signInRequest(name, password, "127.0.0.1"));
        EXPECT_EQ(answer.status, 401) << name;
        EXPECT_EQ(hasher->derivations() - before, 1) << name;
        EXPECT_EQ(hasher->lastIterations(), kFastIterations) << name;

        const int direct = hasher->derivations();
        EXPECT_FALSE(accounts.authenticate(name, password)) << name;
        EXPECT_EQ(hasher->derivations() - direct, 1) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, FailedSignIn,
                         ::testing::Values(PasswordCase{"wrong", "otraclave"}, PasswordCase{"empty", {}},
                                           PasswordCase{"overLong", QString(257, 'x')},
                                           PasswordCase{"huge", QString(8000, 'x')}),
                         [](const auto& run) { return std::string(run.param.label); });

class GuessedSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(accounts.create("Ana", "muysecreta"), PortalAccounts::CreateResult::created);
    }

    test::TempDir state;
    std::shared_ptr<TestHasher> hasher = std::make_shared<TestHasher>();
    PortalAccounts accounts{QString::fromStdString((state / "accounts.json").string()), hasher};
    // A short wait keeps the test quick; the policy's arithmetic is checked above.
    AccountPortal portal{PortalHosts{"ulvara.test", "id.ulvara.test"}, accounts,
                         ThrottlePolicy{5, milliseconds(1500), milliseconds(1500)}};
};

TEST_F(GuessedSignIn, HeldBeforeTheHashAfterFiveFailures)
{
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(answerOf(portal, signInRequest("Ana", "adivina" + QString::number(i), "127.0.0.2")).status,
                  401);
    }
    const int before = hasher->derivations();
    QElapsedTimer held;
    held.start();
    std::optional<HttpResponse> answer;
    portal.handle(signInRequest("Ana", "adivina", "127.0.0.2"),
                  [&answer](HttpResponse response) { answer = std::move(response); });
    QCoreApplication::processEvents();
    // Held: no hash and no answer yet, however many cores are free.
    EXPECT_EQ(hasher->derivations(), before);
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(waitUntil([&answer] { return answer.has_value(); }));
    // Most of the 1.5 s; a busy machine only makes it longer.
    EXPECT_GE(held.elapsed(), 1000);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(hasher->derivations(), before + 1);
    EXPECT_TRUE(answer->body.contains("espera unos segundos"));
}

TEST_F(GuessedSignIn, TheRealUserStillGetsInWhileSomeoneGuesses)
{
    // Guesses until they are slowed, then a burst still waiting when the real user tries.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(answerOf(portal, signInRequest("Ana", "adivina" + QString::number(i), "127.0.0.2")).status,
                  401);
    }
    int answered = 0;
    for (int i = 0; i < 12; ++i) {
        portal.handle(signInRequest("Ana", "adivina" + QString::number(i), "127.0.0.2"),
                      [&answered](const HttpResponse&) { ++answered; });
    }
    for (const QString client : {"127.0.0.2", "127.0.0.1"}) {
        const HttpResponse answer = answerOf(portal, signInRequest("Ana", "muysecreta", client));
        EXPECT_EQ(answer.status, 303) << client.toStdString();
        EXPECT_TRUE(answer.header("Set-Cookie").startsWith("ulvid_session=")) << client.toStdString();
    }
    EXPECT_TRUE(waitUntil([&answered] { return answered == 12; }));
}

} // namespace
} // namespace ulv::portal
