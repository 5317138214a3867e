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

void writeNewPrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes)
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
        file.close("close " + target);
    } catch (...) {
        ::unlinkat(folder.descriptor(), name.c_str(), 0);
        throw;
    }
}

void replacePrivateFile(const OpenFolder& folder, const std::string& name, const std::string& bytes)
{
    const WriteOutcome outcome = writeFileAtomicallyAt(folder, name, bytes, 0600, folder.path() / name);
    if (outcome.state == WriteOutcome::State::writtenFolderNotFlushed) {
        // The copy has its name; only a power cut could still take the new one back.
        qCDebug(sharingLog, "The folder of %s was not flushed: %s", name.c_str(),
                outcome.folderFlushFailure.message().c_str());
    }
}

std::optional<FileStatus> sourceState(const std::filesystem::path& file)
{
    FileStatus status;
    if (realFileSystem().status(file, status)) {
        return std::nullopt;
    }
    return status;
}

bool unchangedSince(const std::optional<FileStatus>& before, const std::filesystem::path& file)
{
    const std::optional<FileStatus> now = sourceState(file);
    return before && now && before->device == now->device && before->inode == now->inode &&
           before->size == now->size && before->modifiedSeconds == now->modifiedSeconds &&
           before->modifiedNanoseconds == now->modifiedNanoseconds &&
           before->changedSeconds == now->changedSeconds &&
           before->changedNanoseconds == now->changedNanoseconds;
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
            writeNewPrivateFile(*outcome.folder, name, render.data);
            outcome.written.push_back(outcome.folder->path() / name);
            outcome.sources.push_back(std::move(source));
        }
        outcome.complete = true;
    } catch (const std::exception& error) {
        outcome.error = describeError(error);
    }
    return outcome;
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
            replacePrivateFile(*prepared.folder, prepared.written.at(index).filename().string(), render.data);
            prepared.sources.at(index) = std::move(source);
        }
        prepared.complete = true;
    } catch (const std::exception& error) {
        prepared.error = describeError(error);
    }
    return prepared;
}

} // namespace ulv::sharing
