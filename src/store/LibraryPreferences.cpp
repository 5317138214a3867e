/*
 * Converts the list of known libraries and the current one to JSON text and back. Each library
 * becomes one object in an array, in list order, with its bookmark bytes as Base64. A single bad
 * entry makes the whole decode fail, and the start-up of PhotoStore then opens the demonstration
 * library.
 */
#include "store/LibraryPreferences.h"

#include "platform/Base64.h"
#include "platform/Json.h"

namespace ulv {

std::string encodeLibraryPreferences(const LibraryPreferences& preferences)
{
    json::JsonWriter out(json::Layout::compact);
    out.startObject();
    out.optionalMember("current", preferences.current);
    out.key("libraries");
    out.startArray();
    for (const LibraryReference& library : preferences.libraries) {
        out.startObject();
        out.member("bookmark", base64Encode(library.bookmark));
        out.optionalMember("featuresPath", library.featuresPath);
        out.member("id", library.id);
        out.member("lastPath", library.lastPath);
        out.endObject();
    }
    out.endArray();
    out.endObject();
    return out.take();
}

LibraryPreferences decodeLibraryPreferences(std::string_view text)
{
    const json::Document document = json::Document::parse(text);
    const json::ObjectReader reader(document.root(), "LibraryPreferences");
    LibraryPreferences preferences;
    for (const json::Value& item : reader.array("libraries").GetArray()) {
        const json::ObjectReader entry(item, "LibraryReference");
        LibraryReference library;
        library.id = entry.uuid("id");
        auto bookmark = base64Decode(entry.string("bookmark"));
        // An empty result means the text could not be decoded; without this check the move below
        // would dereference it.
        if (!bookmark) {
            entry.fail("bookmark", "se esperaba texto Base64");
        }
        library.bookmark = std::move(*bookmark);
        library.lastPath = entry.string("lastPath");
        library.featuresPath = entry.optString("featuresPath");
        preferences.libraries.push_back(std::move(library));
    }
    // Not matched against the list here: PhotoStore looks the id up at start-up and opens the
    // demonstration when no entry has it.
    preferences.current = reader.optUuid("current");
    return preferences;
}

} // namespace ulv
