#pragma once

// Atomic, durable writes. Failures throw std::system_error with the errno. The files written here
// are read back with platform/ReadFile.h.

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace ulv {

// Writes `data` to a temporary file in the target's folder, flushes it to disk, renames it over the
// target and flushes the folder. On any failure the target keeps its previous content and the
// temporary file is removed. `mode` is the new file's permission bits.
void writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600);

// The same, after making `backup` (in the same folder) hold the file's previous content when there is
// a file. The file is only ever replaced by a rename, never rewritten in place, so a hard link to it
// is an exact and cheap copy; where the file system has no hard links the bytes are copied. When the
// backup cannot be made, the file is left as it was.
void writeFileAtomicallyKeepingBackup(const std::filesystem::path& path, const std::filesystem::path& backup,
                                      std::string_view data, mode_t mode = 0600);

// fsync of a folder, so that a rename or unlink inside it is durable.
void syncDirectory(const std::filesystem::path& folder);

// Creates the folder chain with the given mode for the folders it creates.
void createDirectories(const std::filesystem::path& folder, mode_t mode = 0700);

} // namespace ulv
