#pragma once

// Remembered folders. Linux has no sandbox grants, so a bookmark is a small record of the folder's
// absolute path, the device and inode it had when the bookmark was made and its birth (what a folder
// made later in its place cannot share though it gets its number, platform/DestinationFolder.h).
// Resolving it checks that the path still names a readable folder; a different device or inode there,
// or a birth that differs where both are known (the folder was replaced by another one of the same
// name), is reported as stale, not as a failure. Bookmarks made before births were recorded compare
// device and inode alone. Any thread.

#include "platform/DestinationFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

struct ResolvedBookmark
{
    std::filesystem::path folder;
    bool stale = false;
};

// The bookmark bytes of a folder. Throws std::system_error when the folder cannot be examined.
std::string makeBookmark(const std::filesystem::path& folder);

// What a bookmark recorded of its folder; none for bytes that are not a bookmark.
struct BookmarkedFolder
{
    FileIdentity identity;
    FolderBirth birth; // empty for a bookmark made before births were recorded
    std::filesystem::path path;

    // Whether a folder found with this identity and birth is the one the bookmark was made of.
    bool isFolder(const FileIdentity& foundIdentity, const FolderBirth& foundBirth) const
    {
        return foundIdentity == identity && sameBirthWhereKnown(foundBirth, birth);
    }
};
std::optional<BookmarkedFolder> bookmarkedFolder(std::string_view bookmark);

// The folder a bookmark names, or none when the bytes are not a bookmark or the path no longer
// names a readable folder.
std::optional<ResolvedBookmark> resolveBookmark(std::string_view bookmark);

// Whether the bookmark was made of this very folder (the same device and inode), wherever it stands
// now: a folder renamed or moved on its drive keeps both. False for bytes that are not a bookmark
// and for a folder that cannot be examined.
bool bookmarkRecordsFolder(std::string_view bookmark, const std::filesystem::path& folder);

} // namespace ulv
