#pragma once

// What a folder keeps across mounts. The numbers a folder is examined by are handed out by the mount
// it is reached through, not kept by its drive: a drive plugged into another port, attached to another
// loop device or mounted after a reboot gets another device number, and a FUSE driver (ntfs-3g,
// exfat-fuse, fusefat) numbers its folders in the order the kernel looks them up, anew at each mount
// and again once the kernel has forgotten one. What lasts is the drive's own identity, which its file
// system records (the UUID of ext4, XFS and btrfs, the volume serial number of NTFS, exFAT and FAT),
// and the folder's place on it; and, on the drives that keep them (ext4, XFS, btrfs), the folder's
// inode number, generation and birth.
//
// The drive's identity is asked of the system: libblkid reads it from the device the mount names
// (which needs the right to read it, as root has), else udev's record of that device, which any user
// may read. A drive whose identity neither tells (tmpfs, overlayfs, a network drive, a FUSE drive that
// names no device or image) has none: its folders are then known by their numbers alone, as long as
// they last.
//
// Any thread; nothing shared. Never throws.

#include "platform/FileOperations.h"
#include "platform/MountTable.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulv {

// Where a folder lies, by what its drive keeps across mounts.
struct FolderOnDrive
{
    std::string drive;           // the file system's type and identity: "ext4:265e895e-…", "vfat:26F3-34A0"
    std::filesystem::path place; // from the drive's root, each folder spelt as its parent lists it
    bool keepsNumbers = false;   // inode numbers, generations and births last across mounts

    friend bool operator==(const FolderOnDrive&, const FolderOnDrive&) = default;
};

// How the drive of an open file numbers it, as far as what is recorded of a folder depends on it.
enum class Numbering
{
    lasting,    // numbers, generations and births last across mounts (ext4, XFS, btrfs)
    perMount,   // numbers and births last while the drive stays mounted (tmpfs, NTFS and others)
    whileKnown, // numbers are handed out while the kernel knows the file (FUSE drivers, the kernel's
                // exFAT and FAT): a handle names only that number
    layered,    // overlayfs: a folder of a lower layer is born again in the upper one when a file is
                // made in it (copy-up), keeping its number
};
Numbering numberingOf(int descriptor);

// The identity of the file system on the block device `device`, or in the image file `image`: its
// type and UUID or serial number. None where neither libblkid nor udev can say.
std::optional<std::string> driveIdentityOfDevice(dev_t device);
std::optional<std::string> driveIdentityOfImage(const std::filesystem::path& image);

// The identity of the drive a mount shows (as driveIdentityOfDevice for the device it names). None
// where the system cannot say.
std::optional<std::string> driveIdentityOfMount(const MountShown& mount);

// Where the open folder lies on its drive, as the mount it is reached through shows it (`mounts`, the
// table read once for many folders). None where the drive has no identity the system can tell, or the
// folder's place on it cannot be said or told.
std::optional<FolderOnDrive> folderOnDrive(int descriptor, const std::vector<MountShown>& mounts);
std::optional<FolderOnDrive> folderOnDrive(int descriptor);

} // namespace ulv
