#include "platform/AtomicFile.h"

#include "platform/PosixFile.h"
#include "platform/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <type_traits>

namespace ulv {

namespace {

using posix::Descriptor;
using posix::throwErrno;
using posix::writeAll;

} // namespace

namespace {

template <typename Buffer> Buffer readInto(const std::filesystem::path& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + path.string());
    }
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0) {
        throwErrno(errno, "fstat " + path.string());
    }
    if (S_ISDIR(st.st_mode)) {
        throwErrno(EISDIR, "read " + path.string());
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
            throwErrno(errno, "read " + path.string());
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
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + folder.string());
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        throwErrno(errno, "fsync " + folder.string());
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
            throwErrno(ENOTDIR, "mkdir " + folder.string());
        }
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        createDirectories(folder.parent_path(), mode);
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        throwErrno(errno, "mkdir " + folder.string());
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "create " + temp);
    }
    try {
        writeAll(fd.get(), data, "write " + temp);
        if (::fchmod(fd.get(), mode) != 0) {
            throwErrno(errno, "chmod " + temp);
        }
        if (::fsync(fd.get()) != 0) {
            throwErrno(errno, "fsync " + temp);
        }
        fd.close("close " + temp);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            throwErrno(errno, "rename " + path.string());
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    syncDirectory(folder);
}

namespace {

void keepBackup(const std::filesystem::path& file, const std::filesystem::path& backup)
{
    const auto folder = backup.parent_path();
    const auto temporary = folder / ("." + backup.filename().string() + "." + Uuid::random().toString());
    if (::link(file.c_str(), temporary.c_str()) == 0) {
        if (::rename(temporary.c_str(), backup.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throwErrno(error, "rename " + backup.string());
        }
        syncDirectory(folder);
        return;
    }
    writeFileAtomically(backup, readWholeFile(file));
}

} // namespace

void writeFileAtomicallyKeepingBackup(const std::filesystem::path& path, const std::filesystem::path& backup,
                                      std::string_view data, mode_t mode)
{
    struct stat status
    {};
    if (::lstat(path.c_str(), &status) == 0) {
        keepBackup(path, backup);
    } else if (errno != ENOENT) {
        throwErrno(errno, "lstat " + path.string());
    }
    writeFileAtomically(path, data, mode);
}

} // namespace ulv
