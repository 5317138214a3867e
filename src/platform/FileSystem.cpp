/*
 * Answers status and listing questions with direct system calls and hands failures back as error
 * codes taken from errno instead of throwing. The status functions share one statx helper and
 * differ only in the starting folder, the path and the flags they pass, so a field added there
 * reaches them all. Listing takes each entry's type from the directory stream and examines the
 * entry itself only when the stream gives none.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ulv {

namespace {

// A relative `path` is resolved from `folder`, which may be AT_FDCWD. On failure `out` is left as
// it was, since nothing is assigned before the call has succeeded.
std::error_code statxInto(int folder, const char* path, int flags, FileStatus& out)
{
    struct statx sx
    {};
    if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return {errno, std::generic_category()};
    }
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.size = static_cast<std::int64_t>(sx.stx_size);
    out.modifiedSeconds = sx.stx_mtime.tv_sec;
    out.modifiedNanoseconds = sx.stx_mtime.tv_nsec;
    out.changedSeconds = sx.stx_ctime.tv_sec;
    out.changedNanoseconds = sx.stx_ctime.tv_nsec;
    out.mode = sx.stx_mode;
    // Cleared first so that a reused `out` cannot keep the birth time of a file examined earlier;
    // the returned mask tells whether this one has any.
    out.created.reset();
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        out.created = Date::fromUnix(static_cast<double>(sx.stx_btime.tv_sec) +
                                     static_cast<double>(sx.stx_btime.tv_nsec) / 1e9);
    }
    return {};
}

} // namespace

bool FileStatus::isRegular() const
{
    return S_ISREG(mode);
}

bool FileStatus::isDirectory() const
{
    return S_ISDIR(mode);
}

bool FileStatus::isSymlink() const
{
    return S_ISLNK(mode);
}

Date FileStatus::modified() const
{
    // A double near 1.7e9 seconds has steps of about 0.24 microseconds, so the nanoseconds are
    // rounded; exact comparisons need the two integer fields.
    return Date::fromUnix(static_cast<double>(modifiedSeconds) +
                          static_cast<double>(modifiedNanoseconds) / 1e9);
}

std::error_code FileSystem::listDirectory(const std::filesystem::path& folder,
                                          std::vector<DirectoryEntry>& entries) const
{
    entries.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return {errno, std::generic_category()};
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is reset each round because the fstatat below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // Saved before closedir can overwrite it. After a failure midway, `entries` keeps what
            // was read so far.
            const int error = errno;
            ::closedir(dir);
            if (error != 0) {
                return {error, std::generic_category()};
            }
            return {};
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        DirectoryEntry item;
        item.name = entry->d_name;
        switch (entry->d_type) {
        case DT_REG:
            item.type = DirectoryEntry::Type::regular;
            break;
        case DT_DIR:
            item.type = DirectoryEntry::Type::directory;
            break;
        case DT_LNK:
            item.type = DirectoryEntry::Type::symlink;
            break;
        case DT_UNKNOWN: {
            // Some file systems do not report the type in the listing.
            struct stat st
            {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                item.type = S_ISREG(st.st_mode)   ? DirectoryEntry::Type::regular
                            : S_ISDIR(st.st_mode) ? DirectoryEntry::Type::directory
                            : S_ISLNK(st.st_mode) ? DirectoryEntry::Type::symlink
                                                  : DirectoryEntry::Type::other;
            } else {
                // An entry that vanished or cannot be examined is still listed, and the listing
                // goes on.
                item.type = DirectoryEntry::Type::other;
            }
            break;
        }
        default:
            item.type = DirectoryEntry::Type::other;
            break;
        }
        entries.push_back(std::move(item));
    }
}

std::error_code FileSystem::linkStatus(const std::filesystem::path& path, FileStatus& status) const
{
    return statxInto(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, status);
}

std::error_code FileSystem::status(const std::filesystem::path& path, FileStatus& out) const
{
    return statxInto(AT_FDCWD, path.c_str(), 0, out);
}

bool FileSystem::isReadable(const std::filesystem::path& path) const
{
    // access judges by the real user and group ids, not the effective ones.
    return ::access(path.c_str(), R_OK) == 0;
}

std::error_code linkStatusAt(int folder, const std::string& name, FileStatus& status)
{
    return statxInto(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, status);
}

std::error_code statusOfOpenFile(int descriptor, FileStatus& status)
{
    // The empty path with AT_EMPTY_PATH makes statx examine the descriptor itself.
    return statxInto(descriptor, "", AT_EMPTY_PATH, status);
}

const FileSystem& realFileSystem()
{
    static const FileSystem instance;
    return instance;
}

} // namespace ulv
