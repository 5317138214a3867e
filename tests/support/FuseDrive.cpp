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
    }
    return "";
}

FuseDrive::FuseDrive(Driver driver, const std::filesystem::path& folder) : m_mountPoint(folder / "unidad")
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

    const std::filesystem::path image = folder / "unidad.img";
    const int file = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0 || ::ftruncate(file, kImageBytes) != 0) {
        m_failure = systemError("create " + image.string());
        if (file >= 0) {
            ::close(file);
        }
        return;
    }
    ::close(file);
    std::filesystem::create_directories(m_mountPoint);
    if (driver == Driver::ext4) {
        if (!run("mkfs.ext4", {"-q", "-F", image.string()}) || !attachLoopDevice(image)) {
            return;
        }
        if (::mount(m_loopDevice.c_str(), m_mountPoint.c_str(), "ext4", 0, nullptr) != 0) {
            m_cannotMount = systemError("mount ext4 from " + m_loopDevice);
            return;
        }
        m_mounted = true;
        struct statfs system
        {};
        if (::statfs(m_mountPoint.c_str(), &system) != 0 || system.f_type != EXT4_SUPER_MAGIC) {
            m_failure = "no ext4 drive at " + m_mountPoint.string() + " after mounting it";
            m_mounted = false;
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        }
        return;
    }
    const bool exfat = driver == Driver::exfatFuse;
    if (!run(exfat ? "mkfs.exfat" : "mkfs.vfat", {image.string()})) {
        return;
    }
    if (exfat) {
        // exfat-fuse mounts a block device only when run by root.
        if (!attachLoopDevice(image) || !run("mount.exfat-fuse", {m_loopDevice, m_mountPoint.string()})) {
            return;
        }
    } else if (!run("fusefat", {"-o", "rw+", image.string(), m_mountPoint.string()})) {
        return;
    }
    struct statfs system
    {};
    if (::statfs(m_mountPoint.c_str(), &system) != 0 || system.f_type != FUSE_SUPER_MAGIC) {
        m_failure = "no FUSE drive at " + m_mountPoint.string() + " after mounting it";
        return;
    }
    m_mounted = true;
}

FuseDrive::~FuseDrive()
{
    if (m_mounted) {
        // The driver ends when its drive is unmounted, and the loop device goes with it.
        if (::umount2(m_mountPoint.c_str(), 0) != 0) {
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        }
    }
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
