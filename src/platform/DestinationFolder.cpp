// Files made and put in place through an open folder (platform/DestinationFolder.h). Where a folder
// lies is FolderPlacement.cpp's, the spelling its folders list ListedSpelling.cpp's.

#include "platform/DestinationFolder.h"

#include "platform/PosixFile.h"
#include "platform/Uuid.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace ulv {

namespace {

using posix::Descriptor;
using posix::throwErrno;

void checkPlainName(const std::string& name, const std::filesystem::path& folder)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throwErrno(EINVAL, "name " + (folder / name).string());
    }
}

std::filesystem::path procPath(const OpenFolder& folder, const std::string& name)
{
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder.descriptor()) / name;
}

} // namespace

std::optional<std::filesystem::path> linkTargetAt(const OpenFolder& folder, const std::string& name)
{
    checkPlainName(name, folder.path());
    struct stat status
    {};
    if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(status.st_mode)) {
        return std::nullopt;
    }
    // The folder's entry in /proc stands for the open folder itself, wherever its path now leads.
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(procPath(folder, name), error);
    if (error) {
        return std::nullopt;
    }
    return target;
}

void probeWritingAt(const OpenFolder& folder)
{
    const std::string probe = ".ulv-permission-" + Uuid::random().toString();
    const std::string what = (folder.path() / probe).string();
    Descriptor file(::openat(folder.descriptor(), probe.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        throwErrno(errno, "create " + what);
    }
    try {
        file.close("close " + what);
    } catch (...) {
        ::unlinkat(folder.descriptor(), probe.c_str(), 0);
        throw;
    }
    if (::unlinkat(folder.descriptor(), probe.c_str(), 0) != 0) {
        throwErrno(errno, "unlink " + what);
    }
}

PreparedFile::PreparedFile(OpenFolder folder, std::string temporary, Descriptor held)
    : m_folder(std::move(folder)), m_temporary(std::move(temporary)), m_held(std::move(held))
{}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_temporary(std::exchange(other.m_temporary, {})),
      m_held(std::move(other.m_held))
{}

PreparedFile::~PreparedFile()
{
    // The lock (m_held) goes after the name, as members go after this body: nothing can take the
    // file for a leftover in between.
    if (!m_temporary.empty() && m_folder.descriptor() >= 0) {
        ::unlinkat(m_folder.descriptor(), m_temporary.c_str(), 0);
    }
}

PreparedFile prepareFile(const OpenFolder& folder, mode_t mode, const std::filesystem::path& shownPath,
                         const std::function<void(int descriptor, const std::string& what)>& fill)
{
    const std::string what = shownPath.string();
    // Its own hold on the folder: the file may wait for its name longer than the caller keeps it.
    OpenFolder held(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0), folder.path());
    if (held.descriptor() < 0) {
        throwErrno(errno, "dup " + folder.path().string());
    }
    // A name of fixed length: the chosen name with anything added could pass the longest one allowed.
    std::string temporary =
        std::string(kPreparedFilePrefix) + Uuid::random().toString() + std::string(kPreparedFileSuffix);
    Descriptor file(::openat(held.descriptor(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        throwErrno(errno, "create " + what);
    }
    // The lock lives on a second descriptor of the file, which stays open after the first is closed.
    // A drive without locks refuses it; there no one can take the lock either, so the file is never
    // taken for a leftover.
    Descriptor locked(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    const int dupError = errno;
    const int lock = locked.get();
    // Made before the check: a failure removes the new file with it.
    PreparedFile prepared(std::move(held), std::move(temporary), std::move(locked));
    if (lock < 0) {
        throwErrno(dupError, "dup " + what);
    }
    while (::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    fill(file.get(), what);
    // A drive that keeps no modes (FAT through fusefat) has none to set.
    if (::fchmod(file.get(), mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
        throwErrno(errno, "chmod " + what);
    }
    if (::fsync(file.get()) != 0) {
        throwErrno(errno, "fsync " + what);
    }
    file.close("close " + what);
    return prepared;
}

PreparedFile prepareFile(const OpenFolder& folder, std::string_view data, mode_t mode,
                         const std::filesystem::path& shownPath)
{
    return prepareFile(folder, mode, shownPath, [data](int descriptor, const std::string& what) {
        posix::writeAll(descriptor, data, "write " + what);
    });
}

PreparedFile prepareFileCopy(const OpenFolder& folder, int source, mode_t mode,
                             const std::filesystem::path& shownPath)
{
    return prepareFile(folder, mode, shownPath, [source](int descriptor, const std::string& what) {
        if (::lseek(source, 0, SEEK_SET) < 0) {
            throwErrno(errno, "read " + what);
        }
        copyFileBytes(source, descriptor, what, what);
    });
}

OpenFolder renamePreparedFile(PreparedFile file, const std::string& name,
                              const std::filesystem::path& shownPath,
                              const std::function<void()>& beforeRename)
{
    checkPlainName(name, file.m_folder.path());
    if (beforeRename) {
        beforeRename();
    }
    const int at = file.m_folder.descriptor();
    if (::renameat(at, file.m_temporary.c_str(), at, name.c_str()) != 0) {
        throwErrno(errno, "rename " + shownPath.string());
    }
    file.m_temporary.clear();
    return std::move(file.m_folder);
}

WriteOutcome flushPlacedFolder(const OpenFolder& folder, FileOperations& files)
{
    try {
        files.syncFolder(folder);
    } catch (const std::system_error& error) {
        // The file has its name: the write is done, only its durability is in doubt.
        return {WriteOutcome::State::writtenFolderNotFlushed, error.code()};
    }
    return {};
}

void publishPreparedFile(PreparedFile& file, const std::string& name, FileOperations& files)
{
    files.publishAt(file.m_folder, file.m_temporary, name);
    file.m_temporary.clear();
}

WriteOutcome placePreparedFile(PreparedFile file, const std::string& name,
                               const std::filesystem::path& shownPath,
                               const std::function<void()>& beforeRename, FileOperations& files)
{
    return flushPlacedFolder(renamePreparedFile(std::move(file), name, shownPath, beforeRename), files);
}

WriteOutcome writeFileAtomicallyAt(const OpenFolder& folder, const std::string& name, std::string_view data,
                                   mode_t mode, const std::filesystem::path& shownPath,
                                   const std::function<void()>& beforeRename, FileOperations& files)
{
    checkPlainName(name, folder.path());
    return placePreparedFile(prepareFile(folder, data, mode, shownPath), name, shownPath, beforeRename,
                             files);
}

} // namespace ulv
