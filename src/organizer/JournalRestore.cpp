#include "organizer/JournalRestore.h"

#include "catalog/CatalogErrors.h"
#include "organizer/FileSteps.h"
#include "organizer/JournalLog.h"
#include "organizer/Logging.h"
#include "organizer/MoveChecks.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

namespace ulv {

namespace {

using file_steps::GrantedPlaces;
using file_steps::Placement;

std::string nameOf(const std::filesystem::path& path)
{
    return path.filename().string();
}

// Whether the record's organised copy was put at its destination, beside its original's place. (While
// it is "copying", a copy that could not be published because a link stood in the way is usual.)
bool hasPublishedCopy(const ChangeRecord& record)
{
    return record.destination != record.source &&
           (record.state == record_state::destinationCreated || record.state == record_state::committed);
}

// "«a.jpg» no se restauró: ...": the organised copy's folder is a link now, so the copy cannot be
// reached to be removed, and restoring the original would leave the photo in two places.
std::string destinationBehindLinkMessage(const GrantedPlaces& places, const ChangeRecord& record)
{
    const auto location = places.locate(record.destination);
    const auto below = location->below.parent_path();
    const auto folder = below.empty() ? location->folder->path.filename() : below;
    return "«" + nameOf(record.source) + "» no se restauró: su carpeta organizada «" + folder.string() +
           "» es ahora un enlace a otro lugar, y la foto quedaría en dos sitios. Devuelve esa carpeta a "
           "su sitio y vuelve a restaurar.";
}

// Everything the restore will touch lies in a granted folder that is still the one granted, and no
// link stands on the way to a place it writes an original back to, nor to an organised copy it must
// remove; checked for all records before the first is touched.
void checkRecordPlaces(const ChangeJournal& journal, const GrantedPlaces& places)
{
    std::set<std::filesystem::path> paths;
    for (const auto& record : journal.records) {
        if (isPassedOverByRestore(record)) {
            continue;
        }
        if (!places.holdsPlainly(record.source) || !places.locate(record.destination)) {
            throw OrganizationError(std::string(kJournalOutsideMessage));
        }
        if (hasPublishedCopy(record) && !places.holdsPlainly(record.destination)) {
            throw OrganizationError(destinationBehindLinkMessage(places, record) +
                                    " No se cambió ningún archivo.");
        }
        paths.insert(record.source);
        paths.insert(record.destination);
    }
    std::set<const GrantedFolder*> checked;
    for (const auto& path : paths) {
        if (checked.insert(places.locate(path)->folder).second) {
            try {
                places.openRoot(path);
            } catch (const OrganizationError& error) {
                throw OrganizationError(std::string(error.what()) + " No se cambió ningún archivo.");
            }
        }
    }
}

// The folder of a record's file, or none when a link or a file stands in its way or it is missing:
// then nothing of ours can be there.
std::optional<OpenFolder> existingFolderOf(const GrantedPlaces& places, const std::filesystem::path& file)
{
    try {
        return places.folderOf(file, false);
    } catch (const std::system_error& error) {
        if (file_steps::isFolderInTheWay(error) || file_steps::isFolderMissing(error)) {
            return std::nullopt;
        }
        throw;
    }
}

// Temporary copies an interrupted run left behind are found by name and known by content (the
// original's, the organised copy's, whole or cut short); anything else under that name is kept. A
// file the run moved aside just before removing or replacing it goes back under its name.
void removeLeftovers(FileOperations& files, const GrantedPlaces& places, const ChangeRecord& record,
                     const std::filesystem::path& journalFolder)
{
    const std::vector<std::string> ours = {record.beforeHash, record.afterHash};
    const file_steps::RecordCopies copies{
        ours, {backupPathOf(journalFolder, record), stagedPathOf(journalFolder, record)}};
    if (const auto folder = existingFolderOf(places, record.source)) {
        file_steps::removeLeftover(files, *folder, record.id, copies);
        file_steps::putBackAside(files, *folder, nameOf(record.source), record.id, ours);
    }
    if (record.destination.parent_path() != record.source.parent_path()) {
        if (const auto folder = existingFolderOf(places, record.destination)) {
            file_steps::removeLeftover(files, *folder, record.id, copies);
            file_steps::putBackAside(files, *folder, nameOf(record.destination), record.id, ours);
        }
    }
}

OpenFolder sourceFolderOf(const GrantedPlaces& places, const ChangeRecord& record)
{
    try {
        return places.folderOf(record.source, true);
    } catch (const std::system_error& error) {
        if (file_steps::isFolderInTheWay(error)) {
            throw OrganizationError(std::string(kFolderReplacedMessage));
        }
        throw;
    }
}

void restoreSource(FileOperations& files, const GrantedPlaces& places, const ChangeRecord& record,
                   const std::filesystem::path& backup)
{
    const auto name = nameOf(record.source);
    const OpenFolder folder = sourceFolderOf(places, record);
    const auto status = files.statusAt(folder, name);
    std::optional<Placement> placement;
    if (!status) {
        placement = Placement::publishNew;
    } else if (status->isRegular()) {
        const auto hash = files.sha256At(folder, name);
        if (hash == record.beforeHash) {
            return;
        }
        // The organised file replaced the original at its own place: the backup takes it back.
        if (hash == record.afterHash) {
            placement = Placement::replaceExisting;
        }
    }
    if (!placement) {
        throw OrganizationError(std::string(kSourceOccupiedMessage));
    }
    const FileIdentity placed =
        file_steps::placeVerifiedCopy(files, backup, folder, name, record.id, record.beforeHash, *placement,
                                      std::string(kBackupMismatchMessage), record.afterHash,
                                      "«" + name + "»: " + std::string(kSourceOccupiedMessage));
    // The original must be found at its place before its organised copy goes: walked to afresh, in
    // case a folder on the way was swapped meanwhile.
    const auto found = files.statusAt(sourceFolderOf(places, record), name);
    if (!found || FileIdentity{found->device, found->inode} != placed) {
        throw OrganizationError(std::string(kFolderReplacedMessage));
    }
}

enum class DestinationOutcome
{
    cleared, // nothing of the operation is left there (removed, never made, or someone else's file)
    kept,    // the organised file changed after the organisation: it stays at its place untouched
};

DestinationOutcome removeDestination(FileOperations& files, const GrantedPlaces& places,
                                     const ChangeRecord& record)
{
    std::optional<OpenFolder> folder;
    try {
        folder = places.folderOf(record.destination, false);
    } catch (const std::system_error& error) {
        if (file_steps::isFolderInTheWay(error) && hasPublishedCopy(record)) {
            throw OrganizationError(destinationBehindLinkMessage(places, record));
        }
        if (file_steps::isFolderInTheWay(error) || file_steps::isFolderMissing(error)) {
            return DestinationOutcome::cleared;
        }
        throw;
    }
    const auto name = nameOf(record.destination);
    const auto status = files.statusAt(*folder, name);
    if (!status) {
        return DestinationOutcome::cleared;
    }
    try {
        file_steps::removeVerifiedFile(files, *folder, name, record.id, record.afterHash,
                                       "«" + name + "»: " + std::string(kDestinationChangedMessage));
        files.syncFolder(*folder);
    } catch (const file_steps::ChangedFileError&) {
        // A copy is only ever published complete and verified, so while a record is "copying" a
        // different file at its destination is someone else's, never a partial copy of ours.
        if (record.state == record_state::copying) {
            return DestinationOutcome::cleared;
        }
        // The changed file is back under its name (else it waits under its aside name, which a
        // run again puts back first).
        if (!files.statusAt(*folder, name)) {
            throw;
        }
        return DestinationOutcome::kept;
    }
    return DestinationOutcome::cleared;
}

// Takes away, innermost first, the given folders (made by the operation) that are empty again. Only
// an empty folder is removed, so one that holds anything (a hidden file too) stays; a granted folder,
// or a folder reached through a link, is never touched. Never fails the restore: the files are back.
void removeEmptiedFolders(FileOperations& files, const GrantedPlaces& places,
                          std::vector<std::filesystem::path> folders)
{
    const auto depth = [](const std::filesystem::path& path) {
        return std::distance(path.begin(), path.end());
    };
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const auto& a, const auto& b) { return depth(a) > depth(b); });
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        const auto location = places.locate(*it);
        if (!location || location->below.empty() || location->below == "." || places.isGrantedFolder(*it) ||
            !places.holdsPlainly(*it)) {
            continue;
        }
        try {
            const OpenFolder parent = places.folderOf(*it, false);
            if (files.removeEmptyFolderAt(parent, it->filename().string())) {
                files.syncFolder(parent);
            }
        } catch (const std::system_error& error) {
            // Gone already (never made, when the operation stopped first), or behind a link now.
            if (!file_steps::isFolderMissing(error) && !file_steps::isFolderInTheWay(error)) {
                qCWarning(organizerLog, "The emptied folder %s stays: %s", it->c_str(), error.what());
            }
        } catch (const std::exception& error) {
            qCWarning(organizerLog, "The emptied folder %s stays: %s", it->c_str(), error.what());
        }
    }
}

// A restore that stops says so in its journal, so that it is not taken for one a crash cut short.
// Best effort: when even this line cannot be written the journal stays "restoring", which the next
// start offers to run again.
void recordStop(JournalLog& log, ChangeJournal& journal)
{
    try {
        log.setJournalState(journal_state::restoreStopped);
        log.flush();
        journal.state = std::string(journal_state::restoreStopped);
    } catch (const std::exception& error) {
        qCWarning(organizerLog, "The stop of a restore is not in its journal: %s", error.what());
    }
}

void restoreRecords(FileOperations& files, const GrantedPlaces& places, ChangeJournal& journal,
                    const std::filesystem::path& journalFolder, JournalLog& log)
{
    for (auto it = journal.records.rbegin(); it != journal.records.rend(); ++it) {
        ChangeRecord& record = *it;
        if (isPassedOverByRestore(record)) {
            continue;
        }
        const auto backup = backupPathOf(journalFolder, record);
        if (files.sha256(backup) != record.beforeHash) {
            throw OrganizationError(std::string(kBackupMismatchMessage));
        }
        removeLeftovers(files, places, record, journalFolder);
        restoreSource(files, places, record, backup);
        std::string_view state = record_state::restored;
        if (record.destination != record.source &&
            removeDestination(files, places, record) == DestinationOutcome::kept) {
            state = record_state::destinationKept;
        }
        // Not flushed one by one: a record whose state is lost is examined again, and its files are
        // found already back.
        record.state = std::string(state);
        log.setRecordState(record.id, state);
    }
}

} // namespace

std::string unavailableFolderMessage(const std::filesystem::path& folder)
{
    return "La carpeta «" + folder.filename().string() +
           "» no está disponible o ya no es la que se eligió; puede que su disco esté desconectado. "
           "Conéctala y vuelve a intentarlo.";
}

std::filesystem::path backupPathOf(const std::filesystem::path& journalFolder, const ChangeRecord& record)
{
    return journalFolder / kOriginalsFolderName / file_steps::copyName(record.id, record.source);
}

std::filesystem::path stagedPathOf(const std::filesystem::path& journalFolder, const ChangeRecord& record)
{
    return journalFolder / kStagedFolderName / file_steps::copyName(record.id, record.source);
}

std::filesystem::path catalogCopyPathOf(const std::filesystem::path& journalFolder)
{
    return journalFolder / kCatalogBackupName;
}

void restoreChanges(ChangeJournal& journal, const std::filesystem::path& journalFolder,
                    const std::vector<GrantedFolder>& grantedFolders, FileOperations& files)
{
    const GrantedPlaces places(files, grantedFolders);
    checkRecordPlaces(journal, places);
    JournalLog log(files, journalFolder);
    log.resume();
    // Durable before the first file changes: a restore cut short must look interrupted at the next
    // start, not "complete" with half its files back and its temporary copies left behind.
    if (journal.state != journal_state::restoring) {
        journal.state = std::string(journal_state::restoring);
        log.setJournalState(journal_state::restoring);
        log.flush();
    }
    try {
        restoreRecords(files, places, journal, journalFolder, log);
    } catch (const std::exception&) {
        recordStop(log, journal);
        throw;
    }
    removeEmptiedFolders(files, places, journal.madeFolders);
    journal.state = std::string(journal_state::restored);
    log.setJournalState(journal_state::restored);
    log.fold(journal);
}

std::filesystem::path copyBackupAsRestoreFile(const std::filesystem::path& backup,
                                              const std::filesystem::path& folder, FileOperations& files)
{
    const auto target =
        folder / ("restore-" + Uuid::random().toString() + "." + file_steps::extensionOf(backup));
    files.copyFile(backup, target);
    return target;
}

} // namespace ulv
