#include "organizer/JournalRestore.h"

#include "catalog/CatalogErrors.h"
#include "organizer/FileSteps.h"
#include "organizer/MoveChecks.h"

#include <algorithm>

namespace ulv {

namespace {

using file_steps::Placement;

bool isUndone(const ChangeRecord& record)
{
    return record.state == record_state::staged || record.state == record_state::restored;
}

bool isCleanAbsolute(const std::filesystem::path& path)
{
    if (!path.is_absolute()) {
        return false;
    }
    for (const auto& component : path.relative_path()) {
        const auto& name = component.native();
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
    }
    return true;
}

bool isInsideAny(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots)
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const auto& root) { return isInsideFolder(path, root); });
}

void checkRecordPaths(const ChangeJournal& journal, const std::vector<std::filesystem::path>& allowedRoots)
{
    // A journal names resolved paths, while a granted folder may be given through a link: the
    // lexical test accepts either spelling of a root, the test of the resolved parent decides.
    std::vector<std::filesystem::path> roots;
    std::vector<std::filesystem::path> resolvedRoots;
    for (const auto& root : allowedRoots) {
        roots.push_back(standardizedPath(root));
        resolvedRoots.push_back(resolvedPath(root));
        roots.push_back(resolvedRoots.back());
    }
    const auto acceptable = [&](const std::filesystem::path& path) {
        return isCleanAbsolute(path) && isInsideAny(path, roots) &&
               isInsideAny(resolvedPath(path.parent_path()) / path.filename(), resolvedRoots);
    };
    for (const auto& record : journal.records) {
        if (isUndone(record)) {
            continue;
        }
        if (!acceptable(record.source) || !acceptable(record.destination)) {
            throw OrganizationError(std::string(kJournalOutsideMessage));
        }
    }
}

void restoreSource(FileOperations& files, const ChangeRecord& record, const std::filesystem::path& backup)
{
    const auto status = files.linkStatus(record.source);
    if (!status) {
        file_steps::createDurableFolders(files, record.source.parent_path());
        file_steps::placeVerifiedCopy(files, backup, record.source, record.id, record.beforeHash,
                                      Placement::publishNew, std::string(kBackupMismatchMessage));
        return;
    }
    if (!status->isRegular()) {
        throw OrganizationError(std::string(kSourceOccupiedMessage));
    }
    const auto hash = files.sha256(record.source);
    if (hash == record.beforeHash) {
        return;
    }
    if (hash == record.afterHash) {
        // The organised file replaced the original at its own place: the backup takes it back.
        file_steps::placeVerifiedCopy(files, backup, record.source, record.id, record.beforeHash,
                                      Placement::replaceExisting, std::string(kBackupMismatchMessage));
        return;
    }
    throw OrganizationError(std::string(kSourceOccupiedMessage));
}

void removeDestination(FileOperations& files, const ChangeRecord& record)
{
    const auto status = files.linkStatus(record.destination);
    if (!status) {
        return;
    }
    if (status->isRegular() && files.sha256(record.destination) == record.afterHash) {
        files.removeFile(record.destination);
        files.syncDirectory(record.destination.parent_path());
        return;
    }
    // A copy is only ever published complete and verified, so while a record is "copying" a
    // different file at its destination is someone else's, never a partial copy of ours.
    if (record.state == record_state::copying) {
        return;
    }
    throw OrganizationError(std::string(kDestinationChangedMessage));
}

} // namespace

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
                    const std::vector<std::filesystem::path>& allowedRoots, FileOperations& files)
{
    checkRecordPaths(journal, allowedRoots);
    for (auto it = journal.records.rbegin(); it != journal.records.rend(); ++it) {
        ChangeRecord& record = *it;
        if (isUndone(record)) {
            continue;
        }
        const auto backup = backupPathOf(journalFolder, record);
        if (files.sha256(backup) != record.beforeHash) {
            throw OrganizationError(std::string(kBackupMismatchMessage));
        }
        // Temporary copies an interrupted run left behind are ours by name.
        file_steps::removeLeftover(files, record.source.parent_path(), record.id);
        if (record.destination.parent_path() != record.source.parent_path()) {
            file_steps::removeLeftover(files, record.destination.parent_path(), record.id);
        }
        restoreSource(files, record, backup);
        if (record.destination != record.source) {
            removeDestination(files, record);
        }
        record.state = std::string(record_state::restored);
        writeManifest(journal, journalFolder, files);
    }
    journal.state = std::string(journal_state::restored);
    writeManifest(journal, journalFolder, files);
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
