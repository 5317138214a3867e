#pragma once

// The library folder and the inbox folder as the store took them. A path is only a name: the folder
// found at it is held from the first moment it is found there (when the store takes the path, or, for
// a drive plugged in later, when the library's rescan takes it online, the inbox is read again, or an
// export first looks), and from then on every export and every organisation asks whether the path
// still leads to that very folder. One renamed, moved or replaced since (another spelling on an exFAT
// drive gives it another number; ext4 gives a folder made again under its name its old number, but
// never its birth) can no longer be told from any other folder: every export is refused, saying so,
// until the user chooses it again.
//
// What is held is a folder's record (platform/DestinationFolder.h, FolderRecord: its numbers, its
// birth, its drive's identity and its place there), and on a drive that numbers a folder only while it
// is known, the open folder itself, which keeps its number while the drive stays mounted; any other
// drive stays free to be unmounted. Within one mount the held folder is compared by its numbers; once
// its drive has been mounted again (in another port, on another loop device, after a reboot), by what
// its drive keeps (isRecordedFolder), and the folder found so is held from then on. A folder chosen by
// the user (its bookmark) is held only once the path leads to that very folder: an empty mount point at
// the path while the drive is away, or another drive mounted there, is never taken for it. Until a
// folder is held, each look keeps exports out of whatever stands at the path then and out of the
// chosen folder wherever it is.
//
// The library and inbox the preferences remember but the store has not taken (the demonstration opened
// because the drive was away, the inbox waiting to be chosen again) are kept out of exports too, by
// their bookmarks: never held, and never a reason to refuse an export outside them.
//
// Values are copied to any thread. Every copy shares what is held, so that a folder first found by an
// export's look is held for the store as well; the open folders they share are only read.

#include "platform/DestinationFolder.h"
#include "store/Bookmark.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

class HeldFolders;

struct HeldOriginalsFolder
{
    enum class Role
    {
        library,
        inbox,
    };
    Role role = Role::library;
    std::filesystem::path path; // as the store has it
    // The folder the user chose, as its bookmark recorded it; none: the first folder found is held.
    std::optional<BookmarkedFolder> chosen;
    // What is held: the folder, or, for a path whose drive cannot tell one of its names, each folder
    // the drive could take it for. Shared by every copy; empty until a folder is held. None for a
    // folder only remembered.
    std::shared_ptr<HeldFolders> held;
};

// A library or inbox folder the preferences remember, by its bookmark, which the store has not taken:
// kept out of exports (findHeldOriginals), never held. None for bytes that are not a bookmark.
std::optional<HeldOriginalsFolder> rememberedOriginalsFolder(HeldOriginalsFolder::Role role,
                                                             std::string_view bookmark);

// Takes `path` for the folder of `role`, holding what stands there now when it is the folder
// `bookmark` was made of (any folder when there is no bookmark): listedSpellingOf, and
// possibleListedPaths for an untold name.
HeldOriginalsFolder holdOriginalsFolder(HeldOriginalsFolder::Role role, const std::filesystem::path& path,
                                        const std::optional<std::string>& bookmark = std::nullopt);

// Holds the folder the path leads to now, when nothing is held yet and that is the folder chosen: for
// the moments the store finds it (the library's rescan that takes it online). Any thread.
void holdWhereFound(const HeldOriginalsFolder& folder);

// The one sentence for a library or inbox that is not the folder the user chose, wherever the user
// meets it, in the folder's own words. Where the drive it was recorded on is not mounted (unplugged,
// another card in its place), "La carpeta de tu fototeca («<path>») no está disponible. Conecta el
// disco o vuelve a elegir su ubicación." (originalsFolderAwayRefusal); where it is (the folder renamed,
// moved or replaced), "La carpeta de tu fototeca («<path>») ya no está donde estaba o fue sustituida:
// elígela de nuevo." (originalsFolderReplacedRefusal). `chosen` is what was recorded of the folder;
// without it, the drive is taken for away where nothing stands at the path. Any thread.
std::string originalsFolderGoneRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path,
                                       const std::optional<FolderRecord>& chosen = std::nullopt);
std::string originalsFolderAwayRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path);
std::string originalsFolderReplacedRefusal(HeldOriginalsFolder::Role role, const std::filesystem::path& path);

struct FoundOriginals
{
    // Each held folder as found again at its path, opened now: what exports are kept out of. For a
    // folder not yet held, whatever stands at its path now, and the chosen folder by its record; for a
    // remembered one, the chosen folder by its record, and opened where it stands at its path.
    std::vector<KeptFolder> folders;
    // Set when one of them is no longer found at its path as the folder it was.
    std::optional<std::string> refusal;
};

// The held folders found again at their paths; a folder not yet held is held here when the folder
// its path leads to now is the one chosen, and a held folder found again on its drive mounted anew is
// held as found there. Any thread.
FoundOriginals findHeldOriginals(const std::vector<HeldOriginalsFolder>& held);

} // namespace ulv
