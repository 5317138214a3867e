// The keychain and the identity against a real Secret Service (gnome-keyring in a private D-Bus
// session; see secret-service-session.sh).

// GLib before Qt: Qt's "signals" keyword would break GLib's headers.
#include <libsecret/secret.h>

#include "account/UlvaraIdentity.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ulv {
namespace {

constexpr const char* kService = "local.ulvara.fotos.test";

TEST(SecretServiceKeychain, WritesReplacesReadsAndRemoves)
{
    const auto keychain = makeSystemKeychain();
    EXPECT_EQ(keychain->read(kService, "a").status, KeychainStatus::notFound);
    EXPECT_EQ(keychain->remove(kService, "a"), KeychainStatus::notFound);

    ASSERT_EQ(keychain->write(kService, "a", R"({"x":"ñ"})"), KeychainStatus::success);
    ASSERT_EQ(keychain->write(kService, "a", R"({"x":"2"})"), KeychainStatus::success);
    ASSERT_EQ(keychain->write(kService, "b", "other"), KeychainStatus::success);
    const KeychainRead read = keychain->read(kService, "a");
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, R"({"x":"2"})");

    EXPECT_EQ(keychain->remove(kService, "a"), KeychainStatus::success);
    EXPECT_EQ(keychain->read(kService, "a").status, KeychainStatus::notFound);
    EXPECT_EQ(keychain->read(kService, "b").data, "other");
}

// Set in the process that runs the locking test in a session of its own.
constexpr const char* kOwnSessionVariable = "ULV_KEYCHAIN_OWN_SESSION";

// A locked keyring stays locked for the whole D-Bus session (unlocking needs a prompt), so the test
// that locks it runs again in a private session and keyring of its own, and no other test of this
// run ever sees the shared keyring locked.
TEST(SecretServiceKeychain, LockedKeyringReadsFailWithoutAPrompt)
{
    if (std::getenv(kOwnSessionVariable) == nullptr) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kOwnSessionVariable, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
        child.start("sh",
                    {ULV_SESSION_SCRIPT, QString::fromStdString(self.string()),
                     QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(child.waitForFinished(-1)) << child.errorString().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    const auto keychain = makeSystemKeychain();
    ASSERT_EQ(keychain->write(kService, "locked", "secret"), KeychainStatus::success);

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    ASSERT_TRUE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error));
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    EXPECT_EQ(keychain->read(kService, "locked").status, KeychainStatus::failure);
}

TEST(SecretServiceKeychain, IdentityIsReadBackAtTheNextStart)
{
    test::TempDir base;
    const std::vector<std::string> arguments{"ulv-fotos", "--data-dir", base.path().string()};
    const UlvaraAccount account{"https://id.ulvara.test|7", "Ana", "", Date{812345678.25}};
    {
        UlvaraIdentity identity(IdentityOptions{arguments, nullptr});
        EXPECT_FALSE(identity.account());
        ASSERT_TRUE(identity.rememberAccount(account));
        ASSERT_TRUE(identity.saveBirthday(Date{0}));
    }
    {
        UlvaraIdentity identity(IdentityOptions{arguments, nullptr});
        EXPECT_EQ(identity.account(), account);
        EXPECT_TRUE(identity.profile());
        identity.signOut();
        EXPECT_FALSE(identity.error());
    }
    UlvaraIdentity identity(IdentityOptions{arguments, nullptr});
    EXPECT_FALSE(identity.account());
}

} // namespace
} // namespace ulv
