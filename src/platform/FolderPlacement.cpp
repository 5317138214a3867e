// Where an open folder lies: identities met walking up from it, by the spelling its folders list,
// and the mounts it is shown through (platform/DestinationFolder.h).

#include "platform/DestinationFolder.h"
#include "platform/DestinationFolderParts.h"
#include "platform/LooseNames.h"
#include "platform/MountTable.h"
#include "platform/PosixFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace ulv {

using namespace folder_parts;

namespace {

using posix::throwErrno;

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

// Whether the absolute `path` is `folder` or lies below it, each name compared as a drive that takes
// names loosely might.
bool isLooselyAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto part = path.begin();
    for (const auto& name : folder) {
        if (name.empty()) {
            continue;
        }
        while (part != path.end() && part->empty()) {
            ++part;
        }
        if (part == path.end() || !looselySameNames(part->native(), name.native())) {
            return false;
        }
        ++part;
    }
    return true;
}

bool isAtOrInsideWithin(const OpenFolder& folder, const std::vector<KeptFolder>& folders, int mountsLeft);

using KeptOnDrive = std::pair<std::string, std::filesystem::path>; // drive, folder on it

// Whether the folder `mount` shows lies at or below one of the kept folders, judged as the folder it
// is, not by the names its root was typed with (a bind mount of "fotos año/2024" on a drive that takes
// it for the library's "FOTOS AÑO/2024" is listed by the typed spelling): opened through another
// mount of the drive that shows it from a folder above (as a rule the whole drive), by whatever the
// drive takes its names for. Where no mount shows it so, or it cannot be opened or told there, a root
// whose names the drive could take for a kept folder's, or for a folder inside one, may be it.
bool showsFromInside(const MountShown& mount, const std::vector<MountShown>& mounts,
                     const std::vector<KeptOnDrive>& keptOnDrives, const std::vector<KeptFolder>& folders,
                     int mountsLeft)
{
    const auto onItsDrive = [&](const auto& below) {
        return std::any_of(keptOnDrives.begin(), keptOnDrives.end(), [&](const KeptOnDrive& kept) {
            return kept.first == mount.drive && below(kept.second);
        });
    };
    if (onItsDrive([&](const std::filesystem::path& kept) { return isAtOrBelow(mount.root, kept); })) {
        return true;
    }
    const MountShown* above = nullptr;
    for (const MountShown& other : mounts) {
        if (other.drive == mount.drive && other.root != mount.root && isAtOrBelow(mount.root, other.root) &&
            (above == nullptr || other.root.native().size() < above->root.native().size())) {
            above = &other;
        }
    }
    if (above != nullptr && mountsLeft > 0) {
        try {
            std::optional<std::string> untold;
            const OpenFolder shown =
                openFolderHolding(above->mountPoint / mount.root.lexically_relative(above->root), &untold);
            if (!untold) {
                return isAtOrInsideWithin(shown, folders, mountsLeft - 1);
            }
        } catch (const std::system_error&) {
            // Not reached there: the names decide, loosely.
        }
    }
    return onItsDrive(
        [&](const std::filesystem::path& kept) { return isLooselyAtOrBelow(mount.root, kept); });
}

// The layers of an overlayfs mount as its options name them, the upper one (where its writes go)
// first. In the options a "," or ":" inside a name is escaped with a backslash.
std::vector<std::filesystem::path> overlayLayers(const std::string& options)
{
    const auto split = [](const std::string& text, char separator) {
        std::vector<std::string> parts(1);
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '\\' && k + 1 < text.size()) {
                parts.back() += text[++k];
            } else if (text[k] == separator) {
                parts.emplace_back();
            } else {
                parts.back() += text[k];
            }
        }
        return parts;
    };
    // The options are split at unescaped commas first, keeping the escapes for the layer lists.
    std::vector<std::string> fields(1);
    for (std::size_t k = 0; k < options.size(); ++k) {
        if (options[k] == '\\' && k + 1 < options.size()) {
            fields.back() += options.substr(k, 2);
            ++k;
        } else if (options[k] == ',') {
            fields.emplace_back();
        } else {
            fields.back() += options[k];
        }
    }
    std::vector<std::filesystem::path> upper;
    std::vector<std::filesystem::path> lower;
    for (const std::string& field : fields) {
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (key == "upperdir") {
            upper = {split(value, '\0').front()};
        } else if (key == "lowerdir" || key == "lowerdir+" || key == "datadir+") {
            for (const std::string& layer : split(value, key == "lowerdir" ? ':' : '\0')) {
                lower.emplace_back(layer);
            }
        }
    }
    upper.insert(upper.end(), lower.begin(), lower.end());
    std::erase_if(upper, [](const std::filesystem::path& layer) { return !layer.is_absolute(); });
    return upper;
}

// Whether an overlayfs mount, at the place `shown` below its root, shows a folder that is or lies in
// one of `folders` in one of its layers, or writes into one: its upper layer is or lies in one of them.
bool overlayShowsInside(const MountShown& mount, const std::filesystem::path& shown,
                        const std::vector<KeptFolder>& folders, int mountsLeft)
{
    if (mountsLeft <= 0) {
        return false;
    }
    bool upper = mount.options.find("upperdir=") != std::string::npos;
    for (const std::filesystem::path& layer : overlayLayers(mount.options)) {
        const bool writtenInto = std::exchange(upper, false);
        for (const std::filesystem::path& place : {layer, layer / shown}) {
            if (place == layer && !writtenInto) {
                continue;
            }
            try {
                std::optional<std::string> untold;
                const OpenFolder folder = openFolderHolding(place, &untold);
                if (isAtOrInsideWithin(folder, folders, mountsLeft - 1)) {
                    return true;
                }
            } catch (const std::system_error&) {
                // Nothing of that layer is shown there.
            }
        }
    }
    return false;
}

// Whether the open folder, or a folder above it, lies on a mount that shows its drive from a folder
// at or below one of the open `folders` on that drive (a bind mount of the library's "2024"), or on
// an overlayfs mount whose layers show or take one of `folders` there: the walk up through ".."
// leaves such a mount at its mount point and never meets the folder it shows.
bool onMountShownFromInside(const OpenFolder& folder, const std::vector<KeptFolder>& folders, int mountsLeft)
{
    const std::vector<MountShown> mounts = readMountTable();
    const bool anyOpen = std::any_of(folders.begin(), folders.end(),
                                     [](const KeptFolder& kept) { return kept.open != nullptr; });
    const bool anyShownFromInside =
        anyOpen &&
        std::any_of(mounts.begin(), mounts.end(), [](const MountShown& mount) { return mount.root != "/"; });
    const bool anyOverlay = std::any_of(mounts.begin(), mounts.end(),
                                        [](const MountShown& mount) { return mount.type == "overlay"; });
    if (!anyShownFromInside && !anyOverlay) {
        return false;
    }
    std::vector<KeptOnDrive> keptOnDrives;
    for (const KeptFolder& kept : folders) {
        const MountShown* through = nullptr;
        if (kept.open) {
            if (const std::optional<std::filesystem::path> onDrive =
                    pathOnDrive(*kept.open, mounts, &through)) {
                keptOnDrives.emplace_back(through->drive, *onDrive);
            }
        }
    }
    const auto shownFromInside = [&](long long id, const OpenFolder& visited) {
        const auto mount = std::find_if(mounts.begin(), mounts.end(),
                                        [&](const MountShown& shown) { return shown.id == id; });
        if (mount == mounts.end()) {
            return false;
        }
        if (mount->type == "overlay") {
            std::error_code error;
            const std::filesystem::path current = recordedPathOf(visited.descriptor(), error);
            const std::filesystem::path below = current.lexically_relative(mount->mountPoint);
            if (error || below.empty() || *below.begin() == "..") {
                return false;
            }
            const std::filesystem::path shown = (mount->root / below).lexically_normal().relative_path();
            return overlayShowsInside(*mount, shown, folders, mountsLeft);
        }
        return anyShownFromInside && mount->root != "/" &&
               showsFromInside(*mount, mounts, keptOnDrives, folders, mountsLeft);
    };
    // Every mount the walk up passes through, from the folder's own to the root's.
    std::optional<long long> lastMount;
    return walkUpFinds(folder, [&](const OpenFolder& visited, const FileIdentity&) {
        const std::optional<long long> mount = mountIdOf(visited.descriptor());
        const bool shown = mount && mount != lastMount && shownFromInside(*mount, visited);
        lastMount = mount;
        return shown;
    });
}

// Whether the open folder lies at or below one of the folders known by their record alone, wherever
// their drive is mounted now: at or below the folder's place on it, or, on a drive that keeps its
// numbers, met by its inode and birth on the walk up through the open folder's own drive.
bool atOrBelowRecordedPlace(const OpenFolder& folder, const std::vector<KeptFolder>& folders)
{
    std::vector<const FolderRecord*> recorded;
    for (const KeptFolder& kept : folders) {
        if (!kept.open && kept.record && kept.record->onDrive) {
            recorded.push_back(&*kept.record);
        }
    }
    if (recorded.empty()) {
        return false;
    }
    const std::optional<FolderOnDrive> here = folderOnDrive(folder.descriptor());
    if (!here) {
        return false;
    }
    const std::uint64_t device = identityOf(folder).device;
    return std::any_of(recorded.begin(), recorded.end(), [&](const FolderRecord* kept) {
        if (kept->onDrive->drive != here->drive) {
            return false;
        }
        if (isAtOrBelow(here->place, kept->onDrive->place)) {
            return true;
        }
        return kept->onDrive->keepsNumbers && here->keepsNumbers &&
               walkUpFinds(folder, [&](const OpenFolder& visited, const FileIdentity& identity) {
                   return identity.device == device && identity.inode == kept->identity.inode &&
                          sameBirthWhereKnown(birthOfDescriptor(visited.descriptor()), kept->birth);
               });
    });
}

} // namespace

FileIdentity folder_parts::identityOfStatus(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity folder_parts::identityOfDescriptor(int descriptor, const std::string& what)
{
    struct stat status
    {};
    if (::fstat(descriptor, &status) != 0) {
        posix::throwErrno(errno, "fstat " + what);
    }
    return identityOfStatus(status);
}

FileIdentity identityOf(const OpenFolder& folder)
{
    return identityOfDescriptor(folder.descriptor(), folder.path().string());
}

FolderBirth birthOfDescriptor(int descriptor)
{
    FolderBirth birth;
    struct statx status
    {};
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) == 0 &&
        (status.stx_mask & STATX_BTIME) != 0) {
        birth.madeAt = FolderBirth::Moment{status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
    }
    // MAX_HANDLE_SZ bytes hold any handle the kernel gives.
    alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(descriptor, "", handle, &mount, AT_EMPTY_PATH) == 0) {
        const auto type = static_cast<std::uint32_t>(handle->handle_type);
        birth.handle.assign(reinterpret_cast<const char*>(&type), sizeof type);
        birth.handle.append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
    }
    return birth;
}

bool sameBirthWhereKnown(const FolderBirth& a, const FolderBirth& b)
{
    if (a.madeAt && b.madeAt && *a.madeAt != *b.madeAt) {
        return false;
    }
    return a.handle.empty() || b.handle.empty() || a.handle == b.handle;
}

FolderRecord recordOfFolder(int descriptor, const std::string& what, const std::vector<MountShown>& mounts)
{
    return {identityOfDescriptor(descriptor, what), birthOfDescriptor(descriptor),
            folderOnDrive(descriptor, mounts), numberingOf(descriptor), lastingMountIdOf(descriptor)};
}

FolderRecord recordOfFolder(int descriptor, const std::string& what)
{
    return {identityOfDescriptor(descriptor, what), birthOfDescriptor(descriptor), folderOnDrive(descriptor),
            numberingOf(descriptor), lastingMountIdOf(descriptor)};
}

namespace {

// Whether the two births tell the same moment of making where both tell one.
bool sameMadeAt(const FolderBirth& a, const FolderBirth& b)
{
    return !a.madeAt || !b.madeAt || *a.madeAt == *b.madeAt;
}

} // namespace

bool isRecordedFolder(const FolderRecord& recorded, const FolderRecord& found)
{
    if (recorded.onDrive) {
        if (!found.onDrive || found.onDrive->drive != recorded.onDrive->drive) {
            return false;
        }
        if (recorded.onDrive->keepsNumbers && found.onDrive->keepsNumbers) {
            return found.identity.inode == recorded.identity.inode &&
                   sameBirthWhereKnown(found.birth, recorded.birth);
        }
        return found.onDrive->place == recorded.onDrive->place && sameMadeAt(recorded.birth, found.birth);
    }
    return hasRecordedNumbers(recorded, found);
}

bool hasRecordedNumbers(const FolderRecord& recorded, const FolderRecord& found)
{
    if (found.identity != recorded.identity) {
        return false;
    }
    switch (found.numbering) {
    case Numbering::layered:
        return true;
    case Numbering::whileKnown:
        return sameMadeAt(recorded.birth, found.birth);
    case Numbering::lasting:
    case Numbering::perMount:
        break;
    }
    return sameBirthWhereKnown(found.birth, recorded.birth);
}

bool isRecordedDriveMounted(const FolderRecord& recorded)
{
    std::vector<MountShown> mounts;
    try {
        mounts = readMountTable();
    } catch (const std::system_error&) {
        return false;
    }
    if (!recorded.onDrive) {
        const std::string device = std::to_string(major(recorded.identity.device)) + ":" +
                                   std::to_string(minor(recorded.identity.device));
        return std::any_of(mounts.begin(), mounts.end(),
                           [&](const MountShown& mount) { return mount.drive == device; });
    }
    // Each drive once, however many mounts show it.
    std::vector<std::string> asked;
    for (const MountShown& mount : mounts) {
        const std::string key = mount.drive + " " + mount.source;
        if (std::find(asked.begin(), asked.end(), key) != asked.end()) {
            continue;
        }
        asked.push_back(key);
        if (driveIdentityOfMount(mount) == recorded.onDrive->drive) {
            return true;
        }
    }
    return false;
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
    // Each mount shown from inside a drive may be judged through another of that drive, fewer each time.
    constexpr int kMountsJudgedThrough = 8;
    return isAtOrInsideWithin(folder, folders, kMountsJudgedThrough);
}

namespace {

bool isAtOrInsideWithin(const OpenFolder& folder, const std::vector<KeptFolder>& folders, int mountsLeft)
{
    if (folders.empty()) {
        return false;
    }
    std::vector<FileIdentity> identities;
    for (const KeptFolder& kept : folders) {
        // A folder known by its record alone, recorded with its drive, is met where its drive shows
        // it (atOrBelowRecordedPlace): the numbers it had then may be another folder's by now.
        if (kept.open || !kept.record || !kept.record->onDrive) {
            identities.push_back(kept.identity);
        }
    }
    if (walkUpMeets(folder, identities) || onMountShownFromInside(folder, folders, mountsLeft) ||
        atOrBelowRecordedPlace(folder, folders)) {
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

} // namespace

bool isAtOrInside(const OpenFolder& folder, const std::vector<FileIdentity>& folders)
{
    std::vector<KeptFolder> kept;
    for (const FileIdentity& identity : folders) {
        kept.push_back({identity, nullptr, std::nullopt});
    }
    return isAtOrInside(folder, kept);
}

} // namespace ulv
