#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <type_traits>

namespace ulv {

namespace {

[[noreturn]] void throwErrno(const std::string& what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

void writeAll(int fd, std::string_view data, const std::string& what)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(what, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

namespace {

template <typename Buffer> Buffer readInto(const std::filesystem::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno("open " + path.string(), errno);
    }
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0) {
        throwErrno("fstat " + path.string(), errno);
    }
    if (S_ISDIR(st.st_mode)) {
        throwErrno("read " + path.string(), EISDIR);
    }
    // Read into a buffer of the reported size, then keep reading in case the file grew.
    Buffer data;
    data.reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.capacity()) {
            data.reserve(data.capacity() * 2 + 65536);
        }
        if constexpr (std::is_same_v<Buffer, std::string>) {
            data.resize(data.capacity());
        }
        const ssize_t n = ::read(fd.get(), data.data() + filled, data.capacity() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("read " + path.string(), errno);
        }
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

std::string readWholeFile(const std::filesystem::path& path)
{
    return readInto<std::string>(path);
}

LargeBuffer readFileIntoBuffer(const std::filesystem::path& path)
{
    return readInto<LargeBuffer>(path);
}

void syncDirectory(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno("open " + folder.string(), errno);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        throwErrno("fsync " + folder.string(), errno);
    }
}

void createDirectories(const std::filesystem::path& folder, mode_t mode)
{
    if (folder.empty()) {
        return;
    }
    struct stat st
    {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throwErrno("mkdir " + folder.string(), ENOTDIR);
        }
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        createDirectories(folder.parent_path(), mode);
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        throwErrno("mkdir " + folder.string(), errno);
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno("create " + temp, errno);
    }
    try {
        writeAll(fd.get(), data, "write " + temp);
        if (::fchmod(fd.get(), mode) != 0) {
            throwErrno("chmod " + temp, errno);
        }
        if (::fsync(fd.get()) != 0) {
            throwErrno("fsync " + temp, errno);
        }
        if (::close(fd.release()) != 0) {
            throwErrno("close " + temp, errno);
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            throwErrno("rename " + path.string(), errno);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    syncDirectory(folder);
}

} // namespace ulv
