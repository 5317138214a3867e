#pragma once

// A real exFAT or FAT drive as a machine without the kernel's driver shows it: an image file made by
// mkfs.exfat or mkfs.vfat, mounted through exfat-fuse (on a loop device: it wants a block device) or
// fusefat. These drivers take a name in any letter case and give each spelling its own inode
// number. Mounting needs root, /dev/fuse and, for exfat-fuse, a loop device: where one is missing
// cannotMount() says why, and the test ends with ULV_SKIP_WITHOUT_DRIVE (support/DriveTests.h); any
// other failure is failure(). Unmounted when it goes.
//
// Also an ext4 drive of the test's own, through the kernel's driver on a loop device (root, no FUSE):
// what happens to the numbers of its files is the test's doing alone, never that of tests running
// beside it on the same disk.

#include <filesystem>
#include <string>
#include <vector>

namespace ulv::test {

class FuseDrive
{
public:
    enum class Driver
    {
        exfatFuse,
        fusefat,
        ext4,
    };

    // Makes the image in `folder` (which exists) and mounts it at folder / "unidad".
    FuseDrive(Driver driver, const std::filesystem::path& folder);
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    static const char* nameOf(Driver driver);

    bool mounted() const { return m_mounted; }
    const std::string& cannotMount() const { return m_cannotMount; }
    const std::string& failure() const { return m_failure; }
    // The drive's root folder.
    const std::filesystem::path& path() const { return m_mountPoint; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const
    {
        return m_mountPoint / relative;
    }

private:
    bool run(const std::string& program, const std::vector<std::string>& arguments);
    bool attachLoopDevice(const std::filesystem::path& image);

    std::filesystem::path m_mountPoint;
    int m_loop = -1;
    std::string m_loopDevice;
    bool m_mounted = false;
    std::string m_cannotMount;
    std::string m_failure;
};

} // namespace ulv::test
