#include "sharing/ShareCopies.h"

#include "platform/Uuid.h"
#include "store/ErrorText.h"
#include "store/PrivateWorkFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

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
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        throw systemError(folder);
    }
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

ShareCopiesOutcome writeShareCopies(const std::vector<ShareItem>& items, const PhotoShareOptions& options,
                                    PrivateShareEngine& engine, const CancellationToken& cancel)
{
    ShareCopiesOutcome outcome;
    try {
        outcome.folder = makeShareFolder();
        for (const ShareItem& item : items) {
            cancel.throwIfCancelled();
            const ShareRender render =
                engine.render({item.file, item.edits, options, item.zones, false}, cancel).result().take();
            const std::string name =
                shareCopyName(static_cast<int>(outcome.written.size()) + 1, item.relativePath);
            writeNewPrivateFile(outcome.folder, name, render.data);
            outcome.written.push_back(outcome.folder / name);
        }
        outcome.complete = true;
    } catch (const std::exception& error) {
        outcome.error = describeError(error);
    }
    return outcome;
}

} // namespace ulv::sharing
