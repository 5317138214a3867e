#pragma once

// The file steps that the executor and the journal restore share: the folders an operation was
// granted, through which every change to the user's folders is made, and a verified copy put in
// place from a temporary file in the target's own folder. Every call goes through FileOperations.
// Internal to the organiser.

#include "catalog/CatalogErrors.h"
#include "platform/FileOperations.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv::file_steps {

// Whether a failure of opening a folder below a granted one says that something else than a plain
// folder stands in the way (a link, a file) or that a folder is missing.
bool isFolderInTheWay(const std::system_error& error);
bool isFolderMissing(const std::system_error& error);

// The folders an operation may change, each with the identity it had when it was granted.
class GrantedPlaces
{
public:
    GrantedPlaces(FileOperations& files, std::vector<GrantedFolder> folders);

    struct Location
    {
        const GrantedFolder* folder = nullptr;
        std::filesystem::path below; // the path below the granted folder, the file's name last
    };
    // The granted folder that holds the path (the innermost where they nest) and the path below it.
    // None when the path is not absolute, has an empty, "." or ".." component, or lies in no granted
    // folder. A folder may be granted through a link while journals name resolved paths: either
    // spelling of it counts.
    std::optional<Location> locate(const std::filesystem::path& file) const;

    // Whether the path lies in a granted folder and no link stands between that folder and the
    // file's own folder today (the existing part of the path is what its text says).
    bool holdsPlainly(const std::filesystem::path& file) const;

    // Whether the path is one of the granted folders itself, in either spelling.
    bool isGrantedFolder(const std::filesystem::path& folder) const;

    // Opens the granted folder of the file: OrganizationError(unavailableFolderMessage of
    // JournalRestore.h) when it is missing or is not the granted folder any more. The file must lie
    // in a granted folder.
    OpenFolder openRoot(const std::filesystem::path& file) const;

    // The folder that holds `file`, opened from its granted folder down without following a link.
    // With `create` the missing folders below the granted folder are made, durably; the granted
    // folder itself never is. Throws as openRoot, and the std::system_error of a folder in the way
    // (isFolderInTheWay) or, without `create`, missing (isFolderMissing).
    OpenFolder folderOf(const std::filesystem::path& file, bool create) const;

private:
    FileOperations& m_files;
    std::vector<GrantedFolder> m_folders;
    // Per granted folder, its path as given and with links resolved, both standardized.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_spellings;
};

// The temporary name of a record's copy in a target folder. Derived from the record id, so that a
// copy left behind by a crash is recognised as ours and removed by the restore.
std::string partialName(const Uuid& recordId);

// The name a record's file is moved aside to just before it is removed or replaced. Derived from the
// record id like partialName, so that a file a crash left there is found again.
std::string asideName(const Uuid& recordId);

// What a record's earlier run may have copied into a folder under partialName: a whole copy has one
// of `hashes`; a copy cut short holds the first bytes of one of `sources`.
struct RecordCopies
{
    std::vector<std::string> hashes;
    std::vector<std::filesystem::path> sources;
};

// The name a file found under the record's temporary name is kept under when it is none of ours:
// hidden like the temporary copy, and never one that is taken.
std::string keptName(const Uuid& recordId);

// Removes the record's temporary copy from the folder when one is there and it is `ours`. Anything
// else found under that name (a regular file that matches none of them, a link, a folder) is never
// removed: it is moved to keptName and a warning names it.
void removeLeftover(FileOperations& files, const OpenFolder& folder, const Uuid& recordId,
                    const RecordCopies& ours);

// A file moved aside by a crash between its move and its removal goes back under `name` when that
// name is free; when it is taken, an aside file with one of `duplicateHashes` (the record's original,
// whose verified backup exists, or its organised copy) is removed, any other is left alone.
void putBackAside(FileOperations& files, const OpenFolder& folder, const std::string& name,
                  const Uuid& recordId, const std::vector<std::string>& duplicateHashes);

// The file to remove or replace was not the one verified: it was put back under its name (or, when
// that name was taken meanwhile, left under asideName, which the message says). Nothing of it was
// lost.
class ChangedFileError : public OrganizationError
{
public:
    using OrganizationError::OrganizationError;
};

// Removes the entry `name` of `folder` only when it is the regular file with `expectedHash`. It is
// renamed aside first (so no file can take its name between the check and the removal) and must
// then be the very file whose status was taken before it was hashed (device, inode and size).
// Otherwise ChangedFileError with `changedMessage`. An overwrite in place of the same file between
// the hash and the rename is the one change this cannot see.
void removeVerifiedFile(FileOperations& files, const OpenFolder& folder, const std::string& name,
                        const Uuid& recordId, const std::string& expectedHash,
                        const std::string& changedMessage);

enum class Placement
{
    publishNew,      // the target name must be free; nothing is ever replaced
    replaceExisting, // the target is the original itself, whose verified backup exists
};

// Copies `from` into the record's temporary file in `folder`, verifies its SHA-256 against
// `expectedHash` (OrganizationError(verificationMessage) when it differs), then gives it the name
// `name` and flushes the folder. A copy that failed or did not verify is removed; nothing else is
// touched. publishNew throws std::system_error EEXIST when the name is taken. replaceExisting swaps
// the copy with the file at `name`, which must have `replacedHash` and must be, as it comes out, the
// very file hashed (ChangedFileError with `changedMessage` otherwise, that file back under its name);
// where the file system cannot swap, it checks the file's identity just before replacing it. Returns
// the identity of the placed file.
FileIdentity placeVerifiedCopy(FileOperations& files, const std::filesystem::path& from,
                               const OpenFolder& folder, const std::string& name, const Uuid& recordId,
                               const std::string& expectedHash, Placement placement,
                               const std::string& verificationMessage, const std::string& replacedHash = {},
                               const std::string& changedMessage = {});

// "<id>.<source extension>": the name of an item's backup and staged copy.
std::string copyName(const Uuid& id, const std::filesystem::path& source);

// The source's extension without its dot ("" when there is none).
std::string extensionOf(const std::filesystem::path& file);

} // namespace ulv::file_steps
