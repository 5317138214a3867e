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

std::system_error systemError(const std::filesystem::path& path)
{
    return std::system_error(errno, std::generic_category(), path.string());
}

// The longest file name the system takes, in bytes.
constexpr std::size_t kLongestFileName = 255;

FileStatus statusOf(const struct stat& status)
{
    FileStatus file;
    file.device = static_cast<std::uint64_t>(status.st_dev);
    file.inode = static_cast<std::uint64_t>(status.st_ino);
    file.size = static_cast<std::int64_t>(status.st_size);
    file.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    file.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    file.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    file.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    file.mode = static_cast<std::uint32_t>(status.st_mode);
    return file;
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
    return engine.render({item.file, item.edits, options, item.zones, false, item.knownFaces}, cancel)
        .result()
        .take();
}

} // namespace

std::string shareCopyName(int number, const std::string& relativePath)
{
    std::string name =
        relativePath.substr(relativePath.rfind('/') == std::string::npos ? 0 : relativePath.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    if (name.empty()) {
        name = "foto";
    }
    const std::string prefix = std::to_string(number) + "-";
    const std::string extension = ".jpg";
    if (prefix.size() + name.size() + extension.size() > kLongestFileName) {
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
    const OpenFolder privateFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                                   parent);
    if (privateFolder.descriptor() < 0) {
        throw systemError(parent);
    }
    const std::string name = "ULV-Compartir-" + Uuid::random().toString();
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
    try {
        posix::writeAll(file.get(), bytes, "write " + target);
        if (::fsync(file.get()) != 0) {
            posix::throwErrno(errno, "fsync " + target);
        }
        struct stat written
        {};
        if (::fstat(file.get(), &written) != 0) {
            posix::throwErrno(errno, "stat " + target);
        }
        file.close("close " + target);
        return statusOf(written);
    } catch (...) {
        ::unlinkat(folder.descriptor(), name.c_str(), 0);
        throw;
    }
}

FileStatus replacePrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes)
{
    const std::filesystem::path shown = folder.path() / name;
    struct stat prepared
    {};
    PreparedFile file = prepareFile(folder, 0600, shown, [&](int descriptor, const std::string& what) {
        posix::writeAll(descriptor, bytes, "write " + what);
        if (::fstat(descriptor, &prepared) != 0) {
            posix::throwErrno(errno, "stat " + what);
        }
    });
    const WriteOutcome outcome = placePreparedFile(std::move(file), name, shown);
    if (outcome.state == WriteOutcome::State::writtenFolderNotFlushed) {
        // The copy has its name; only a power cut could still take the new one back.
        qCDebug(sharingLog, "The folder of %s was not flushed: %s", name.c_str(),
                outcome.folderFlushFailure.message().c_str());
    }
    // Taking its name changed the file's status time: it is read again, and must be that file.
    struct stat placed
    {};
    if (::fstatat(folder.descriptor(), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0) {
        posix::throwErrno(errno, "stat " + shown.string());
    }
    if (placed.st_dev != prepared.st_dev || placed.st_ino != prepared.st_ino) {
        throw std::system_error(std::make_error_code(std::errc::file_exists), shown.string());
    }
    return statusOf(placed);
}

std::optional<FileStatus> sourceState(const std::filesystem::path& file)
{
    FileStatus status;
    if (realFileSystem().status(file, status)) {
        return std::nullopt;
    }
    return status;
}

bool sameFileUnchanged(const FileStatus& before, const FileStatus& now)
{
    return before.device == now.device && before.inode == now.inode && before.size == now.size &&
           before.modifiedSeconds == now.modifiedSeconds &&
           before.modifiedNanoseconds == now.modifiedNanoseconds &&
           before.changedSeconds == now.changedSeconds && before.changedNanoseconds == now.changedNanoseconds;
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
        outcome.folder = std::make_shared<const OpenFolder>(makeShareFolder());
        for (const ShareItem& item : items) {
            cancel.throwIfCancelled();
            // Taken before the render reads the file: a re-save during the render shows as a change.
            std::optional<FileStatus> source = sourceState(item.file);
            const ShareRender render = renderCopy(item, options, engine, cancel);
            const std::string name =
                shareCopyName(static_cast<int>(outcome.written.size()) + 1, item.relativePath);
            outcome.copies.push_back(writeNewPrivateFile(*outcome.folder, name, render.data));
            outcome.written.push_back(outcome.folder->path() / name);
            outcome.sources.push_back(std::move(source));
        }
        outcome.complete = true;
    } catch (const std::exception& error) {
        outcome.error = describeError(error);
    }
    return outcome;
}

std::optional<std::string> handOverRefusal(const ShareCopiesOutcome& prepared)
{
    if (!prepared.folder) {
        return std::nullopt;
    }
    const OpenFolder& folder = *prepared.folder;
    struct stat held
    {};
    struct stat atPath
    {};
    if (::fstat(folder.descriptor(), &held) != 0 || ::lstat(folder.path().c_str(), &atPath) != 0 ||
        !S_ISDIR(atPath.st_mode) || atPath.st_dev != held.st_dev || atPath.st_ino != held.st_ino) {
        return folderChangedText(folder.path());
    }
    for (std::size_t i = 0; i < prepared.written.size(); ++i) {
        const std::filesystem::path& copy = prepared.written[i];
        struct stat inFolder
        {};
        struct stat byPath
        {};
        if (i >= prepared.copies.size() || copy.parent_path() != folder.path() ||
            ::fstatat(folder.descriptor(), copy.filename().c_str(), &inFolder, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(inFolder.st_mode) || !sameFileUnchanged(prepared.copies[i], statusOf(inFolder)) ||
            ::lstat(copy.c_str(), &byPath) != 0 || byPath.st_dev != inFolder.st_dev ||
            byPath.st_ino != inFolder.st_ino) {
            return copyChangedText(copy);
        }
    }
    return std::nullopt;
}

ShareCopiesOutcome rewriteShareCopies(ShareCopiesOutcome prepared, const std::vector<ShareItem>& items,
                                      const std::vector<std::size_t>& stale, const PhotoShareOptions& options,
                                      PrivateShareEngine& engine, const CancellationToken& cancel)
{
    prepared.complete = false;
    prepared.error.clear();
    try {
        for (const std::size_t index : stale) {
            cancel.throwIfCancelled();
            const ShareItem& item = items.at(index);
            std::optional<FileStatus> source = sourceState(item.file);
            const ShareRender render = renderCopy(item, options, engine, cancel);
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
