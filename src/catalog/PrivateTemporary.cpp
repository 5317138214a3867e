#include "catalog/PrivateTemporary.h"

#include "catalog/CatalogErrors.h"
#include "catalog/Logging.h"
#include "platform/PosixFile.h"
#include "platform/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace ulv {

namespace {

constexpr PrivateTemporaryKind kKinds[] = {kBookPdfTemporary, kRestorationTemporary};
// A file waiting beside an export's destination for its name.
constexpr PrivateTemporaryKind kPreparedFile{kPreparedFilePrefix, kPreparedFileSuffix};

// A file made this long ago may be in the instant between its making and its lock.
constexpr std::chrono::seconds kFreshTemporary{60};

std::filesystem::path privateTemporaryPath()
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty()) {
        base = "/tmp";
    }
    return base / ("ulv-fotos-" + std::to_string(::getuid()));
}

// The kind the name is of, if any.
const PrivateTemporaryKind* kindOfName(std::string_view name, std::span<const PrivateTemporaryKind> kinds)
{
    for (const PrivateTemporaryKind& kind : kinds) {
        if (name.size() > kind.prefix.size() + kind.suffix.size() && name.starts_with(kind.prefix) &&
            name.ends_with(kind.suffix)) {
            const std::string_view id =
                name.substr(kind.prefix.size(), name.size() - kind.prefix.size() - kind.suffix.size());
            // Only the upper-case text the program writes.
            const std::optional<Uuid> parsed = Uuid::fromString(id);
            if (parsed && parsed->toString() == id) {
                return &kind;
            }
        }
    }
    return nullptr;
}

bool lockFile(int descriptor, int operation)
{
    while (::flock(descriptor, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the entry `name` of the open folder when it is a leftover of `kind`; true when it was
// removed.
bool removeWhenStale(int folder, const char* name, const PrivateTemporaryKind& kind,
                     std::time_t changedBefore)
{
    struct stat entry
    {};
    if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_uid != ::getuid() || entry.st_mtime >= changedBefore) {
        return false;
    }
    const posix::Descriptor file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened
    {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !sameFile(opened, entry)) {
        return false;
    }
    // Held by a living program: its own.
    if (!lockFile(file.get(), LOCK_EX | LOCK_NB)) {
        return false;
    }
    // What the file holds is asked of the file open here, the one removed below, once it is locked.
    struct stat locked
    {};
    if (kind.alwaysEmpty && (::fstat(file.get(), &locked) != 0 || locked.st_size != 0)) {
        return false;
    }
    // Still the file locked at that name, and removed before the lock goes.
    struct stat now
    {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, opened)) {
        return false;
    }
    return ::unlinkat(folder, name, 0) == 0;
}

// Removes the leftovers of `kinds` from the folder open as `folder`, which is closed. Unless
// `anyOwner`, nothing happens in a folder that is not this user's.
std::vector<std::string> removeStaleIn(int folder, std::span<const PrivateTemporaryKind> kinds, bool anyOwner)
{
    std::vector<std::string> removed;
    if (folder < 0) {
        return removed;
    }
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return removed;
    }
    struct stat info
    {};
    if (::fstat(folder, &info) != 0 || (!anyOwner && info.st_uid != ::getuid())) {
        ::closedir(listing);
        return removed;
    }
    const std::time_t changedBefore =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - kFreshTemporary);
    // Names are gathered first: removing entries while the folder is read may skip some.
    std::vector<std::pair<std::string, const PrivateTemporaryKind*>> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (const PrivateTemporaryKind* kind = kindOfName(entry->d_name, kinds)) {
            candidates.emplace_back(entry->d_name, kind);
        }
    }
    for (const auto& [name, kind] : candidates) {
        if (removeWhenStale(folder, name.c_str(), *kind, changedBefore)) {
            qCDebug(catalogLog) << "Removed a leftover temporary file:" << name.c_str();
            removed.push_back(name);
        }
    }
    ::closedir(listing);
    return removed;
}

} // namespace

std::string newPrivateTemporaryName(const PrivateTemporaryKind& kind)
{
    return std::string(kind.prefix) + Uuid::random().toString() + std::string(kind.suffix);
}

std::filesystem::path privateTemporaryFolder()
{
    const std::filesystem::path folder = privateTemporaryPath();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    // Another user may have made the name first: use it only when it is our own private folder.
    struct stat info
    {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    return folder;
}

void removeTemporaryFile(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

PrivateTemporaryFile::PrivateTemporaryFile(int descriptor, std::filesystem::path path)
    : m_descriptor(descriptor), m_path(std::move(path))
{}

PrivateTemporaryFile PrivateTemporaryFile::create(std::filesystem::path file)
{
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        posix::throwErrno(errno, "create " + file.string());
    }
    PrivateTemporaryFile created(descriptor, std::move(file));
    if (!lockFile(descriptor, LOCK_EX)) {
        posix::throwErrno(errno, "lock " + created.m_path.string());
    }
    return created;
}

PrivateTemporaryFile::PrivateTemporaryFile(PrivateTemporaryFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{}

PrivateTemporaryFile::~PrivateTemporaryFile()
{
    if (m_descriptor >= 0) {
        removeTemporaryFile(m_path);
        ::close(m_descriptor);
    }
}

void PrivateTemporaryFile::write(std::string_view data)
{
    posix::writeAll(m_descriptor, data, "write " + m_path.string());
}

std::vector<std::string> removeStalePrivateTemporaries()
{
    const std::filesystem::path path = privateTemporaryPath();
    return removeStaleIn(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), kKinds,
                         false);
}

std::vector<std::string> removeStalePreparedFiles(const OpenFolder& folder)
{
    return removeStaleFilesOfKind(folder, kPreparedFile);
}

std::vector<std::string> removeStaleFilesOfKind(const OpenFolder& folder, const PrivateTemporaryKind& kind)
{
    // A listing descriptor of its own: the folder may be held in a way that cannot be listed.
    return removeStaleIn(::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                         std::span(&kind, 1), true);
}

posix::Descriptor holdAgainstSweeps(const OpenFolder& folder, const std::string& name)
{
    // Opened as a sweep opens it: where that cannot lock it, no sweep removes it.
    posix::Descriptor held(::openat(folder.descriptor(), name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (held.get() < 0) {
        posix::throwErrno(errno, "open " + (folder.path() / name).string());
    }
    // A drive without locks refuses; there no sweep can take one either.
    static_cast<void>(lockFile(held.get(), LOCK_EX | LOCK_NB));
    return held;
}

} // namespace ulv
