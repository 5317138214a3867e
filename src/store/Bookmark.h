#pragma once

// Remembered folders. Linux has no sandbox grants, so a bookmark is a small record of the folder's
// absolute path and of what tells the folder apart (platform/DestinationFolder.h, FolderRecord): the
// device and inode it had when the bookmark was made, its birth, and its drive's own identity with its
// place on that drive, which last when the drive is plugged in again elsewhere or its driver numbers
// its folders anew. Resolving it checks that the path still names a readable folder; one that is not
// the recorded folder by what lasts (isRecordedFolder) is reported as stale, not as a failure.
// Bookmarks made before drives were recorded compare what they recorded: numbers, and births where
// the drive keeps them. Any thread.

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
    // Empty birth for a bookmark made before births were recorded, no drive for one made before drives
    // were, or of a folder whose drive tells no identity.
    FolderRecord record;
    std::filesystem::path path;
    bool current = true; // made by this version: nothing it could record is missing

    // Whether a folder examined now is the one the bookmark was made of.
    bool isFolder(const FolderRecord& found) const { return isRecordedFolder(record, found); }
};
std::optional<BookmarkedFolder> bookmarkedFolder(std::string_view bookmark);

// The folder a bookmark names, or none when the bytes are not a bookmark or the path no longer
// names a readable folder.
std::optional<ResolvedBookmark> resolveBookmark(std::string_view bookmark);

// A bookmark made anew of the folder an older bookmark names, once the folder there is the one it
// was made of: so that what this version records of a folder (its drive) is recorded while it is
// known to be that folder. None when the bookmark is current, is not one, or does not resolve to its
// folder (stale included).
std::optional<std::string> renewedBookmark(std::string_view bookmark);

// Whether the bookmark was made of this very folder (isRecordedFolder), wherever it stands now: a
// folder renamed or moved on a drive that keeps its numbers keeps them. False for bytes that are not a
// bookmark and for a folder that cannot be examined.
bool bookmarkRecordsFolder(std::string_view bookmark, const std::filesystem::path& folder);

} // namespace ulv
