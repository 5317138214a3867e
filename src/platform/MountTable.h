#pragma once

// Where the system shows each drive: the mount table of this process's namespace
// (/proc/self/mountinfo). A bind mount shows a folder of its drive at its mount point, and a walk up
// through ".." from inside it leaves the mount there, never meeting the folders that hold that folder
// on its drive: only the table says which folder of the drive a mount shows.
//
// Any thread; nothing shared.

#include "platform/FileOperations.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

struct MountShown
{
    long long id = -1;
    std::string drive;                // "major:minor", as the table gives it
    std::filesystem::path root;       // the folder of the drive shown at the mount point
    std::filesystem::path mountPoint; // where it is shown, in this namespace
    std::string type;                 // the file system's type ("ext4", "fuseblk", "overlay")
    std::string source;               // what was mounted, as the table names it ("/dev/sdb1")
    std::string options;              // the file system's own options ("lowerdir=…,upperdir=…")
};

// The mounts of this process's namespace. Throws std::system_error when the table cannot be read.
std::vector<MountShown> readMountTable();

// The mount the open file or folder is reached through; absent when the system does not say.
std::optional<long long> mountIdOf(int descriptor);
// The same mount by the number the kernel gives it for good (Linux 6.8 and later): a mount made
// afterwards never gets it again, whereas the number above is handed out anew. Absent where the
// kernel does not say.
std::optional<std::uint64_t> lastingMountIdOf(int descriptor);

// Where the open folder lies on its drive, as the mount it is reached through shows it: that mount's
// root followed by the folder's path below its mount point. Absent when the folder's mount is not in
// `mounts` or its path does not lie below that mount point. Throws std::system_error when where the
// folder is cannot be read.
std::optional<std::filesystem::path> pathOnDrive(const OpenFolder& folder,
                                                 const std::vector<MountShown>& mounts,
                                                 const MountShown** through = nullptr);

} // namespace ulv
