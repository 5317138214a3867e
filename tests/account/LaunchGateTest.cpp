// The launch gate without the web engine: which step shows, the birthday picker, the error caption.

#include "account/views/LaunchGate.h"
#include "account/views/SignInEngine.h"
#include "support/DateTyping.h"

#include "MemoryKeychain.h"
#include "platform/IcuDates.h"
#include "support/TempDir.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace ulv {
namespace {

// The gate is driven through the identity and through its child widgets, which are looked up by
// object name. Renaming a widget in the gate therefore breaks these tests at run time, not when
// compiling.
class LaunchGateTest : public ::testing::Test
{
protected:
    std::unique_ptr<UlvaraIdentity> makeIdentity()
    {
        return std::make_unique<UlvaraIdentity>(
            IdentityOptions{std::vector<std::string>{"app", "--data-dir", base.path().string()}, keychain});
    }
    // A widget counts as visible only when its ancestors are shown too, so the gate must have been
    // shown before this is called. The result is null when neither step is visible.
    static QWidget* visibleStep(LaunchGate& gate)
    {
        for (const char* name : {"welcomeStep", "birthdayStep"}) {
            if (auto* step = gate.findChild<QWidget*>(name); step != nullptr && step->isVisible()) {
                return step;
            }
        }
        return nullptr;
    }

    test::TempDir base;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
};

TEST_F(LaunchGateTest, StepsFollowTheIdentity)
{
    const auto identity = makeIdentity();
    // The identity is declared before the gate that follows it, so it is destroyed after the gate.
    LaunchGate gate(*identity);
    gate.resize(1320, 880);
    gate.show();
    EXPECT_EQ(visibleStep(gate)->objectName(), "welcomeStep");
    EXPECT_FALSE(gate.findChild<QWidget*>("gateError")->isVisible());

    // No event loop runs between this call and the next check, so the gate has to switch steps
    // while rememberAccount() is still running.
    ASSERT_TRUE(identity->rememberAccount(UlvaraAccount{"7", "Ana", "", Date{0}}));
    EXPECT_EQ(visibleStep(gate)->objectName(), "birthdayStep");
    identity->signOut();
    EXPECT_EQ(visibleStep(gate)->objectName(), "welcomeStep");
}

// The welcome speaks of a first time only until someone made a life timeline on this computer.
TEST_F(LaunchGateTest, WelcomeSpeaksOfAFirstTimeOnlyBeforeAnyLifeTimeline)
{
    const auto identity = makeIdentity();
    LaunchGate gate(*identity);
    // Looks the label up and reads its text at each call, so every check sees the current wording.
    // The gate is never shown here, as text can be read from a hidden label.
    const auto invitation = [&] { return gate.findChild<QLabel*>("welcomeInvitation")->text(); };
    EXPECT_EQ(invitation(), "Inicia sesión con Ulvara ID para abrir ULV Fotos por primera vez.");

    ASSERT_TRUE(identity->rememberAccount(UlvaraAccount{"7", "Ana", "", Date{0}}));
    EXPECT_EQ(invitation(), "Inicia sesión con Ulvara ID para abrir ULV Fotos por primera vez.")
        << "signed in, but no life timeline yet";
    // A saved birthday is what changes the wording. Signing in alone did not, as the check above
    // shows.
    ASSERT_TRUE(identity->saveBirthday(Date{0}));
    identity->signOut();
    EXPECT_EQ(invitation(), "Inicia sesión con Ulvara ID para volver a ULV Fotos.");

    // A later start finds the same.
    const auto restarted = makeIdentity();
    LaunchGate again(*restarted);
    EXPECT_EQ(again.findChild<QLabel*>("welcomeInvitation")->text(),
              "Inicia sesión con Ulvara ID para volver a ULV Fotos.");
}

TEST_F(LaunchGateTest, BirthdayPickerStartsIn2000AndOffersNoDayAfterToday)
{
    // An account without a stored profile makes the gate open on the birthday step.
    keychain->items[{UlvaraIdentity::kService, UlvaraIdentity::kKeychainAccount}] =
        encodeAccount(UlvaraAccount{"7", "Ana", "", Date{0}});
    const auto identity = makeIdentity();
    LaunchGate gate(*identity);
    gate.show();
    const AppCalendar calendar = appCalendar();
    EXPECT_EQ(gate.birthday(), calendar.date(2000, 1, 1));
    auto* picker = gate.findChild<QDateEdit*>("birthdayPicker");
    ASSERT_NE(picker, nullptr);
    // The picker's last day is today in UTC, so the tests compare it with the UTC date rather than
    // the local one.
    EXPECT_EQ(picker->maximumDate(), QDateTime::currentDateTimeUtc().date());
    // A date past the maximum is pulled back to it, so the picker lands on today instead of
    // keeping its earlier value.
    picker->setDate(picker->maximumDate().addDays(1));
    EXPECT_EQ(picker->date(), QDateTime::currentDateTimeUtc().date());

    // Today is accepted, and stored as the start of that day.
    QTest::mouseClick(gate.findChild<QPushButton*>("createLifelineButton"), Qt::LeftButton);
    ASSERT_TRUE(identity->profile());
    EXPECT_EQ(identity->profile()->birthday, calendar.startOfDay(Date::now()));

    // The value returned by gate.birthday() comes from the picker. It changes here although the
    // stored profile still holds today.
    picker->setDate(QDate(2010, 5, 17));
    // The year is typed over with a click on it, as any date field lets one.
    gate.activateWindow();
    picker->setFocus();
    // Focus arrives through the event loop after the window is activated, and keys typed earlier
    // could go elsewhere.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->hasFocus(); }));
    test::typeIntoDatePart(*picker, QDateTimeEdit::YearSection, QStringLiteral("1990"));
    // Just the year section was typed over, so 17 May 2010 becomes 17 May 1990 with its day and
    // month kept.
    EXPECT_EQ(gate.birthday(), calendar.date(1990, 5, 17));
}

TEST_F(LaunchGateTest, AFailedSaveShowsTheIdentitysErrorUnderTheStep)
{
    keychain->items[{UlvaraIdentity::kService, UlvaraIdentity::kKeychainAccount}] =
        encodeAccount(UlvaraAccount{"7", "Ana", "", Date{0}});
    // A file where the base directory's "Accounts" folder belongs: nothing can be written.
    test::writeFile(base / "Accounts", "x");
    const auto identity = makeIdentity();
    LaunchGate gate(*identity);
    gate.show();
    QTest::mouseClick(gate.findChild<QPushButton*>("createLifelineButton"), Qt::LeftButton);
    EXPECT_FALSE(identity->profile());
    auto* error = gate.findChild<QLabel*>("gateError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "No se pudo guardar la fecha de nacimiento en este equipo.");
    // A label left to detect the format itself could treat error text containing markup as rich
    // text.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

// Chromium's zygote ends the whole program when it starts as root with its sandbox on.
TEST(SignInEngineFlags, AsRootTheEngineIsToldToRunWithoutItsSandbox)
{
    // Starts from an unset variable, so the flags seen below come from prepareSignInEngine()
    // alone.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    prepareSignInEngine();
    const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    // Checked in both directions: the flag must be present for root and absent for any other user,
    // who keeps the sandbox.
    EXPECT_EQ(flags.contains("--no-sandbox"), ::geteuid() == 0) << flags.toStdString();
    // A second call must leave the variable as it is, without appending the flag again.
    prepareSignInEngine();
    EXPECT_EQ(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"), flags) << "once per process";
}

} // namespace
} // namespace ulv
