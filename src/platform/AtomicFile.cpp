/*
 * Replaces files so that a crash leaves either the old or the new contents under the name, never a
 * partial file. writeFileAtomically fills and syncs a temporary file beside the target, renames it
 * over the target and then syncs the folder. The variant with a backup first puts the current file
 * under the backup name and only then writes, so a backup that fails leaves the file as it was.
 * Errors are thrown with the step and path that failed.
 */
#include "platform/AtomicFile.h"

#include "platform/PosixFile.h"
#include "platform/ReadFile.h"
#include "platform/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ulv {

namespace {

using posix::Descriptor;
using posix::throwErrno;
using posix::writeAll;

} // namespace

// Syncing a file does not cover its name, which is stored in the folder, so a rename or a new link
// is only durable after this.
void syncDirectory(const std::filesystem::path& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "open " + folder.string());
    }
    // EINVAL is accepted because some file systems cannot sync a folder.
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
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throwErrno(ENOTDIR, "mkdir " + folder.string());
        }
        return;
    }
    // Parents come first: for a/b/c with only a present, a/b is made, then a/b/c. The root is its
    // own parent, and the second test ends the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        createDirectories(folder.parent_path(), mode);
    }
    // EEXIST is accepted because another process may have made the folder since the check above.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        throwErrno(errno, "mkdir " + folder.string());
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode)
{
    // The temporary file must share the target's folder, since rename cannot cross file systems. A
    // bare name such as x.json uses the current folder.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp writes the chosen name into temp, which the rename and the cleanup then use. It
    // creates the file readable by its owner only, hence the fchmod below.
    Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "create " + temp);
    }
    try {
        writeAll(fd.get(), data, "write " + temp);
        if (::fchmod(fd.get(), mode) != 0) {
            throwErrno(errno, "chmod " + temp);
        }
        // The data must be on disk before the rename, or a crash could leave the new name on
        // incomplete contents.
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
    // Outside the try block, since the temporary name is gone by now. If this throws, the new
    // contents are already in place.
    syncDirectory(folder);
}

namespace {

// A hard link keeps the old contents without copying them, which works because the later write
// replaces the name instead of changing the file. link refuses an existing name, so the link gets
// a random one first and is then renamed over the previous backup.
void keepBackup(const std::filesystem::path& file, const std::filesystem::path& backup)
{
    const auto folder = backup.parent_path();
    const auto temporary = folder / ("." + backup.filename().string() + "." + Uuid::random().toString());
    if (::link(file.c_str(), temporary.c_str()) == 0) {
        if (::rename(temporary.c_str(), backup.c_str()) != 0) {
            // Saved because unlink may overwrite errno.
            const int error = errno;
            ::unlink(temporary.c_str());
            throwErrno(error, "rename " + backup.string());
        }
        syncDirectory(folder);
        return;
    }
    // Reached when linking fails, for example on a file system without hard links; the contents
    // are then copied.
    writeFileAtomically(backup, readDataFile(file, kCatalogSizedFileLimit));
}

} // namespace

void writeFileAtomicallyKeepingBackup(const std::filesystem::path& path, const std::filesystem::path& backup,
                                      std::string_view data, mode_t mode)
{
    struct stat status
    {};
    // ENOENT means a first write: there is nothing to keep, and an existing backup stays
    // untouched. Any other error stops before the file is changed.
    if (::lstat(path.c_str(), &status) == 0) {
        keepBackup(path, backup);
    } else if (errno != ENOENT) {
        throwErrno(errno, "lstat " + path.string());
    }
    writeFileAtomically(path, data, mode);
}

} // namespace ulv
