#include "support/FuseDrive.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ulv::test {

namespace {

// Big enough for either file system with room for a few folders of small files.
constexpr off_t kImageBytes = 64 << 20;

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Where Debian puts the tools: root's PATH has the sbin folders, another user's may not.
QString findTool(const std::string& name)
{
    const QString tool = QString::fromStdString(name);
    QString found = QStandardPaths::findExecutable(tool);
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return found;
}

} // namespace

const char* FuseDrive::nameOf(Driver driver)
{
    switch (driver) {
    case Driver::exfatFuse:
        return "exfatFuse";
    case Driver::fusefat:
        return "fusefat";
    case Driver::ext4:
        return "ext4";
    case Driver::ntfs3g:
        return "ntfs3g";
    }
    return "";
}

FuseDrive::FuseDrive(Driver driver, const std::filesystem::path& folder,
                     const std::filesystem::path& mountPoint)
    : m_driver(driver), m_image(folder / "unidad.img"),
      m_mountPoint(mountPoint.empty() ? folder / "unidad" : mountPoint)
{
    if (::geteuid() != 0) {
        m_cannotMount = "mounting a drive needs root";
        return;
    }
    if (driver != Driver::ext4) {
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            m_cannotMount = systemError("open /dev/fuse");
            return;
        }
        ::close(fuse);
    }

    const int file = ::open(m_image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0 || ::ftruncate(file, kImageBytes) != 0) {
        m_failure = systemError("create " + m_image.string());
        if (file >= 0) {
            ::close(file);
        }
        return;
    }
    ::close(file);
    std::filesystem::create_directories(m_mountPoint);
    bool made = false;
    switch (driver) {
    case Driver::ext4:
        made = run("mkfs.ext4", {"-q", "-F", m_image.string()});
        break;
    case Driver::exfatFuse:
        made = run("mkfs.exfat", {m_image.string()});
        break;
    case Driver::fusefat:
        made = run("mkfs.vfat", {m_image.string()});
        break;
    case Driver::ntfs3g:
        // mkntfs draws the serial number from the clock's second: two drives made in one second would
        // share it, which drives formatted apart never do.
        made = run("mkntfs", {"-q", "-F", "-f", m_image.string()}) &&
               run("ntfslabel", {"-q", "--new-serial", m_image.string()});
        break;
    }
    if (!made || (driver != Driver::fusefat && !attachLoopDevice(m_image))) {
        return;
    }
    mountImage();
}

bool FuseDrive::mountImage()
{
    std::filesystem::create_directories(m_mountPoint);
    switch (m_driver) {
    case Driver::ext4:
        if (::mount(m_loopDevice.c_str(), m_mountPoint.c_str(), "ext4", 0, nullptr) != 0) {
            m_cannotMount = systemError("mount ext4 from " + m_loopDevice);
            return false;
        }
        break;
    case Driver::exfatFuse:
        // exfat-fuse mounts a block device only when run by root.
        if (!run("mount.exfat-fuse", {m_loopDevice, m_mountPoint.string()})) {
            return false;
        }
        break;
    case Driver::ntfs3g:
        if (!run("ntfs-3g", {m_loopDevice, m_mountPoint.string()})) {
            return false;
        }
        break;
    case Driver::fusefat:
        if (!run("fusefat",
                 {"-o", "rw+,fsname=" + m_image.string(), m_image.string(), m_mountPoint.string()})) {
            return false;
        }
        break;
    }
    m_mounted = true;
    struct statfs system
    {};
    const unsigned long expected = m_driver == Driver::ext4 ? EXT4_SUPER_MAGIC : FUSE_SUPER_MAGIC;
    if (::statfs(m_mountPoint.c_str(), &system) != 0 ||
        static_cast<unsigned long>(system.f_type) != expected) {
        m_failure = std::string("no ") + nameOf(m_driver) + " drive at " + m_mountPoint.string() +
                    " after mounting it";
        unmount();
        return false;
    }
    return true;
}

void FuseDrive::unmount(bool removeMountPoint, bool releaseDevice)
{
    if (m_mounted) {
        // Removed safely: what was written reaches the image, which another loop device reads.
        ::sync();
        // The driver ends when its drive is unmounted and nothing of it is held.
        if (::umount2(m_mountPoint.c_str(), 0) != 0) {
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        }
        m_mounted = false;
    }
    if (removeMountPoint) {
        std::error_code ignored;
        std::filesystem::remove(m_mountPoint, ignored);
    }
    if (releaseDevice && m_loop >= 0) {
        // Cleared once its driver lets go of it too.
        ::close(m_loop);
        m_loop = -1;
    }
}

bool FuseDrive::mountAgain(Device device)
{
    unmount();
    if (m_loop < 0 && m_driver != Driver::fusefat) {
        if (!attachLoopDevice(m_image)) {
            return false;
        }
    } else if (device == Device::another && m_driver != Driver::fusefat) {
        // The device it had stays attached while it is held here, so the new one is another.
        const int held = m_loop;
        m_loop = -1;
        const bool attached = attachLoopDevice(m_image);
        ::close(held);
        if (!attached) {
            return false;
        }
    }
    return mountImage();
}

bool FuseDrive::forgetUnusedFolders()
{
    ::sync();
    const int control = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (control < 0) {
        return false;
    }
    const bool written = ::write(control, "2", 1) == 1;
    ::close(control);
    return written;
}

FuseDrive::~FuseDrive()
{
    unmount();
    if (m_loop >= 0) {
        ::close(m_loop);
    }
}

bool FuseDrive::run(const std::string& program, const std::vector<std::string>& arguments)
{
    const QString tool = findTool(program);
    if (tool.isEmpty()) {
        m_failure = program + " is missing: scripts/install-deps.sh installs it";
        return false;
    }
    QStringList list;
    for (const std::string& argument : arguments) {
        list.append(QString::fromStdString(argument));
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, list);
    // A FUSE driver returns once its drive is mounted, leaving its server behind.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_failure =
            program + " failed: " + process.readAll().toStdString() + process.errorString().toStdString();
        return false;
    }
    return true;
}

bool FuseDrive::attachLoopDevice(const std::filesystem::path& image)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        m_cannotMount = systemError("open /dev/loop-control");
        return false;
    }
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (backing < 0) {
        m_failure = systemError("open " + image.string());
        ::close(control);
        return false;
    }
    // Tests running at once may be handed the same free device: the one that loses tries again.
    for (int attempt = 0; attempt < 64 && m_loop < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            m_cannotMount = systemError("find a free loop device");
            break;
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            m_cannotMount = systemError("open " + device);
            break;
        }
        // Cleared by the kernel when the last holder (the driver, once unmounted) closes it.
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            m_loop = loop;
            m_loopDevice = device;
        } else {
            const int error = errno;
            ::close(loop);
            if (error != EBUSY) {
                errno = error;
                m_cannotMount = systemError("attach " + device);
                break;
            }
        }
    }
    ::close(backing);
    ::close(control);
    if (m_loop < 0 && m_cannotMount.empty()) {
        m_failure = "no free loop device";
    }
    return m_loop >= 0;
}

} // namespace ulv::test
