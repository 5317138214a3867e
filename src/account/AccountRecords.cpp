/*
 * Turns the account and the life profile into JSON text and back. Encoding writes the members in a
 * fixed order and lets encoding errors reach the caller. Decoding parses the text, reads the
 * members by key and turns a decode error into a logged warning and an empty result, so damaged
 * stored data doesn't throw a JsonDecodeError at the caller.
 */
#include "account/AccountRecords.h"
#include "account/Logging.h"

#include "platform/Json.h"

namespace ulv {

std::string encodeAccount(const UlvaraAccount& account)
{
    json::JsonWriter writer(json::Layout::compact);
    writer.startObject();
    writer.member("name", account.name);
    writer.member("subject", account.subject);
    writer.member("ulvID", account.ulvID);
    writer.member("verifiedAt", account.verifiedAt);
    writer.endObject();
    return writer.take();
}

std::optional<UlvaraAccount> decodeAccount(std::string_view json)
{
    try {
        const json::Document document = json::Document::parse(json);
        const json::ObjectReader reader(document.root(), "UlvaraAccount");
        UlvaraAccount account;
        // A read that throws abandons the partly filled account, so callers get a complete record
        // or none. A new key added here would make records stored earlier unreadable.
        account.name = reader.string("name");
        account.subject = reader.string("subject");
        account.ulvID = reader.string("ulvID");
        account.verifiedAt = reader.date("verifiedAt");
        return account;
    } catch (const json::JsonDecodeError& error) {
        qCWarning(accountLog, "The remembered account is unreadable: %s", error.what());
        return std::nullopt;
    }
}

std::string encodeLifeProfile(const LifeProfile& profile)
{
    json::JsonWriter writer(json::Layout::compact);
    writer.startObject();
    writer.member("birthday", profile.birthday);
    writer.endObject();
    return writer.take();
}

std::optional<LifeProfile> decodeLifeProfile(std::string_view json)
{
    try {
        const json::Document document = json::Document::parse(json);
        const json::ObjectReader reader(document.root(), "LifeProfile");
        return LifeProfile{reader.date("birthday")};
    } catch (const json::JsonDecodeError& error) {
        qCWarning(accountLog, "The life profile is unreadable: %s", error.what());
        return std::nullopt;
    }
}

} // namespace ulv
