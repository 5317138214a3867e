#include "sharing/ShareCopies.h"

#include "platform/Uuid.h"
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

class Descriptor
{
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// A new file of mode 0600 named `name` in the open folder, filled with `bytes` and synced; an existing
// name is an error, and a failed write removes what it began.
void writeNewFileAt(const Descriptor& directory, const std::filesystem::path& folder, const std::string& name,
                    const std::string& bytes)
{
    const std::filesystem::path target = folder / name;
    const Descriptor file(
        ::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        throw systemError(target);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int failure = n < 0 ? errno : ENOSPC;
            ::unlinkat(directory.get(), name.c_str(), 0);
            throw std::system_error(failure, std::generic_category(), target.string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) {
        const int failure = errno;
        ::unlinkat(directory.get(), name.c_str(), 0);
        throw std::system_error(failure, std::generic_category(), target.string());
    }
}

Descriptor openOwnFolder(const std::filesystem::path& folder)
{
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        throw systemError(folder);
    }
    return directory;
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
    return std::to_string(number) + "-" + name + ".jpg";
}

std::filesystem::path makeShareFolder()
{
    const std::filesystem::path folder = privateWorkFolder("No se pudieron preparar las copias: ") /
                                         ("ULV-Compartir-" + Uuid::random().toString());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw systemError(folder);
    }
    return folder;
}

void writeNewPrivateFile(const std::filesystem::path& folder, const std::string& name,
                         const std::string& bytes)
{
    writeNewFileAt(openOwnFolder(folder), folder, name, bytes);
}

void replacePrivateFile(const std::filesystem::path& folder, const std::string& name,
                        const std::string& bytes)
{
    const Descriptor directory = openOwnFolder(folder);
    const std::string fresh = "." + name + "-" + Uuid::random().toString();
    writeNewFileAt(directory, folder, fresh, bytes);
    if (::renameat(directory.get(), fresh.c_str(), directory.get(), name.c_str()) != 0) {
        const int failure = errno;
        ::unlinkat(directory.get(), fresh.c_str(), 0);
        throw std::system_error(failure, std::generic_category(), (folder / name).string());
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
        outcome.folder = makeShareFolder();
        for (const ShareItem& item : items) {
            cancel.throwIfCancelled();
            // Taken before the render reads the file: a re-save during the render shows as a change.
            std::optional<FileStatus> source = sourceState(item.file);
            const ShareRender render =
                engine.render({item.file, item.edits, options, item.zones, false}, cancel).result().take();
            const std::string name =
                shareCopyName(static_cast<int>(outcome.written.size()) + 1, item.relativePath);
            writeNewPrivateFile(outcome.folder, name, render.data);
            outcome.written.push_back(outcome.folder / name);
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
            const ShareRender render =
                engine.render({item.file, item.edits, options, item.zones, false}, cancel).result().take();
            const std::filesystem::path& copy = prepared.written.at(index);
            replacePrivateFile(copy.parent_path(), copy.filename().string(), render.data);
            prepared.sources.at(index) = std::move(source);
        }
        prepared.complete = true;
    } catch (const std::exception& error) {
        prepared.error = describeError(error);
    }
    return prepared;
}

} // namespace ulv::sharing
