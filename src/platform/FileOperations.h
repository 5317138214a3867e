#pragma once

// Every file-system call that the organising engine makes while it moves originals (move checks,
// executor, journal restore) goes through this one interface, so that tests can make any single
// call fail or stop the process at any step: a permission error, a full disk, a copy cut short, a
// crash. The real implementation never replaces an existing file except through `replace`, and
// flushes the bytes it copies; folder flushes are separate calls so the engine decides when an
// entry must be durable (before the only other copy of a file is removed).
//
// Failures throw std::system_error carrying the errno. Threads: the real implementation keeps no
// state and may run on any thread; the engine uses one instance from its one worker.

#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ulv {

class FileOperations
{
public:
    virtual ~FileOperations() = default;

    // Status of the entry itself (a symbolic link is not followed); absent when nothing is there
    // (ENOENT, ENOTDIR). Other failures throw.
    virtual std::optional<FileStatus> linkStatus(const std::filesystem::path& path);
    // Access test with the effective ids (R_OK, W_OK, X_OK), a final link not followed.
    virtual bool isAccessible(const std::filesystem::path& path, int mode);
    // The inode flags (immutable, append-only, case-folded ...). Absent when the file system keeps
    // none (vfat, NFS) or the file cannot be opened to ask; other failures throw.
    virtual std::optional<std::uint32_t> inodeFlags(const std::filesystem::path& path);
    // Entries of a folder without "." and "..".
    virtual std::vector<DirectoryEntry> listDirectory(const std::filesystem::path& folder);

    // Lower-case hexadecimal SHA-256 of a regular file, read in 1 MiB chunks. A symbolic link or
    // anything but a regular file fails.
    virtual std::string sha256(const std::filesystem::path& file);

    // Creates the missing folders of the chain with `mode`; an existing folder is fine.
    virtual void createDirectories(const std::filesystem::path& folder, mode_t mode);
    // Creates an empty file; fails with EEXIST when anything is at the path.
    virtual void createEmptyFile(const std::filesystem::path& file);
    // Copies a regular file's bytes and modification time into a new file `to`, which must not
    // exist (EEXIST otherwise), then flushes it. `mode` gives the permission bits; absent keeps the
    // source's. On failure `to` is removed; nothing else is touched.
    virtual void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                          std::optional<mode_t> mode = std::nullopt);
    virtual void syncFile(const std::filesystem::path& file);
    virtual void syncDirectory(const std::filesystem::path& folder);
    // Gives `from` the name `to` in the same folder without ever replacing anything: EEXIST when
    // `to` is taken (renameat2 with RENAME_NOREPLACE, else link and unlink).
    virtual void publish(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames `from` over `to` in the same folder: the one call that replaces a file.
    virtual void replace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Unlinks a file (never a folder).
    virtual void removeFile(const std::filesystem::path& file);
    // Temporary file in the same folder, flushed, renamed over the target, folder flushed.
    virtual void writeFileAtomically(const std::filesystem::path& file, std::string_view data);
    virtual std::string readWholeFile(const std::filesystem::path& file);

    // An identifier of the volume that holds the path (its device number); absent when the
    // status cannot be read.
    virtual std::optional<std::string> volumeIdentifier(const std::filesystem::path& path);
    // Bytes available to this user on the volume that holds the path; absent when not known.
    virtual std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path);
    // The file system's magic number (statfs f_type); absent when not known.
    virtual std::optional<std::int64_t> fileSystemType(const std::filesystem::path& path);
};

// The process-wide real implementation.
FileOperations& realFileOperations();

} // namespace ulv
