#pragma once

// Sorts a file into an ordinary image, a camera RAW image, a movie or something the catalog leaves
// out, from its name's extension alone: three fixed extension sets first, then the shared MIME
// database and the image types our decoders read. No file is opened.
//
// Any thread may call these, several at once.

#include "platform/MediaTypes.h" // lowerPathExtension

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace ulv {

enum class MediaFileKind
{
    image = 0,
    raw = 1,
    video = 2,
    other = 3, // not a medium of the catalog
};

using ExtensionSet = std::set<std::string, std::less<>>;

// Lower-case extensions without the dot, made once on first use.
const ExtensionSet& rawExtensions();
const ExtensionSet& imageExtensions();
const ExtensionSet& videoExtensions();

MediaFileKind classifyMediaFile(const std::filesystem::path& file);

} // namespace ulv
