// The identity over an in-memory keychain: base directory, account directory, sign-in, birthday,
// sign-out and the records' JSON forms.

#include "account/UlvaraIdentity.h"

#include "MemoryKeychain.h"
#include "platform/IcuDates.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <utility>

namespace ulv {
namespace {

// The half second is exact in a double, so comparisons with the JSON literal 800000000.5 used
// further down hold by plain equality.
const UlvaraAccount kAna{"4711", "Ana", "ULV-4711", Date{800000000.5}};

// The temporary directory and the keychain belong to the fixture and outlive the identities built
// over them. A second makeIdentity() in one test therefore acts as a restart of the program with
// the same stored data.
class IdentityTest : public ::testing::Test
{
protected:
    // Records that an identity should find at its start must be planted before this call. The
    // fixture keeps its own pointer to the keychain, so a test can still flip failure flags or
    // inspect items afterwards.
    std::unique_ptr<UlvaraIdentity> makeIdentity()
    {
        return std::make_unique<UlvaraIdentity>(IdentityOptions{
            std::vector<std::string>{"ulv-fotos", "--data-dir", base.path().string()}, keychain});
    }
    // Writes into the map directly instead of calling write(), so malformed data can be planted
    // and the failure flags play no part.
    void storeItem(const std::string& data)
    {
        keychain->items[{UlvaraIdentity::kService, UlvaraIdentity::kKeychainAccount}] = data;
    }
    std::filesystem::path directoryOf(const std::string& subject) const
    {
        return base.path() / "Accounts" / sha256Hex(subject);
    }

    test::TempDir base;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
};

TEST(IdentityBaseDirectory, FollowsTheFirstDataDirArgument)
{
    // Pins the fallback directory, so the two cases below that have no usable argument don't
    // depend on the machine's environment.
    qputenv("XDG_DATA_HOME", "/home/ana/.datos");
    EXPECT_EQ(identityBaseDirectory({"app", "--data-dir", "/srv/a", "--data-dir", "/srv/b"}), "/srv/a");
    // The result is normalised: ".." is resolved and the trailing slash dropped, so "/srv/a/../b/"
    // compares equal to "/srv/b".
    EXPECT_EQ(identityBaseDirectory({"app", "--data-dir", "/srv/a/../b/"}), "/srv/b");
    EXPECT_EQ(identityBaseDirectory({"app", "--data-dir", "rel"}), std::filesystem::current_path() / "rel");
    // A flag at the end with no value after it counts as absent and gives the same fallback as no
    // flag.
    EXPECT_EQ(identityBaseDirectory({"app", "--data-dir"}), "/home/ana/.datos/ULV Fotos");
    EXPECT_EQ(identityBaseDirectory({"app"}), "/home/ana/.datos/ULV Fotos");
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(IdentityTest, FirstStartHasNothingAndCreatesNoFolder)
{
    const auto identity = makeIdentity();
    EXPECT_FALSE(identity->account());
    EXPECT_FALSE(identity->profile());
    EXPECT_FALSE(identity->showingLogin());
    EXPECT_FALSE(identity->error());
    EXPECT_EQ(identity->service(), "local.ulvara.fotos.ulvara-id-first-login");
    // With nobody signed in, the directory is still defined: it is the hash of the fixed word
    // "unidentified".
    EXPECT_EQ(identity->accountDirectory(), directoryOf("unidentified"));
    // Asking for the path must not create it. The check comes after accountDirectory() to prove
    // that.
    EXPECT_FALSE(std::filesystem::exists(base / "Accounts"));
}

TEST_F(IdentityTest, StoredRecordsAreReadBackAtStart)
{
    // The unknown key "extra" must be ignored rather than spoil the record.
    storeItem(R"({"subject":"4711","name":"Ana","ulvID":"ULV-4711","verifiedAt":800000000.5,"extra":1})");
    // The birthday lies before Date's zero point: -31536000 is 365 days of 86400 seconds, so
    // negative values have to survive reading.
    test::writeFile(directoryOf("4711") / "life-profile.json", R"({"birthday":-31536000.0})");

    const auto identity = makeIdentity();
    EXPECT_EQ(identity->account(), kAna);
    EXPECT_EQ(identity->accountDirectory(), directoryOf("4711"));
    ASSERT_TRUE(identity->profile());
    EXPECT_EQ(identity->profile()->birthday, Date{-31536000.0});
}

TEST_F(IdentityTest, UnreadableRecordsLeaveTheUserSignedOutSilently)
{
    // The first three records each break one rule on an otherwise complete object: a missing
    // field, a number given as text, and a null where text is required. An empty ulvID is not what
    // makes them fail.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no verifiedAt", R"({"subject":"4711","name":"Ana","ulvID":""})"},
        {"number as text", R"({"subject":"4711","name":"Ana","ulvID":"","verifiedAt":"1"})"},
        {"null name", R"({"subject":"4711","name":null,"ulvID":"","verifiedAt":1})"},
        {"not JSON", "4711"},
    };
    for (const auto& [label, data] : cases) {
        storeItem(data);
        // The identity is built anew for each case, after the item has been replaced, so one case
        // can't carry state into the next.
        const auto identity = makeIdentity();
        EXPECT_FALSE(identity->account()) << label;
        EXPECT_FALSE(identity->error()) << label;
    }
    keychain->failReads = true;
    EXPECT_FALSE(makeIdentity()->account());
}

TEST_F(IdentityTest, DamagedLifeProfileAsksForTheBirthdayAgain)
{
    storeItem(encodeAccount(kAna));
    // The account record is intact and only the profile is damaged. The two are judged separately,
    // so the user stays signed in and just the birthday is lost.
    test::writeFile(directoryOf("4711") / "life-profile.json", R"({"birthday":"ayer"})");
    const auto identity = makeIdentity();
    EXPECT_TRUE(identity->account());
    EXPECT_FALSE(identity->profile());
}

TEST_F(IdentityTest, RememberAccountStoresSignsInAndFindsAnEarlierProfile)
{
    const auto identity = makeIdentity();
    identity->setShowingLogin(true);
    // Written after the identity was built, so the profile can be found only if rememberAccount()
    // looks in the new account's directory itself.
    test::writeFile(directoryOf("4711") / "life-profile.json", R"({"birthday":0.0})");
    int accountSignals = 0;
    QObject::connect(identity.get(), &UlvaraIdentity::accountChanged, [&] { ++accountSignals; });

    ASSERT_TRUE(identity->rememberAccount(kAna));
    // Account, profile and login state all change in this call, yet listeners get a single
    // accountChanged.
    EXPECT_EQ(accountSignals, 1);
    EXPECT_EQ(identity->account(), kAna);
    EXPECT_FALSE(identity->showingLogin());
    ASSERT_TRUE(identity->profile());
    EXPECT_EQ(identity->profile()->birthday, Date{0.0});
    EXPECT_EQ(decodeAccount(keychain->items.begin()->second), kAna);

    // A second account replaces the one item.
    UlvaraAccount other = kAna;
    other.subject = "https://id.ulvara.test|9";
    ASSERT_TRUE(identity->rememberAccount(other));
    // Both accounts are stored under the same service and account key, so the second write
    // overwrites the first instead of adding an item.
    EXPECT_EQ(keychain->items.size(), 1u);
    EXPECT_EQ(makeIdentity()->account(), other);
}

TEST_F(IdentityTest, RefusedKeychainWriteKeepsEverythingAndSaysSo)
{
    const auto identity = makeIdentity();
    identity->setShowingLogin(true);
    // With the write refused, nothing else may move: no account in memory, and the login stays
    // open so that the user can try again.
    keychain->failWrites = true;
    EXPECT_FALSE(identity->rememberAccount(kAna));
    EXPECT_FALSE(identity->account());
    EXPECT_TRUE(identity->showingLogin());
    ASSERT_TRUE(identity->error());
    // Only the part naming the button to press is compared, which leaves the rest of the wording
    // free to change.
    EXPECT_NE(identity->error()->find("Pulsa Comprobar acceso"), std::string::npos);

    // The next successful sign-in clears the message.
    keychain->failWrites = false;
    EXPECT_TRUE(identity->rememberAccount(kAna));
    EXPECT_FALSE(identity->error());
}

TEST_F(IdentityTest, SaveBirthdayStoresTheStartOfTheDayAndRefusesTheFuture)
{
    storeItem(encodeAccount(kAna));
    const auto identity = makeIdentity();
    const AppCalendar calendar = appCalendar();
    const Date today = calendar.startOfDay(Date::now());

    // The time of day is dropped: 18:30 on 17 May 1990 is kept as 00:00 of that day, both in
    // memory and in the file.
    ASSERT_TRUE(identity->saveBirthday(calendar.date(1990, 5, 17, 18, 30)));
    EXPECT_EQ(identity->profile()->birthday, calendar.date(1990, 5, 17));
    EXPECT_EQ(readWholeFile(directoryOf("4711") / "life-profile.json"),
              encodeLifeProfile(LifeProfile{calendar.date(1990, 5, 17)}));
    // The mask leaves just the permission bits, which must be exactly 0700: the owner has full
    // access, group and others have none.
    EXPECT_EQ(std::filesystem::status(directoryOf("4711")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // The limit is judged by day, not by the clock. At 00:20 the value 01:00 today is still to
    // come, yet it is accepted because it falls on today.
    EXPECT_TRUE(identity->saveBirthday(Date{today.seconds + 3600}));
    EXPECT_FALSE(identity->error());

    // A full 86400 seconds after today's start is the first moment of tomorrow, and so the
    // earliest value to be refused.
    EXPECT_FALSE(identity->saveBirthday(Date{today.seconds + 86400}));
    EXPECT_EQ(identity->error(), "La fecha de nacimiento no puede estar en el futuro.");
    // The refused call leaves the value from the accepted one before it, not the 1990 date.
    EXPECT_EQ(identity->profile()->birthday, today);
}

TEST_F(IdentityTest, UnwritableProfileKeepsThePreviousOne)
{
    storeItem(encodeAccount(kAna));
    const auto identity = makeIdentity();
    ASSERT_TRUE(identity->saveBirthday(Date{0}));
    // A file where the account's folder should be: nothing can be written under it.
    std::filesystem::remove_all(directoryOf("4711"));
    // A plain file in the folder's place stops the write for root too, whereas removing
    // permissions would not.
    test::writeFile(directoryOf("4711"), "x");
    // One day later than the stored birthday, so the check on the profile can tell the old value
    // from the new one.
    EXPECT_FALSE(identity->saveBirthday(Date{86400}));
    EXPECT_EQ(identity->error(), "No se pudo guardar la fecha de nacimiento en este equipo.");
    EXPECT_EQ(identity->profile()->birthday, Date{0});
}

TEST_F(IdentityTest, SignOutForgetsTheAccountButKeepsItsData)
{
    storeItem(encodeAccount(kAna));
    const auto identity = makeIdentity();
    ASSERT_TRUE(identity->saveBirthday(Date{0}));
    identity->signOut();
    EXPECT_FALSE(identity->account());
    EXPECT_FALSE(identity->profile());
    // Signing out deletes the keychain item, while the profile file stays on disk under the hashed
    // subject.
    EXPECT_TRUE(keychain->items.empty());
    EXPECT_FALSE(identity->error());
    EXPECT_TRUE(std::filesystem::exists(directoryOf("4711") / "life-profile.json"));

    // Signing in again finds the same directory and profile.
    ASSERT_TRUE(identity->rememberAccount(kAna));
    EXPECT_TRUE(identity->profile());

    // Nothing to delete counts as success.
    keychain->items.clear();
    // The account is still signed in here but its item has gone, so the keychain answers notFound.
    // That must not be reported as a failure.
    identity->signOut();
    EXPECT_FALSE(identity->error());
}

TEST_F(IdentityTest, FailedKeychainDeleteStillSignsOutButSaysSo)
{
    storeItem(encodeAccount(kAna));
    const auto identity = makeIdentity();
    // The item stays in the map, but the account in memory is dropped all the same. The message is
    // what tells the user about the keychain.
    keychain->failRemove = true;
    identity->signOut();
    EXPECT_FALSE(identity->account());
    ASSERT_TRUE(identity->error());
    EXPECT_NE(identity->error()->find("llavero del sistema"), std::string::npos);
}

TEST_F(IdentityTest, SignOutIsRefusedWhileTheWorkspaceWorks)
{
    storeItem(encodeAccount(kAna));
    const auto identity = makeIdentity();
    test::TempDir data;
    PhotoStoreOptions options;
    options.arguments = std::vector<std::string>{"app", "--demo"};
    PhotoStore store(data.path(), std::nullopt, options);
    // The identity is not handed the store. It learns of running work through this process-wide
    // object, so the store has to be registered there first.
    WorkspaceLifecycle::shared().setStore(&store);

    store.setOrganizing(true);
    identity->signOut();
    EXPECT_TRUE(identity->account());
    // The refusal is reported through the store's error, and neither the account nor its keychain
    // item is touched.
    EXPECT_EQ(store.error(), "Termina o detén la operación actual antes de cerrar sesión.");
    EXPECT_EQ(keychain->items.size(), 1u);

    store.setOrganizing(false);
    identity->signOut();
    EXPECT_FALSE(identity->account());
    // The shared object outlives this local store, so the pointer is cleared before the store is
    // destroyed. Otherwise later tests would reach a dangling pointer.
    WorkspaceLifecycle::shared().setStore(nullptr);
}

TEST(AccountRecords, AgeDescription)
{
    const AppCalendar calendar = appCalendar();
    const LifeProfile profile{calendar.date(2000, 1, 15)};
    // Only completed years and months count, and days are never shown. From 15 January 2000, 15
    // March 2001 gives 1 year and 2 months, while one minute before that day begins gives 1 year
    // and 1 month. A month count of zero is left out, but zero years is written.
    const std::vector<std::pair<Date, std::string>> cases = {
        {Date{calendar.date(2000, 1, 15).seconds - 1}, "Antes de tu nacimiento"},
        {calendar.date(2000, 1, 15), "0 años"},
        {calendar.date(2000, 1, 20), "0 años"},
        {calendar.date(2000, 2, 15), "0 años · 1 mes"},
        {calendar.date(2001, 1, 15), "1 año"},
        {calendar.date(2001, 3, 15), "1 año · 2 meses"},
        {calendar.date(2001, 3, 14, 23, 59), "1 año · 1 mes"},
        {calendar.date(2010, 1, 15), "10 años"},
    };
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(ageDescription(profile, date), text) << date.seconds;
    }
    // From the last day of a month, the shorter month's last day completes a month.
    EXPECT_EQ(ageDescription(LifeProfile{calendar.date(2001, 1, 31)}, calendar.date(2001, 2, 28)),
              "0 años · 1 mes");
}

TEST(AccountRecords, JsonRoundTripsBitForBit)
{
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it comes back equal only if enough
    // digits are written. The name covers non-ASCII letters and quotes that need escaping.
    const UlvaraAccount account{"https://id.ulvara.test|42", "Ñandú \"Ana\"", "", Date{0.1 + 0.2}};
    EXPECT_EQ(decodeAccount(encodeAccount(account)), account);
    const LifeProfile profile{Date{-978307200.0}};
    // A whole number of seconds keeps its ".0" in the file, so the text form is fixed as well as
    // the value.
    EXPECT_EQ(encodeLifeProfile(profile), R"({"birthday":-978307200.0})");
    EXPECT_EQ(decodeLifeProfile(encodeLifeProfile(profile)), profile);
    EXPECT_FALSE(decodeLifeProfile("{}"));
}

} // namespace
} // namespace ulv
