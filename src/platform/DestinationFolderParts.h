#pragma once

// What the parts of platform/DestinationFolder.h share: identities of what the system examines and
// the names a folder lists for a name its drive takes loosely. Not for use outside them.

#include "platform/FileOperations.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ulv::folder_parts {

// Deeper than any real folder tree: a walk up that goes on past it has met a loop.
inline constexpr int kMostFoldersAbove = 4096;

FileIdentity identityOfStatus(const struct stat& status);
// Throws std::system_error naming `what` when the descriptor cannot be examined.
FileIdentity identityOfDescriptor(int descriptor, const std::string& what);

// The names the folder lists that the entry `name` reaches may be: `name` alone when it reaches
// nothing or is listed as it stands, the one listed name it is when that can be told, else every
// listed name the drive could have taken it for (none when there is none to find).
std::vector<std::string> listedCandidatesAt(int folder, const std::string& name);
// The listed spelling of the resolved path `path`, component by component, as far as each can be
// told; `untold` is the first component that cannot be, as `path` spells it (none when every one can).
std::filesystem::path listedPrefixOf(const std::filesystem::path& path, std::optional<std::string>& untold);

} // namespace ulv::folder_parts
