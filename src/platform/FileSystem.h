#pragma once

// The file-system calls of the scans and readers, behind an interface so that tests can make any
// of them fail (CI runs as root, where permissions cannot make a folder unreadable). The default
// methods are the real calls; a test overrides the ones it needs. Thread-safe.

#include "platform/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ulv {

struct DirectoryEntry
{
    enum class Type
    {
        regular,
        directory,
        symlink,
        other,
    };
    std::string name; // raw bytes of the name; may be invalid UTF-8
    Type type = Type::other;
};

struct FileStatus
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0; // inode status change
    std::int64_t changedNanoseconds = 0;
    std::optional<Date> created; // birth time, where the file system records it
    std::uint32_t mode = 0;

    bool isRegular() const;
    bool isDirectory() const;
    bool isSymlink() const;
    Date modified() const;
};

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Entries of a folder, without "." and "..", in the order the system gives them.
    virtual std::error_code listDirectory(const std::filesystem::path& folder,
                                          std::vector<DirectoryEntry>& entries) const;
    // Status of the entry itself; a symbolic link is not followed.
    virtual std::error_code linkStatus(const std::filesystem::path& path, FileStatus& status) const;
    // Status of what the path names, following links.
    virtual std::error_code status(const std::filesystem::path& path, FileStatus& status) const;
    // Whether the process may read (and for folders, list) the path.
    virtual bool isReadable(const std::filesystem::path& path) const;
};

const FileSystem& realFileSystem();

// Status of the entry `name` of an open folder itself (a link is not followed).
std::error_code linkStatusAt(int folder, const std::string& name, FileStatus& status);
// Status of the open file `descriptor`.
std::error_code statusOfOpenFile(int descriptor, FileStatus& status);

} // namespace ulv
