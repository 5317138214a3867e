#include "platform/DriveIdentity.h"

#include "platform/DestinationFolder.h"
#include "platform/Logging.h"
#include "platform/PosixFile.h"

#include <blkid/blkid.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

namespace ulv {

namespace {

#ifndef FUSE_SUPER_MAGIC
constexpr unsigned long FUSE_SUPER_MAGIC = 0x65735546;
#endif
#ifndef EXFAT_SUPER_MAGIC
constexpr unsigned long EXFAT_SUPER_MAGIC = 0x2011BAB0;
#endif
#ifndef XFS_SUPER_MAGIC
constexpr unsigned long XFS_SUPER_MAGIC = 0x58465342;
#endif
#ifndef OVERLAYFS_SUPER_MAGIC
constexpr unsigned long OVERLAYFS_SUPER_MAGIC = 0x794c7630;
#endif

std::string deviceNumber(dev_t device)
{
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The value of `key` in udev's record of the block device, "E:KEY=value" lines.
std::optional<std::string> udevValue(dev_t device, const std::string& key)
{
    std::ifstream record("/run/udev/data/b" + deviceNumber(device));
    const std::string prefix = "E:" + key + "=";
    std::string line;
    while (std::getline(record, line)) {
        if (line.starts_with(prefix) && line.size() > prefix.size()) {
            return line.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// The device node of the block device `device`: the name the kernel gives it, checked to be that
// device.
std::optional<std::filesystem::path> deviceNode(dev_t device)
{
    std::ifstream uevent("/sys/dev/block/" + deviceNumber(device) + "/uevent");
    std::string line;
    std::vector<std::filesystem::path> candidates;
    while (std::getline(uevent, line)) {
        if (line.starts_with("DEVNAME=")) {
            candidates.push_back(std::filesystem::path("/dev") / line.substr(8));
        }
    }
    candidates.push_back("/dev/block/" + deviceNumber(device));
    for (const std::filesystem::path& candidate : candidates) {
        struct stat status
        {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string identityText(const std::string& type, const std::string& uuid)
{
    return type + ":" + uuid;
}

struct ProbeFree
{
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

// What libblkid reads from the file system at `path`: its type and identity. None when the file
// cannot be read or holds no file system that carries one; `denied` tells a refused read apart.
std::optional<std::string> probedIdentity(const std::filesystem::path& path, bool& denied)
{
    denied = false;
    errno = 0;
    const std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree> probe(
        blkid_new_probe_from_filename(path.c_str()));
    if (!probe) {
        denied = errno == EACCES || errno == EPERM;
        return std::nullopt;
    }
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // Safe probing: a device that looks like two file systems at once names neither.
    if (blkid_do_safeprobe(probe.get()) != 0) {
        return std::nullopt;
    }
    const char* type = nullptr;
    const char* uuid = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) != 0 ||
        blkid_probe_lookup_value(probe.get(), "UUID", &uuid, nullptr) != 0 || type == nullptr ||
        uuid == nullptr || *type == '\0' || *uuid == '\0') {
        return std::nullopt;
    }
    return identityText(type, uuid);
}

// The mount `descriptor` is reached through, in `mounts`.
const MountShown* mountOf(int descriptor, const std::vector<MountShown>& mounts)
{
    const std::optional<long long> id = mountIdOf(descriptor);
    const auto found = std::find_if(mounts.begin(), mounts.end(),
                                    [&](const MountShown& mount) { return id && mount.id == *id; });
    return found == mounts.end() ? nullptr : &*found;
}

// The identity of the drive of the device number `device` (as its files give it): the block device it
// names (the kernel's drivers and FUSE drivers of a block device), else the device or image file its
// mount names.
std::optional<std::string> driveIdentityOf(dev_t device, const MountShown* mount)
{
    if (major(device) != 0) {
        return driveIdentityOfDevice(device);
    }
    if (mount == nullptr || !mount->source.starts_with('/')) {
        return std::nullopt;
    }
    struct stat source
    {};
    if (::stat(mount->source.c_str(), &source) != 0) {
        return std::nullopt;
    }
    if (S_ISBLK(source.st_mode)) {
        return driveIdentityOfDevice(source.st_rdev);
    }
    if (S_ISREG(source.st_mode)) {
        return driveIdentityOfImage(mount->source);
    }
    return std::nullopt;
}

} // namespace

Numbering numberingOf(int descriptor)
{
    struct statfs system
    {};
    if (::fstatfs(descriptor, &system) != 0) {
        return Numbering::perMount;
    }
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return Numbering::lasting;
    case FUSE_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return Numbering::whileKnown;
    case OVERLAYFS_SUPER_MAGIC:
        return Numbering::layered;
    default:
        return Numbering::perMount;
    }
}

std::optional<std::string> driveIdentityOfDevice(dev_t device)
{
    const std::optional<std::filesystem::path> node = deviceNode(device);
    if (node) {
        bool denied = false;
        if (std::optional<std::string> probed = probedIdentity(*node, denied)) {
            return probed;
        }
        if (!denied) {
            return std::nullopt;
        }
    }
    // A device this user may not read: what udev read of it when it appeared.
    const std::optional<std::string> type = udevValue(device, "ID_FS_TYPE");
    const std::optional<std::string> uuid = udevValue(device, "ID_FS_UUID");
    if (type && uuid) {
        return identityText(*type, *uuid);
    }
    return std::nullopt;
}

std::optional<std::string> driveIdentityOfImage(const std::filesystem::path& image)
{
    bool denied = false;
    return probedIdentity(image, denied);
}

std::optional<std::string> driveIdentityOfMount(const MountShown& mount)
{
    unsigned int majorNumber = 0;
    unsigned int minorNumber = 0;
    if (std::sscanf(mount.drive.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) {
        return std::nullopt;
    }
    return driveIdentityOf(makedev(majorNumber, minorNumber), &mount);
}

std::optional<FolderOnDrive> folderOnDrive(int descriptor, const std::vector<MountShown>& mounts)
{
    struct stat status
    {};
    if (::fstat(descriptor, &status) != 0 || status.st_nlink == 0) {
        return std::nullopt; // a folder removed has no place
    }
    const MountShown* mount = mountOf(descriptor, mounts);
    if (mount == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> drive = driveIdentityOf(status.st_dev, mount);
    if (!drive) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path current =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    if (error || !current.is_absolute()) {
        return std::nullopt;
    }
    const std::filesystem::path below = current.lexically_relative(mount->mountPoint);
    if (below.empty() || *below.begin() == "..") {
        return std::nullopt;
    }
    // The names below the mount point as their folders list them: a drive that takes names loosely
    // records a folder by the spelling it was last reached by.
    std::filesystem::path place = mount->root;
    if (below != ".") {
        std::optional<std::filesystem::path> listed;
        try {
            listed = listedSpellingOf(current);
        } catch (const std::system_error& failure) {
            qCDebug(platformLog) << "Place of a folder on its drive not told:" << failure.what();
        }
        if (!listed) {
            return std::nullopt;
        }
        const auto count = std::distance(below.begin(), below.end());
        std::vector<std::filesystem::path> names(listed->begin(), listed->end());
        if (static_cast<std::ptrdiff_t>(names.size()) < count) {
            return std::nullopt;
        }
        for (auto name = names.end() - count; name != names.end(); ++name) {
            place /= *name;
        }
    }
    return FolderOnDrive{std::move(*drive), place.lexically_normal(),
                         numberingOf(descriptor) == Numbering::lasting};
}

std::optional<FolderOnDrive> folderOnDrive(int descriptor)
{
    try {
        return folderOnDrive(descriptor, readMountTable());
    } catch (const std::system_error& error) {
        qCDebug(platformLog) << "Mount table not read:" << error.what();
        return std::nullopt;
    }
}

} // namespace ulv
