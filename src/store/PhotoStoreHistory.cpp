// The change history of the workspace and the restore of one operation. Main thread; the journals
// are read and the files put back on the store's pools.

#include "store/Logging.h"
#include "store/PhotoStore.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "organizer/ChangeHistory.h"
#include "organizer/JournalLog.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"
#include "organizer/OrganizationExecutor.h"
#include "store/Bookmark.h"

#include <algorithm>

namespace ulv {
namespace {

constexpr const char* kInterruptedMessage =
    "Una organización anterior se interrumpió antes de terminar. Ábrela en Historial, donde aparece como "
    "«Requiere revisión», y restáurala para devolver sus archivos a su lugar.";
constexpr const char* kInterruptedRestoreMessage =
    "Una restauración anterior se interrumpió antes de terminar: algunos archivos pueden no haber vuelto "
    "a su lugar. Ábrela en Historial, donde aparece como «Requiere revisión», y restáurala de nuevo.";
constexpr const char* kFilesBackIndexFailed =
    "Los archivos volvieron a su lugar, pero no se pudo guardar el índice. ";

// The bookmarks an earlier version made of the folders of each operation are made anew, with their
// drives, while they name those folders: a later restore then finds them again after their drive was
// mounted anew (another port, another device number), which those bookmarks could not tell. Only
// journals at rest are rewritten (no log of a running or cut-short operation), with what their
// manifest holds now; the caller runs while no operation does, on the thread that starts them.
void renewJournalBookmarks(std::vector<ChangeJournal>& journals, const std::filesystem::path& dataDirectory,
                           FileOperations& files)
{
    for (ChangeJournal& journal : journals) {
        if (!journal.accessBookmarks || journal.state == journal_state::restored) {
            continue;
        }
        std::vector<std::string> bookmarks = *journal.accessBookmarks;
        bool renewed = false;
        for (std::string& bookmark : bookmarks) {
            if (std::optional<std::string> fresh = renewedBookmark(bookmark)) {
                bookmark = std::move(*fresh);
                renewed = true;
            }
        }
        const std::filesystem::path folder = journalFolder(dataDirectory, journal.id);
        if (!renewed || files.linkStatus(folder / kJournalLogName)) {
            continue;
        }
        try {
            ChangeJournal stored = decodeJournalText(files.readWholeFile(folder / kManifestName));
            if (stored.id != journal.id || stored.accessBookmarks != journal.accessBookmarks) {
                continue;
            }
            stored.accessBookmarks = bookmarks;
            writeManifest(stored, folder, files);
            journal.accessBookmarks = std::move(bookmarks);
        } catch (const std::exception& error) {
            // Its older bookmarks still name the folders while their drives stay as they are.
            qCWarning(storeLog, "The renewed bookmarks of an operation were not kept: %s", error.what());
        }
    }
}

} // namespace

// ---- History -------------------------------------------------------------------------------------

void PhotoStore::reloadHistory()
{
    requireOwnThread();
    m_historyReloadWanted = false;
    m_historyGeneration = Uuid::random();
    const Uuid generation = m_historyGeneration;
    auto worker = startWorker<std::vector<ChangeJournal>>(
        m_utilityPool, [dataDirectory = m_dataDirectory, files = organizerServices().files](
                           const CancellationToken&) { return loadJournals(dataDirectory, *files); });
    // Not kept in a handle: a newer reload makes this one's result stale, and the store's pools are
    // waited for when it goes away.
    whenFinished(this, std::move(worker),
                 [this, generation](WorkOutcome<std::vector<ChangeJournal>> outcome) {
                     if (outcome.value) {
                         publishHistory(std::move(*outcome.value), generation);
                     }
                 });
}

void PhotoStore::publishHistory(std::vector<ChangeJournal> journals, const Uuid& generation)
{
    if (generation != m_historyGeneration) {
        return;
    }
    // A list read while an operation runs may hold its unfinished journal, which would look
    // interrupted: read it again once the operation has ended.
    if (m_organizing) {
        m_historyReloadWanted = true;
        return;
    }
    renewJournalBookmarks(journals, m_dataDirectory, *organizerServices().files);
    const auto last = std::find_if(journals.begin(), journals.end(), [](const ChangeJournal& journal) {
        return journal.state != journal_state::restored && !journal.records.empty();
    });
    std::optional<ChangeJournal> lastChange;
    if (last != journals.end()) {
        lastChange = *last;
    }
    const bool interrupted = std::any_of(journals.begin(), journals.end(), isInterrupted);
    const bool restoreInterrupted = std::any_of(journals.begin(), journals.end(), [](const ChangeJournal& j) {
        return j.state == journal_state::restoring;
    });
    setChangeHistory(std::move(journals));
    setLastChange(std::move(lastChange));
    if (m_startupHistoryPending) {
        m_startupHistoryPending = false;
        if (interrupted) {
            setError(std::string(restoreInterrupted ? kInterruptedRestoreMessage : kInterruptedMessage));
        }
        if (m_needsSave) {
            m_saveTimer.start();
        }
    }
}

// ---- Restore of an operation ---------------------------------------------------------------------

void PhotoStore::restoreOperation(const ChangeJournal& chosen)
{
    requireOwnThread();
    if (m_organizing || m_loadingStaging || m_processingImages || chosen.state == journal_state::restored ||
        !m_root || m_demo) {
        return;
    }
    // Nothing moves unless the result can be written into the open library's catalog.
    if (refuseUnorganizable()) {
        return;
    }
    cancelLibraryScan();
    cancelStagingScan();
    setOrganizing(true);
    setOrganizationProgress(0);

    auto worker = startWorker<RestoreRun>(m_userInitiatedPool, [dataDirectory = m_dataDirectory,
                                                                id = chosen.id, root = *m_root,
                                                                services = organizerServices()](
                                                                   const CancellationToken&) {
        FileOperations& files = *services.files;
        const std::vector<ChangeJournal> journals = loadJournals(dataDirectory, files);
        const auto found = std::find_if(journals.begin(), journals.end(),
                                        [&](const ChangeJournal& journal) { return journal.id == id; });
        if (found == journals.end() || found->state == journal_state::restored || !found->catalogBackup) {
            throw OrganizationError("Esta operación ya se restauró o no tiene respaldo del índice.");
        }
        RestoreRun run;
        run.journal = *found;
        run.putBackEarlier = recordsPutBack(run.journal);
        if (const auto later = laterConflictingJournal(run.journal, journals)) {
            throw OrganizationError(
                "Otra operación posterior afecta estos archivos. Restaura primero: " + later->label() +
                ". Las operaciones independientes se pueden restaurar por separado.");
        }
        // The copy in the journal's own folder, whatever path the manifest names.
        const std::filesystem::path folder = journalFolder(dataDirectory, id);
        try {
            run.before = decodeCatalogText(files.readWholeFile(catalogCopyPathOf(folder)));
        } catch (const std::exception& error) {
            qCWarning(storeLog, "The journal's catalog copy is unreadable: %s", error.what());
            throw OrganizationError("No se encontró el respaldo del índice.");
        }
        const std::filesystem::path resolvedRoot = resolvedPath(root);
        if (run.before.rootPath.empty() || resolvedPath(run.before.rootPath) != resolvedRoot) {
            throw OrganizationError("Abre primero la carpeta de esta operación: " + run.before.rootPath);
        }
        // Only the folders the operation was granted may be written to, and only while they are
        // the very folders it was granted: another folder at a granted path (the empty mount
        // point of a drive that is not connected) is refused before anything moves.
        std::vector<GrantedFolder> grantedFolders;
        for (const std::string& bookmark : run.journal.accessBookmarks.value_or(std::vector<std::string>{})) {
            if (const auto resolved = resolveBookmark(bookmark)) {
                if (resolved->stale) {
                    throw OrganizationError(unavailableFolderMessage(resolved->folder) +
                                            " No se cambió ningún archivo.");
                }
                grantedFolders.push_back(grantFolder(resolved->folder));
            }
        }
        grantedFolders.push_back(grantFolder(root));
        restoreChanges(run.journal, folder, grantedFolders, files);

        // The originals back in the library and the changed files kept there are read again. A
        // manifest is outside input: only a plain path inside the library is read.
        std::vector<std::filesystem::path> toRead;
        const auto readIfInLibrary = [&](const std::filesystem::path& path) {
            if (standardizedPath(path) == path && isInsideFolder(path, resolvedRoot)) {
                toRead.push_back(path);
            }
        };
        for (const ChangeRecord& record : run.journal.records) {
            // The catalog keeps the photo of a record never begun as it is (mergeRestoredCatalog).
            if (record.state == record_state::staged) {
                continue;
            }
            readIfInLibrary(record.source);
            if (record.state == record_state::destinationKept) {
                readIfInLibrary(record.destination);
            }
        }
        std::vector<std::optional<PhotoAsset>> assets = readFilesInBatches(toRead, resolvedRoot, services);
        for (std::size_t i = 0; i < toRead.size(); ++i) {
            if (assets[i]) {
                run.fresh.insert_or_assign(toRead[i].string(), std::move(*assets[i]));
            }
        }
        return run;
    });
    m_restoreWork = whenFinished(this, std::move(worker), [this](WorkOutcome<RestoreRun> outcome) {
        completeRestore(std::move(outcome));
    });
}

void PhotoStore::completeRestore(WorkOutcome<RestoreRun> outcome)
{
    m_restoreWork = WorkHandle();
    if (!outcome.value) {
        endRestore(organizationErrorMessage(outcome.exception));
        return;
    }
    RestoreRun& run = *outcome.value;
    // Merged onto the catalog as it is now, so that edits made while the files moved back stay.
    Catalog merged = mergeRestoredCatalog(m_catalog, run.before, run.journal, run.fresh, *m_root, Date::now(),
                                          run.putBackEarlier);
    try {
        if (m_blockedSave) {
            throw CatalogError(CatalogError::Case::corrupt);
        }
        merged.save(m_indexURL);
    } catch (const std::exception& failure) {
        // The files are back: the catalog that says so stays, and the deferred save tries again.
        setCatalog(std::move(merged));
        if (!m_blockedSave) {
            m_needsSave = true;
            m_saveTimer.start();
        }
        endRestore(kFilesBackIndexFailed + organizationErrorMessage(failure));
        return;
    }
    m_needsSave = false;
    m_saveTimer.stop();
    setCatalog(std::move(merged));
    setLastChange(run.journal);
    setOrganizing(false);
    setInboxMode(true);
    setInboxSelection({});
    setStatus("Operación restaurada · se conservaron los demás cambios");
    // Files that changed after the organisation stayed where they are: the user learns which.
    if (auto kept = keptFilesMessage(run.journal, *m_root, m_stagingRoot)) {
        setError(std::move(*kept));
    }
    reloadHistory();
    refreshLibrary(true);
    if (m_stagingRoot) {
        startStagingScan(*m_stagingRoot);
    }
}

void PhotoStore::endRestore(const std::string& message)
{
    setOrganizing(false);
    setError(message);
    reloadHistory();
    refreshLibrary(true);
    if (m_stagingRoot) {
        startStagingScan(*m_stagingRoot);
    }
}

} // namespace ulv
