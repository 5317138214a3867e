#include "platform/DestinationFolder.h"

#include "platform/LooseNames.h"
#include "platform/MountTable.h"
#include "platform/PosixFile.h"
#include "platform/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace ulv {

namespace {

using posix::Descriptor;
using posix::throwErrno;

// Deeper than any real folder tree: a walk up that goes on past it has met a loop.
constexpr int kMostFoldersAbove = 4096;

FileIdentity identityOfStatus(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity identityOfDescriptor(int descriptor, const std::string& what)
{
    struct stat status
    {};
    if (::fstat(descriptor, &status) != 0) {
        throwErrno(errno, "fstat " + what);
    }
    return identityOfStatus(status);
}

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

bool hasEntry(int folder, const std::string& name, struct stat& status)
{
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

class SpellingCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "ulv.spelling"; }
    std::string message(int) const override { return kUnrecognisedNameRefusal; }
};

// Whether the folder compares names byte for byte, as the system says: file systems that cannot take
// a name loosely, and those that can only in a folder marked for it when this one is not. Anything
// else, or a folder that cannot be asked, may be loose.
bool takesNamesExactly(int folder)
{
    struct statfs system
    {};
    if (::fstatfs(folder, &system) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(system.f_type)) {
    case BTRFS_SUPER_MAGIC:
        return true;
    case EXT4_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: {
        const Descriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flags = 0;
        return opened.get() >= 0 && ::ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags & FS_CASEFOLD_FL) == 0;
    }
    default:
        return false;
    }
}

// A folder's listing, closed when it goes.
class Listing
{
public:
    // The folder may be held with O_PATH, which cannot be listed: a listing descriptor of its own.
    explicit Listing(int folder)
    {
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_entries = listing < 0 ? nullptr : ::fdopendir(listing);
        if (m_entries == nullptr && listing >= 0) {
            ::close(listing);
        }
    }
    ~Listing()
    {
        if (m_entries != nullptr) {
            ::closedir(m_entries);
        }
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool opened() const { return m_entries != nullptr; }
    void rewind() { ::rewinddir(m_entries); }
    struct Entry
    {
        std::string_view name;
        ino_t inode; // as the listing gives it
    };
    // The next entry, "." and ".." left out; absent at the end.
    std::optional<Entry> next()
    {
        while (const dirent* entry = ::readdir(m_entries)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                return Entry{name, entry->d_ino};
            }
        }
        return std::nullopt;
    }

private:
    DIR* m_entries = nullptr;
};

// The names the folder lists that the entry `name` reaches may be: `name` alone when it reaches
// nothing or is listed as it stands, the one listed name it is when that can be told, else every
// listed name the drive could have taken it for (none when there is none to find).
std::vector<std::string> listedCandidatesAt(int folder, const std::string& name)
{
    struct stat reached
    {};
    // What reaches nothing is a new name; what cannot be examined fails the same way when used.
    if (!hasEntry(folder, name, reached) || takesNamesExactly(folder)) {
        return {name};
    }
    Listing listing(folder);
    if (!listing.opened()) {
        return {};
    }
    const LooseName loose(name);
    std::vector<std::string> alike;
    // Names the listing gives the entry's number: a hint only, some drives make listings' numbers up.
    std::vector<std::string> numbered;
    while (const std::optional<Listing::Entry> listed = listing.next()) {
        if (listed->name == name) {
            return {name};
        }
        if (loose.matches(listed->name)) {
            alike.emplace_back(listed->name);
        } else if (listed->inode == reached.st_ino) {
            numbered.emplace_back(listed->name);
        }
    }
    // The drive took the name for another entry: the listed one of its identity where the drive
    // numbers each file once, else the one name that is loosely the same.
    const auto sameIdentity = [&](const std::string& candidate) {
        struct stat status
        {};
        return hasEntry(folder, candidate, status) && identityOfStatus(status) == identityOfStatus(reached);
    };
    for (const std::vector<std::string>* names : {&alike, &numbered}) {
        if (const auto found = std::find_if(names->begin(), names->end(), sameIdentity);
            found != names->end()) {
            return {*found};
        }
    }
    if (!alike.empty()) {
        return alike;
    }
    // A rule of the drive's own, beyond any letter case: only the entry's identity can tell it.
    listing.rewind();
    while (const std::optional<Listing::Entry> listed = listing.next()) {
        const std::string candidate(listed->name);
        if (sameIdentity(candidate)) {
            return {candidate};
        }
    }
    return {};
}

std::optional<std::string> listedNameAt(int folder, const std::string& name)
{
    std::vector<std::string> candidates = listedCandidatesAt(folder, name);
    if (candidates.size() != 1) {
        return std::nullopt;
    }
    return std::move(candidates.front());
}

// The listed spelling of the resolved path `path`, component by component, as far as each can be
// told; `untold` is the first component that cannot be, as `path` spells it (none when every one can).
std::filesystem::path listedPrefixOf(const std::filesystem::path& path, std::optional<std::string>& untold)
{
    untold.reset();
    std::filesystem::path listed = path.root_path();
    OpenFolder folder(::open(listed.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), listed);
    for (auto part = std::next(path.begin()); part != path.end(); ++part) {
        std::string name = part->string();
        if (name.empty()) {
            continue; // after a final "/"
        }
        if (name == "." || name == "..") {
            // Not a resolved path: what follows is kept as it was given.
            folder = OpenFolder(-1, listed);
        } else if (folder.descriptor() >= 0) {
            std::optional<std::string> spelt = listedNameAt(folder.descriptor(), name);
            if (!spelt) {
                untold = std::move(name);
                return listed;
            }
            name = std::move(*spelt);
            folder = OpenFolder(
                ::openat(folder.descriptor(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                listed / name);
        }
        listed /= name;
    }
    return listed;
}

// `untold` receives the first component that cannot be told; without it such a path is refused.
OpenFolder openListedFolder(const std::filesystem::path& path, std::optional<std::string>* untold)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        throwErrno(error.value(), "open " + path.string());
    }
    std::optional<std::string> untoldName;
    const std::filesystem::path listed = listedPrefixOf(resolved, untoldName);
    if (untoldName && untold == nullptr) {
        throw std::system_error(unrecognisedSpelling(), path.string());
    }
    if (untold != nullptr) {
        *untold = std::move(untoldName);
    }
    OpenFolder opened(::open(listed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
    if (opened.descriptor() < 0) {
        throwErrno(errno, "open " + path.string());
    }
    return opened;
}

// Where the system records the open descriptor now. `error` is set when it cannot say, as for a
// path that reaches PATH_MAX (ENAMETOOLONG).
std::filesystem::path recordedPathOf(int descriptor, std::error_code& error)
{
    std::filesystem::path recorded =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    if (!error && !recorded.is_absolute()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return recorded;
}

// Whether `meets` holds for the open folder or for one above it, reached through "..", each visited
// from the folder up to the root.
bool walkUpFinds(const OpenFolder& folder,
                 const std::function<bool(const OpenFolder& visited, const FileIdentity& identity)>& meets)
{
    const std::string what = folder.path().string();
    OpenFolder current(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0), folder.path());
    if (current.descriptor() < 0) {
        throwErrno(errno, "dup " + what);
    }
    FileIdentity identity = identityOfDescriptor(current.descriptor(), what);
    for (int depth = 0; depth < kMostFoldersAbove; ++depth) {
        if (meets(current, identity)) {
            return true;
        }
        // O_PATH: a folder above may be one this user can pass through but not list.
        OpenFolder parent(::openat(current.descriptor(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC),
                          folder.path());
        if (parent.descriptor() < 0) {
            throwErrno(errno, "open .. of " + what);
        }
        const FileIdentity above = identityOfDescriptor(parent.descriptor(), what);
        if (above == identity) {
            return false; // the root is its own parent
        }
        identity = above;
        current = std::move(parent);
    }
    throwErrno(ELOOP, "open .. of " + what);
}

// Whether the open folder or one above it, reached through "..", has one of the identities.
bool walkUpMeets(const OpenFolder& folder, const std::vector<FileIdentity>& folders)
{
    return walkUpFinds(folder, [&](const OpenFolder&, const FileIdentity& identity) {
        return std::find(folders.begin(), folders.end(), identity) != folders.end();
    });
}

// Whether the absolute `path` is `folder` or lies below it, compared name by name.
bool isAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto part = path.begin();
    for (const auto& name : folder) {
        if (name.empty()) {
            continue; // after a final "/"
        }
        while (part != path.end() && part->empty()) {
            ++part;
        }
        if (part == path.end() || *part != name) {
            return false;
        }
        ++part;
    }
    return true;
}

// Whether the open folder, or a folder above it, lies on a mount that shows its drive from a folder
// at or below one of the open `folders` on that drive (a bind mount of the library's "2024"): the walk
// up through ".." leaves such a mount at its mount point and never meets the folder it shows.
bool onMountShownFromInside(const OpenFolder& folder, const std::vector<KeptFolder>& folders)
{
    if (std::none_of(folders.begin(), folders.end(),
                     [](const KeptFolder& kept) { return kept.open != nullptr; })) {
        return false;
    }
    const std::vector<MountShown> mounts = readMountTable();
    if (std::all_of(mounts.begin(), mounts.end(),
                    [](const MountShown& mount) { return mount.root == "/"; })) {
        return false;
    }
    std::vector<std::pair<std::string, std::filesystem::path>> keptOnDrives; // drive, folder on it
    for (const KeptFolder& kept : folders) {
        const MountShown* through = nullptr;
        if (kept.open) {
            if (const std::optional<std::filesystem::path> onDrive =
                    pathOnDrive(*kept.open, mounts, &through)) {
                keptOnDrives.emplace_back(through->drive, *onDrive);
            }
        }
    }
    const auto showsFromInside = [&](long long id) {
        const auto mount = std::find_if(mounts.begin(), mounts.end(),
                                        [&](const MountShown& shown) { return shown.id == id; });
        if (mount == mounts.end() || mount->root == "/") {
            return false;
        }
        return std::any_of(keptOnDrives.begin(), keptOnDrives.end(), [&](const auto& kept) {
            return kept.first == mount->drive && isAtOrBelow(mount->root, kept.second);
        });
    };
    // Every mount the walk up passes through, from the folder's own to the root's.
    std::optional<long long> lastMount;
    return walkUpFinds(folder, [&](const OpenFolder& visited, const FileIdentity&) {
        const std::optional<long long> mount = mountIdOf(visited.descriptor());
        const bool shown = mount && mount != lastMount && showsFromInside(*mount);
        lastMount = mount;
        return shown;
    });
}

} // namespace

std::error_code unrecognisedSpelling()
{
    static const SpellingCategory category;
    return {1, category};
}

std::optional<std::string> listedNameIn(const OpenFolder& folder, const std::string& name)
{
    return listedNameAt(folder.descriptor(), name);
}

std::optional<std::filesystem::path> listedSpellingOf(const std::filesystem::path& path)
{
    if (!path.is_absolute()) {
        return path;
    }
    std::optional<std::string> untold;
    std::filesystem::path listed = listedPrefixOf(path, untold);
    if (untold) {
        return std::nullopt;
    }
    return listed;
}

std::optional<std::vector<std::filesystem::path>> possibleListedPaths(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    std::optional<std::string> untold;
    const std::filesystem::path listed = listedPrefixOf(resolved, untold);
    if (!untold) {
        return std::vector<std::filesystem::path>{listed};
    }
    // What follows the untold component, as the path spells it.
    auto rest = resolved.begin();
    for (auto part = listed.begin(); part != listed.end() && rest != resolved.end(); ++part) {
        ++rest;
    }
    if (rest == resolved.end()) {
        return std::nullopt;
    }
    const Descriptor holding(::open(listed.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (holding.get() < 0) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> possible;
    for (const std::string& candidate : listedCandidatesAt(holding.get(), *untold)) {
        std::filesystem::path through = listed / candidate;
        for (auto part = std::next(rest); part != resolved.end(); ++part) {
            through /= *part;
        }
        possible.push_back(std::move(through));
    }
    if (possible.empty()) {
        return std::nullopt;
    }
    return possible;
}

OpenFolder openDestinationFolder(const std::filesystem::path& path)
{
    return openListedFolder(path, nullptr);
}

OpenFolder openFolderHolding(const std::filesystem::path& path, std::optional<std::string>* untoldName)
{
    std::optional<std::string> untold;
    return openListedFolder(path, untoldName != nullptr ? untoldName : &untold);
}

FileIdentity identityOf(const OpenFolder& folder)
{
    return identityOfDescriptor(folder.descriptor(), folder.path().string());
}

std::filesystem::path currentPathOf(const OpenFolder& folder)
{
    std::error_code error;
    std::filesystem::path current = recordedPathOf(folder.descriptor(), error);
    if (error) {
        throw std::system_error(error, folder.path().string());
    }
    return current;
}

std::optional<FileIdentity> identityAt(const std::filesystem::path& path)
{
    if (path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> listed = listedSpellingOf(resolved);
    struct stat status
    {};
    if (!listed || ::stat(listed->c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identityOfStatus(status);
}

std::optional<FileIdentity> identityHolding(const std::filesystem::path& path)
{
    if (path.empty()) {
        return std::nullopt;
    }
    try {
        return identityOf(openFolderHolding(path));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<FileIdentity> identityBelow(const OpenFolder& folder, const std::string& relativePath)
{
    struct stat status
    {};
    if (relativePath.empty() || ::fstatat(folder.descriptor(), relativePath.c_str(), &status, 0) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::vector<std::string> namesOfFileIn(const OpenFolder& folder, const FileIdentity& file)
{
    const std::string what = folder.path().string();
    // The folder may be held with O_PATH, which cannot be listed: a listing descriptor of its own.
    const int listing = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        throwErrno(errno, "open " + what);
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        const int error = errno;
        ::close(listing);
        throwErrno(error, "list " + what);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // A listing's inode numbers are not always those of the files (FAT makes some up): each
        // name is examined.
        struct stat status
        {};
        if (::fstatat(::dirfd(entries), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISLNK(status.st_mode) &&
            FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino)} == file) {
            names.push_back(name);
        }
    }
    ::closedir(entries);
    return names;
}

bool isAtOrInside(const OpenFolder& folder, const std::vector<KeptFolder>& folders)
{
    if (folders.empty()) {
        return false;
    }
    std::vector<FileIdentity> identities;
    for (const KeptFolder& kept : folders) {
        identities.push_back(kept.identity);
    }
    if (walkUpMeets(folder, identities) || onMountShownFromInside(folder, folders)) {
        return true;
    }
    // A drive that numbers each spelling apart gives the folder's parents the numbers of the
    // spelling it was last moved by ("fotos año/2024"), which the walk cannot take for the library's
    // ("FOTOS AÑO/2024"): the folders above are met again by the spelling their folders list. Where
    // the folder's path is too long for the system to say, they are met from the nearest folder
    // above it whose path it can say.
    const std::string what = folder.path().string();
    OpenFolder nearest(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0), folder.path());
    if (nearest.descriptor() < 0) {
        throwErrno(errno, "dup " + what);
    }
    std::filesystem::path current;
    bool climbed = false;
    for (int depth = 0;; ++depth) {
        std::error_code error;
        current = recordedPathOf(nearest.descriptor(), error);
        if (!error) {
            break;
        }
        if (error != std::errc::filename_too_long || depth == kMostFoldersAbove) {
            throw std::system_error(error, what);
        }
        OpenFolder parent(::openat(nearest.descriptor(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC),
                          folder.path());
        if (parent.descriptor() < 0) {
            throwErrno(errno, "open .. of " + what);
        }
        nearest = std::move(parent);
        climbed = true;
    }
    std::optional<std::string> untold;
    const std::filesystem::path listed = listedPrefixOf(current, untold);
    if (untold) {
        throw std::system_error(unrecognisedSpelling(), current.string());
    }
    if (listed != current) {
        nearest = OpenFolder(::open(listed.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), listed);
        if (nearest.descriptor() < 0) {
            throwErrno(errno, "open " + what);
        }
        if (walkUpMeets(nearest, identities)) {
            return true;
        }
    }
    if (!climbed) {
        return false; // the walks went through the folder itself and every folder above it
    }
    // The nearest folder whose path can be said tells only that the folder lies somewhere below it:
    // wherever it holds a folder kept out, the folder may lie in that one (a longer spelling of the
    // library's own path takes it past what the system can say).
    const FileIdentity reached = identityOfDescriptor(nearest.descriptor(), what);
    return std::any_of(folders.begin(), folders.end(), [&](const KeptFolder& kept) {
        return !kept.open || walkUpMeets(*kept.open, {reached});
    });
}

bool isAtOrInside(const OpenFolder& folder, const std::vector<FileIdentity>& folders)
{
    std::vector<KeptFolder> kept;
    for (const FileIdentity& identity : folders) {
        kept.push_back({identity, nullptr});
    }
    return isAtOrInside(folder, kept);
}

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
