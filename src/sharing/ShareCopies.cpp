/*
 * Prepares numbered JPEG copies of photos in a fresh private folder, refreshes those that went
 * stale and checks them before they leave. writeShareCopies makes the folder, then renders and
 * writes each item, recording the photo's state and the copy's state; rewriteShareCopies replaces
 * chosen copies, and handOverRefusal compares the recorded states with what is on disk. The
 * outcome passed between them holds parallel lists, where one position stands for one item. File
 * operations go through the open folder's descriptor, so a path that changes meanwhile does not
 * redirect them.
 */
#include "sharing/ShareCopies.h"

#include "platform/DestinationFolder.h"
#include "platform/PosixFile.h"
#include "platform/Uuid.h"
#include "sharing/Logging.h"
#include "store/ErrorText.h"
#include "store/PrivateWorkFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ulv::sharing {

namespace {

// Reads errno as it stands, so it belongs directly after the system call that failed.
std::system_error systemError(const std::filesystem::path& path)
{
    return std::system_error(errno, std::generic_category(), path.string());
}

// The longest file name the system takes, in bytes.
constexpr std::size_t kLongestFileName = 255;

// The status of an open file; throws std::system_error.
FileStatus statusOfOpen(int descriptor, const std::string& what)
{
    FileStatus status;
    if (const std::error_code error = statusOfOpenFile(descriptor, status)) {
        throw std::system_error(error, "stat " + what);
    }
    return status;
}

// The status of the entry `name` of the open folder itself, a link not followed; throws
// std::system_error.
FileStatus entryStatus(const OpenFolder& folder, const std::string& name, const std::string& what)
{
    // A link standing at the name is reported as the link, with its own inode, so
    // replacePrivateFile cannot mistake its target for the file it placed.
    FileStatus status;
    if (const std::error_code error = linkStatusAt(folder.descriptor(), name, status)) {
        throw std::system_error(error, "stat " + what);
    }
    return status;
}

std::string folderChangedText(const std::filesystem::path& folder)
{
    return "La carpeta de las copias «" + folder.string() +
           "» ya no es la que se preparó: se movió o se sustituyó. No se compartió nada; vuelve a "
           "preparar las copias.";
}

std::string copyChangedText(const std::filesystem::path& copy)
{
    return "La copia «" + copy.filename().string() +
           "» ya no es la que se preparó: se borró, cambió o se sustituyó. No se compartió nada; vuelve a "
           "preparar las copias.";
}

// The copy of one item, on the engine's thread; the calling one waits.
ShareRender renderCopy(const ShareItem& item, const PhotoShareOptions& options, PrivateShareEngine& engine,
                       const CancellationToken& cancel)
{
    // result() blocks until the engine's thread has finished, and take() rethrows a failed render
    // here, inside the caller's try block. The engine has a single thread, so calling this from
    // that thread would wait forever.
    return engine.render({item.file, item.edits, options, item.zones, false, item.previewLook}, cancel)
        .result()
        .take();
}

} // namespace

std::string shareCopyName(int number, const std::string& relativePath)
{
    std::string name =
        relativePath.substr(relativePath.rfind('/') == std::string::npos ? 0 : relativePath.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // A dot in first place begins a hidden file's name, not an extension: ".foto" stays whole and
    // becomes "1-.foto.jpg".
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    // Happens when the path is empty or ends in a slash.
    if (name.empty()) {
        name = "foto";
    }
    const std::string prefix = std::to_string(number) + "-";
    const std::string extension = ".jpg";
    if (prefix.size() + name.size() + extension.size() > kLongestFileName) {
        // With the prefix "1-" and ".jpg", 249 bytes remain for the name. name[keep] is the first
        // byte to be dropped: if a two-byte character sits at bytes 248 and 249, byte 249 is a
        // continuation byte, so keep falls to 248 and the character goes whole.
        std::size_t keep = kLongestFileName - prefix.size() - extension.size();
        // Back to the first byte of a UTF-8 character.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name.erase(keep);
    }
    return prefix + name + extension;
}

OpenFolder makeShareFolder()
{
    const std::filesystem::path parent = privateWorkFolder("No se pudieron preparar las copias: ");
    // From here on the private folder is the one behind this descriptor: the new folder is made
    // and opened relative to it, even if the parent path is replaced in between.
    const OpenFolder privateFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                                   parent);
    if (privateFolder.descriptor() < 0) {
        throw systemError(parent);
    }
    const std::string name = "ULV-Compartir-" + Uuid::random().toString();
    // mkdirat fails when the name exists, so a folder already there is never adopted.
    if (::mkdirat(privateFolder.descriptor(), name.c_str(), 0700) != 0) {
        throw systemError(parent / name);
    }
    OpenFolder folder(
        ::openat(privateFolder.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
        parent / name);
    if (folder.descriptor() < 0) {
        throw systemError(parent / name);
    }
    return folder;
}

FileStatus writeNewPrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes)
{
    const std::string target = (folder.path() / name).string();
    posix::Descriptor file(::openat(folder.descriptor(), name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        posix::throwErrno(errno, "create " + target);
    }
    // Starts only after the file was created: a name that already existed has thrown above, and
    // the cleanup below cannot remove somebody else's file.
    try {
        posix::writeAll(file.get(), bytes, "write " + target);
        if (::fsync(file.get()) != 0) {
            posix::throwErrno(errno, "fsync " + target);
        }
        // Taken through the descriptor after the last write, so it describes this file whatever
        // its name shows by now; handOverRefusal later compares against it.
        const FileStatus written = statusOfOpen(file.get(), target);
        file.close("close " + target);
        return written;
    } catch (...) {
        ::unlinkat(folder.descriptor(), name.c_str(), 0);
        throw;
    }
}

FileStatus replacePrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes)
{
    const std::filesystem::path shown = folder.path() / name;
    FileStatus prepared;
    // The status is taken before the file has its final name, so only its device and inode serve
    // for the comparison below.
    PreparedFile file = prepareFile(folder, 0600, shown, [&](int descriptor, const std::string& what) {
        posix::writeAll(descriptor, bytes, "write " + what);
        prepared = statusOfOpen(descriptor, what);
    });
    const WriteOutcome outcome = placePreparedFile(std::move(file), name, shown);
    if (outcome.state == WriteOutcome::State::writtenFolderNotFlushed) {
        // The copy has its name; only a power cut could still take the new one back.
        qCDebug(sharingLog, "The folder of %s was not flushed: %s", name.c_str(),
                outcome.folderFlushFailure.message().c_str());
    }
    // Taking its name changed the file's status time: it is read again, and must be that file.
    const FileStatus placed = entryStatus(folder, name, shown.string());
    // The other fields are left out because the rename itself may alter the status time. Returning
    // `placed` gives handOverRefusal the time after the rename; with `prepared` it could refuse an
    // untouched copy.
    if (placed.device != prepared.device || placed.inode != prepared.inode) {
        throw std::system_error(std::make_error_code(std::errc::file_exists), shown.string());
    }
    return placed;
}

bool unchangedSince(const std::optional<FileStatus>& before, const std::filesystem::path& file)
{
    const std::optional<FileStatus> now = sourceState(file);
    return before && now && sameFileUnchanged(*before, *now);
}

ShareCopiesOutcome writeShareCopies(const std::vector<ShareItem>& items, const PhotoShareOptions& options,
                                    PrivateShareEngine& engine, const CancellationToken& cancel)
{
    ShareCopiesOutcome outcome;
    try {
        // Made inside the try block, so a failure leaves the folder null and its text in `error`.
        outcome.folder = std::make_shared<const OpenFolder>(makeShareFolder());
        for (const ShareItem& item : items) {
            cancel.throwIfCancelled();
            // Taken before the render reads the file: a re-save during the render shows as a change.
            std::optional<FileStatus> source = sourceState(item.file);
            const ShareRender render = renderCopy(item, options, engine, cancel);
            // The first failure ends the run, so the number is the item's position plus one: the
            // third item gets "3-".
            const std::string name =
                shareCopyName(static_cast<int>(outcome.written.size()) + 1, item.relativePath);
            // If the write throws, none of the three lists has grown, and they stay the same
            // length.
            outcome.copies.push_back(writeNewPrivateFile(*outcome.folder, name, render.data));
            outcome.written.push_back(outcome.folder->path() / name);
            outcome.sources.push_back(std::move(source));
        }
        // An empty list of items gets here too, giving a complete outcome with an empty folder.
        outcome.complete = true;
    } catch (const std::exception& error) {
        outcome.error = describeError(error);
    }
    return outcome;
}

std::optional<std::string> handOverRefusal(const ShareCopiesOutcome& prepared)
{
    // Without a folder no copy was written, so there is nothing to refuse.
    if (!prepared.folder) {
        return std::nullopt;
    }
    const OpenFolder& folder = *prepared.folder;
    const auto same = [](const FileStatus& a, const FileStatus& b) {
        return a.device == b.device && a.inode == b.inode;
    };
    FileStatus held;
    FileStatus atPath;
    // The status calls return an error code, true on failure, and the order matters: `held` and
    // `atPath` are compared only once both are filled. The path's last entry is examined without
    // following it, so a link put there fails isDirectory() even if it leads to the right folder.
    if (statusOfOpenFile(folder.descriptor(), held) || realFileSystem().linkStatus(folder.path(), atPath) ||
        !atPath.isDirectory() || !same(atPath, held)) {
        return folderChangedText(folder.path());
    }
    for (std::size_t i = 0; i < prepared.written.size(); ++i) {
        const std::filesystem::path& copy = prepared.written[i];
        FileStatus inFolder;
        FileStatus byPath;
        // Each test guards those after it: the bounds check comes before prepared.copies[i], and
        // inFolder is filled before it is compared. The entry in the held folder must match in
        // identity, size and times, so even a change of permissions, which moves the status time,
        // is refused. The path then only has to lead to that same inode.
        if (i >= prepared.copies.size() || copy.parent_path() != folder.path() ||
            linkStatusAt(folder.descriptor(), copy.filename().string(), inFolder) || !inFolder.isRegular() ||
            !sameFileUnchanged(prepared.copies[i], inFolder) || realFileSystem().linkStatus(copy, byPath) ||
            !same(byPath, inFolder)) {
            return copyChangedText(copy);
        }
    }
    return std::nullopt;
}

ShareCopiesOutcome rewriteShareCopies(ShareCopiesOutcome prepared, const std::vector<ShareItem>& items,
                                      const std::vector<std::size_t>& stale, const PhotoShareOptions& options,
                                      PrivateShareEngine& engine, const CancellationToken& cancel)
{
    // Cleared first, so a run that stops early cannot pass for complete on the strength of the
    // earlier one.
    prepared.complete = false;
    prepared.error.clear();
    try {
        for (const std::size_t index : stale) {
            cancel.throwIfCancelled();
            // at() turns a position out of range into an exception, which ends up as the text in
            // `error`.
            const ShareItem& item = items.at(index);
            std::optional<FileStatus> source = sourceState(item.file);
            const ShareRender render = renderCopy(item, options, engine, cancel);
            // The file keeps its name and number: index 1 rewrites the copy that begins with "2-".
            // Both records change only after the replacement succeeds, so after a failed render
            // the old source state remains and unchangedSince still finds the photo changed.
            prepared.copies.at(index) = replacePrivateFile(
                *prepared.folder, prepared.written.at(index).filename().string(), render.data);
            prepared.sources.at(index) = std::move(source);
        }
        prepared.complete = true;
    } catch (const std::exception& error) {
        prepared.error = describeError(error);
    }
    return prepared;
}

} // namespace ulv::sharing
