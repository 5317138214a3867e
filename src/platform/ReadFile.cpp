/*
 * Reads a whole regular file into a string or a LargeBuffer through one template, which the public
 * functions call with their own size limit and rule for links. The path is examined, opened
 * without blocking and examined again through the descriptor, and only then read to its end with
 * the bytes counted against the limit. Refusals are thrown in an error category of their own with
 * Spanish messages, while failed system calls keep their errno.
 */
#include "platform/ReadFile.h"

#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace ulv {

namespace {

class FileReadCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "ulv.file-read"; }
    std::string message(int condition) const override
    {
        // Without a default the compiler can warn of an enumerator left out; any other number
        // falls through to the general text below.
        switch (static_cast<FileReadError>(condition)) {
        case FileReadError::symbolicLink:
            return "es un enlace y no el archivo que guardó ULV Fotos";
        case FileReadError::notRegularFile:
            return "no es un archivo normal";
        case FileReadError::tooLarge:
            return "es demasiado grande para este archivo";
        }
        return "no se puede leer";
    }
};

[[noreturn]] void refuse(FileReadError error, const std::filesystem::path& file)
{
    throw std::system_error(make_error_code(error), file.string());
}

enum class Links
{
    refuse,
    follow,
};

void checkKind(const struct stat& status, const std::filesystem::path& file, std::uint64_t maxBytes)
{
    if (S_ISLNK(status.st_mode)) {
        refuse(FileReadError::symbolicLink, file);
    }
    // Tested before the regular-file check, which would otherwise report a folder as
    // notRegularFile instead of EISDIR.
    if (S_ISDIR(status.st_mode)) {
        posix::throwErrno(EISDIR, file.string());
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(FileReadError::notRegularFile, file);
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        refuse(FileReadError::tooLarge, file);
    }
}

template <typename Buffer>
Buffer readInto(const std::filesystem::path& file, std::uint64_t maxBytes, Links links)
{
    // Looked at before it is opened: opening a pipe or a device can wait or have effects of its own.
    struct stat status
    {};
    // lstat describes the link itself, so checkKind can refuse it; stat describes what the link
    // leads to.
    if ((links == Links::refuse ? ::lstat(file.c_str(), &status) : ::stat(file.c_str(), &status)) != 0) {
        posix::throwErrno(errno, file.string());
    }
    checkKind(status, file, maxBytes);
    // Whatever took its place since is looked at again through the descriptor; O_NONBLOCK keeps even
    // that open from waiting on a pipe.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    posix::Descriptor fd(::open(file.c_str(), flags));
    if (fd.get() < 0) {
        // With O_NOFOLLOW, a link that took the file's place after the first look makes open fail
        // with ELOOP.
        if (errno == ELOOP) {
            refuse(FileReadError::symbolicLink, file);
        }
        posix::throwErrno(errno, file.string());
    }
    if (::fstat(fd.get(), &status) != 0) {
        posix::throwErrno(errno, file.string());
    }
    checkKind(status, file, maxBytes);

    // Read into a buffer of the reported size; a file that grew past the limit meanwhile is refused
    // after at most one byte too many.
    const std::size_t ceiling = maxBytes < std::numeric_limits<std::size_t>::max()
                                    ? static_cast<std::size_t>(maxBytes) + 1
                                    : maxBytes;
    Buffer data;
    // The extra byte leaves room for the read that finds the end: a 1000-byte file fills 1000 of
    // 1001, and the next read returns 0 without the buffer growing.
    data.reserve(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled > maxBytes) {
            refuse(FileReadError::tooLarge, file);
        }
        // The limit is tested before this: a buffer filled up to the ceiling has already been
        // refused, so this one can still grow. Reading into no space would return 0 and pass for
        // the end of the file.
        if (filled == data.capacity()) {
            data.reserve(std::min(data.capacity() * 2 + 65536, ceiling));
        }
        if constexpr (std::is_same_v<Buffer, std::string>) {
            // A string may be written only within its size, so it is stretched over its capacity
            // first and cut back to the bytes read after the loop.
            data.resize(data.capacity());
        }
        const ssize_t n = ::read(fd.get(), data.data() + filled, data.capacity() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            posix::throwErrno(errno, file.string());
        }
        // The end is where read returns 0, not the reported size, so a file that shrank or grew
        // meanwhile gives what was really read.
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if constexpr (std::is_same_v<Buffer, std::string>) {
        data.resize(filled);
    } else {
        data.setSize(filled);
    }
    return data;
}

} // namespace

const std::error_category& fileReadCategory()
{
    // One object for the whole program, because error codes compare their categories by address.
    static const FileReadCategory category;
    return category;
}

std::error_code make_error_code(FileReadError error)
{
    return {static_cast<int>(error), fileReadCategory()};
}

std::string readDataFile(const std::filesystem::path& file, std::uint64_t maxBytes)
{
    return readInto<std::string>(file, maxBytes, Links::refuse);
}

LargeBuffer readDataFileIntoBuffer(const std::filesystem::path& file, std::uint64_t maxBytes)
{
    return readInto<LargeBuffer>(file, maxBytes, Links::refuse);
}

std::string readWholeFile(const std::filesystem::path& file)
{
    // At this largest limit the ceiling is not raised by one, which would wrap to 0.
    return readInto<std::string>(file, std::numeric_limits<std::uint64_t>::max(), Links::follow);
}

} // namespace ulv
