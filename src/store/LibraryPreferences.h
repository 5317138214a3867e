#pragma once

// libraries.json: every library folder the user chose, by bookmark, and the one to reopen at launch.
// Plain values and pure coding; any thread.

#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

struct LibraryReference
{
    Uuid id;              // the library's catalog is Libraries/<id>/index.json in the data directory
    std::string bookmark; // bookmark bytes (Bookmark.h); Base64 in the file
    std::string lastPath; // the folder's path when the bookmark was made
    // A former path of the folder whose feature folder has not yet followed it to lastPath; kept
    // until it has, so that an interrupted or failed move is tried again at the next opening.
    std::optional<std::string> featuresPath = std::nullopt;

    friend bool operator==(const LibraryReference&, const LibraryReference&) = default;
};

struct LibraryPreferences
{
    std::vector<LibraryReference> libraries;
    std::optional<Uuid> current;

    friend bool operator==(const LibraryPreferences&, const LibraryPreferences&) = default;
};

// Compact JSON. Throws json::JsonEncodeError for a path that is not UTF-8.
std::string encodeLibraryPreferences(const LibraryPreferences& preferences);
// Strict decoding; throws json::JsonDecodeError (also for a bookmark that is not Base64).
LibraryPreferences decodeLibraryPreferences(std::string_view text);

} // namespace ulv
