// The keychain over the Secret Service of the user's session (gnome-keyring, KeePassXC...).

#include "account/Keychain.h"

#include <libsecret/secret.h>

namespace ulv {
namespace {

// Items are found by these two attributes; the schema name keeps them apart from other programs'.
const SecretSchema kSchema = {
    "local.ulvara.fotos.Keychain",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Lets unique_ptr drop the table's reference. The table is made without key or value destructors,
// so the borrowed texts are left alone.
struct HashTableDeleter
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// Keeps only pointers into both strings, so they must stay alive and unchanged while the table is
// used. Passing a temporary and using the table in a later statement would leave dangling
// pointers. The casts are there because GLib takes non-const pointers.
Attributes attributesOf(const std::string& service, const std::string& account)
{
    // The table borrows the texts, which outlive every call below.
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

// Owns the error a GLib call may report. The pointer has to be null when it is handed to a call,
// and it is freed on every way out of the method.
struct ErrorHolder
{
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

// Keeps no state between calls: each method builds its attributes and its error holder afresh.
class SecretServiceKeychain final : public Keychain
{
public:
    KeychainRead read(const std::string& service, const std::string& account) override
    {
        ErrorHolder error;
        SecretService* secretService =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
        if (secretService == nullptr) {
            // A default KeychainRead has the status failure, so an unreachable service isn't
            // mistaken for a missing item.
            return {};
        }
        // Without SECRET_SEARCH_UNLOCK: a locked item is found without its secret, nothing prompts.
        const Attributes attributes = attributesOf(service, account);
        GList* items = secret_service_search_sync(secretService, &kSchema, attributes.get(),
                                                  SECRET_SEARCH_LOAD_SECRETS, nullptr, &error.error);
        g_object_unref(secretService);
        // A failed search also yields no items, so the error has to be checked before an empty
        // list may count as notFound.
        if (error.error != nullptr) {
            return {};
        }
        KeychainRead result{KeychainStatus::notFound, {}};
        if (items != nullptr) {
            // An item exists, so the answer is no longer notFound. It stays a failure unless its
            // secret was loaded, which is how a locked item is reported.
            result.status = KeychainStatus::failure;
            SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(items->data));
            if (value != nullptr) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                // Copies the bytes by length, before the value that owns them is released.
                result = {KeychainStatus::success, std::string(bytes, length)};
                secret_value_unref(value);
            }
            // The list and the item references in it belong to the caller, so both are released
            // here.
            g_list_free_full(items, g_object_unref);
        }
        return result;
    }

    KeychainStatus write(const std::string& service, const std::string& account,
                         const std::string& data) override
    {
        ErrorHolder error;
        const Attributes attributes = attributesOf(service, account);
        // Replaces the item with the same attributes when there is one.
        const gboolean stored =
            secret_password_storev_sync(&kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                        "ULV Fotos: Ulvara ID", data.c_str(), nullptr, &error.error);
        return stored ? KeychainStatus::success : KeychainStatus::failure;
    }

    KeychainStatus remove(const std::string& service, const std::string& account) override
    {
        ErrorHolder error;
        const Attributes attributes = attributesOf(service, account);
        const gboolean removed =
            secret_password_clearv_sync(&kSchema, attributes.get(), nullptr, &error.error);
        // The call returns false both on an error and when nothing matched; only the error tells
        // the two apart.
        if (error.error != nullptr) {
            return KeychainStatus::failure;
        }
        return removed ? KeychainStatus::success : KeychainStatus::notFound;
    }
};

} // namespace

std::unique_ptr<Keychain> makeSystemKeychain()
{
    return std::make_unique<SecretServiceKeychain>();
}

} // namespace ulv
