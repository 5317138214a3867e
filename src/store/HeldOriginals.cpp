#include "store/HeldOriginals.h"

#include "store/Logging.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace ulv {

// What a library or inbox folder holds, taken at most once and shared by every copy of its value.
class HeldFolders
{
public:
    // A folder as found at a path, with its birth.
    struct Found
    {
        KeptFolder kept;
        FolderBirth birth;
    };

    std::vector<Found> folders() const
    {
        const std::lock_guard lock(m_mutex);
        return m_folders;
    }

    // Holds `found` unless something is held already; what is held afterwards.
    std::vector<Found> holdIfEmpty(const std::vector<Found>& found)
    {
        const std::lock_guard lock(m_mutex);
        if (m_folders.empty()) {
            m_folders = found;
        }
        return m_folders;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Found> m_folders;
};

namespace {

using FoundFolder = HeldFolders::Found;

#ifndef FUSE_SUPER_MAGIC
constexpr unsigned long FUSE_SUPER_MAGIC = 0x65735546;
#endif

// A FUSE driver numbers a folder while the kernel knows it, and numbers it anew once the kernel has
// forgotten it: held open, it is never forgotten.
bool keepsNumberOnlyWhileOpen(const OpenFolder& folder)
{
    struct statfs system
    {};
    return ::fstatfs(folder.descriptor(), &system) == 0 &&
           static_cast<unsigned long>(system.f_type) == FUSE_SUPER_MAGIC;
}

FoundFolder keptFolder(OpenFolder opened)
{
    const FolderBirth birth = birthOf(opened);
    return {{identityOf(opened), std::make_shared<const OpenFolder>(std::move(opened))}, birth};
}

// What stands at `path` now, each folder opened.
std::vector<FoundFolder> openedAt(const std::filesystem::path& path)
{
    std::vector<FoundFolder> folders;
    try {
        std::optional<std::string> untold;
        OpenFolder opened = openFolderHolding(path, &untold);
        if (!untold) {
            folders.push_back(keptFolder(std::move(opened)));
            return folders;
        }
        // Each folder the drive could take it for; where they cannot all be found, the folder holding
        // it stands for whatever it may be.
        const std::optional<std::vector<std::filesystem::path>> candidates = possibleListedPaths(path);
        try {
            for (const std::filesystem::path& candidate :
                 candidates.value_or(std::vector<std::filesystem::path>{})) {
                folders.push_back(keptFolder(openDestinationFolder(candidate)));
            }
        } catch (const std::system_error& error) {
            qCDebug(storeLog) << "Folder the drive could take for a folder of originals not opened:"
                              << error.what();
            folders.clear();
        }
        if (folders.empty()) {
            folders.push_back(keptFolder(std::move(opened)));
        }
    } catch (const std::system_error& error) {
        qCDebug(storeLog) << "Folder of originals not opened:" << error.what();
    }
    std::sort(folders.begin(), folders.end(), [](const FoundFolder& a, const FoundFolder& b) {
        return std::pair(a.kept.identity.device, a.kept.identity.inode) <
               std::pair(b.kept.identity.device, b.kept.identity.inode);
    });
    return folders;
}

bool sameFolders(const std::vector<FoundFolder>& a, const std::vector<FoundFolder>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FoundFolder& x, const FoundFolder& y) {
        return x.kept.identity == y.kept.identity && sameBirthWhereKnown(x.birth, y.birth);
    });
}

// Whether what stands at the folder's path is the folder the user chose.
bool isChosen(const HeldOriginalsFolder& folder, const std::vector<FoundFolder>& found)
{
    return !found.empty() &&
           (!folder.chosen || std::any_of(found.begin(), found.end(), [&](const FoundFolder& one) {
               return folder.chosen->isFolder(one.kept.identity, one.birth);
           }));
}

// What is held of what was found: the open folder only where the drive would number it anew.
std::vector<FoundFolder> toHold(std::vector<FoundFolder> found)
{
    for (FoundFolder& folder : found) {
        if (!keepsNumberOnlyWhileOpen(*folder.kept.open)) {
            // Its identity and birth are its own wherever it goes: the drive stays free to go.
            folder.kept.open.reset();
        }
    }
    return found;
}

} // namespace

HeldOriginalsFolder holdOriginalsFolder(HeldOriginalsFolder::Role role, const std::filesystem::path& path,
                                        const std::optional<std::string>& bookmark)
{
    HeldOriginalsFolder held{role, path, bookmark ? bookmarkedFolder(*bookmark) : std::nullopt,
                             std::make_shared<HeldFolders>()};
    std::vector<FoundFolder> found = openedAt(path);
    if (isChosen(held, found)) {
        held.held->holdIfEmpty(toHold(std::move(found)));
    }
    return held;
}

void holdWhereFound(const HeldOriginalsFolder& folder)
{
    if (folder.held && folder.held->folders().empty()) {
        std::vector<FoundFolder> found = openedAt(folder.path);
        if (isChosen(folder, found)) {
            folder.held->holdIfEmpty(toHold(std::move(found)));
        }
    }
}

std::string originalsFolderGoneRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path)
{
    const std::string which =
        role == HeldOriginalsFolder::Role::library ? "La carpeta de tu fototeca" : "La carpeta del buzón";
    return which + " («" + path.string() + "») ya no está donde estaba o fue sustituida: elígela de nuevo.";
}

FoundOriginals findHeldOriginals(const std::vector<HeldOriginalsFolder>& held)
{
    FoundOriginals found;
    for (const HeldOriginalsFolder& folder : held) {
        const std::vector<FoundFolder> now = openedAt(folder.path);
        std::vector<FoundFolder> holding = folder.held ? folder.held->folders() : std::vector<FoundFolder>{};
        if (holding.empty() && folder.held && isChosen(folder, now)) {
            holding = folder.held->holdIfEmpty(toHold(now));
        }
        if (!holding.empty() && !sameFolders(now, holding)) {
            found.refusal = originalsFolderGoneRefusal(folder);
            return found;
        }
        if (holding.empty() && folder.chosen) {
            // Not found yet: the chosen folder may stand anywhere by now.
            found.folders.push_back({folder.chosen->identity, nullptr});
        }
        for (const FoundFolder& one : now) {
            found.folders.push_back(one.kept);
        }
    }
    return found;
}

} // namespace ulv
