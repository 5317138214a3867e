#include "platform/FileOperations.h"

#include "platform/AtomicFile.h"
#include "platform/PosixFile.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>
#include <vector>

namespace ulv {

namespace {

constexpr std::size_t kChunk = 1 << 20;

using posix::Descriptor;
using posix::throwErrno;

Descriptor openRegularForReading(const std::filesystem::path& file, struct stat& st)
{
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + file.string());
    }
    if (::fstat(fd.get(), &st) != 0) {
        throwErrno(errno, "fstat " + file.string());
    }
    if (!S_ISREG(st.st_mode)) {
        throwErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "open " + file.string());
    }
    return fd;
}

std::vector<char>& chunkBuffer()
{
    thread_local std::vector<char> buffer(kChunk);
    return buffer;
}

} // namespace

std::optional<FileStatus> FileOperations::linkStatus(const std::filesystem::path& path)
{
    FileStatus status;
    const auto error = realFileSystem().linkStatus(path, status);
    if (!error) {
        return status;
    }
    if (error.value() == ENOENT || error.value() == ENOTDIR) {
        return std::nullopt;
    }
    throw std::system_error(error, "lstat " + path.string());
}

bool FileOperations::isAccessible(const std::filesystem::path& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::uint32_t> FileOperations::inodeFlags(const std::filesystem::path& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == EACCES || errno == EPERM || errno == ELOOP) {
            return std::nullopt;
        }
        throwErrno(errno, "open " + path.string());
    }
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        // File systems without inode flags answer one of these; they have no locked files.
        if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
            return std::nullopt;
        }
        throwErrno(errno, "ioctl " + path.string());
    }
    return static_cast<std::uint32_t>(flags);
}

std::vector<DirectoryEntry> FileOperations::listDirectory(const std::filesystem::path& folder)
{
    std::vector<DirectoryEntry> entries;
    const auto error = realFileSystem().listDirectory(folder, entries);
    if (error) {
        throw std::system_error(error, "list " + folder.string());
    }
    return entries;
}

std::string FileOperations::sha256(const std::filesystem::path& file)
{
    struct stat st
    {};
    const Descriptor fd = openRegularForReading(file, st);
    return sha256OfOpenFile(fd.get(), file);
}

void FileOperations::createDirectories(const std::filesystem::path& folder, mode_t mode)
{
    ulv::createDirectories(folder, mode);
}

void FileOperations::createEmptyFile(const std::filesystem::path& file)
{
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        throwErrno(errno, "create " + file.string());
    }
    fd.close("close " + file.string());
}

void FileOperations::copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::optional<mode_t> mode)
{
    struct stat st
    {};
    Descriptor in = openRegularForReading(from, st);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) {
        throwErrno(errno, "create " + to.string());
    }
    try {
        auto& buffer = chunkBuffer();
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer.data(), kChunk);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno(errno, "read " + from.string());
            }
            if (n == 0) {
                break;
            }
            posix::writeAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                            "write " + to.string());
        }
        if (::fchmod(out.get(), mode ? *mode : (st.st_mode & 0777)) != 0) {
            throwErrno(errno, "chmod " + to.string());
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out.get(), times) != 0) {
            throwErrno(errno, "utimens " + to.string());
        }
        if (::fsync(out.get()) != 0) {
            throwErrno(errno, "fsync " + to.string());
        }
        out.close("close " + to.string());
    } catch (const std::exception&) {
        // Only the file this call created is removed.
        ::unlink(to.c_str());
        throw;
    }
}

void FileOperations::syncFile(const std::filesystem::path& file)
{
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + file.string());
    }
    if (::fsync(fd.get()) != 0) {
        throwErrno(errno, "fsync " + file.string());
    }
}

void FileOperations::syncDirectory(const std::filesystem::path& folder)
{
    ulv::syncDirectory(folder);
}

void FileOperations::publish(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        throwErrno(errno, "rename " + to.string());
    }
    // File systems without the flag (NFS, some FUSE): a hard link is refused when the name is
    // taken, so nothing is replaced either. Without hard links there is no safe way: fail.
    if (::link(from.c_str(), to.c_str()) != 0) {
        throwErrno(errno, "link " + to.string());
    }
    if (::unlink(from.c_str()) != 0) {
        throwErrno(errno, "unlink " + from.string());
    }
}

void FileOperations::replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throwErrno(errno, "rename " + to.string());
    }
}

void FileOperations::removeFile(const std::filesystem::path& file)
{
    if (::unlink(file.c_str()) != 0) {
        throwErrno(errno, "unlink " + file.string());
    }
}

void FileOperations::writeFileAtomically(const std::filesystem::path& file, std::string_view data)
{
    ulv::writeFileAtomically(file, data, 0600);
}

std::string FileOperations::readWholeFile(const std::filesystem::path& file)
{
    return readDataFile(file, kCatalogSizedFileLimit);
}

std::optional<std::string> FileOperations::volumeIdentifier(const std::filesystem::path& path)
{
    struct stat st
    {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::to_string(static_cast<unsigned long long>(st.st_dev));
}

std::optional<std::int64_t> FileOperations::availableCapacity(const std::filesystem::path& path)
{
    struct statvfs vfs
    {};
    if (::statvfs(path.c_str(), &vfs) != 0 || vfs.f_frsize == 0) {
        return std::nullopt;
    }
    const auto bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return static_cast<std::int64_t>(std::min<unsigned long long>(bytes, INT64_MAX));
}

std::optional<std::int64_t> FileOperations::fileSystemType(const std::filesystem::path& path)
{
    struct statfs fs
    {};
    if (::statfs(path.c_str(), &fs) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(fs.f_type);
}

FileOperations& realFileOperations()
{
    static FileOperations operations;
    return operations;
}

} // namespace ulv
