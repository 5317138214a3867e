/*
 * Puts verified copies of files into folders the user granted, and removes or restores files there
 * without losing one that changed in the meantime. GrantedPlaces turns a path into an open folder,
 * and the free functions then work on names inside that folder. Copies are written under a
 * temporary name made from the record id, hashed, and only then given their final name. Removal
 * goes through a second such name, the aside name. Since both names can be derived again from the
 * record id, removeLeftover and putBackAside can find what an interrupted run left and settle it.
 */
#include "organizer/FileSteps.h"
#include "organizer/Logging.h"

#include "catalog/CatalogErrors.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ulv::file_steps {

namespace {

// Best effort: the caller is already failing with its own error.
void removeQuietly(FileOperations& files, const OpenFolder& folder, const std::string& name)
{
    try {
        files.removeFileAt(folder, name);
    } catch (const std::exception& error) {
        qCWarning(organizerLog, "Left %s behind: %s", name.c_str(), error.what());
    }
}

// locate compares paths as text, so a ".." could pass the prefix test and still lead out of the
// folder. An empty component comes from a trailing slash: "/a/b/" is refused, "/a/b" is accepted.
bool isCleanAbsolute(const std::filesystem::path& path)
{
    if (!path.is_absolute()) {
        return false;
    }
    for (const auto& component : path.relative_path()) {
        const auto& name = component.native();
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
    }
    return true;
}

bool hasErrno(const std::system_error& error, std::initializer_list<int> values)
{
    // The same number means something else in another category, so only the two that carry errno
    // values are compared.
    const auto& code = error.code();
    if (code.category() != std::generic_category() && code.category() != std::system_category()) {
        return false;
    }
    for (const int value : values) {
        if (code.value() == value) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isFolderInTheWay(const std::system_error& error)
{
    return hasErrno(error, {ELOOP, ENOTDIR});
}

bool isFolderMissing(const std::system_error& error)
{
    return hasErrno(error, {ENOENT});
}

GrantedPlaces::GrantedPlaces(FileOperations& files, std::vector<GrantedFolder> folders)
    : m_files(files), m_folders(std::move(folders))
{
    // Entry i of m_spellings belongs to entry i of m_folders; holdsPlainly relies on that. Links
    // are resolved once, here, so a link changed later does not alter what counts as granted.
    for (const auto& folder : m_folders) {
        m_spellings.emplace_back(standardizedPath(folder.path), resolvedPath(folder.path));
    }
}

std::optional<GrantedPlaces::Location> GrantedPlaces::locate(const std::filesystem::path& file) const
{
    if (!isCleanAbsolute(file)) {
        return std::nullopt;
    }
    // Both spellings of each folder compete and the deepest match wins. With /p and /p/in granted,
    // /p/in/a.jpg matches at depth 2 ("/", "p") and at depth 3, so the result is /p/in with
    // "a.jpg" below it. The pointer refers into m_folders, so a Location must not outlive this
    // object.
    std::optional<Location> best;
    std::size_t bestDepth = 0;
    for (std::size_t i = 0; i < m_folders.size(); ++i) {
        for (const auto* spelling : {&m_spellings[i].first, &m_spellings[i].second}) {
            const auto depth = static_cast<std::size_t>(std::distance(spelling->begin(), spelling->end()));
            if (isInsideFolder(file, *spelling) && (!best || depth > bestDepth)) {
                best = Location{&m_folders[i], file.lexically_relative(*spelling)};
                bestDepth = depth;
            }
        }
    }
    return best;
}

bool GrantedPlaces::holdsPlainly(const std::filesystem::path& file) const
{
    const auto location = locate(file);
    if (!location) {
        return false;
    }
    // The location points at an element of m_folders, so the pointer difference is its index,
    // which also selects the spellings.
    const auto index = static_cast<std::size_t>(location->folder - m_folders.data());
    // If /link was granted and resolved to /data, the file /link/a/b.jpg is expected in /data/a.
    // When "a" is itself a link to /other, the parent resolves to /other and the answer is false.
    const auto expected = (m_spellings[index].second / location->below).parent_path();
    return resolvedPath(file.parent_path()) == standardizedPath(expected);
}

bool GrantedPlaces::isGrantedFolder(const std::filesystem::path& folder) const
{
    const auto standardized = standardizedPath(folder);
    return std::ranges::any_of(m_spellings, [&](const auto& spellings) {
        return standardized == spellings.first || standardized == spellings.second;
    });
}

OpenFolder GrantedPlaces::openRoot(const std::filesystem::path& file) const
{
    const auto location = locate(file);
    if (!location) {
        throw std::system_error(EINVAL, std::generic_category(), "outside " + file.string());
    }
    try {
        return m_files.openGrantedFolder(*location->folder);
    } catch (const std::system_error& error) {
        // These errors mean the granted folder itself is gone or replaced, and become a message
        // for the user. Others, such as a denied permission, pass on unchanged.
        if (hasErrno(error, {ESTALE, ENOENT, ENOTDIR})) {
            throw OrganizationError(unavailableFolderMessage(location->folder->path));
        }
        throw;
    }
}

OpenFolder GrantedPlaces::folderOf(const std::filesystem::path& file, bool create) const
{
    // openRoot comes first because it throws when the file lies in no granted folder; the second
    // locate sees the same data and therefore has a value. For a file directly in the granted
    // folder the path to open below it is empty.
    const OpenFolder root = openRoot(file);
    return m_files.openFolderBelow(root, locate(file)->below.parent_path(), create);
}

std::string partialName(const Uuid& recordId)
{
    return ".ulv-" + recordId.toString() + ".partial";
}

std::string asideName(const Uuid& recordId)
{
    return ".ulv-" + recordId.toString() + ".aside";
}

// The random part differs on each call, so the result has to be stored to be used both for the
// move and in the log.
std::string keptName(const Uuid& recordId)
{
    return ".ulv-" + recordId.toString() + ".kept-" + Uuid::random().toString();
}

namespace {

bool isOurCopy(FileOperations& files, const OpenFolder& folder, const std::string& name,
               const RecordCopies& ours)
{
    // The hash recognises a whole copy. One cut short has a different hash and is compared with
    // the start of each source instead; a source that is missing or not a regular file cannot
    // vouch for it.
    if (std::ranges::find(ours.hashes, files.sha256At(folder, name)) != ours.hashes.end()) {
        return true;
    }
    return std::ranges::any_of(ours.sources, [&](const std::filesystem::path& source) {
        const auto status = files.linkStatus(source);
        return status && status->isRegular() && files.beginsFileAt(folder, name, source);
    });
}

} // namespace

void removeLeftover(FileOperations& files, const OpenFolder& folder, const Uuid& recordId,
                    const RecordCopies& ours)
{
    const auto leftover = partialName(recordId);
    const auto status = files.statusAt(folder, leftover);
    if (!status) {
        return;
    }
    if (status->isRegular() && isOurCopy(files, folder, leftover, ours)) {
        files.removeFileAt(folder, leftover);
        return;
    }
    // Someone else's file under our name: it makes way for the copy, and stays.
    const auto kept = keptName(recordId);
    // Moving the file away frees the temporary name, which the next copy of this record needs.
    files.publishAt(folder, leftover, kept);
    files.syncFolder(folder);
    qCWarning(organizerLog, "%s in %s is none of this operation's copies; kept as %s", leftover.c_str(),
              folder.path().c_str(), kept.c_str());
}

void putBackAside(FileOperations& files, const OpenFolder& folder, const std::string& name,
                  const Uuid& recordId, const std::vector<std::string>& duplicateHashes)
{
    const auto aside = asideName(recordId);
    const auto status = files.statusAt(folder, aside);
    if (!status) {
        return;
    }
    // A free name means the crash came after the move aside, so the file returns whatever its
    // content. A taken name allows removal only when the hash shows the aside file to be a
    // duplicate.
    if (!files.statusAt(folder, name)) {
        files.publishAt(folder, aside, name);
    } else if (status->isRegular() &&
               std::ranges::find(duplicateHashes, files.sha256At(folder, aside)) != duplicateHashes.end()) {
        files.removeFileAt(folder, aside);
    } else {
        return;
    }
    files.syncFolder(folder);
}

namespace {

// The status of the regular file `name`, taken before it is hashed and found to have `expectedHash`:
// whatever is found under the name later must be this very file. ChangedFileError otherwise.
FileStatus verifiedStatus(FileOperations& files, const OpenFolder& folder, const std::string& name,
                          const std::string& expectedHash, const std::string& changedMessage)
{
    // Taking the status first matters: if the file is swapped before hashing, the status still
    // describes the old one and the later isSameFile check fails. The reverse order would accept
    // the newcomer.
    const auto status = files.statusAt(folder, name);
    if (!status || !status->isRegular() || files.sha256At(folder, name) != expectedHash) {
        throw ChangedFileError(changedMessage);
    }
    return *status;
}

bool isSameFile(const std::optional<FileStatus>& found, const FileStatus& verified)
{
    // A rename keeps device and inode, so the file is recognised under its new name. The size also
    // reveals one that grew or shrank; a missing file counts as different.
    return found && found->device == verified.device && found->inode == verified.inode &&
           found->size == verified.size;
}

// Invalid argument is included because Linux renameat2 reports it when the file system lacks the
// requested flag.
bool isUnsupported(const std::system_error& error)
{
    return error.code() == std::errc::invalid_argument || error.code() == std::errc::function_not_supported ||
           error.code() == std::errc::operation_not_supported;
}

} // namespace

void removeVerifiedFile(FileOperations& files, const OpenFolder& folder, const std::string& name,
                        const Uuid& recordId, const std::string& expectedHash,
                        const std::string& changedMessage)
{
    const FileStatus verified = verifiedStatus(files, folder, name, expectedHash, changedMessage);
    const auto aside = asideName(recordId);
    // publishAt does not replace, so an aside file from an interrupted run makes this fail;
    // putBackAside has to settle it beforehand.
    files.publishAt(folder, name, aside);
    if (isSameFile(files.statusAt(folder, aside), verified)) {
        files.removeFileAt(folder, aside);
        return;
    }
    // Another file took the name after it was hashed: it goes back, untouched.
    try {
        // Published rather than replaced, since a third file may have taken the name by now. In
        // that case the moved file stays aside and the message tells the user where.
        files.publishAt(folder, aside, name);
    } catch (const std::exception&) {
        throw ChangedFileError(changedMessage + " Quedó guardado como «" + aside + "» en su carpeta.");
    }
    throw ChangedFileError(changedMessage);
}

FileIdentity placeVerifiedCopy(FileOperations& files, const std::filesystem::path& from,
                               const OpenFolder& folder, const std::string& name, const Uuid& recordId,
                               const std::string& expectedHash, Placement placement,
                               const std::string& verificationMessage, const std::string& replacedHash,
                               const std::string& changedMessage)
{
    RecordCopies ours{{expectedHash}, {from}};
    // After an exchange the temporary name holds the replaced file until it is removed. A crash at
    // that point leaves a file with this hash, which the next run must recognise as its own.
    if (!replacedHash.empty()) {
        ours.hashes.push_back(replacedHash);
    }
    removeLeftover(files, folder, recordId, ours);
    const auto temporary = partialName(recordId);
    files.copyFileInto(from, folder, temporary);
    FileIdentity placed;
    // Set while the temporary name holds another file than our copy, which must then never be removed.
    bool temporaryIsTheirs = false;
    try {
        if (files.sha256At(folder, temporary) != expectedHash) {
            throw OrganizationError(verificationMessage);
        }
        const auto status = files.statusAt(folder, temporary);
        if (!status) {
            throw std::system_error(ENOENT, std::generic_category(), "lstat " + temporary);
        }
        // Read before the rename, which keeps the inode, so the identity also holds under the
        // final name.
        placed = {status->device, status->inode};
        if (placement == Placement::publishNew) {
            files.publishAt(folder, temporary, name);
        } else {
            // Verified only once the copy is complete, which keeps a long copy out of the time
            // between check and swap.
            const FileStatus verified = verifiedStatus(files, folder, name, replacedHash, changedMessage);
            // Swapped, so the name never stands empty; what comes out must be the file verified.
            bool exchanged = true;
            try {
                files.exchangeAt(folder, temporary, name);
            } catch (const std::system_error& error) {
                if (!isUnsupported(error)) {
                    throw;
                }
                exchanged = false;
            }
            if (!exchanged) {
                // Without exchanges the check comes just before the replacement, which it cannot close.
                if (!isSameFile(files.statusAt(folder, name), verified)) {
                    throw ChangedFileError(changedMessage);
                }
                files.replaceAt(folder, temporary, name);
            } else if (isSameFile(files.statusAt(folder, temporary), verified)) {
                files.removeFileAt(folder, temporary);
            } else {
                // The exchange brought out an unverified file, now under the temporary name. The
                // flag covers the swap back: if that throws, the handler leaves the file there and
                // names it; if it succeeds, the temporary name holds our copy again and the
                // handler may remove it.
                temporaryIsTheirs = true;
                files.exchangeAt(folder, temporary, name);
                temporaryIsTheirs = false;
                throw ChangedFileError(changedMessage);
            }
        }
    } catch (const std::exception&) {
        if (temporaryIsTheirs) {
            throw ChangedFileError(changedMessage + " Quedó guardado como «" + temporary +
                                   "» en su carpeta.");
        }
        removeQuietly(files, folder, temporary);
        throw;
    }
    // Reached only on success, so the new name is flushed before the caller learns the identity.
    files.syncFolder(folder);
    return placed;
}

std::string extensionOf(const std::filesystem::path& file)
{
    // "a.tar.gz" gives "gz". A name such as ".hidden" has no extension for std::filesystem and
    // gives an empty string, as does "photo.", whose extension is the dot alone.
    const auto extension = file.extension().string();
    return extension.empty() ? std::string() : extension.substr(1);
}

std::string copyName(const Uuid& id, const std::filesystem::path& source)
{
    return id.toString() + "." + extensionOf(source);
}

} // namespace ulv::file_steps
