// The keychain and the identity against a real Secret Service (gnome-keyring in a private D-Bus
// session; see secret-service-session.sh).

// GLib before Qt: Qt's "signals" keyword would break GLib's headers.
#include <libsecret/secret.h>

#include "account/UlvaraIdentity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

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

TEST(SecretServiceKeychain, LockedKeyringReadsFailWithoutAPrompt)
{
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
