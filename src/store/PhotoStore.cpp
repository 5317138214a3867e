// The store object itself: its published properties, start-up, shutdown and the organising
// precondition. The operations live beside it in PhotoStoreLibrary.cpp (opening, scans, saving,
// the library list), PhotoStoreBrowsing.cpp (sections, filters, stories) and PhotoStoreInbox.cpp.

#include "store/PhotoStore.h"
#include "organizer/MoveChecks.h"
#include "store/Logging.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "platform/ReadFile.h"
#include "store/Bookmark.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ulv {
namespace {

constexpr std::string_view kGuideFileName = "inbox-guide-v1.json";
constexpr std::string_view kGuideDismissed = R"({"dismissed":true})";
constexpr std::string_view kInitialAnchor = "2026:11:05 14:00:00";

std::vector<std::string> processArguments()
{
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() != nullptr) {
        for (const QString& argument : QCoreApplication::arguments()) {
            arguments.push_back(argument.toStdString());
        }
    }
    return arguments;
}

std::filesystem::path applicationSupportFolder()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!location.isEmpty()) {
        return standardizedPath(location.toStdString()) / "ULV Fotos";
    }
    // No home folder: a private folder of this user under the temporary folder.
    return std::filesystem::temp_directory_path() / ("ULV Fotos-" + std::to_string(::getuid()));
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file)
{
    try {
        return readDataFile(file, kStateFileLimit);
    } catch (const std::exception& error) {
        qCDebug(storeLog, "%s not read: %s", file.c_str(), error.what());
        return std::nullopt;
    }
}

} // namespace

PhotoStore::PhotoStore(std::optional<std::filesystem::path> dataDirectory,
                       std::optional<LifeProfile> lifeProfile, PhotoStoreOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_lifeProfile(std::move(lifeProfile)),
      m_indexReadHeld(m_options.holdIndexRead)
{
    // 1. Initial values; the inbox state is not written until the end of start-up.
    m_restoringInboxState = true;
    m_timeline.setAnchor(PhotoDateCache::shared().parseCaptureDate(kInitialAnchor).value_or(Date{}));
    announceNavigation();
    m_utilityPool.setThreadPriority(QThread::LowPriority);
    m_utilityPool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    m_userInitiatedPool.setThreadPriority(QThread::NormalPriority);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(m_options.saveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &PhotoStore::deferredSave);
    m_watchTimer.setInterval(m_options.rescanInterval);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { refreshLibrary(true); });

    // 2. The data directory.
    const std::vector<std::string> arguments =
        m_options.arguments ? *m_options.arguments : processArguments();
    if (dataDirectory) {
        m_dataDirectory = standardizedPath(*dataDirectory);
    } else if (const auto flag = std::find(arguments.begin(), arguments.end(), "--data-dir");
               flag != arguments.end() && std::next(flag) != arguments.end()) {
        m_dataDirectory = standardizedPath(*std::next(flag));
    } else {
        m_dataDirectory = applicationSupportFolder();
    }

    // 3. The demonstration index until a library opens.
    m_indexURL = m_dataDirectory / "demo" / "index.json";

    // 4. The inbox guide counts as dismissed only for the exact bytes it is written with.
    setInboxGuideDismissed(readSmallFile(m_dataDirectory / kGuideFileName) == kGuideDismissed);

    // 5. The change history, read in the background.
    reloadHistory();

    // 6. "--demo" opens the demonstration library without reading the list of libraries.
    if (std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end()) {
        openDemo();
    } else {
        // 7. Reconnect the last library.
        std::optional<LibraryPreferences> remembered;
        if (const auto text = readSmallFile(m_dataDirectory / "libraries.json")) {
            try {
                remembered = decodeLibraryPreferences(*text);
            } catch (const std::exception& error) {
                qCWarning(storeLog, "The list of libraries is unreadable, the demonstration opens: %s",
                          error.what());
                remembered.reset();
            }
        }
        if (!remembered) {
            openDemo();
        } else {
            m_preferences = std::move(*remembered);
            m_preferencesRead = true;
            const auto entry =
                m_preferences.current
                    ? std::find_if(m_preferences.libraries.begin(), m_preferences.libraries.end(),
                                   [&](const LibraryReference& library) {
                                       return library.id == *m_preferences.current;
                                   })
                    : m_preferences.libraries.end();
            if (entry == m_preferences.libraries.end()) {
                openDemo();
            } else if (const auto resolved = resolveBookmark(entry->bookmark)) {
                // A stale bookmark is not renewed here: the library then opens offline.
                const LibraryReference reference = *entry;
                // A rename whose feature folder did not follow last time is completed first, so the
                // features open from their folder.
                const std::optional<std::string> featuresLeftBehind = followFeatureFolder(reference.id);
                openLibrary(resolved->folder, reference);
                if (!m_root) {
                    openDemo(); // the folder was refused
                } else if (featuresLeftBehind) {
                    setError(*featuresLeftBehind);
                }
            } else {
                setError("No se pudo reconectar la carpeta anterior. Elige su ubicación para recuperar la "
                         "organización.");
                openDemo();
            }
        }
    }

    // 8. Last, the saved inbox and timeline position.
    m_restoringInboxState = false;
    restoreInboxState();
}

PhotoStore::~PhotoStore()
{
    // Nothing may reach a store that is going away: stop the workers, drop their continuations, and
    // let the pools wait for whatever is still running on them (they only hold copies).
    m_saveTimer.stop();
    m_watchTimer.stop();
    delete m_planTask;
    for (WorkHandle* work : {&m_indexLoadWork, &m_scanWork, &m_stagingScanWork, &m_planWork,
                             &m_organizationWork, &m_restoreWork}) {
        work->cancel();
    }
    m_utilityPool.waitForDone();
    m_userInitiatedPool.waitForDone();
}

void PhotoStore::requireOwnThread() const
{
    if (QThread::currentThread() != thread()) {
        qFatal("PhotoStore used outside its thread");
    }
}

// ---- Published properties ------------------------------------------------------------------------

void PhotoStore::catalogWasReplaced()
{
    ++m_catalogRevision;
    // Before the signal: a view that reads the dated index in its handler must get the new one,
    // not the old one whose records are gone.
    dropDerivedCaches();
    emit catalogChanged();
}

void PhotoStore::dropDerivedCaches()
{
    discardTimelineIndex();
    m_inboxCache.reset();
}

void PhotoStore::discardTimelineIndex()
{
    // The index refers to the catalog's records, so it must go before they move or change. It holds
    // only small entries: freeing it here costs next to nothing.
    m_timelineIndexCache.reset();
}

void PhotoStore::releaseScanSnapshot()
{
    if (m_scanSnapshot) {
        m_scanSnapshot->release();
        m_scanSnapshot.reset();
    }
    if (m_organizationSnapshot) {
        m_organizationSnapshot->release();
        m_organizationSnapshot.reset();
    }
}

void PhotoStore::abandonScanSnapshot()
{
    if (m_scanSnapshot) {
        m_scanSnapshot->abandon();
        m_scanSnapshot.reset();
    }
}

void PhotoStore::setCatalog(Catalog catalog)
{
    requireOwnThread();
    releaseScanSnapshot();
    m_catalog = std::move(catalog);
    catalogWasReplaced();
}

void PhotoStore::editCatalog(const std::function<void(Catalog&)>& change)
{
    requireOwnThread();
    releaseScanSnapshot();
    change(m_catalog);
    catalogWasReplaced();
}

#define ULV_PUBLISHED_SETTER(Name, field, Type, signal)                                                      \
    void PhotoStore::Name(Type value)                                                                        \
    {                                                                                                        \
        requireOwnThread();                                                                                  \
        field = std::move(value);                                                                            \
        emit signal();                                                                                       \
    }

ULV_PUBLISHED_SETTER(setScanning, m_scanning, bool, scanningChanged)
ULV_PUBLISHED_SETTER(setOffline, m_offline, bool, offlineChanged)
ULV_PUBLISHED_SETTER(setStatus, m_status, std::string, statusChanged)
ULV_PUBLISHED_SETTER(setError, m_error, std::optional<std::string>, errorChanged)
ULV_PUBLISHED_SETTER(setAssignment, m_assignment, std::optional<Assignment>, assignmentChanged)
ULV_PUBLISHED_SETTER(setPlanProgress, m_planProgress, double, planProgressChanged)
ULV_PUBLISHED_SETTER(setChangeHistory, m_changeHistory, std::vector<ChangeJournal>, changeHistoryChanged)
ULV_PUBLISHED_SETTER(setShowingHistory, m_showingHistory, bool, showingHistoryChanged)
ULV_PUBLISHED_SETTER(setInboxGuideDismissed, m_inboxGuideDismissed, bool, inboxGuideDismissedChanged)
ULV_PUBLISHED_SETTER(setLifeProfile, m_lifeProfile, std::optional<LifeProfile>, lifeProfileChanged)
ULV_PUBLISHED_SETTER(setStagingScanState, m_stagingScanState, FolderPreviewState, stagingScanStateChanged)
ULV_PUBLISHED_SETTER(setLoadingStaging, m_loadingStaging, bool, loadingStagingChanged)
ULV_PUBLISHED_SETTER(setOrganizing, m_organizing, bool, organizingChanged)
ULV_PUBLISHED_SETTER(setOrganizationProgress, m_organizationProgress, double, organizationProgressChanged)
ULV_PUBLISHED_SETTER(setLastChange, m_lastChange, std::optional<ChangeJournal>, lastChangeChanged)
ULV_PUBLISHED_SETTER(setOpeningLibrary, m_openingLibrary, bool, openingLibraryChanged)
ULV_PUBLISHED_SETTER(setClosing, m_closing, bool, closingChanged)
ULV_PUBLISHED_SETTER(setProcessingImages, m_processingImages, bool, processingImagesChanged)
ULV_PUBLISHED_SETTER(setImageTaskTitle, m_imageTaskTitle, std::string, imageTaskTitleChanged)
ULV_PUBLISHED_SETTER(setCancellationRequested, m_cancellationRequested, bool, cancellationRequestedChanged)

void PhotoStore::setImportPlan(std::optional<ImportPlan> plan)
{
    requireOwnThread();
    m_importPlan = std::make_shared<const std::optional<ImportPlan>>(std::move(plan));
    emit importPlanChanged();
}

std::shared_ptr<const ImportPlan> PhotoStore::sharedImportPlan() const
{
    if (!*m_importPlan) {
        return nullptr;
    }
    return std::shared_ptr<const ImportPlan>(m_importPlan, &**m_importPlan);
}

#undef ULV_PUBLISHED_SETTER

void PhotoStore::setDemo(bool demo)
{
    requireOwnThread();
    m_demo = demo;
    emit demoChanged();
    m_inboxCache.reset();
}

// ---- Each screen's navigation --------------------------------------------------------------------

void PhotoStore::announceNavigation()
{
    connect(&m_library, &LibraryNavigation::destinationChanged, this, &PhotoStore::destinationChanged);
    connect(&m_library, &LibraryNavigation::queryChanged, this, &PhotoStore::queryChanged);
    connect(&m_library, &LibraryNavigation::filterChanged, this, &PhotoStore::filterChanged);
    connect(&m_library, &LibraryNavigation::selectedChanged, this, &PhotoStore::selectedChanged);
    connect(&m_stories, &StoryNavigation::storyIDChanged, this, &PhotoStore::storyIDChanged);
    connect(&m_detail, &DetailNavigation::focusedIDChanged, this, &PhotoStore::focusedIDChanged);
    connect(&m_inbox, &InboxNavigation::selectionChanged, this, &PhotoStore::inboxSelectionChanged);
    connect(&m_map, &MapNavigation::contextChanged, this, &PhotoStore::mapContextChanged);
    // The timeline's position and the inbox scope are remembered however they are set: the store
    // announces the change first, then writes it.
    connect(&m_timeline, &TimelineNavigation::anchorChanged, this, &PhotoStore::timeAnchorChanged);
    connect(&m_timeline, &TimelineNavigation::periodChanged, this, &PhotoStore::timelinePeriodChanged);
    connect(&m_timeline, &TimelineNavigation::scaleChanged, this, &PhotoStore::timelineScaleChanged);
    connect(&m_inbox, &InboxNavigation::inboxModeChanged, this, &PhotoStore::inboxModeChanged);
    for (const auto saved : {&TimelineNavigation::anchorChanged, &TimelineNavigation::periodChanged,
                             &TimelineNavigation::scaleChanged}) {
        connect(&m_timeline, saved, this, &PhotoStore::saveInboxState);
    }
    connect(&m_inbox, &InboxNavigation::inboxModeChanged, this, &PhotoStore::saveInboxState);
}

// The setters of the screens' navigation hand the value to the part, whose signals the store follows.
#define ULV_NAVIGATION_SETTER(Name, Type, part, partSetter)                                                  \
    void PhotoStore::Name(Type value)                                                                        \
    {                                                                                                        \
        part.partSetter(std::move(value));                                                                   \
    }

ULV_NAVIGATION_SETTER(setDestination, Destination, m_library, setDestination)
ULV_NAVIGATION_SETTER(setQuery, std::string, m_library, setQuery)
ULV_NAVIGATION_SETTER(setFilter, PhotoFilter, m_library, setFilter)
ULV_NAVIGATION_SETTER(setSelected, std::unordered_set<Uuid>, m_library, setSelected)
ULV_NAVIGATION_SETTER(setStoryID, std::optional<Uuid>, m_stories, setStoryID)
ULV_NAVIGATION_SETTER(setFocusedID, std::optional<Uuid>, m_detail, setFocusedID)
ULV_NAVIGATION_SETTER(setTimeAnchor, Date, m_timeline, setAnchor)
ULV_NAVIGATION_SETTER(setTimelinePeriod, std::optional<TimelinePeriod>, m_timeline, setPeriod)
ULV_NAVIGATION_SETTER(setTimelineScale, int, m_timeline, setScale)
ULV_NAVIGATION_SETTER(setInboxMode, bool, m_inbox, setInboxMode)
ULV_NAVIGATION_SETTER(setInboxSelection, std::unordered_set<Uuid>, m_inbox, setSelection)
ULV_NAVIGATION_SETTER(setMapContext, std::unordered_set<Uuid>, m_map, setContext)
ULV_NAVIGATION_SETTER(setMapGalleryHeight, double, m_map, setGalleryHeight)
ULV_NAVIGATION_SETTER(setMapGalleryGrid, bool, m_map, setGalleryGrid)

#undef ULV_NAVIGATION_SETTER

void PhotoStore::setStagingRoot(std::optional<std::filesystem::path> folder)
{
    requireOwnThread();
    m_stagingRoot = std::move(folder);
    m_heldInbox.reset();
    if (m_stagingRoot) {
        // The inbox's bookmark, where it was made of this path, tells which folder there is the inbox.
        const std::optional<BookmarkedFolder> bookmarked =
            m_inboxBookmark ? bookmarkedFolder(*m_inboxBookmark) : std::nullopt;
        const bool namesThisFolder = bookmarked && bookmarked->path == standardizedPath(*m_stagingRoot);
        m_heldInbox = holdOriginalsFolder(HeldOriginalsFolder::Role::inbox, *m_stagingRoot,
                                          namesThisFolder ? m_inboxBookmark : std::nullopt);
        // An earlier version's bookmark is made anew, with its drive, while it names this folder.
        if (namesThisFolder) {
            if (std::optional<std::string> renewed = renewedBookmark(*m_inboxBookmark)) {
                m_inboxBookmark = std::move(renewed);
                m_heldInbox->chosen = bookmarkedFolder(*m_inboxBookmark);
            }
        }
    }
    emit stagingRootChanged();
    m_inboxCache.reset();
    saveInboxState();
}

void PhotoStore::setStagingAssets(std::vector<PhotoAsset> assets)
{
    requireOwnThread();
    m_stagingAssets = std::move(assets);
    m_inboxCache.reset(); // before the signal: its receivers may ask for the inbox list
    emit stagingAssetsChanged();
}

void PhotoStore::setDidConfirmOrganization(OrganizationCallback callback)
{
    requireOwnThread();
    m_didConfirmOrganization = std::move(callback);
}

void PhotoStore::setImageTask(std::optional<CancellationToken> task)
{
    requireOwnThread();
    m_imageTask = std::move(task);
    emit imageTaskChanged();
}

// ---- Shutdown and the organising precondition -------------------------------------------------

void PhotoStore::shutdown()
{
    requireOwnThread();
    if (m_imageTask) {
        m_imageTask->cancel();
    }
    saveInboxState();
    cancelPreview();
    saveNow();
    stopLibraryWork();
    cancelStagingScan();
    m_stagingFileAccess.reset();
    // The drives of the folders held open may be unmounted once the store is shut.
    m_heldLibrary.reset();
    m_heldInbox.reset();
}

std::vector<HeldOriginalsFolder> PhotoStore::heldOriginalsFolders() const
{
    std::vector<HeldOriginalsFolder> held;
    for (const auto* folder : {&m_heldLibrary, &m_heldInbox}) {
        if (*folder) {
            held.push_back(**folder);
        }
    }
    // What the preferences remember and the store has not taken stays the user's originals.
    if (!m_heldLibrary && m_preferences.current) {
        for (const LibraryReference& library : m_preferences.libraries) {
            if (library.id != *m_preferences.current) {
                continue;
            }
            if (std::optional<HeldOriginalsFolder> remembered =
                    rememberedOriginalsFolder(HeldOriginalsFolder::Role::library, library.bookmark)) {
                held.push_back(std::move(*remembered));
            }
        }
    }
    if (!m_heldInbox && m_inboxBookmark) {
        if (std::optional<HeldOriginalsFolder> remembered =
                rememberedOriginalsFolder(HeldOriginalsFolder::Role::inbox, *m_inboxBookmark)) {
            held.push_back(std::move(*remembered));
        }
    }
    return held;
}

void PhotoStore::checkCanOrganize() const
{
    requireOwnThread();
    if (m_blockedSave) {
        throw CatalogError(CatalogError::Case::corrupt);
    }

    // While the index loads the catalog is the empty opening one: organising it would save it over
    // the library's index.
    if (m_demo || m_offline || !m_root || m_openingLibrary || !libraryFolderIsTheChosenOne()) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
}

// ---- WorkspaceLifecycle -------------------------------------------------------------------------

WorkspaceLifecycle& WorkspaceLifecycle::shared()
{
    static WorkspaceLifecycle instance;
    return instance;
}

} // namespace ulv

#include "moc_PhotoStore.cpp"
