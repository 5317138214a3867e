/*
 * Reads, copies, hashes, flushes, renames and removes files through Linux system calls, in two
 * families: one takes whole paths, the other takes an OpenFolder plus a single plain name, so that
 * the work stays in the folder held open even if its path is later renamed. A copy creates its
 * target exclusively, then passes through fillCopy and copyFileBytes and ends in flushDescriptor,
 * which the sync calls share. Both forms of publishing meet in publishIn, which puts a finished
 * file under its final name without replacing anything. Failures are mostly thrown with the errno
 * and the path, while a missing file or an unanswerable question comes back as an empty optional
 * or false.
 */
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
#include <utility>
#include <vector>

namespace ulv {

namespace {

// 1 << 20 is 1,048,576 bytes (1 MiB): the size of the per-thread buffer, and the most that a
// comparison or a plain copy reads in one step.
constexpr std::size_t kChunk = 1 << 20;

using posix::Descriptor;
using posix::throwErrno;

// Opens first and checks the type afterwards on the descriptor, so the file that was checked is
// the one the caller reads. It also fills `st`, from which the copy functions take the permission
// bits and times.
Descriptor openRegularForReading(const std::filesystem::path& file, struct stat& st)
{
    // O_NOFOLLOW makes a symbolic link as the last component fail with ELOOP. O_NONBLOCK keeps the
    // open from hanging on a FIFO without a writer, which the type check below then refuses; it
    // does not change reads of regular files.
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

// One buffer per thread, allocated on its first use and kept until the thread ends. Each call on a
// thread returns the same memory, so a function that needs two chunks at once must bring the
// second itself, as beginsFileAt does.
std::vector<char>& chunkBuffer()
{
    thread_local std::vector<char> buffer(kChunk);
    return buffer;
}

// Errors of copy_file_range that only say it cannot copy between these two files.
bool kernelCopyUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// Refuses anything but one plain name: an entry of an open folder is never reached through a path.
void checkPlainName(const std::string& name, const std::filesystem::path& folder)
{
    // Without this, "../x" or "a/b" would let openat, unlinkat or renameat leave the open folder.
    // A name such as "..." or ".hidden" passes, since only the exact names "." and ".." are
    // special.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throwErrno(EINVAL, "name " + (folder / name).string());
    }
}

} // namespace

// Takes ownership of the descriptor. A negative one is accepted, so callers can wrap the result of
// open directly and test descriptor() afterwards; the destructor skips it.
OpenFolder::OpenFolder(int descriptor, std::filesystem::path path)
    : m_descriptor(descriptor), m_path(std::move(path))
{}

OpenFolder::~OpenFolder()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

// The source is left with -1, so only one of the two objects closes the descriptor.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    // Assigning an object to itself would otherwise close the descriptor and then keep its stale
    // number.
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

// Records which folder the path leads to now, as device and inode number, for openGrantedFolder to
// compare later. stat follows symbolic links, and so does the later open, so a grant given through
// a link identifies the link's target.
GrantedFolder grantFolder(const std::filesystem::path& path)
{
    struct stat st
    {};
    if (::stat(path.c_str(), &st) != 0) {
        throwErrno(errno, "stat " + path.string());
    }
    if (!S_ISDIR(st.st_mode)) {
        throwErrno(ENOTDIR, "stat " + path.string());
    }
    return {path, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

std::optional<FileStatus> FileOperations::linkStatus(const std::filesystem::path& path)
{
    FileStatus status;
    const auto error = realFileSystem().linkStatus(path, status);
    if (!error) {
        return status;
    }
    // ENOTDIR also means that nothing is there: for "/a/file/x", where "/a/file" is a regular
    // file, no entry can exist. Other errors, such as a folder that may not be searched, leave the
    // question open and are thrown.
    if (error.value() == ENOENT || error.value() == ENOTDIR) {
        return std::nullopt;
    }
    throw std::system_error(error, "lstat " + path.string());
}

bool FileOperations::isAccessible(const std::filesystem::path& path, int mode)
{
    // AT_EACCESS asks for the effective user and group, the ones a real open would use, instead of
    // the real ones. A final symbolic link is examined itself and not its target. Every error
    // gives false, a missing file included.
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::uint32_t> FileOperations::inodeFlags(const std::filesystem::path& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        // A file that may not be opened, or a symbolic link (ELOOP through O_NOFOLLOW), has flags
        // that cannot be read here; that counts as unknown, not as a failure. A missing file still
        // throws.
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
    // A listing that broke off is thrown away with the exception, so a caller cannot take a
    // partial list for the whole folder.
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
    // O_EXCL makes the call fail with EEXIST when the name is taken, even by a dangling symbolic
    // link, so an existing file is never truncated or reused.
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        throwErrno(errno, "create " + file.string());
    }
    fd.close("close " + file.string());
}

namespace {

// The bytes, permission bits and times of the open source into the new, empty `out`, flushed through
// `flush`. The caller removes `out` when this throws.
template <typename Flush>
void fillCopy(int in, const struct stat& st, int out, const std::filesystem::path& from,
              const std::filesystem::path& to, mode_t mode, Flush&& flush)
{
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The order matters: writing bytes would change the modification time again, so the times are
    // set after them, and the flush comes last so that it covers the contents, the mode and the
    // times together.
    copyFileBytes(in, out, from, to);
    if (::fchmod(out, mode) != 0) {
        throwErrno(errno, "chmod " + to.string());
    }
    // `st` was read when the source was opened, so the access time is the one from before this
    // copy read the file.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) {
        throwErrno(errno, "utimens " + to.string());
    }
    flush(out, to);
}

} // namespace

void FileOperations::copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::optional<mode_t> mode)
{
    struct stat st
    {};
    Descriptor in = openRegularForReading(from, st);
    // Created with 0600 so that other users cannot open the copy while it is being filled;
    // fillCopy sets the final mode. This stands outside the try block, because a failure here may
    // mean that the name belongs to somebody else's file.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) {
        throwErrno(errno, "create " + to.string());
    }
    try {
        // The mask drops the set-user-ID, set-group-ID and sticky bits: a source with mode 04755
        // gives a copy with 0755. A mode passed by the caller is used as it is.
        fillCopy(in.get(), st, out.get(), from, to, mode ? *mode : (st.st_mode & 0777),
                 [this](int fd, const std::filesystem::path& what) { flushDescriptor(fd, what); });
        out.close("close " + to.string());
    } catch (const std::exception&) {
        // Only the file this call created is removed.
        ::unlink(to.c_str());
        throw;
    }
}

void FileOperations::syncFile(const std::filesystem::path& file)
{
    // A read-only descriptor is enough, since fsync writes out the file's pending data whichever
    // descriptor wrote it.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + file.string());
    }
    flushDescriptor(fd.get(), file);
}

void FileOperations::syncDirectory(const std::filesystem::path& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + folder.string());
    }
    flushDescriptor(fd.get(), folder);
}

void FileOperations::publish(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // AT_FDCWD lets the full paths go through the same code as names inside an open folder; here
    // the paths used and the paths shown in messages are the same.
    publishIn(AT_FDCWD, from, to, from, to);
}

// Moves `from` to `to` only if `to` is free. The names are resolved against `folder`; the shown
// paths serve only the error messages, as a bare name would not tell where the file is.
void FileOperations::publishIn(int folder, const std::filesystem::path& from, const std::filesystem::path& to,
                               const std::filesystem::path& shownFrom, const std::filesystem::path& shownTo)
{
    int error = renameWithoutReplacing(folder, from.c_str(), to.c_str());
    if (error == 0) {
        return;
    }
    // Only errors that can mean the flag is not supported go on to the hard link. A taken name
    // (EEXIST) ends here, as does a missing source.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
        throwErrno(error, "rename " + shownTo.string());
    }
    // File systems without the flag (NFS, some FUSE): a hard link is refused when the name is
    // taken, so nothing is replaced either. Without hard links there is no safe way: fail. Drives
    // refuse a link in more than one word, EACCES and EROFS among them; a folder closed to writing
    // fails before, when the file to publish is made in it (the organiser's probe does that first).
    error = makeHardLink(folder, from.c_str(), to.c_str());
    // These get a type of their own so that callers can tell a drive that cannot publish this way
    // from a name that is taken, which arrives below as EEXIST.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EACCES || error == EROFS) {
        throw PublishingUnsupportedError(error, std::generic_category(), "link " + shownTo.string());
    }
    if (error != 0) {
        throwErrno(error, "link " + shownTo.string());
    }
    // Both names now lead to the same file, and removing the old one completes the move. If that
    // fails, the exception leaves the file published under both names.
    if (::unlinkat(folder, from.c_str(), 0) != 0) {
        throwErrno(errno, "unlink " + shownFrom.string());
    }
}

int FileOperations::renameWithoutReplacing(int folder, const char* from, const char* to)
{
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int FileOperations::makeHardLink(int folder, const char* from, const char* to)
{
    return ::linkat(folder, from, folder, to, 0) == 0 ? 0 : errno;
}

void FileOperations::replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // rename swaps the target in one step, so a reader sees either the old file or the new one.
    // Both paths must be on the same mounted file system, otherwise it fails with EXDEV.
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

void FileOperations::appendToFile(const std::filesystem::path& file, std::string_view data)
{
    // There is no O_CREAT, so a missing file is an error and not the start of a new one. O_APPEND
    // puts each write at the current end. Nothing is flushed here; syncFile does that.
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + file.string());
    }
    posix::writeAll(fd.get(), data, "write " + file.string());
    fd.close("close " + file.string());
}

std::string FileOperations::readWholeFile(const std::filesystem::path& file)
{
    return readDataFile(file, kCatalogSizedFileLimit);
}

// The device number as decimal text, useful for telling whether two paths lie on the same device.
// Such numbers can change when a drive is mounted again, so the text is no lasting name for a
// drive.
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
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000 blocks of
    // 4,096 bytes give 4,096,000. The limit below keeps a product above INT64_MAX from turning
    // negative in the signed result.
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

OpenFolder FileOperations::openFolder(const std::filesystem::path& folder)
{
    OpenFolder opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
    if (opened.descriptor() < 0) {
        throwErrno(errno, "open " + folder.string());
    }
    return opened;
}

OpenFolder FileOperations::openGrantedFolder(const GrantedFolder& folder)
{
    OpenFolder opened(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder.path);
    if (opened.descriptor() < 0) {
        throwErrno(errno, "open " + folder.path.string());
    }
    // The identity is read from the open descriptor, not from the path again, so the folder that
    // was checked is the folder returned. If another folder has taken the path since grantFolder,
    // the call fails with ESTALE.
    struct stat st
    {};
    if (::fstat(opened.descriptor(), &st) != 0) {
        throwErrno(errno, "fstat " + folder.path.string());
    }
    const FileIdentity found{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (found != folder.identity) {
        throwErrno(ESTALE, "open " + folder.path.string());
    }
    return opened;
}

// Walks down one component at a time, each opened relative to the one before and without following
// links. For "2024/05" with `create`, it opens or makes "2024" in the base, then "05" in that. A
// symbolic link on the way is refused. Folders made before a later component fails are left in
// place.
OpenFolder FileOperations::openFolderBelow(const OpenFolder& base, const std::filesystem::path& relative,
                                           bool create)
{
    // A duplicate, so that `current` can close its descriptor at each step while the base stays
    // open. An empty `relative` returns this duplicate of the base.
    OpenFolder current(::fcntl(base.descriptor(), F_DUPFD_CLOEXEC, 0), base.path());
    if (current.descriptor() < 0) {
        throwErrno(errno, "dup " + base.path().string());
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (const auto& component : relative) {
        const std::string name = component.string();
        // An absolute path is refused at its first component "/", and a trailing slash at the end,
        // where iteration yields an empty component.
        checkPlainName(name, current.path());
        const auto path = current.path() / name;
        int fd = ::openat(current.descriptor(), name.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST means somebody else made the entry since the failed open. The second open
            // then decides whether it is a real folder.
            if (::mkdirat(current.descriptor(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                throwErrno(errno, "mkdir " + path.string());
            }
            // Flushes the parent, which holds the new entry, before anything is put below it;
            // otherwise a power cut could lose the new folder along with files already flushed
            // inside it.
            flushDescriptor(current.descriptor(), current.path());
            fd = ::openat(current.descriptor(), name.c_str(), kFlags);
        }
        if (fd < 0) {
            throwErrno(errno, "open " + path.string());
        }
        // The move assignment closes the parent's descriptor, so only one level is held open at a
        // time.
        current = OpenFolder(fd, path);
    }
    return current;
}

std::optional<FileStatus> FileOperations::statusAt(const OpenFolder& folder, const std::string& name)
{
    checkPlainName(name, folder.path());
    FileStatus status;
    const auto error = linkStatusAt(folder.descriptor(), name, status);
    if (!error) {
        return status;
    }
    // Unlike linkStatus, ENOTDIR is not taken for absence: a single name in an open folder passes
    // through no other component.
    if (error.value() == ENOENT) {
        return std::nullopt;
    }
    throw std::system_error(error, "lstat " + (folder.path() / name).string());
}

namespace {

// The counterpart of openRegularForReading for a name in an open folder, with the same refusals:
// EISDIR for a folder, EINVAL for other special files, ELOOP for a symbolic link.
Descriptor openRegularAt(const OpenFolder& folder, const std::string& name, struct stat& st)
{
    checkPlainName(name, folder.path());
    const auto path = folder.path() / name;
    Descriptor fd(
        ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + path.string());
    }
    if (::fstat(fd.get(), &st) != 0) {
        throwErrno(errno, "fstat " + path.string());
    }
    if (!S_ISREG(st.st_mode)) {
        throwErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "open " + path.string());
    }
    return fd;
}

// Up to `count` bytes, fewer only at the end of the file.
std::size_t readUpTo(int fd, char* into, std::size_t count, const std::filesystem::path& what)
{
    std::size_t got = 0;
    while (got < count) {
        // read may return fewer bytes than asked for before the end of the file, so the loop goes
        // on until `count` is reached or read returns 0. Without it, beginsFileAt could take a
        // short read for a difference.
        const ssize_t read = ::read(fd, into + got, count - got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throwErrno(errno, "read " + what.string());
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    return got;
}

} // namespace

std::string FileOperations::sha256At(const OpenFolder& folder, const std::string& name)
{
    struct stat st
    {};
    Descriptor fd = openRegularAt(folder, name, st);
    return sha256OfOpenFile(fd.get(), folder.path() / name);
}

// Tells whether the named file is a leading part of `whole`, byte for byte. A part of 1.5 MiB is
// compared as 1 MiB, then 0.5 MiB, and the next read of 0 bytes gives true. An empty part
// therefore always matches, and so do two equal files.
bool FileOperations::beginsFileAt(const OpenFolder& folder, const std::string& name,
                                  const std::filesystem::path& whole)
{
    struct stat part
    {};
    Descriptor partFd = openRegularAt(folder, name, part);
    struct stat full
    {};
    Descriptor fullFd = openRegularForReading(whole, full);
    if (part.st_size > full.st_size) {
        return false;
    }
    const auto partPath = folder.path() / name;
    std::vector<char>& buffer = chunkBuffer();
    // The second chunk needs memory of its own, because chunkBuffer would return the same buffer
    // again and the comparison would set it against itself.
    std::vector<char> other(kChunk);
    for (;;) {
        const std::size_t got = readUpTo(partFd.get(), buffer.data(), kChunk, partPath);
        if (got == 0) {
            return true;
        }
        // Asks `whole` for exactly as many bytes as the part gave, which keeps both at the same
        // offset. Fewer means that `whole` ended first, for instance because it shrank after the
        // size check.
        if (readUpTo(fullFd.get(), other.data(), got, whole) != got ||
            !std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got), other.begin())) {
            return false;
        }
    }
}

void FileOperations::createEmptyFileAt(const OpenFolder& folder, const std::string& name)
{
    checkPlainName(name, folder.path());
    const auto path = folder.path() / name;
    Descriptor fd(::openat(folder.descriptor(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        throwErrno(errno, "create " + path.string());
    }
    fd.close("close " + path.string());
}

void FileOperations::copyFileInto(const std::filesystem::path& from, const OpenFolder& folder,
                                  const std::string& name)
{
    checkPlainName(name, folder.path());
    const auto to = folder.path() / name;
    struct stat st
    {};
    Descriptor in = openRegularForReading(from, st);
    Descriptor out(::openat(folder.descriptor(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) {
        throwErrno(errno, "create " + to.string());
    }
    try {
        // Same steps as copyFile, but the mode always comes from the source. The cleanup below
        // removes the name through the open folder, so it reaches the file created here even if
        // the folder has been moved.
        fillCopy(in.get(), st, out.get(), from, to, st.st_mode & 0777,
                 [this](int fd, const std::filesystem::path& what) { flushDescriptor(fd, what); });
        out.close("close " + to.string());
    } catch (const std::exception&) {
        ::unlinkat(folder.descriptor(), name.c_str(), 0);
        throw;
    }
}

void FileOperations::publishAt(const OpenFolder& folder, const std::string& from, const std::string& to)
{
    checkPlainName(from, folder.path());
    checkPlainName(to, folder.path());
    publishIn(folder.descriptor(), from, to, folder.path() / from, folder.path() / to);
}

void FileOperations::replaceAt(const OpenFolder& folder, const std::string& from, const std::string& to)
{
    checkPlainName(from, folder.path());
    checkPlainName(to, folder.path());
    if (::renameat(folder.descriptor(), from.c_str(), folder.descriptor(), to.c_str()) != 0) {
        throwErrno(errno, "rename " + (folder.path() / to).string());
    }
}

void FileOperations::exchangeAt(const OpenFolder& folder, const std::string& first, const std::string& second)
{
    checkPlainName(first, folder.path());
    checkPlainName(second, folder.path());
    const int fd = folder.descriptor();
    // Swaps the two names in one step, so neither is missing at any moment. Both must exist. There
    // is no fallback: a file system without the flag makes this throw.
    if (::renameat2(fd, first.c_str(), fd, second.c_str(), RENAME_EXCHANGE) != 0) {
        throwErrno(errno, "exchange " + (folder.path() / second).string());
    }
}

void FileOperations::removeFileAt(const OpenFolder& folder, const std::string& name)
{
    checkPlainName(name, folder.path());
    // With flags of 0 a folder is refused, and a symbolic link is removed itself, not its target.
    if (::unlinkat(folder.descriptor(), name.c_str(), 0) != 0) {
        throwErrno(errno, "unlink " + (folder.path() / name).string());
    }
}

// True when the folder was removed, false when it still holds something; any other failure, a
// missing folder included, throws. The kernel does the emptiness check as part of the removal, so
// a file added at the last moment is not lost.
bool FileOperations::removeEmptyFolderAt(const OpenFolder& folder, const std::string& name)
{
    checkPlainName(name, folder.path());
    if (::unlinkat(folder.descriptor(), name.c_str(), AT_REMOVEDIR) == 0) {
        return true;
    }
    // Linux says ENOTEMPTY; POSIX allows EEXIST for the same refusal.
    if (errno == ENOTEMPTY || errno == EEXIST) {
        return false;
    }
    throwErrno(errno, "rmdir " + (folder.path() / name).string());
}

void FileOperations::syncFolder(const OpenFolder& folder)
{
    flushDescriptor(folder.descriptor(), folder.path());
}

void FileOperations::flushDescriptor(int descriptor, const std::filesystem::path& what)
{
    if (::fsync(descriptor) == 0) {
        return;
    }
    // Kept before fstat, which may overwrite errno.
    const int error = errno;
    // Some file systems cannot flush a folder; their entries are as durable as they get.
    struct stat st
    {};
    if (error == EINVAL && ::fstat(descriptor, &st) == 0 && S_ISDIR(st.st_mode)) {
        return;
    }
    throwErrno(error, "fsync " + what.string());
}

FileOperations& realFileOperations()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and shared by all
    // callers afterwards.
    static FileOperations operations;
    return operations;
}

// Tries the cheapest way first: a clone that shares the blocks, then a copy inside the kernel,
// then reading and writing. `out` must be new and empty and both descriptors at offset 0, since
// the clone takes the whole file while the other two start at the current offsets.
void copyFileBytes(int in, int out, const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Any failure is ignored on purpose: many file systems cannot clone, and a real problem shows
    // up again in the copy below.
    if (::ioctl(out, FICLONE, in) == 0) {
        return;
    }
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            // The null offsets make the kernel advance both file positions, so the read loop can
            // take over exactly where this stopped. At most 1 GiB goes per call: a file of 2.5 GiB
            // needs at least three calls, and one more that returns 0 for the end.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (n > 0) {
                continue;
            }
            if (n == 0) {
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (!kernelCopyUnsupported(errno)) {
                throwErrno(errno, "copy " + to.string());
            }
            // Switched off for the rest of this file, so the refused call is not repeated for
            // every chunk.
            kernelCopy = false;
        }
        auto& buffer = chunkBuffer();
        const ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "read " + from.string());
        }
        if (n == 0) {
            return;
        }
        posix::writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                        "write " + to.string());
    }
}

} // namespace ulv
