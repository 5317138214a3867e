#pragma once

// Undoes the file changes of one organisation from its journal: every original goes back to its
// former place from its verified backup and the organised copy is removed, last record first. A file
// is removed or replaced only when its SHA-256 proves what it is; nothing else is ever overwritten.
// The catalog is its callers' business.
//
// Threads: runs on its caller's worker (organisation, restore or completion), one at a time.

#include "organizer/OrganizerRecords.h"
#include "platform/FileOperations.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

inline constexpr std::string_view kBackupMismatchMessage =
    "El respaldo no coincide con su comprobación de integridad.";
inline constexpr std::string_view kSourceOccupiedMessage =
    "El origen contiene otro archivo; se conserva sin sobrescribir.";
inline constexpr std::string_view kDestinationChangedMessage =
    "El destino cambió después de organizarlo; se conserva sin sobrescribir.";
inline constexpr std::string_view kJournalOutsideMessage =
    "El diario de esta operación nombra archivos fuera de las carpetas de la operación. No se cambió "
    "ningún archivo.";
inline constexpr std::string_view kFolderReplacedMessage =
    "Una carpeta de esta operación se sustituyó por un enlace o un archivo; no se escribe a través de "
    "ella.";

// "La carpeta «<name>» no está disponible o ya no es la que se eligió ...": a granted folder that is
// missing, or another folder at its path (a drive that is not mounted leaves its empty mount point).
std::string unavailableFolderMessage(const std::filesystem::path& folder);

// The backup and the staged copy of a record as the executor made them in the journal's own
// folder. The paths stored in a manifest are never used for these (a manifest is outside input).
std::filesystem::path backupPathOf(const std::filesystem::path& journalFolder, const ChangeRecord& record);
std::filesystem::path stagedPathOf(const std::filesystem::path& journalFolder, const ChangeRecord& record);
// The catalog copy of the operation, likewise always the one in the journal's own folder.
std::filesystem::path catalogCopyPathOf(const std::filesystem::path& journalFolder);

// Restores every record that is not "staged", "restored" or "destination-kept", from the last to the
// first, journalling
// the journal state "restoring" (durably, once the checks below have passed and before any file
// changes), each record's new state and the journal state "restored" at the end (JournalLog.h).
// `grantedFolders` are the folders the operation was granted, with their identities then. Before
// anything is touched, every source and destination to restore must lie inside one of them, without
// "." or ".." components, and no link may stand between a granted folder and a source's folder
// (kJournalOutsideMessage otherwise) nor a destination's folder ("«name» no se restauró ...", naming
// the folder: the organised copy could not be removed); the granted folders they lie in must still
// be the ones granted (unavailableFolderMessage otherwise: a restore never writes into an unplugged
// drive's mount point, nor makes a granted folder again). Folders are then only ever reached from
// the granted folders without following a link (kFolderReplacedMessage when a folder on the way to
// an original's place was swapped for one). A file is removed or replaced only after it was moved
// aside and found to be the file verified (FileSteps.h).
//
// An organised file that changed after the organisation (another program wrote into it) is kept at
// its destination: its original goes back all the same, the record becomes "destination-kept" and
// the restore goes on. Any other problem stops it with its message (kBackupMismatchMessage,
// kSourceOccupiedMessage, ...) or the file error, and the journal becomes "restore-stopped": the
// records handled are marked, the others keep their states, and running the restore again continues
// where it stopped. Once every record is back, the folders this operation made (madeFolders) are
// taken away where they are empty now; one that holds anything stays, and so does every folder the
// operation did not make: a folder another restore left, once that restore is over, may be the
// user's own made again at the same path.
void restoreChanges(ChangeJournal& journal, const std::filesystem::path& journalFolder,
                    const std::vector<GrantedFolder>& grantedFolders,
                    FileOperations& files = realFileOperations());

// Copies a backup into `folder` as "restore-<UUID>.<extension>" (the dot even without extension)
// and returns the new file's path; throws the copy error.
std::filesystem::path copyBackupAsRestoreFile(const std::filesystem::path& backup,
                                              const std::filesystem::path& folder,
                                              FileOperations& files = realFileOperations());

} // namespace ulv
