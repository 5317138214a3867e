#pragma once

// A folder that an export writes into, opened once. Whatever is done at its path afterwards (the
// folder renamed, or swapped for a link into the library), every check and every write reaches the
// folder that was opened: files are made relative to it, and where it lies is judged from the
// opened folder itself, by its identity and that of each folder above it reached through "..",
// never by reading a path again.
//
// Failures throw std::system_error with the errno. Any thread; no shared state.

#include "platform/FileOperations.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ulv {

// Opens the folder at `path` for writing into. The path is resolved once (a link the user chose
// the folder through is followed, and so are ".." and "."), then the resolved folder is opened
// without following a link at its last step, so a link put there in between is refused (ELOOP).
OpenFolder openDestinationFolder(const std::filesystem::path& path);

FileIdentity identityOf(const OpenFolder& folder);
// Where the open folder is now, as the system records it; the path it was opened by when the
// record cannot be read.
std::filesystem::path currentPathOf(const OpenFolder& folder);
// What is at `path` now, links followed; absent when it cannot be examined.
std::optional<FileIdentity> identityAt(const std::filesystem::path& path);
// The same for `relativePath` below the open folder: one call from that folder, no walk from the
// root, for examining many files below one folder.
std::optional<FileIdentity> identityBelow(const OpenFolder& folder, const std::string& relativePath);

// Whether the open folder is one of `folders` or lies inside one of them at any depth.
bool isAtOrInside(const OpenFolder& folder, const std::vector<FileIdentity>& folders);

// Where the entry `name` of the folder leads when it is a symbolic link: the path of its last
// target, every link on the way resolved. Absent when the entry is not a link or leads nowhere.
std::optional<std::filesystem::path> linkTargetAt(const OpenFolder& folder, const std::string& name);

// Makes and removes an empty file of a name of its own in the folder, never replacing anything:
// whether files can be made there at all.
void probeWritingAt(const OpenFolder& folder);

// Puts `data` in the folder under `name` atomically: a new hidden file is written, given `mode`,
// flushed, renamed over `name` (whatever stands there is replaced, a link included, never followed)
// and the folder is flushed. `beforeRename` runs when the data is on disk, right before the rename;
// what it throws ends the write and leaves nothing behind. Failures name `shownPath`.
void writeFileAtomicallyAt(const OpenFolder& folder, const std::string& name, std::string_view data,
                           mode_t mode, const std::filesystem::path& shownPath,
                           const std::function<void()>& beforeRename = {});

} // namespace ulv
