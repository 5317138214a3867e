#pragma once

// Where the prepared copies go: a new folder "ULV-Compartir-<UUID>" for each preparation inside the
// user's private temporary folder (mode 0700, never a folder or link someone else planted), held
// open from its making, so every copy is written into that very folder whatever is done at its path
// later. Each copy is a new 0600 file created without following or replacing anything. A copy whose
// photo changed before it was handed over is replaced there by a fresh one, prepared under the file
// layer's own hidden name and renamed over it in one step. Before anything is handed over, the copies
// are checked to be, through that folder, the very files written there. Copies are never deleted by
// the program: the user hands them on from there.

#include "catalog/CatalogRecords.h"
#include "platform/Cancellation.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "sharing/ShareEngine.h"

#include <QRectF>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulv::sharing {

// "<n>-<file name without its extension>.jpg": 2023/07/IMG_1234.HEIC as the first copy is
// 1-IMG_1234.jpg. The number keeps names apart when two photos share a file name. A name that would
// pass the 255 bytes a file name may have is cut at a whole character.
std::string shareCopyName(int number, const std::string& relativePath);

// A new, empty folder of mode 0700 in the private temporary folder, open. Throws OrganizationError
// naming the private folder and what stands there (a link, a file, another user's folder) when it is
// refused, std::system_error when the new folder cannot be made.
OpenFolder makeShareFolder();

// Writes a new file of mode 0600 in the open folder, never through a link; an existing name is an
// error (EEXIST), and a failed write removes what it began. Returns the file as it was left. Throws
// std::system_error.
FileStatus writeNewPrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes);

// Puts `bytes` in place of the file `name` of the open folder in one step: a new 0600 file of the file
// layer's fixed-length hidden name beside it, renamed over it, so the name never shows a half-written
// copy. Returns the file as it was left. Throws std::system_error, also when the name no longer
// shows the file just renamed.
FileStatus replacePrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes);

// Whether the file is still the one `before` saw. A file that cannot be examined, or was not, counts
// as changed.
bool unchangedSince(const std::optional<FileStatus>& before, const std::filesystem::path& file);

struct ShareItem
{
    Uuid photo;
    std::filesystem::path file;
    std::string relativePath;
    Adjustments edits;
    std::vector<ImageRegion> zones;
    // The look of its preview (ShareRender::look), when the photo was shown.
    std::optional<PreviewLook> previewLook = {};
};

struct ShareCopiesOutcome
{
    std::shared_ptr<const OpenFolder> folder; // null when it could not be made
    std::vector<std::filesystem::path> written;
    // Each written copy's photo file as it was just before the copy was rendered, in the same order.
    std::vector<std::optional<FileStatus>> sources;
    // Each written copy as it was left in the folder, in the same order.
    std::vector<FileStatus> copies;
    bool complete = false; // every item was written
    std::string error;     // the user's text of what stopped the run
};

// The whole preparation, on the calling thread (a worker): the folder, then each item rendered by
// the engine and written in order, the token tested before each photo. The first failure stops the
// run; files written before it stay in the folder.
ShareCopiesOutcome writeShareCopies(const std::vector<ShareItem>& items, const PhotoShareOptions& options,
                                    PrivateShareEngine& engine, const CancellationToken& cancel);

// Why the prepared copies of `prepared` cannot be handed over, or nothing when they can: its folder's
// path must lead to the very folder held open, and each copy's name in that folder, and its path, to
// the very file written there, as it was left. Nothing is followed through a link; a folder or a copy
// replaced (by a link or anything else), moved, removed or changed since is refused.
std::optional<std::string> handOverRefusal(const ShareCopiesOutcome& prepared);

// The copies of the items at `stale` (positions in `items`) rendered again from their photos as they
// are now, each put in place of its copy in `prepared` (a complete outcome of writeShareCopies for
// the same items) with its source updated. The token is tested before each photo; the first failure
// stops the run with `complete` false, and copies replaced before it stay replaced.
ShareCopiesOutcome rewriteShareCopies(ShareCopiesOutcome prepared, const std::vector<ShareItem>& items,
                                      const std::vector<std::size_t>& stale, const PhotoShareOptions& options,
                                      PrivateShareEngine& engine, const CancellationToken& cancel);

} // namespace ulv::sharing
