#pragma once

// The library folder and the inbox folder as the store took them. A path is only a name: the folder
// the program opened at it is held from that moment (its identity, and on a drive that numbers a
// folder only while it is known, the open folder itself, which keeps its number), and every export
// and every organisation asks whether the path still leads to that very folder. One renamed, moved
// or replaced since (another spelling on an exFAT drive gives it another number) can no longer be
// told from any other folder: every export is refused, saying so, until the user chooses it again.
//
// Values are copied to any thread; the open folders they share are only read.

#include "platform/DestinationFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

struct HeldOriginalsFolder
{
    enum class Role
    {
        library,
        inbox,
    };
    Role role = Role::library;
    std::filesystem::path path; // as the store has it
    // What stood at `path` when the store took it: the folder, or, for a path whose drive cannot tell
    // one of its names, each folder the drive could take it for. Empty when nothing could be opened
    // there then (a drive not yet plugged in): nothing is held, and each look keeps exports out of
    // whatever stands at the path when it looks.
    std::vector<KeptFolder> folders;
};

// Opens what stands at `path` now (listedSpellingOf; possibleListedPaths for an untold name).
HeldOriginalsFolder holdOriginalsFolder(HeldOriginalsFolder::Role role, const std::filesystem::path& path);

// "La carpeta de tu fototeca («<path>») ya no está donde estaba o fue sustituida: elígela de nuevo.",
// and the inbox's in its own words.
std::string originalsFolderGoneRefusal(const HeldOriginalsFolder& folder);

struct FoundOriginals
{
    // Each held folder as found again at its path, opened now: what exports are kept out of.
    std::vector<KeptFolder> folders;
    // Set when one of them is no longer found at its path as the folder it was.
    std::optional<std::string> refusal;
};

// The held folders found again at their paths. Any thread.
FoundOriginals findHeldOriginals(const std::vector<HeldOriginalsFolder>& held);

} // namespace ulv
