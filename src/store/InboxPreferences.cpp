/*
 * Turns the remembered inbox folder and timeline position into a JSON object and back. The
 * bookmark is raw bytes, which a JSON string cannot carry unchanged, so it passes through Base64
 * in both directions. Decoding fills a local value and returns it only after the last key has been
 * read, so a failure leaves the caller no half-filled result.
 */
#include "store/InboxPreferences.h"

#include "platform/Base64.h"
#include "platform/Json.h"

namespace ulv {

std::string encodeInboxPreferences(const InboxPreferences& preferences)
{
    json::JsonWriter out(json::Layout::compact);
    out.startObject();
    out.member("anchor", preferences.anchor);
    if (preferences.bookmark) {
        out.member("bookmark", base64Encode(*preferences.bookmark));
    }
    out.member("inboxMode", preferences.inboxMode);
    out.optionalMember("lastPath", preferences.lastPath);
    out.optionalMember("periodStart", preferences.periodStart);
    if (preferences.precision) {
        out.member("precision", rawValue(*preferences.precision));
    }
    out.member("scale", preferences.scale);
    out.endObject();
    return out.take();
}

InboxPreferences decodeInboxPreferences(std::string_view text)
{
    // Named so that the parsed tree lives as long as the reader working on its root.
    const json::Document document = json::Document::parse(text);
    const json::ObjectReader reader(document.root(), "InboxPreferences");
    InboxPreferences preferences;
    if (const auto bookmark = reader.optString("bookmark")) {
        auto bytes = base64Decode(*bookmark);
        if (!bytes) {
            reader.fail("bookmark", "se esperaba texto Base64");
        }
        preferences.bookmark = std::move(*bytes);
    }
    preferences.lastPath = reader.optString("lastPath");
    preferences.anchor = reader.date("anchor");
    preferences.periodStart = reader.optDate("periodStart");
    if (const auto precision = reader.optString("precision")) {
        preferences.precision = dropPrecisionFromRaw(*precision);
        // Inside this branch the key was present, so an empty result means an unknown precision;
        // an absent key leaves the field empty without failing.
        if (!preferences.precision) {
            reader.fail("precision", "precisión desconocida");
        }
    }
    preferences.inboxMode = reader.boolean("inboxMode");
    preferences.scale = reader.integer("scale");
    return preferences;
}

} // namespace ulv
