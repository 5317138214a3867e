/*
 * Serves a read-only view of a backing folder by speaking the FUSE kernel protocol over /dev/fuse,
 * with its own rules for matching a looked-up name to an entry. The constructor mounts and starts
 * one thread, which reads a request and answers it before taking the next; the destructor
 * unmounts, wakes that thread and joins it. A lookup turns a folder's node and a name into a node
 * number, an index into m_paths, and later requests bring that number back to find the backing
 * path. Once the thread runs, the node tables belong to it alone and need no lock.
 */
#include "DotDroppingFolder.h"

#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace ulv::test {

namespace {

// Announced to the kernel in the FUSE_INIT reply and also used to size the request buffer in
// serve(), so both follow this one value.
constexpr std::uint32_t kMaxWrite = 128 * 1024;

// The inode number copied here is the backing file's; under Numbering::eachSpelling the callers
// overwrite it with the node number.
fuse_attr attributesOf(const struct stat& status)
{
    fuse_attr attributes{};
    attributes.ino = status.st_ino;
    attributes.size = static_cast<std::uint64_t>(status.st_size);
    attributes.blocks = static_cast<std::uint64_t>(status.st_blocks);
    attributes.atime = static_cast<std::uint64_t>(status.st_atim.tv_sec);
    attributes.mtime = static_cast<std::uint64_t>(status.st_mtim.tv_sec);
    attributes.ctime = static_cast<std::uint64_t>(status.st_ctim.tv_sec);
    attributes.atimensec = static_cast<std::uint32_t>(status.st_atim.tv_nsec);
    attributes.mtimensec = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    attributes.ctimensec = static_cast<std::uint32_t>(status.st_ctim.tv_nsec);
    attributes.mode = status.st_mode;
    attributes.nlink = static_cast<std::uint32_t>(status.st_nlink);
    attributes.uid = status.st_uid;
    attributes.gid = status.st_gid;
    attributes.rdev = static_cast<std::uint32_t>(status.st_rdev);
    attributes.blksize = static_cast<std::uint32_t>(status.st_blksize);
    return attributes;
}

// The name as the drive takes it: "IMG_0001.jpg." is "IMG_0001.jpg" (and so is "IMG_0001.jpg "
// where spaces are dropped too).
std::string withoutTrailing(std::string name, bool spaces)
{
    // Repeats until another character ends the name: "a. ." becomes "a" when spaces are dropped,
    // but keeps its inner dot and space when they are not. A name made only of dots ends up empty,
    // which the lookup answers with ENOENT.
    while (!name.empty() && (name.back() == '.' || (spaces && name.back() == ' '))) {
        name.pop_back();
    }
    return name;
}

// A name as the drive without accents compares it: its letters without their marks, in upper case.
QString withoutAccents(const std::string& name)
{
    // Decomposing splits "ñ" into "n" and a combining tilde, so that the loop can drop the mark
    // and keep the letter: "Montaña" becomes "MONTANA".
    const QString decomposed = QString::fromStdString(name).normalized(QString::NormalizationForm_D);
    QString letters;
    for (const QChar letter : decomposed) {
        if (!letter.isMark()) {
            letters.append(letter);
        }
    }
    return letters.toUpper();
}

} // namespace

DotDroppingFolder::DotDroppingFolder(const std::filesystem::path& backing,
                                     const std::filesystem::path& mountPoint, Numbering numbering,
                                     Letters letters)
    : m_mountPoint(mountPoint), m_numbering(numbering), m_letters(letters)
{
    struct stat root
    {};
    if (::stat(backing.c_str(), &root) != 0) {
        m_failure = "stat " + backing.string() + ": " + std::strerror(errno);
        return;
    }
    // Node numbers index this vector. Index 0 is a filler, as 0 is no valid node, and the root
    // sits at 1 (FUSE_ROOT_ID), so the first new node gets 2.
    m_paths = {std::string(), backing.string()};
    m_nodes[{root.st_dev, root.st_ino}] = FUSE_ROOT_ID;
    m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (m_device < 0) {
        m_failure = std::string("open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0) {
        m_failure = std::string("eventfd: ") + std::strerror(errno);
        return;
    }
    // The kernel ties the mount to the open device through fd; rootmode is octal and says that the
    // root is a folder.
    const std::string options = "fd=" + std::to_string(m_device) +
                                ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    if (::mount("ulv-dot-dropping", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV | MS_RDONLY,
                options.c_str()) != 0) {
        m_failure = "mount fuse at " + mountPoint.string() + ": " + std::strerror(errno);
        return;
    }
    // From here on the server thread owns m_device and closes it; the destructor goes by this flag
    // to know whether to join or to close the device itself. The kernel's first request waits in
    // the device until the thread reads it.
    m_mounted = true;
    m_server = std::thread([this] { serve(); });
}

DotDroppingFolder::~DotDroppingFolder()
{
    if (m_mounted) {
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        const std::uint64_t one = 1;
        // Makes m_stop readable, which ends the poll in serve() even if no request ever comes.
        // m_stop itself may be closed only after the join, since the thread polls it until then.
        [[maybe_unused]] const auto written = ::write(m_stop, &one, sizeof one);
        m_server.join(); // the server closes the device
    } else if (m_device >= 0) {
        ::close(m_device);
    }
    if (m_stop >= 0) {
        ::close(m_stop);
    }
}

void DotDroppingFolder::serve()
{
    // The kernel refuses a read into a buffer too small for the largest request, so there is room
    // for a full write plus its headers.
    std::vector<char> buffer(kMaxWrite + 64 * 1024);
    for (;;) {
        pollfd waiting[2] = {{m_device, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Checked before the device, so that a stop wins over requests still queued.
        if (waiting[1].revents != 0) {
            break;
        }
        const ssize_t length = ::read(m_device, buffer.data(), buffer.size());
        if (length < 0) {
            // ENOENT: the request was interrupted before it was read.
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) {
                continue;
            }
            break; // ENODEV: unmounted
        }
        answer(buffer.data(), static_cast<std::size_t>(length));
    }
    // Closing the device ends the connection: a call still waiting on it fails at once instead of
    // waiting for a server that is gone.
    ::close(m_device);
}

void DotDroppingFolder::reply(std::uint64_t unique, int error, const void* data, std::size_t size)
{
    fuse_out_header header{};
    header.unique = unique;
    // The protocol wants errors negated: ENOENT goes out as -ENOENT. Callers pass the positive
    // errno value, or 0 for success.
    header.error = -error;
    header.len = static_cast<std::uint32_t>(sizeof header + (error == 0 ? size : 0));
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(data), error == 0 ? size : 0}};
    // Header and data go out in a single writev because the device takes each write as one whole
    // reply, whose size must equal header.len.
    [[maybe_unused]] const auto written = ::writev(m_device, parts, parts[1].iov_len > 0 ? 2 : 1);
}

std::uint64_t DotDroppingFolder::nodeOf(const std::string& path, std::uint64_t device, std::uint64_t inode)
{
    // The next free index is offered as the number and is used only if the file is new, so the
    // path must be pushed right after to keep numbers and indexes in step. A second hard link to a
    // known file gets the existing node, with the path first seen.
    const auto [found, added] = m_nodes.try_emplace({device, inode}, m_paths.size());
    if (added) {
        m_paths.push_back(path);
    }
    return found->second;
}

std::string DotDroppingFolder::entryFor(const std::string& folder, const std::string& name) const
{
    // The name is returned unchecked; the caller's lstat finds out whether it exists.
    if (m_letters == Letters::exact) {
        return name;
    }
    const QString key = withoutAccents(name);
    DIR* entries = ::opendir(folder.c_str());
    std::string found;
    while (const dirent* entry = entries == nullptr ? nullptr : ::readdir(entries)) {
        // The first match in directory order wins, and its own spelling is returned, since the
        // backing folder must be opened by that. A folder that cannot be opened gives an empty
        // name, like no match.
        if (withoutAccents(entry->d_name) == key) {
            found = entry->d_name;
            break;
        }
    }
    if (entries != nullptr) {
        ::closedir(entries);
    }
    return found;
}

void DotDroppingFolder::answer(const char* request, std::size_t length)
{
    fuse_in_header in{};
    std::memcpy(&in, request, std::min(length, sizeof in));
    const char* argument = request + sizeof in;
    const std::uint64_t unique = in.unique;
    // Forgotten nodes are kept in the tables, so a number once given out stays valid for the life
    // of the mount.
    if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT) {
        return; // answered by no reply
    }
    if (in.opcode == FUSE_INIT) {
        fuse_init_in init{};
        // Kernels of different protocol versions send different lengths; fields beyond what was
        // sent stay zero.
        std::memcpy(&init, argument, std::min(length - sizeof in, sizeof init));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        // Both sides then speak the older minor version, and one below 23 expects the shorter form
        // of this reply.
        out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_background = 4;
        out.congestion_threshold = 3;
        out.max_write = kMaxWrite;
        out.time_gran = 1;
        reply(unique, 0, &out, out.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE : sizeof out);
        return;
    }
    // FUSE_DESTROY names no node, so it is let through here with success, while any other request
    // for an unknown node gets ESTALE.
    if (in.nodeid >= m_paths.size() || in.nodeid == 0) {
        reply(unique, in.opcode == FUSE_DESTROY ? 0 : ESTALE);
        return;
    }
    // This reference points into m_paths and may dangle once a lookup adds a path, so it must not
    // be used after that.
    const std::string& path = m_paths[in.nodeid];
    struct stat status
    {};
    switch (in.opcode) {
    case FUSE_LOOKUP: {
        const bool eachSpelling = m_numbering == Numbering::eachSpelling;
        const std::string name = entryFor(path, withoutTrailing(argument, eachSpelling));
        const std::string found = path + "/" + name;
        // lstat, not stat: a symbolic link is shown as a link, and the kernel follows it through
        // FUSE_READLINK.
        if (name.empty() || ::lstat(found.c_str(), &status) != 0) {
            reply(unique, name.empty() ? ENOENT : errno);
            return;
        }
        // The validity times stay zero, so the kernel does not cache the name or the attributes
        // and asks again at the next use.
        fuse_entry_out out{};
        if (eachSpelling) {
            // The key is the name as asked, before trimming. On a new mount, looking up
            // "IMG_0001.jpg" and then "IMG_0001.jpg." in the root gives nodes 2 and 3, both with
            // the same backing path.
            const auto [spelling, added] = m_spellings.try_emplace({in.nodeid, argument}, m_paths.size());
            if (added) {
                m_paths.push_back(found);
            }
            out.nodeid = spelling->second;
        } else {
            out.nodeid = nodeOf(found, status.st_dev, status.st_ino);
        }
        out.attr = attributesOf(status);
        if (eachSpelling) {
            // The number stat shows must differ between spellings too, and FUSE_GETATTR must
            // report the same one.
            out.attr.ino = out.nodeid;
        }
        reply(unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_GETATTR: {
        if (::lstat(path.c_str(), &status) != 0) {
            reply(unique, errno);
            return;
        }
        fuse_attr_out out{};
        out.attr = attributesOf(status);
        if (m_numbering == Numbering::eachSpelling) {
            out.attr.ino = in.nodeid;
        }
        reply(unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_READLINK: {
        char target[PATH_MAX];
        const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating zero, so the length goes with the bytes.
        reply(unique, size < 0 ? errno : 0, target, size < 0 ? 0 : static_cast<std::size_t>(size));
        return;
    }
    case FUSE_OPEN: {
        fuse_open_in open{};
        std::memcpy(&open, argument, sizeof open);
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if ((open.flags & O_ACCMODE) != O_RDONLY || file < 0) {
            reply(unique, file < 0 ? errno : EROFS);
            if (file >= 0) {
                ::close(file);
            }
            return;
        }
        fuse_open_out out{};
        // The handle is the server's own file descriptor: the kernel hands it back in FUSE_READ
        // and FUSE_RELEASE, and the latter closes it.
        out.fh = static_cast<std::uint64_t>(file);
        reply(unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_READ: {
        fuse_read_in read{};
        std::memcpy(&read, argument, sizeof read);
        std::vector<char> data(read.size);
        const ssize_t size =
            ::pread(static_cast<int>(read.fh), data.data(), data.size(), static_cast<off_t>(read.offset));
        // Fewer bytes than asked for, or none, is a success and tells the kernel that the file
        // ends there.
        reply(unique, size < 0 ? errno : 0, data.data(), size < 0 ? 0 : static_cast<std::size_t>(size));
        return;
    }
    case FUSE_RELEASE: {
        fuse_release_in release{};
        std::memcpy(&release, argument, sizeof release);
        ::close(static_cast<int>(release.fh));
        reply(unique, 0);
        return;
    }
    case FUSE_OPENDIR: {
        fuse_open_out out{};
        // No handle is kept, as each FUSE_READDIR opens the folder by its path; FUSE_RELEASEDIR
        // therefore has nothing to close.
        reply(unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_READDIR: {
        // The offset is the position in the listing, read anew each time.
        fuse_read_in read{};
        std::memcpy(&read, argument, sizeof read);
        DIR* folder = ::opendir(path.c_str());
        if (folder == nullptr) {
            reply(unique, errno);
            return;
        }
        std::vector<char> data;
        std::uint64_t position = 0;
        while (const dirent* entry = ::readdir(folder)) {
            // With an offset of 2 the entries at 0 and 1 are skipped, and the third is sent with
            // off 3, the offset to continue from.
            if (position++ < read.offset) {
                continue;
            }
            const std::size_t nameLength = std::strlen(entry->d_name);
            // Records are padded to 8 bytes: a 12-letter name after the 24-byte head takes 36,
            // rounded up to 40.
            const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + nameLength);
            // Only whole records are sent; one that does not fit comes with the next request. A
            // reply without records ends the listing.
            if (data.size() + size > read.size) {
                break;
            }
            const std::size_t at = data.size();
            data.resize(at + size, 0);
            fuse_dirent record{};
            record.ino = entry->d_ino;
            record.off = position;
            record.namelen = static_cast<std::uint32_t>(nameLength);
            record.type = entry->d_type;
            std::memcpy(data.data() + at, &record, FUSE_NAME_OFFSET);
            std::memcpy(data.data() + at + FUSE_NAME_OFFSET, entry->d_name, nameLength);
        }
        ::closedir(folder);
        reply(unique, 0, data.data(), data.size());
        return;
    }
    case FUSE_STATFS: {
        struct statvfs system
        {};
        fuse_statfs_out out{};
        if (::statvfs(path.c_str(), &system) == 0) {
            out.st.blocks = system.f_blocks;
            out.st.bfree = system.f_bfree;
            out.st.bavail = system.f_bavail;
            out.st.files = system.f_files;
            out.st.ffree = system.f_ffree;
            out.st.bsize = static_cast<std::uint32_t>(system.f_bsize);
            out.st.frsize = static_cast<std::uint32_t>(system.f_frsize);
        }
        out.st.namelen = 255;
        reply(unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_ACCESS:
    case FUSE_FLUSH:
    case FUSE_RELEASEDIR:
    case FUSE_DESTROY:
        reply(unique, 0);
        return;
    default:
        // ENOSYS tells the kernel that the operation is not implemented here.
        reply(unique, ENOSYS);
        return;
    }
}

} // namespace ulv::test
