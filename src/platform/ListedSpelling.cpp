// The spelling a folder lists for a name its drive takes loosely, and the folders opened by it
// (platform/DestinationFolder.h).

#include "platform/DestinationFolder.h"
#include "platform/DestinationFolderParts.h"
#include "platform/LooseNames.h"
#include "platform/PosixFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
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

using namespace folder_parts;

namespace {

using posix::Descriptor;
using posix::throwErrno;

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

} // namespace

std::vector<std::string> folder_parts::listedCandidatesAt(int folder, const std::string& name)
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

namespace {

std::optional<std::string> listedNameAt(int folder, const std::string& name)
{
    std::vector<std::string> candidates = listedCandidatesAt(folder, name);
    if (candidates.size() != 1) {
        return std::nullopt;
    }
    return std::move(candidates.front());
}

} // namespace

std::filesystem::path folder_parts::listedPrefixOf(const std::filesystem::path& path,
                                                   std::optional<std::string>& untold)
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

namespace {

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

} // namespace ulv
