// Opening libraries and the demonstration library, library scans and the periodic rescan, deferred
// saving and closing, and the library list. All on the main thread; workers get copies.

#include "store/Logging.h"
#include "store/PhotoStore.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/MoveChecks.h"
#include "platform/AtomicFile.h"
#include "platform/FileOperations.h"
#include "platform/ReadFile.h"
#include "platform/ResourcePaths.h"
#include "store/Bookmark.h"
#include "store/CountedNoun.h"
#include "store/DemoCatalog.h"
#include "store/ErrorText.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "store/HeldOriginals.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

namespace ulv {
namespace {

constexpr const char* kBusyMessage = "Termina o detén la operación actual antes de cambiar de fototeca.";
constexpr const char* kDataInsideMessage =
    "La carpeta de datos de ULV Fotos está dentro de esta carpeta, y sus respaldos se leerían como "
    "fotografías. Elige otra carpeta o inicia ULV Fotos con otra carpeta de datos.";

// The one sentence for a library that is not the folder the user chose, at the start as at every
// export and organisation.
std::string libraryReplacedMessage(const std::filesystem::path& folder,
                                   const std::optional<std::string>& bookmark)
{
    const std::optional<BookmarkedFolder> chosen = bookmark ? bookmarkedFolder(*bookmark) : std::nullopt;
    return originalsFolderGoneRefusal(HeldOriginalsFolder::Role::library, folder,
                                      chosen ? std::optional(chosen->record) : std::nullopt);
}

// Throws unless the folder a library bookmark names is still the one it was made of, and the folder
// the store holds for the library (when it holds one) is still found at its path.
void requireChosenFolder(const std::string& bookmark, const std::optional<HeldOriginalsFolder>& held)
{
    const auto resolved = resolveBookmark(bookmark);
    if (!resolved) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    if (resolved->stale) {
        throw OrganizationError(libraryReplacedMessage(resolved->folder, bookmark));
    }
    if (held) {
        if (std::optional<std::string> refusal = findHeldOriginals({*held}).refusal) {
            throw OrganizationError(*refusal);
        }
    }
}

// The time of day now in the user's time zone, in the short time style of the program's es_MX
// ("14:05"), whatever the system's locale.
std::string shortTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const long offset = ::localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    return PhotoDateCache::shared().formatDisplayDate(Date::fromUnix(static_cast<double>(now + offset)),
                                                      "HH:mm");
}

bool isEmptyCatalog(const Catalog& catalog)
{
    return catalog.assets.empty() && catalog.stories.empty();
}

// The file of a relative path inside a folder, or none when the path would lead out of it (".."
// components, an absolute path, or a symbolic link that points elsewhere).
std::optional<std::filesystem::path> fileInside(const std::filesystem::path& folder,
                                                const std::string& relativePath)
{
    const std::filesystem::path relative(relativePath);
    if (relativePath.empty() || relative.is_absolute()) {
        return std::nullopt;
    }
    const std::filesystem::path base = standardizedPath(folder);
    const std::filesystem::path candidate = standardizedPath(base / relative);
    if (!isInsideFolder(candidate, base)) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path realBase = std::filesystem::weakly_canonical(base, error);
    if (error) {
        return std::nullopt;
    }
    const std::filesystem::path realCandidate = std::filesystem::weakly_canonical(candidate, error);
    if (error || !isInsideFolder(realCandidate, realBase)) {
        return std::nullopt;
    }
    return candidate;
}

// The remembered library a chosen folder belongs to: an entry whose bookmark resolves to that path
// or whose last path is that path, in list order; else the entry made of this very folder before it
// was renamed or moved, whose catalog holds the user's work under the old name.
const LibraryReference* rememberedLibrary(const std::vector<LibraryReference>& libraries,
                                          const std::filesystem::path& folder)
{
    for (const LibraryReference& library : libraries) {
        if (const auto resolved = resolveBookmark(library.bookmark);
            resolved && standardizedPath(resolved->folder) == folder) {
            return &library;
        }
        if (library.lastPath == folder.string()) {
            return &library;
        }
    }
    for (const LibraryReference& library : libraries) {
        if (bookmarkRecordsFolder(library.bookmark, folder)) {
            return &library;
        }
    }
    return nullptr;
}

} // namespace

// ---- Opening libraries ---------------------------------------------------------------------------

bool PhotoStore::refuseLibrarySwitch()
{
    // Switching while work runs on the open library would let that work write into the next one.
    if (m_organizing || m_processingImages || m_closing) {
        setError(std::string(kBusyMessage));
        return true;
    }
    saveNow();
    // A pending change that could not be written would be lost with the catalog it belongs to.
    if (m_needsSave && !m_blockedSave && !m_openingLibrary && !isEmptyCatalog(m_catalog)) {
        return true;
    }
    return false;
}

bool PhotoStore::refuseFolderHoldingData(const std::filesystem::path& folder)
{
    // Only where a scan would enter it: a data directory under a hidden folder (the default one in
    // ~/.local/share) is never read as photos.
    const std::filesystem::path base = resolvedPath(folder);
    const std::filesystem::path data = resolvedPath(m_dataDirectory);
    if (data != base && !isInsideFolder(data, base)) {
        return false;
    }
    for (const auto& component : data.lexically_relative(base)) {
        const std::string name = component.string();
        if (name.starts_with(".") && name != "." && name != "..") {
            return false;
        }
    }
    setError(std::string(kDataInsideMessage));
    return true;
}

void PhotoStore::openLibrary(const std::filesystem::path& folder, const LibraryReference& reference)
{
    requireOwnThread();
    if (refuseFolderHoldingData(folder) || refuseLibrarySwitch()) {
        return;
    }
    stopLibraryWork();
    m_root = standardizedPath(folder);
    // The folder's identity as the user chose it: a stale bookmark means another folder now stands
    // at its path (an empty mount point while the drive is not mounted), which is never scanned,
    // organised or held as if it were the library. Nothing at its path now (the drive left with its
    // mount point) leaves the bookmark the chosen folder: what appears there later must be it.
    const std::optional<BookmarkedFolder> bookmarked = bookmarkedFolder(reference.bookmark);
    const bool namesThisFolder = bookmarked && standardizedPath(bookmarked->path) == *m_root;
    const auto remembered = namesThisFolder ? resolveBookmark(reference.bookmark) : std::nullopt;
    const bool replaced = remembered && remembered->stale;
    if (namesThisFolder) {
        m_libraryBookmark = reference.bookmark;
    } else {
        try {
            m_libraryBookmark = makeBookmark(*m_root);
        } catch (const std::exception& error) {
            qCWarning(storeLog, "No bookmark for the library %s: %s", m_root->c_str(), error.what());
            m_libraryBookmark.reset();
        }
    }
    m_heldLibrary = holdOriginalsFolder(HeldOriginalsFolder::Role::library, *m_root, m_libraryBookmark);
    if (!replaced) {
        renewLibraryBookmark();
    }
    m_inboxCache.reset();
    // Linux has no sandbox scope to start: access to a chosen folder is always in force.
    m_scoped = true;
    setDemo(false);
    setOffline(false);
    m_blockedSave = false;
    m_needsSave = false;
    m_indexURL = m_dataDirectory / "Libraries" / reference.id.toString() / "index.json";
    Catalog opening;
    opening.rootPath = m_root->string();
    setCatalog(std::move(opening));
    setTimelinePeriod(std::nullopt);
    setInboxMode(true);
    setSelected({});
    setFocusedID(std::nullopt);
    setStoryID(std::nullopt);
    setFilter(PhotoFilter::all);
    setDestination(Destination::photos);
    m_generation = Uuid::random();
    setOpeningLibrary(true);
    setScanning(true);
    setStatus("Abriendo tu fototeca…");
    if (replaced) {
        // Its catalog still opens; every rescan tries the folder again and clears this once the
        // chosen folder is back.
        setOffline(true);
        const std::string message = libraryReplacedMessage(*m_root, m_libraryBookmark);
        setStatus(message);
        setError(message);
    }
    startIndexLoad(*m_root, m_generation);
    m_watchTimer.start();
}

void PhotoStore::renewLibraryBookmark()
{
    if (!m_libraryBookmark) {
        return;
    }
    std::optional<std::string> renewed = renewedBookmark(*m_libraryBookmark);
    if (!renewed) {
        return;
    }
    for (LibraryReference& library : m_preferences.libraries) {
        if (library.bookmark == *m_libraryBookmark) {
            library.bookmark = *renewed;
        }
    }
    m_libraryBookmark = std::move(renewed);
    if (m_heldLibrary) {
        m_heldLibrary->chosen = bookmarkedFolder(*m_libraryBookmark);
    }
    // As a bookmark that cannot be renewed, a list that cannot be written is left as it is: the
    // older bookmark still names the folder, and the next opening tries again.
    std::string failure;
    if (m_preferencesRead && !writeLibraryPreferences(failure)) {
        qCWarning(storeLog, "The renewed bookmark of the library was not kept: %s", failure.c_str());
    }
}

bool PhotoStore::libraryFolderIsTheChosenOne() const
{
    if (!m_libraryBookmark) {
        return true; // nothing to compare with: the scan reports a folder that is not there
    }
    const auto resolved = resolveBookmark(*m_libraryBookmark);
    return resolved && !resolved->stale;
}

void PhotoStore::readHeldIndex()
{
    requireOwnThread();
    if (!m_indexReadHeld) {
        return;
    }
    m_indexReadHeld = false;
    // Only a library still opening waits for its index: one closed meanwhile (sign-out, the
    // demonstration) has nothing to read.
    if (m_openingLibrary && m_root) {
        startIndexLoad(*m_root, m_generation);
    }
}

void PhotoStore::startIndexLoad(const std::filesystem::path& folder, const Uuid& generation)
{
    if (m_indexReadHeld) {
        return; // readHeldIndex() starts it
    }
    auto worker = startWorker<Catalog>(
        m_userInitiatedPool, [index = m_indexURL](const CancellationToken&) { return Catalog::load(index); });
    m_indexLoadWork =
        whenFinished(this, std::move(worker), [this, folder, generation](WorkOutcome<Catalog> outcome) {
            if (generation != m_generation || outcome.cancelled) {
                return;
            }
            if (outcome.value) {
                outcome.value->rootPath = folder.string();
                setCatalog(std::move(*outcome.value));
                setOpeningLibrary(false);
                setScanning(false);
                refreshLibrary(false);
                return;
            }
            // The index exists but cannot be used: nothing may be saved over it.
            m_blockedSave = true;
            setOpeningLibrary(false);
            setScanning(false);
            setError(outcome.error);
            setStatus("El índice necesita recuperación");
        });
}

void PhotoStore::stopLibraryWork()
{
    requireOwnThread();
    m_generation = Uuid::random();
    m_indexLoadWork.cancel();
    m_scanWork.cancel();
    abandonScanSnapshot();
    m_watchTimer.stop();
    setScanning(false);
    setOpeningLibrary(false);
    m_scoped = false;
}

void PhotoStore::openDemo()
{
    requireOwnThread();
    if (refuseLibrarySwitch()) {
        return;
    }
    stopLibraryWork();
    m_root.reset();
    m_heldLibrary.reset();
    m_libraryBookmark.reset();
    m_inboxCache.reset();
    setDemo(true);
    setOffline(false);
    m_blockedSave = false;
    m_needsSave = false;
    m_indexURL = m_dataDirectory / "demo" / "index.json";
    try {
        Catalog loaded = Catalog::load(m_indexURL);
        if (!loaded.assets.empty()) {
            setCatalog(std::move(loaded));
        } else {
            Catalog built = buildDemoCatalog();
            built.save(m_indexURL);
            setCatalog(std::move(built));
        }
    } catch (const std::exception& failure) {
        setCatalog(buildDemoCatalog());
        m_blockedSave = true;
        setError(describeError(failure));
    }
    setStoryID(std::nullopt);
    setFocusedID(std::nullopt);
    setSelected({});
    setFilter(PhotoFilter::all);
    setDestination(Destination::photos);
    setStatus("Demostración · imágenes y datos ficticios");
    setTimeAnchor(
        PhotoDateCache::shared().parseCaptureDate("2026:11:05 14:00:00").value_or(m_timeline.anchor()));
}

// ---- Scans ---------------------------------------------------------------------------------------

void PhotoStore::refreshLibrary(bool quiet)
{
    requireOwnThread();
    if (m_demo || !m_root || m_scanning || m_organizing) {
        return;
    }
    setScanning(true);
    const Uuid generation = m_generation;
    const std::filesystem::path folder = *m_root;
    if (!quiet) {
        setStatus("Leyendo tu carpeta…");
    }
    LibraryScanner scanner = m_options.scanner;
    if (!scanner) {
        scanner = [](const std::filesystem::path& root, const std::vector<PhotoAsset>& existing,
                     const CancellationToken& cancellation) {
            return scanOriginals(root, existing, cancellation);
        };
    }
    // The worker copies the asset list itself: a library's worth of records takes long to copy.
    // Until it has, every change of the list first goes through releaseScanSnapshot().
    releaseScanSnapshot();
    auto snapshot = std::make_shared<ScanSnapshot>(m_catalog.assets);
    m_scanSnapshot = snapshot;
    auto worker = startWorker<ScanResult>(
        m_utilityPool, [scanner = std::move(scanner), folder, snapshot, bookmark = m_libraryBookmark,
                        held = m_heldLibrary](const CancellationToken& cancellation) {
            const std::vector<PhotoAsset> existing = snapshot->take();
            // Another folder at the library's path is never read as the library (its files would all
            // turn missing), nor is a result whose folder changed while it was read.
            if (bookmark) {
                requireChosenFolder(*bookmark, held);
            }
            ScanResult result = scanner(folder, existing, cancellation);
            if (bookmark) {
                requireChosenFolder(*bookmark, held);
            }
            return result;
        });
    m_scanWork =
        whenFinished(this, std::move(worker), [this, generation, folder](WorkOutcome<ScanResult> outcome) {
            applyScan(std::move(outcome), generation, folder);
        });
}

void PhotoStore::applyScan(WorkOutcome<ScanResult> outcome, const Uuid& generation,
                           const std::filesystem::path& folder)
{
    if (generation != m_generation || outcome.cancelled) {
        return;
    }
    // The worker has finished: it took its copy, or never will.
    abandonScanSnapshot();
    if (!outcome.value) {
        setScanning(false);
        setOffline(true);
        setStatus(outcome.error);
        return;
    }
    ScanResult& result = *outcome.value;
    const std::size_t scannedCount = result.assets.size();
    // The merge works on the catalog as it is now, with every change made while the scan ran. It
    // takes the scanned records over instead of copying them.
    std::vector<PhotoAsset> merged =
        Catalog::mergeScan(m_catalog.assets, std::move(result.assets), result.complete);
    const bool assetsChanged = merged != m_catalog.assets;
    const std::vector<Story> storiesBefore = m_catalog.stories;
    // The replaced records are freed by a worker: a library's worth takes a noticeable moment.
    auto replaced =
        std::make_unique<std::vector<PhotoAsset>>(std::exchange(m_catalog.assets, std::move(merged)));
    [[maybe_unused]] const QFuture<void> freeing =
        QtConcurrent::run(&m_utilityPool, [replaced = std::move(replaced)] {});
    m_catalog.rootPath = folder.string();
    m_catalog.proposeMoments();
    const bool storiesChanged = m_catalog.stories != storiesBefore;
    catalogWasReplaced();
    // Online as the folder the user chose: a library first found now (its drive plugged in after the
    // store took its path) is held from here.
    if (m_heldLibrary) {
        holdWhereFound(*m_heldLibrary);
        renewLibraryBookmark();
    }
    setOffline(false);
    setScanning(false);
    if (result.complete) {
        setStatus(countedNoun(scannedCount, "archivo", "archivos") + " · actualizado " + shortTimeNow());
    } else {
        std::string missed;
        if (result.unreadableFolders > 0) {
            missed = countedNoun(result.unreadableFolders, "carpeta sin acceso", "carpetas sin acceso");
        }
        if (result.vanishedFiles > 0) {
            missed += (missed.empty() ? "" : " y ") +
                      countedNoun(result.vanishedFiles, "archivo que cambió de lugar",
                                  "archivos que cambiaron de lugar") +
                      " durante la lectura";
        }
        setStatus("Lectura parcial · " + missed + "; conservamos las referencias");
    }
    if (assetsChanged || storiesChanged) {
        markChanged();
    }
}

void PhotoStore::cancelLibraryScan()
{
    requireOwnThread();
    m_generation = Uuid::random();
    m_scanWork.cancel();
    abandonScanSnapshot();
    setScanning(false);
    // The new generation would drop a running index load for good and leave the library opening
    // forever: load it again under the new generation.
    if (m_openingLibrary && m_root) {
        m_indexLoadWork.cancel();
        setScanning(true);
        startIndexLoad(*m_root, m_generation);
    }
}

// ---- Saving --------------------------------------------------------------------------------------

void PhotoStore::markChanged()
{
    requireOwnThread();
    // A blocked index is never overwritten, and the empty catalog of a library that is still opening
    // is replaced by the loaded one: neither records changes.
    if (m_blockedSave || m_openingLibrary) {
        return;
    }
    m_catalog.updated = Date::now();
    catalogWasReplaced();
    m_needsSave = true;
    ++m_changeSerial;
    // While the final write runs, the closing flow writes this change after it.
    if (!m_closing) {
        m_saveTimer.start();
    }
}

void PhotoStore::deferredSave()
{
    // The start-up history publication restarts the timer.
    if (m_startupHistoryPending) {
        return;
    }
    saveNow();
}

void PhotoStore::saveNow()
{
    requireOwnThread();
    m_saveTimer.stop();
    if (!m_needsSave || m_blockedSave || m_closing || m_openingLibrary) {
        return;
    }
    if (isEmptyCatalog(m_catalog)) {
        return;
    }
    try {
        m_catalog.save(m_indexURL);
        m_needsSave = false;
    } catch (const std::exception& failure) {
        setError("No se pudo guardar la organización: " + describeError(failure));
    }
}

void PhotoStore::prepareForClose(std::function<void(bool mayQuit)> done)
{
    requireOwnThread();
    // A second request while the final write runs is answered by the first one. An organisation or
    // a restore writes the index when it completes: the window waits for it (or stops it) first.
    if (m_closing || m_organizing) {
        done(false);
        return;
    }
    saveInboxState();
    cancelPreview();
    m_saveTimer.stop();
    cancelLibraryScan();
    setClosing(true);
    if (m_blockedSave) {
        setClosing(false);
        done(true);
        return;
    }
    if (m_needsSave && !m_openingLibrary && !isEmptyCatalog(m_catalog)) {
        const std::uint64_t changeSerial = m_changeSerial;
        auto worker = startWorker<bool>(m_userInitiatedPool,
                                        [catalog = m_catalog, index = m_indexURL](const CancellationToken&) {
                                            catalog.save(index);
                                            return true;
                                        });
        // Not kept in a handle: nothing cancels the final write.
        whenFinished(this, std::move(worker),
                     [this, changeSerial, done = std::move(done)](WorkOutcome<bool> outcome) {
                         finishClose(outcome, changeSerial, done);
                     });
        return;
    }
    m_needsSave = false;
    setClosing(false);
    stopLibraryWork();
    done(true);
}

void PhotoStore::endSession(std::function<void(bool saved)> done)
{
    requireOwnThread();
    if (m_imageTask) {
        m_imageTask->cancel();
    }
    stopOrganization();
    if (!m_organizing && !m_processingImages && !m_closing) {
        prepareForClose(std::move(done));
        return;
    }
    // What runs ends on its own (a stopped organisation after putting its files back); the session's
    // end goes on once nothing does, after the completion that announced it has finished.
    struct Waiting
    {
        std::vector<QMetaObject::Connection> connections;
        std::function<void(bool)> done;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->done = std::move(done);
    const auto retry = [this, weak = std::weak_ptr<Waiting>(waiting)] {
        const std::shared_ptr<Waiting> held = weak.lock();
        if (!held || !held->done || m_organizing || m_processingImages || m_closing) {
            return;
        }
        for (const auto& connection : held->connections) {
            disconnect(connection);
        }
        endSession(std::exchange(held->done, nullptr));
    };
    for (const auto signal : {&PhotoStore::organizingChanged, &PhotoStore::processingImagesChanged,
                              &PhotoStore::closingChanged}) {
        waiting->connections.push_back(connect(
            this, signal, this, [retry, waiting] { retry(); }, Qt::QueuedConnection));
    }
}

void PhotoStore::finishClose(const WorkOutcome<bool>& outcome, std::uint64_t changeSerial,
                             const std::function<void(bool)>& done)
{
    setClosing(false);
    if (!outcome.value) {
        setError("No se pudo guardar antes de cerrar: " +
                 (outcome.cancelled ? std::string("la operación se canceló") : outcome.error));
        done(false);
        return;
    }
    if (m_changeSerial == changeSerial) {
        m_needsSave = false;
    } else {
        // Changes made while the copy was written: write the catalog again, now on this thread.
        saveNow();
        if (m_needsSave) {
            done(false);
            return;
        }
    }
    stopLibraryWork();
    done(true);
}

// ---- Library list and library folder --------------------------------------------------------------

bool PhotoStore::writeLibraryPreferences(std::string& failure)
{
    try {
        createDirectories(m_dataDirectory);
        writeFileAtomically(m_dataDirectory / "libraries.json", encodeLibraryPreferences(m_preferences));
        return true;
    } catch (const std::exception& error) {
        failure = describeError(error);
        return false;
    }
}

void PhotoStore::chooseLibraryFolder()
{
    requireOwnThread();
    if (m_organizing || m_processingImages) {
        setError(std::string(kBusyMessage));
        return;
    }
    if (!m_options.desktop) {
        return;
    }
    const std::optional<std::filesystem::path> chosen =
        m_options.desktop->chooseFolder({"Elige tu carpeta de fotografías. Al organizar por fechas, ULV "
                                         "Fotos puede mover archivos a Año/Mes y "
                                         "actualizar su fecha de captura con una vista previa y un respaldo.",
                                         "Usar esta carpeta", "Elegir carpeta de originales"});
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::filesystem::path folder = standardizedPath(*chosen);
    if (isProtectedLocation(folder)) {
        setError(std::string(kProtectedDestinationMessage));
        return;
    }
    if (isInsidePhotoLibrary(folder)) {
        setError(CatalogError::message(CatalogError::Case::photosLibrary));
        return;
    }
    if (refuseFolderHoldingData(folder) ||
        (m_stagingRoot && refuseNestedInboxAndLibrary(*m_stagingRoot, folder, false))) {
        return;
    }
    std::string bookmark;
    try {
        bookmark = makeBookmark(folder);
    } catch (const std::exception& failure) {
        setError("No se pudo guardar el acceso a la carpeta: " + describeError(failure));
        return;
    }
    // Saving the open library's changes may refuse the switch; nothing is remembered then.
    if (refuseLibrarySwitch()) {
        return;
    }
    // A run started with "--demo", or with a list that could not be read, has not read it yet: read
    // it now so that the libraries remembered by earlier runs are kept.
    std::optional<std::string> setAside;
    if (!m_preferencesRead && !readLibraryListBeforeWriting(setAside)) {
        return;
    }
    const LibraryReference* remembered = rememberedLibrary(m_preferences.libraries, folder);
    LibraryReference reference{remembered ? remembered->id : Uuid::random(), bookmark, folder.string()};
    // A folder renamed or moved since it was remembered takes its feature files along. The former
    // path is remembered with the new one, so a move cut short is tried again; a move still pending
    // from an earlier rename starts from where the feature folder still is.
    if (remembered) {
        reference.featuresPath = remembered->featuresPath ? remembered->featuresPath
                                 : remembered->lastPath != reference.lastPath
                                     ? std::optional(remembered->lastPath)
                                     : std::nullopt;
    }
    std::erase_if(m_preferences.libraries,
                  [&](const LibraryReference& library) { return library.id == reference.id; });
    m_preferences.libraries.push_back(reference);
    m_preferences.current = reference.id;
    std::string failure;
    if (!writeLibraryPreferences(failure)) {
        setError("No se pudo guardar el acceso a la carpeta: " + failure);
        return;
    }
    const std::optional<std::string> featuresLeftBehind = followFeatureFolder(reference.id);
    openLibrary(folder, reference);
    if (featuresLeftBehind) {
        setError(*featuresLeftBehind);
    }
    if (setAside) {
        setError("La lista de fototecas guardada no se podía leer; se conservó como «" + *setAside +
                 "» en la carpeta de datos y se empezó una nueva.");
    }
}

std::optional<std::string> PhotoStore::followFeatureFolder(const Uuid& libraryID)
{
    const auto entry = std::ranges::find_if(
        m_preferences.libraries, [&](const LibraryReference& library) { return library.id == libraryID; });
    if (entry == m_preferences.libraries.end() || !entry->featuresPath) {
        return std::nullopt;
    }
    const std::string former = *entry->featuresPath;
    const std::string current = entry->lastPath;
    const std::string leftBehind =
        "Tu fototeca se abrió con su organización, pero sus fotolibros, personas, restauraciones y "
        "ubicaciones aprendidas siguen guardados con el nombre anterior de la carpeta («" +
        former + "»)";
    std::optional<std::string> reason;
    try {
        if (moveFeatureFolder(m_dataDirectory, former, current, *m_options.organizer.files) ==
            FeatureFolderMove::targetTaken) {
            reason = leftBehind + ", porque «" + current +
                     "» ya tiene datos propios de esas funciones. No se mezclan ni se reemplazan.";
        }
    } catch (const std::exception& failure) {
        reason = leftBehind + ": " + describeError(failure) + ". Se volverá a intentar al abrirla de nuevo.";
    }
    if (reason) {
        qCWarning(storeLog, "The feature folder of %s stays under %s: %s", current.c_str(), former.c_str(),
                  reason->c_str());
        return reason;
    }
    entry->featuresPath.reset();
    std::string failure;
    if (!writeLibraryPreferences(failure)) {
        // The folder has moved; the next opening finds nothing left to move and forgets the path.
        qCWarning(storeLog, "The list of libraries still names %s: %s", former.c_str(), failure.c_str());
    }
    return std::nullopt;
}

bool PhotoStore::readLibraryListBeforeWriting(std::optional<std::string>& setAsideName)
{
    const std::filesystem::path list = m_dataDirectory / "libraries.json";
    std::string text;
    try {
        text = readDataFile(list, kStateFileLimit);
    } catch (const std::system_error& failure) {
        if (failure.code() != std::errc::no_such_file_or_directory) {
            // Perhaps passing (a full file table, an I/O error): the list is neither read nor replaced.
            setError("No se pudo leer la lista de fototecas guardada: " + describeError(failure));
            return false;
        }
        m_preferencesRead = true;
        return true;
    }
    try {
        m_preferences = decodeLibraryPreferences(text);
    } catch (const std::exception& damage) {
        // A damaged list still names the catalogs of the other libraries: it is kept under another
        // name instead of being replaced by a list of one.
        const std::string name = "libraries.unreadable-" + Uuid::random().toString() + ".json";
        qCWarning(storeLog, "The list of libraries is set aside as %s: %s", name.c_str(), damage.what());
        try {
            realFileOperations().publish(list, m_dataDirectory / name);
            syncDirectory(m_dataDirectory);
        } catch (const std::exception& failure) {
            setError("No se pudo leer la lista de fototecas guardada: " + describeError(failure));
            return false;
        }
        setAsideName = name;
    }
    m_preferencesRead = true;
    return true;
}

std::optional<std::filesystem::path> PhotoStore::demoFolder() const
{
    if (m_options.demoFolder) {
        return m_options.demoFolder;
    }
    if (const auto resources = resourceDirectory()) {
        return *resources / "Demo";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> PhotoStore::fileURL(const PhotoAsset& asset) const
{
    requireOwnThread();
    if (m_demo) {
        const auto folder = demoFolder();
        return folder ? fileInside(*folder, asset.relativePath) : std::nullopt;
    }
    if (!m_root) {
        return std::nullopt;
    }
    return fileInside(*m_root, asset.relativePath);
}

void PhotoStore::revealInFinder(const std::optional<PhotoAsset>& asset)
{
    requireOwnThread();
    if (!m_options.desktop) {
        return;
    }
    if (asset && asset->state != AssetState::missing) {
        if (const auto file = fileURL(*asset)) {
            m_options.desktop->revealFile(*file);
            return;
        }
    }
    if (m_root) {
        m_options.desktop->openFolder(*m_root);
    }
}

std::vector<std::size_t> PhotoStore::catalogPhotosLooselyNamed(std::string_view name) const
{
    requireOwnThread();
    m_catalogFileNames.update(m_catalog, m_catalogRevision);
    return m_catalogFileNames.looselyNamed(name);
}

void PhotoStore::exportOrganization()
{
    requireOwnThread();
    if (!m_options.desktop) {
        return;
    }
    const std::optional<std::filesystem::path> chosen = m_options.desktop->chooseSaveFile(
        {"ULV-Fotos-organizacion.json", "JSON", "json", originalsFolderPaths(*this)});
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::filesystem::path target = standardizedPath(*chosen);
    try {
        const ExportFile file = ExportFile::open(target);
        const auto refusal = [&] { return file.refusal(*this, FileExport::organizationCopy); };
        if (const std::optional<std::string> refused = refusal()) {
            setError(*refused);
            return;
        }
        file.removeLeftovers();
        const WriteOutcome outcome = file.write(encodeCatalog(m_catalog, json::Layout::pretty), 0644, refusal,
                                                *m_options.organizer.files);
        if (const std::optional<std::string> unconfirmed = unconfirmedWriteMessage(outcome, file.path())) {
            setError(*unconfirmed);
        }
    } catch (const std::exception& failure) {
        setError(describeError(failure));
    }
}

} // namespace ulv
