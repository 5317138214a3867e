/*
 * Lists the process's mounts and ties an open descriptor to one of them by mount id. The id comes
 * from statx, or from /proc's fdinfo where statx gives none; pathOnDrive looks it up in the list
 * its caller passes in, then replaces the mount point in the folder's path with the mount's root.
 * Nothing is kept between calls, so a list goes stale once the mounts change.
 */
#include "platform/MountTable.h"

#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace ulv {

namespace {

// The table writes a space, a tab, a new line and a backslash in a path as "\" and three octal digits.
std::string unescaped(const std::string& field)
{
    std::string text;
    // One pass, and what is decoded is not looked at again: "\134040" gives a backslash followed
    // by the plain digits 040, not a space. A backslash without three octal digits after it is
    // copied as it stands.
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] == '\\' && k + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                        field.begin() + static_cast<std::ptrdiff_t>(k) + 4,
                        [](char digit) { return digit >= '0' && digit <= '7'; })) {
            text.push_back(static_cast<char>(std::stoi(field.substr(k + 1, 3), nullptr, 8)));
            k += 3;
        } else {
            text.push_back(field[k]);
        }
    }
    return text;
}

std::optional<long long> mountIdFromFdinfo(int descriptor)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
    std::string key;
    // Each turn reads a line's first word and drops the rest, so another key's value is never
    // taken for a key.
    while (info >> key) {
        if (key == "mnt_id:") {
            long long id = -1;
            if (info >> id) {
                return id;
            }
            return std::nullopt;
        }
        info.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

} // namespace

std::vector<MountShown> readMountTable()
{
    std::ifstream table("/proc/self/mountinfo");
    if (!table) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                "read /proc/self/mountinfo");
    }
    std::vector<MountShown> mounts;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        MountShown mount;
        long long parent = 0;
        std::string root;
        std::string mountPoint;
        if (!(fields >> mount.id >> parent >> mount.drive >> root >> mountPoint)) {
            continue;
        }
        // Unescaped only after the split: a space inside a path would otherwise end its field
        // early.
        mount.root = unescaped(root);
        mount.mountPoint = unescaped(mountPoint);
        // Optional fields up to a lone "-", then the type, the source and the file system's options.
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string source;
        std::string options;
        if (field == "-" && fields >> mount.type >> source) {
            fields >> options;
            mount.source = unescaped(source);
            mount.options = unescaped(options);
        }
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::optional<long long> mountIdOf(int descriptor)
{
#ifdef STATX_MNT_ID
    struct statx status
    {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. A kernel that does not
    // know the field still succeeds but leaves its mask bit clear, so both are checked.
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) == 0 &&
        (status.stx_mask & STATX_MNT_ID) != 0) {
        return static_cast<long long>(status.stx_mnt_id);
    }
#endif
    return mountIdFromFdinfo(descriptor);
}

std::optional<std::uint64_t> lastingMountIdOf(int descriptor)
{
#ifdef STATX_MNT_ID_UNIQUE
    constexpr unsigned int kUniqueMountId = STATX_MNT_ID_UNIQUE;
#else
    constexpr unsigned int kUniqueMountId = 0x00004000U;
#endif
    struct statx status
    {};
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kUniqueMountId, &status) == 0 &&
        (status.stx_mask & kUniqueMountId) != 0) {
        return static_cast<std::uint64_t>(status.stx_mnt_id);
    }
    // No fallback to fdinfo here: the id it gives can pass to a later mount.
    return std::nullopt;
}

std::optional<std::filesystem::path>
pathOnDrive(const OpenFolder& folder, const std::vector<MountShown>& mounts, const MountShown** through)
{
    const std::optional<long long> id = mountIdOf(folder.descriptor());
    const auto mount = std::find_if(mounts.begin(), mounts.end(),
                                    [&](const MountShown& shown) { return id && shown.id == *id; });
    if (mount == mounts.end()) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path current =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder.descriptor()), error);
    if (error) {
        throw std::system_error(error, folder.path().string());
    }
    // With mount point /media/usb and root /photos, a folder at /media/usb/2024 gives "2024" and
    // so /photos/2024; one at /media/other gives "../other" and is refused.
    const std::filesystem::path below = current.lexically_relative(mount->mountPoint);
    if (below.empty() || *below.begin() == "..") {
        return std::nullopt;
    }
    // Set only on success, and it points into the caller's `mounts`, so it lasts no longer than
    // that vector's elements.
    if (through != nullptr) {
        *through = &*mount;
    }
    return below == "." ? mount->root : mount->root / below;
}

} // namespace ulv
