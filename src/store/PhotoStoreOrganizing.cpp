// Plan previews (drops on the timeline and the automatic arrangement of the inbox), the
// confirmation of a plan and the completion of its organisation. Main thread; the planner and the
// engine run on the store's pools with copies of what they need.

#include "store/Logging.h"
#include "store/PhotoStore.h"

#include "catalog/CatalogErrors.h"
#include "organizer/ChangeHistory.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"
#include "platform/HugePageHeap.h"
#include "store/Bookmark.h"
#include "store/CountedNoun.h"

#include <algorithm>

namespace ulv {
namespace {

constexpr const char* kDemoDropMessage =
    "Estas son fotografías de demostración incluidas en ULV Fotos. Puedes explorarlas; para mover "
    "fotografías, elige primero tu propia carpeta de origen como buzón.";
constexpr const char* kProtectedSourcesMessage =
    "Las fotografías incluidas en una aplicación o una fototeca protegida se conservan en su ubicación. "
    "Elige tu carpeta de origen como buzón para organizar tus propias fotos.";
constexpr const char* kUnchangedStatus = "El buzón no cambió";
constexpr const char* kStoppedStatus = "Operación detenida · revisa el aviso";
constexpr const char* kStoppedMessage =
    "Se detuvo la operación y se recuperaron los archivos que ya se habían movido.";
constexpr const char* kRereadFailedMessage =
    "No se pudo actualizar el índice. El respaldo permite recuperar la operación.";
constexpr const char* kRestoreNeedsReview = " La recuperación necesita revisión en la carpeta de respaldos.";

// A progress fraction; totals below 2 count as 1.
double fraction(int done, int total)
{
    return static_cast<double>(done) / static_cast<double>(std::max(total, 1));
}

// Whether a planner report reaches the main thread: the first, every 32nd and the last.
bool reportsPlanProgress(int done, int total)
{
    return (done & 31) == 0 || done == 1 || done == total;
}

} // namespace

// ---- Drops ---------------------------------------------------------------------------------------

bool PhotoStore::handleDrop(const std::vector<std::string>& payloads, Date date, DropPrecision precision)
{
    requireOwnThread();
    if (m_demo) {
        for (const std::string& payload : payloads) {
            if (payload.starts_with(kPhotoPayload)) {
                setError(std::string(kDemoDropMessage));
                return false;
            }
        }
    }
    std::vector<std::filesystem::path> urls;
    for (const std::string& payload : payloads) {
        const std::string_view text(payload);
        if (text.starts_with(kStagingPayload) && m_stagingRoot) {
            const std::unordered_set<Uuid> ids = payloadIDs(text.substr(kStagingPayload.size()));
            for (const PhotoAsset& asset : m_stagingAssets) {
                if (ids.contains(asset.id)) {
                    urls.push_back(*m_stagingRoot / asset.relativePath);
                }
            }
        } else if (text.starts_with(kPhotoPayload)) {
            const std::unordered_set<Uuid> ids = payloadIDs(text.substr(kPhotoPayload.size()));
            for (const PhotoAsset& asset : m_catalog.assets) {
                if (ids.contains(asset.id)) {
                    if (auto file = fileURL(asset)) {
                        urls.push_back(std::move(*file));
                    }
                }
            }
        }
    }
    if (urls.empty()) {
        return false;
    }
    previewPlacement(urls, date, precision);
    return true;
}

// ---- Plan preview --------------------------------------------------------------------------------

bool PhotoStore::ensureLibraryForPreview()
{
    if (m_demo || !m_root) {
        chooseLibraryFolder();
    }
    return m_root && !m_demo;
}

void PhotoStore::previewPlacement(const std::vector<std::filesystem::path>& sources, Date date,
                                  DropPrecision precision, std::optional<std::string> personalGroupName)
{
    requireOwnThread();
    if (std::any_of(sources.begin(), sources.end(),
                    [](const std::filesystem::path& source) { return isProtectedLocation(source); })) {
        setError(std::string(kProtectedSourcesMessage));
        return;
    }
    if (m_organizing || m_loadingStaging || m_processingImages || !ensureLibraryForPreview()) {
        return;
    }
    PlanRequest request;
    request.root = *m_root;
    request.sources = sources;
    request.target = date;
    request.precision = precision;
    request.dateMode = ImportDateMode::assignedDate;
    request.personalGroupName = std::move(personalGroupName);
    startPlanTask(std::move(request));
}

void PhotoStore::previewAutomaticArrangement(std::optional<std::unordered_set<Uuid>> ids)
{
    requireOwnThread();
    if (m_stagingScanState.kind() == FolderPreviewState::Kind::loading || !m_stagingRoot) {
        return;
    }
    const Date now = Date::now();
    if (m_organizing || m_loadingStaging || m_processingImages || !ensureLibraryForPreview()) {
        return;
    }
    PlanRequest request;
    request.root = *m_root;
    request.selection = std::move(ids);
    request.target = now;
    request.precision = DropPrecision::day;
    request.dateMode = ImportDateMode::captureMetadata;
    startPlanTask(std::move(request));
}

void PhotoStore::startPlanTask(PlanRequest request)
{
    setLoadingStaging(true);
    setPlanProgress(0);
    setStatus("Preparando vista previa…");
    m_planGeneration = Uuid::random();
    request.generation = m_planGeneration;
    // The task runs on a later turn of the event loop, like every step after one of its waits.
    schedulePlanStep(std::move(request), std::chrono::milliseconds(0));
}

void PhotoStore::schedulePlanStep(PlanRequest request, std::chrono::milliseconds delay)
{
    auto* step = new QTimer(this);
    step->setSingleShot(true);
    step->setInterval(delay);
    connect(step, &QTimer::timeout, this, [this, step, request = std::move(request), delay]() mutable {
        step->deleteLater();
        runPlanPreview(std::move(request), delay.count() > 0);
    });
    m_planTask = step;
    step->start();
}

void PhotoStore::runPlanPreview(PlanRequest request, bool afterWait)
{
    // The library is still opening: look again every 50 ms, as long as it is the same library.
    if (afterWait && (m_root != request.root || m_closing)) {
        failPlan(request.generation, std::nullopt);
        return;
    }
    if (m_openingLibrary) {
        schedulePlanStep(std::move(request), std::chrono::milliseconds(50));
        return;
    }
    m_planTask = nullptr;

    // The library must be one that can be organised.
    try {
        checkCanOrganize();
    } catch (const std::exception& failure) {
        failPlan(request.generation, organizationErrorMessage(failure));
        return;
    }

    // The sources: the dropped files, or the chosen inbox photos in the inbox order.
    std::vector<std::filesystem::path> sources;
    if (request.sources) {
        sources = *request.sources;
    } else if (!m_stagingRoot) {
        failPlan(request.generation, CatalogError::message(CatalogError::Case::unavailable));
        return;
    } else if (refuseReplacedInbox(*m_stagingRoot)) {
        failPlan(request.generation, m_stagingScanState.statusText());
        return;
    } else {
        sources.reserve(inboxPhotos().size());
        for (const PhotoAsset& photo : inboxPhotos()) {
            if (!request.selection || request.selection->contains(photo.id)) {
                sources.push_back(*m_stagingRoot / photo.relativePath);
            }
        }
    }
    // The organisation moves files between the very folders the store took.
    if (std::optional<std::string> moved = findHeldOriginals(heldOriginalsFolders()).refusal) {
        failPlan(request.generation, moved);
        return;
    }

    // The folders the organisation is granted, as they are now (its writes are checked against
    // them): the inbox, the library, and the folder of every dropped file outside both, so that a
    // restore may put it back there. Then the access, and the planner on its worker.
    std::vector<std::filesystem::path> grantedPaths;
    if (m_stagingRoot) {
        grantedPaths.push_back(*m_stagingRoot);
    }
    grantedPaths.push_back(request.root);
    std::filesystem::path lastFolder; // an inbox lists a folder's photos together
    for (const std::filesystem::path& source : sources) {
        if (source.parent_path() == lastFolder) {
            continue;
        }
        lastFolder = source.parent_path();
        const std::filesystem::path folder = resolvedPath(lastFolder);
        if (std::none_of(grantedPaths.begin(), grantedPaths.end(), [&](const std::filesystem::path& granted) {
                const std::filesystem::path resolved = resolvedPath(granted);
                return folder == resolved || isInsideFolder(folder, resolved);
            })) {
            grantedPaths.push_back(folder);
        }
    }
    std::vector<GrantedFolder> grantedRoots;
    for (const std::filesystem::path& folder : grantedPaths) {
        try {
            grantedRoots.push_back(grantFolder(folder));
        } catch (const std::system_error& error) {
            // A folder that cannot be reached is granted nothing; its files are not organised.
            qCWarning(storeLog, "No access to %s: %s", folder.c_str(), error.what());
        }
    }
    // The granted folders hold every source; the plan keeps no second list of a large inbox's files.
    SharedFileAccess access = makeFileAccess(grantedPaths);

    const ProgressCallback progress = [store = this, generation = request.generation](int done, int total) {
        if (!reportsPlanProgress(done, total)) {
            return;
        }
        // The store waits for its pools before it goes away, so it outlives the worker.
        QMetaObject::invokeMethod(
            store,
            [store, generation, done, total] {
                if (store->m_planGeneration == generation) {
                    store->setPlanProgress(fraction(done, total));
                }
            },
            Qt::QueuedConnection);
    };
    // The planner takes the sources over (the work runs once), so they are not held twice.
    auto worker = startWorker<ImportPlan>(
        m_utilityPool, [sources = std::make_shared<std::vector<std::filesystem::path>>(std::move(sources)),
                        request, access = std::move(access), progress, dataDirectory = m_dataDirectory,
                        services = m_options.planner](const CancellationToken& cancellation) {
            // Read afresh, not from the history shown: at start-up the history may not be read yet.
            const std::vector<HeldOriginal> held =
                originalsHeldByUnfinishedJournals(loadJournals(dataDirectory, *services.files));
            ImportPlan plan =
                planOrganization(std::move(*sources), request.root, request.target, request.precision, access,
                                 request.dateMode, progress, cancellation, services, held);
            // The planner's working records (its checks, its reads on several threads) are gone: their
            // pages go back here, off the window's thread, so that the preview allocating next does
            // not stack on them.
            releaseFreedHeap();
            return plan;
        });
    m_planWork = whenFinished(this, std::move(worker),
                              [this, request, grantedRoots](WorkOutcome<ImportPlan> outcome) mutable {
                                  finishPlan(std::move(outcome), request, grantedRoots);
                              });
}

void PhotoStore::finishPlan(WorkOutcome<ImportPlan> outcome, const PlanRequest& request,
                            const std::vector<GrantedFolder>& grantedRoots)
{
    if (m_planGeneration != request.generation) {
        return;
    }
    if (!outcome.value) {
        failPlan(request.generation, outcome.cancelled
                                         ? std::nullopt
                                         : std::optional(organizationErrorMessage(outcome.exception)));
        return;
    }
    if (m_root != request.root) {
        // Made for a library that is no longer open: never shown.
        setLoadingStaging(false);
        clearPlanWork();
        return;
    }
    ImportPlan plan = std::move(*outcome.value);
    plan.grantedRoots = grantedRoots;
    plan.personalGroupName = request.personalGroupName;
    setImportPlan(std::move(plan));
    setLoadingStaging(false);
    clearPlanWork();
    setDestination(Destination::time);
    setStatus("Vista previa lista · todavía no se movieron archivos");
}

void PhotoStore::failPlan(const Uuid& generation, const std::optional<std::string>& message)
{
    if (m_planGeneration != generation) {
        return;
    }
    setLoadingStaging(false);
    clearPlanWork();
    if (message) {
        setError(*message);
    }
    setStatus(kUnchangedStatus);
}

void PhotoStore::clearPlanWork()
{
    if (m_planTask) {
        m_planTask->stop();
        m_planTask->deleteLater();
    }
    m_planTask = nullptr;
    m_planWork = WorkHandle();
}

void PhotoStore::cancelPreview()
{
    requireOwnThread();
    if (!m_loadingStaging && !m_planTask && !m_planWork.isRunning()) {
        return;
    }
    m_planGeneration = Uuid::random();
    m_planWork.cancel();
    clearPlanWork();
    setLoadingStaging(false);
    setStatus("Vista previa cancelada · el buzón no cambió");
}

// ---- Confirmation and completion -----------------------------------------------------------------

bool PhotoStore::refuseUnorganizable()
{
    try {
        checkCanOrganize();
        return false;
    } catch (const std::exception& failure) {
        setError(organizationErrorMessage(failure));
        return true;
    }
}

OrganizerServices PhotoStore::organizerServices() const
{
    OrganizerServices services = m_options.organizer;
    if (!services.makeBookmark) {
        services.makeBookmark = [](const std::filesystem::path& folder) -> std::optional<std::string> {
            return makeBookmark(folder);
        };
    }
    return services;
}

void PhotoStore::confirmOrganization(ImportPlan plan)
{
    requireOwnThread();
    if (m_organizing || m_processingImages || m_demo || !m_root) {
        return;
    }
    if (resolvedPath(*m_root) != plan.root) {
        return; // a plan made for another library folder is never run
    }
    // The library may have become unusable since the preview (an index that failed to load, a
    // folder gone offline, a library opening again).
    if (refuseUnorganizable()) {
        return;
    }
    if (std::optional<std::string> moved = findHeldOriginals(heldOriginalsFolders()).refusal) {
        setError(std::move(*moved));
        return;
    }
    saveNow();
    cancelLibraryScan();
    cancelStagingScan();
    setOrganizing(true);
    setOrganizationProgress(0);
    setImportPlan(std::nullopt);
    setCancellationRequested(false);

    const ProgressCallback progress = [store = this](int done, int total) {
        // The store waits for its pools before it goes away, so it outlives the worker.
        QMetaObject::invokeMethod(
            store, [store, done, total] { store->setOrganizationProgress(fraction(done, total)); },
            Qt::QueuedConnection);
    };
    // The journal keeps the catalog as it is now. Its small parts are copied here; the worker copies
    // the asset list itself, which takes long for a large library (see ScanSnapshot).
    std::vector<PhotoAsset> assets = std::move(m_catalog.assets);
    Catalog shell = m_catalog;
    m_catalog.assets = std::move(assets);
    auto assetSnapshot = std::make_shared<ScanSnapshot>(m_catalog.assets);
    m_organizationSnapshot = assetSnapshot;
    auto worker = startWorker<OrganizationRun>(
        m_userInitiatedPool,
        [plan, dataDirectory = m_dataDirectory, shell = std::move(shell), assetSnapshot, progress,
         services = organizerServices()](const CancellationToken& cancellation) {
            Catalog snapshot = shell;
            snapshot.assets = assetSnapshot->take();
            OrganizationRun run;
            run.journal =
                executeOrganization(plan, dataDirectory, snapshot, progress, cancellation, services);
            // The moved files are read again whatever the stop control does now: the engine has
            // finished, and only the completion decides what happens to its work.
            run.moved = readMovedFiles(run.journal.records, plan.root, services);
            return run;
        });
    m_hasOrganizationWorker = true;
    m_organizationWork = whenFinished(this, std::move(worker),
                                      [this, plan = std::move(plan)](WorkOutcome<OrganizationRun> outcome) {
                                          completeOrganization(std::move(outcome), plan);
                                      });
}

void PhotoStore::stopOrganization()
{
    requireOwnThread();
    if (!m_organizing || !m_hasOrganizationWorker) {
        return;
    }
    setCancellationRequested(true);
    m_organizationWork.requestStop();
    setStatus("Deteniendo la operación y recuperando archivos…");
}

void PhotoStore::completeOrganization(WorkOutcome<OrganizationRun> outcome, const ImportPlan& plan)
{
    // The worker has finished: it took its copy of the asset list, or never will.
    m_organizationSnapshot.reset();
    if (!outcome.value) {
        // The engine failed or was stopped; it has put back what it moved.
        failOrganization(outcome.cancelled ? std::string(kStoppedMessage)
                                           : organizationErrorMessage(outcome.exception),
                         std::nullopt, plan);
        return;
    }
    OrganizationRun& run = *outcome.value;
    std::vector<PhotoAsset> moved;
    for (auto& asset : run.moved) {
        if (!asset) {
            failOrganization(kRereadFailedMessage, run.journal, plan);
            return;
        }
        moved.push_back(std::move(*asset));
    }
    // The results go onto the catalog as it is now, so that edits made while the files moved stay.
    Catalog working = m_catalog;
    applyOrganization(working, run.journal, std::move(moved), plan.root, Date::now());
    try {
        if (m_blockedSave) {
            throw CatalogError(CatalogError::Case::corrupt);
        }
        working.save(m_indexURL);
    } catch (const std::exception& failure) {
        failOrganization(organizationErrorMessage(failure), run.journal, plan);
        return;
    }

    const ChangeJournal& journal = run.journal;
    m_needsSave = false;
    m_saveTimer.stop();
    setCatalog(std::move(working));
    setLastChange(journal);
    setOrganizing(false);
    setInboxSelection({});
    reloadHistory();
    setInboxMode(true);
    if (plan.dateMode == ImportDateMode::assignedDate) {
        setTimelinePeriod(TimelinePeriod(plan.target, plan.precision));
    }
    setStatus(countedNoun(journal.records.size(), "archivo organizado", "archivos organizados") +
              " · respaldo recuperable guardado");
    if (m_didConfirmOrganization) {
        m_didConfirmOrganization(plan, journal);
    }
    if (m_stagingRoot) {
        startStagingScan(*m_stagingRoot);
    }
    refreshLibrary(true);
    m_hasOrganizationWorker = false;
    m_organizationWork = WorkHandle();
    setCancellationRequested(false);
}

void PhotoStore::failOrganization(std::string message, std::optional<ChangeJournal> journal,
                                  const ImportPlan& plan)
{
    if (!journal) {
        endOrganization(message);
        return;
    }
    // Every file moved: put them back from the journal, on a worker (a restore hashes every file).
    const std::filesystem::path folder = journalFolder(m_dataDirectory, journal->id);
    auto worker = startWorker<bool>(m_userInitiatedPool,
                                    [journal = std::move(*journal), folder, grantedRoots = plan.grantedRoots,
                                     files = organizerServices().files](const CancellationToken&) {
                                        ChangeJournal restored = journal;
                                        restoreChanges(restored, folder, grantedRoots, *files);
                                        return true;
                                    });
    m_organizationWork = whenFinished(
        this, std::move(worker), [this, message = std::move(message)](WorkOutcome<bool> outcome) {
            endOrganization(outcome.value ? message : message + kRestoreNeedsReview);
        });
}

void PhotoStore::endOrganization(const std::string& message)
{
    // The catalog stays as it is: it never received the operation's results, and it keeps what the
    // user changed meanwhile.
    setOrganizing(false);
    setError(message);
    setStatus(kStoppedStatus);
    if (m_historyReloadWanted) {
        reloadHistory();
    }
    refreshLibrary(true);
    m_hasOrganizationWorker = false;
    m_organizationWork = WorkHandle();
    setCancellationRequested(false);
}

} // namespace ulv
