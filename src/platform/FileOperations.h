#pragma once

// Every file-system call that the organising engine makes while it moves originals (move checks,
// executor, journal restore) goes through this one interface, so that tests can make any single
// call fail or stop the process at any step: a permission error, a full disk, a copy cut short, a
// crash, a power cut. The real implementation never replaces an existing file except through
// `replace`, and flushes the bytes it copies; folder flushes are separate calls so the engine decides
// when an entry must be durable (before the only other copy of a file is removed).
//
// Inside the folders an operation was granted, the engine works through open folders: a granted
// folder is opened by its path and must still be the folder that was granted (same device and inode:
// an unmounted drive leaves an empty mount-point folder of another device at the same path), and
// every folder below it is opened from its parent without following links. Creations, renames and
// removals are then made relative to those folders, so a folder swapped for a link after a check can
// never lead a write or a removal elsewhere.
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
#include <system_error>
#include <vector>

namespace ulv {

// What a file or folder is, whatever its name: its device and inode.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A folder granted to an operation, with the identity it had when it was granted.
struct GrantedFolder
{
    std::filesystem::path path;
    FileIdentity identity;

    friend bool operator==(const GrantedFolder&, const GrantedFolder&) = default;
};

// The folder at `path` as it is now (links followed). Throws std::system_error when it cannot be
// examined, ENOTDIR when it is not a folder.
GrantedFolder grantFolder(const std::filesystem::path& path);

// A folder opened by the file layer: the descriptor that calls inside it are made relative to, and
// the path it was reached by (for messages, and for test doubles that track paths). Move-only.
class OpenFolder
{
public:
    OpenFolder(int descriptor, std::filesystem::path path);
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int descriptor() const { return m_descriptor; }
    const std::filesystem::path& path() const { return m_path; }

private:
    int m_descriptor = -1;
    std::filesystem::path m_path;
};

// Publishing found neither way open: renameat2 refused RENAME_NOREPLACE as unknown and link() was
// refused with EPERM, EOPNOTSUPP, ENOSYS, EACCES or EROFS. That is a file system without both (exFAT or vfat
// through FUSE), where no file can be given a name without risking another file's; but EPERM is also the
// kernel's refusal to link another user's file (protected_hardlinks), so only a file of one's own
// tells (organizer/MoveChecks.h's probe). The code is the link's errno, so that it reads like any
// other refusal where nobody asks.
class PublishingUnsupportedError : public std::system_error
{
public:
    using std::system_error::system_error;
};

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
    // exist (EEXIST otherwise), then flushes it. The bytes are shared with the source where the file
    // system can (a reflink), else copied by the kernel. `mode` gives the permission bits; absent
    // keeps the source's. On failure `to` is removed; nothing else is touched.
    virtual void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                          std::optional<mode_t> mode = std::nullopt);
    virtual void syncFile(const std::filesystem::path& file);
    virtual void syncDirectory(const std::filesystem::path& folder);
    // Gives `from` the name `to` in the same folder without ever replacing anything: EEXIST when
    // `to` is taken (renameat2 with RENAME_NOREPLACE, else link and unlink). Where the file system
    // has neither, PublishingUnsupportedError.
    virtual void publish(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames `from` over `to` in the same folder: the one call that replaces a file.
    virtual void replace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Unlinks a file (never a folder).
    virtual void removeFile(const std::filesystem::path& file);
    // Temporary file in the same folder, flushed, renamed over the target, folder flushed.
    virtual void writeFileAtomically(const std::filesystem::path& file, std::string_view data);
    // Appends to an existing file (never through a final link); not flushed (syncFile does).
    virtual void appendToFile(const std::filesystem::path& file, std::string_view data);
    virtual std::string readWholeFile(const std::filesystem::path& file);

    // An identifier of the volume that holds the path (its device number); absent when the
    // status cannot be read.
    virtual std::optional<std::string> volumeIdentifier(const std::filesystem::path& path);
    // Bytes available to this user on the volume that holds the path; absent when not known.
    virtual std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path);
    // The file system's magic number (statfs f_type); absent when not known.
    virtual std::optional<std::int64_t> fileSystemType(const std::filesystem::path& path);

    // ---- Inside granted folders ----------------------------------------------------------------

    // Opens a folder by its path, links on the way followed (a check that needs one folder for
    // several calls: they all reach that folder, whatever is put at its path meanwhile).
    virtual OpenFolder openFolder(const std::filesystem::path& folder);
    // Opens a granted folder by its path (links on the way followed: the user may have granted it
    // through one). ESTALE when the folder there is not the one granted, ENOENT when there is none.
    virtual OpenFolder openGrantedFolder(const GrantedFolder& folder);
    // Opens the folder `relative` below `base` one plain component at a time, never through a link:
    // ELOOP or ENOTDIR when a link or a file stands where a folder should be, EINVAL for an empty,
    // "." or ".." component. With `create` the missing folders are made (mode 0777 before the
    // umask) and each new entry is flushed in its parent; otherwise a missing one is ENOENT.
    virtual OpenFolder openFolderBelow(const OpenFolder& base, const std::filesystem::path& relative,
                                       bool create);
    // The calls below take the name of an entry of an open folder (a plain name, never a path).
    virtual std::optional<FileStatus> statusAt(const OpenFolder& folder, const std::string& name);
    virtual std::string sha256At(const OpenFolder& folder, const std::string& name);
    // Whether the regular file `name` holds exactly the first bytes of the regular file `whole` (all
    // of them, or none): what a copy of `whole` cut short leaves. Fails as sha256At for either file.
    virtual bool beginsFileAt(const OpenFolder& folder, const std::string& name,
                              const std::filesystem::path& whole);
    // createEmptyFile as a new entry of the folder.
    virtual void createEmptyFileAt(const OpenFolder& folder, const std::string& name);
    // copyFile into a new entry of the folder.
    virtual void copyFileInto(const std::filesystem::path& from, const OpenFolder& folder,
                              const std::string& name);
    virtual void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to);
    virtual void replaceAt(const OpenFolder& folder, const std::string& from, const std::string& to);
    // Swaps the two entries at once (renameat2 with RENAME_EXCHANGE); EINVAL where the file system
    // cannot.
    virtual void exchangeAt(const OpenFolder& folder, const std::string& first, const std::string& second);
    virtual void removeFileAt(const OpenFolder& folder, const std::string& name);
    // Removes the folder `name` when it is empty; false, and nothing removed, when it holds anything.
    // A link is never followed: ENOTDIR when a link or a file stands there, ENOENT when nothing does.
    virtual bool removeEmptyFolderAt(const OpenFolder& folder, const std::string& name);
    virtual void syncFolder(const OpenFolder& folder);

protected:
    // The two ways publish and publishAt give a file its name, relative to a folder descriptor (or
    // AT_FDCWD): renameat2 with RENAME_NOREPLACE, and linkat. 0 or the errno; a test double plays a
    // file system that lacks either.
    virtual int renameWithoutReplacing(int folder, const char* from, const char* to);
    virtual int makeHardLink(int folder, const char* from, const char* to);

    // Every flush of this layer (file data and folder entries alike) ends here, so that a test
    // double can tell what has become durable. `what` names the file or folder.
    virtual void flushDescriptor(int descriptor, const std::filesystem::path& what);

private:
    // publish and publishAt: `from` and `to` relative to `folder`, the shown paths for messages.
    void publishIn(int folder, const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::filesystem::path& shownFrom, const std::filesystem::path& shownTo);
};

// The process-wide real implementation.
FileOperations& realFileOperations();

// Every byte of the open file `in`, which must be at its start, into the empty file `out`: a reflink
// where the file system shares blocks (btrfs, XFS; it takes the whole file), else a copy inside the
// kernel, else read and written.
// Throws std::system_error naming `from` (a read) or `to` (a write). Any thread.
void copyFileBytes(int in, int out, const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace ulv
