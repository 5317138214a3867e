#include "store/HeldOriginals.h"

#include "store/Logging.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ulv {

// What a library or inbox folder holds, taken at most once and shared by every copy of its value.
class HeldFolders
{
public:
    // A folder as found at a path, with its record.
    struct Found
    {
        KeptFolder kept;
        FolderRecord record;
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

    // Holds `found` in place of `was`, the folders found again as they stand on their drive mounted
    // anew, unless another look did so first.
    void holdAgain(const std::vector<Found>& was, const std::vector<Found>& found)
    {
        const std::lock_guard lock(m_mutex);
        if (m_folders.size() == was.size() &&
            std::equal(m_folders.begin(), m_folders.end(), was.begin(), [](const Found& a, const Found& b) {
                return a.kept.open == b.kept.open && a.record.identity == b.record.identity;
            })) {
            m_folders = found;
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Found> m_folders;
};

namespace {

using FoundFolder = HeldFolders::Found;

FoundFolder keptFolder(OpenFolder opened, const std::vector<MountShown>& mounts)
{
    FolderRecord record = recordOfFolder(opened.descriptor(), opened.path().string(), mounts);
    return {{record.identity, std::make_shared<const OpenFolder>(std::move(opened)), record}, record};
}

std::vector<MountShown> mountTable()
{
    try {
        return readMountTable();
    } catch (const std::system_error& error) {
        qCDebug(storeLog) << "Mount table not read:" << error.what();
        return {};
    }
}

// What stands at `path` now, each folder opened.
std::vector<FoundFolder> openedAt(const std::filesystem::path& path)
{
    std::vector<FoundFolder> folders;
    try {
        std::optional<std::string> untold;
        OpenFolder opened = openFolderHolding(path, &untold);
        const std::vector<MountShown> mounts = mountTable();
        if (!untold) {
            folders.push_back(keptFolder(std::move(opened), mounts));
            return folders;
        }
        // Each folder the drive could take it for; where they cannot all be found, the folder holding
        // it stands for whatever it may be.
        const std::optional<std::vector<std::filesystem::path>> candidates = possibleListedPaths(path);
        try {
            for (const std::filesystem::path& candidate :
                 candidates.value_or(std::vector<std::filesystem::path>{})) {
                folders.push_back(keptFolder(openDestinationFolder(candidate), mounts));
            }
        } catch (const std::system_error& error) {
            qCDebug(storeLog) << "Folder the drive could take for a folder of originals not opened:"
                              << error.what();
            folders.clear();
        }
        if (folders.empty()) {
            folders.push_back(keptFolder(std::move(opened), mounts));
        }
    } catch (const std::system_error& error) {
        qCDebug(storeLog) << "Folder of originals not opened:" << error.what();
    }
    return folders;
}

// Whether the held folder's drive is still mounted as it was when it was held, and `now` is reached
// through that very mount: then its numbers still name it (the open folder keeps its number). Told by
// the open folder, whose mount lives while it is held, or by the mount's lasting number.
bool onTheMountHeld(const FoundFolder& held, const FoundFolder& now)
{
    if (held.kept.open && now.kept.open) {
        const std::optional<long long> heldMount = mountIdOf(held.kept.open->descriptor());
        if (heldMount && heldMount == mountIdOf(now.kept.open->descriptor())) {
            return true;
        }
    }
    return held.record.mount && held.record.mount == now.record.mount;
}

bool isHeldFolder(const FoundFolder& held, const FoundFolder& now)
{
    if (onTheMountHeld(held, now)) {
        return hasRecordedNumbers(held.record, now.record);
    }
    return isRecordedFolder(held.record, now.record);
}

enum class Found
{
    asHeld,    // the held folders, as they were held
    remounted, // the held folders, on their drive mounted anew: to be held as found now
    other,
};

Found compareWithHeld(const std::vector<FoundFolder>& now, const std::vector<FoundFolder>& holding)
{
    if (now.size() != holding.size()) {
        return Found::other;
    }
    bool remounted = false;
    for (const FoundFolder& one : now) {
        const auto held = std::find_if(holding.begin(), holding.end(), [&](const FoundFolder& candidate) {
            return isHeldFolder(candidate, one);
        });
        if (held == holding.end()) {
            return Found::other;
        }
        remounted = remounted || held->record.identity != one.record.identity || !onTheMountHeld(*held, one);
    }
    return remounted ? Found::remounted : Found::asHeld;
}

// Whether what stands at the folder's path is the folder the user chose.
bool isChosen(const HeldOriginalsFolder& folder, const std::vector<FoundFolder>& found)
{
    return !found.empty() &&
           (!folder.chosen || std::any_of(found.begin(), found.end(), [&](const FoundFolder& one) {
               return folder.chosen->isFolder(one.record);
           }));
}

// What is held of what was found: the open folder only where the drive would number it anew.
std::vector<FoundFolder> toHold(std::vector<FoundFolder> found)
{
    for (FoundFolder& folder : found) {
        if (folder.record.numbering != Numbering::whileKnown) {
            // Its record is its own wherever it goes: the drive stays free to go.
            folder.kept.open.reset();
        }
    }
    return found;
}

// The chosen folder by its record, wherever it stands now.
KeptFolder chosenFolder(const BookmarkedFolder& chosen)
{
    return {chosen.record.identity, nullptr, chosen.record};
}

std::string whichFolder(HeldOriginalsFolder::Role role)
{
    return role == HeldOriginalsFolder::Role::library ? "La carpeta de tu fototeca" : "La carpeta del buzón";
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

std::optional<HeldOriginalsFolder> rememberedOriginalsFolder(HeldOriginalsFolder::Role role,
                                                             std::string_view bookmark)
{
    std::optional<BookmarkedFolder> chosen = bookmarkedFolder(bookmark);
    if (!chosen) {
        return std::nullopt;
    }
    std::filesystem::path path = chosen->path;
    return HeldOriginalsFolder{role, std::move(path), std::move(chosen), nullptr};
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

std::string originalsFolderAwayRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path)
{
    return whichFolder(role) + " («" + path.string() +
           "») no está disponible. Conecta el disco o vuelve a elegir su ubicación.";
}

std::string originalsFolderReplacedRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path)
{
    return whichFolder(role) + " («" + path.string() +
           "») ya no está donde estaba o fue sustituida: elígela de nuevo.";
}

std::string originalsFolderGoneRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path,
                                       const std::optional<FolderRecord>& chosen)
{
    const bool away = chosen ? !isRecordedDriveMounted(*chosen) : openedAt(path).empty();
    return away ? originalsFolderAwayRefusal(role, path) : originalsFolderReplacedRefusal(role, path);
}

FoundOriginals findHeldOriginals(const std::vector<HeldOriginalsFolder>& held)
{
    FoundOriginals found;
    for (const HeldOriginalsFolder& folder : held) {
        const std::vector<FoundFolder> now = openedAt(folder.path);
        if (!folder.held) {
            // Only remembered: the chosen folder, wherever it stands, and where it stands at its path.
            if (folder.chosen) {
                found.folders.push_back(chosenFolder(*folder.chosen));
                for (const FoundFolder& one : now) {
                    if (folder.chosen->isFolder(one.record)) {
                        found.folders.push_back(one.kept);
                    }
                }
            }
            continue;
        }
        std::vector<FoundFolder> holding = folder.held->folders();
        if (holding.empty() && isChosen(folder, now)) {
            holding = folder.held->holdIfEmpty(toHold(now));
        }
        if (!holding.empty()) {
            switch (compareWithHeld(now, holding)) {
            case Found::other:
                found.refusal = originalsFolderGoneRefusal(folder.role, folder.path, holding.front().record);
                return found;
            case Found::remounted:
                folder.held->holdAgain(holding, toHold(now));
                break;
            case Found::asHeld:
                break;
            }
        }
        if (holding.empty() && folder.chosen) {
            // Not found yet: the chosen folder may stand anywhere by now.
            found.folders.push_back(chosenFolder(*folder.chosen));
        }
        for (const FoundFolder& one : now) {
            found.folders.push_back(one.kept);
        }
    }
    return found;
}

} // namespace ulv
