#pragma once

// A real exFAT, FAT or NTFS drive as a machine without the kernel's driver shows it: an image file
// made by mkfs.exfat, mkfs.vfat or mkntfs, mounted through exfat-fuse or ntfs-3g (on a loop device:
// they want a block device) or fusefat. These drivers number a folder as the kernel looks it up, anew
// at each mount; exfat-fuse and fusefat take a name in any letter case and give each spelling its own
// inode number. fusefat is told to name its image as its mount's source, as the kernel's FAT driver
// names its device. Mounting needs root, /dev/fuse and, for some, a loop device: where one is missing
// cannotMount() says why, and the test ends with ULV_SKIP_WITHOUT_DRIVE (support/DriveTests.h); any
// other failure is failure(). Unmounted when it goes.
//
// Also an ext4 drive of the test's own, through the kernel's driver on a loop device (root, no FUSE):
// what happens to the numbers of its files is the test's doing alone, never that of tests running
// beside it on the same disk.
//
// A drive can be unplugged (unmount) and plugged in again (mountAgain), on the loop device it had or
// on another one, as a drive comes back in another port.

#include <filesystem>
#include <ostream>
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
        ntfs3g,
    };
    enum class Device
    {
        same,    // the loop device it had
        another, // another loop device: another device number
    };

    // Makes the image in `folder` (which exists) and mounts it at `mountPoint`, by default
    // folder / "unidad".
    FuseDrive(Driver driver, const std::filesystem::path& folder,
              const std::filesystem::path& mountPoint = {});
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    static const char* nameOf(Driver driver);
    friend void PrintTo(Driver driver, std::ostream* out) { *out << nameOf(driver); }

    // As a drive pulled out: its mount is detached even while a folder of it is held open (a folder
    // held keeps its driver until it is let go). The mount point stays, empty, unless
    // `removeMountPoint`. The loop device stays attached to the image unless `releaseDevice`: another
    // drive attached next may then be given its number.
    void unmount(bool removeMountPoint = false, bool releaseDevice = false);
    // Plugged in again at its mount point (made again if need be); on a device it released, on
    // whichever is free. False, with failure(), when it cannot be.
    bool mountAgain(Device device);
    // Has the kernel forget every folder no one holds, as it does under memory pressure: a FUSE driver
    // then numbers them anew. False when the system does not let it.
    static bool forgetUnusedFolders();

    Driver driver() const { return m_driver; }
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
    bool mountImage();

    Driver m_driver;
    std::filesystem::path m_image;
    std::filesystem::path m_mountPoint;
    int m_loop = -1;
    std::string m_loopDevice;
    bool m_mounted = false;
    std::string m_cannotMount;
    std::string m_failure;
};

} // namespace ulv::test
