#include "store/HeldOriginals.h"

#include "store/Logging.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <utility>

namespace ulv {

namespace {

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

KeptFolder keptFolder(OpenFolder opened)
{
    return {identityOf(opened), std::make_shared<const OpenFolder>(std::move(opened))};
}

// What stands at `path` now, each folder opened.
std::vector<KeptFolder> openedAt(const std::filesystem::path& path)
{
    std::vector<KeptFolder> folders;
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
    std::sort(folders.begin(), folders.end(), [](const KeptFolder& a, const KeptFolder& b) {
        return std::pair(a.identity.device, a.identity.inode) <
               std::pair(b.identity.device, b.identity.inode);
    });
    return folders;
}

bool sameFolders(const std::vector<KeptFolder>& a, const std::vector<KeptFolder>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const KeptFolder& x, const KeptFolder& y) { return x.identity == y.identity; });
}

} // namespace

HeldOriginalsFolder holdOriginalsFolder(HeldOriginalsFolder::Role role, const std::filesystem::path& path)
{
    HeldOriginalsFolder held{role, path, openedAt(path)};
    for (KeptFolder& folder : held.folders) {
        if (!keepsNumberOnlyWhileOpen(*folder.open)) {
            folder.open.reset(); // its identity is its own wherever it goes: the drive stays free to go
        }
    }
    return held;
}

std::string originalsFolderGoneRefusal(const HeldOriginalsFolder& folder)
{
    const std::string which = folder.role == HeldOriginalsFolder::Role::library ? "La carpeta de tu fototeca"
                                                                                : "La carpeta del buzón";
    return which + " («" + folder.path.string() +
           "») ya no está donde estaba o fue sustituida: elígela de nuevo.";
}

FoundOriginals findHeldOriginals(const std::vector<HeldOriginalsFolder>& held)
{
    FoundOriginals found;
    for (const HeldOriginalsFolder& folder : held) {
        std::vector<KeptFolder> now = openedAt(folder.path);
        if (!folder.folders.empty() && !sameFolders(now, folder.folders)) {
            found.refusal = originalsFolderGoneRefusal(folder);
            return found;
        }
        found.folders.insert(found.folders.end(), std::make_move_iterator(now.begin()),
                             std::make_move_iterator(now.end()));
    }
    return found;
}

} // namespace ulv
