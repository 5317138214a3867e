// The saved inbox and timeline position (inbox-state.json), the timeline period, the inbox photo
// list, the inbox guide flag and the store's side of the inbox folder. Main thread only.

#include "organizer/MoveChecks.h"
#include "store/Logging.h"
#include "store/PhotoStore.h"

#include "catalog/CatalogErrors.h"
#include "platform/AtomicFile.h"
#include "platform/DestinationFolder.h"
#include "platform/ReadFile.h"
#include "store/Bookmark.h"
#include "store/ErrorText.h"
#include "store/HeldOriginals.h"
#include "store/InboxPreferences.h"

#include <algorithm>

namespace ulv {
namespace {

constexpr std::string_view kInboxStateFileName = "inbox-state.json";

// The one sentence for an inbox that is not the folder the user chose, at the start as at every
// export and organisation.
std::string inboxReplacedMessage(const std::filesystem::path& folder, const std::string& bookmark)
{
    const std::optional<BookmarkedFolder> chosen = bookmarkedFolder(bookmark);
    return originalsFolderGoneRefusal(HeldOriginalsFolder::Role::inbox, folder,
                                      chosen ? std::optional(chosen->record) : std::nullopt);
}

// The inbox's words for a remembered inbox that cannot be found again at the start.
std::string inboxGoneMessage(const std::string& path)
{
    return "Vuelve a elegir tu buzón para reconectar la carpeta: " + path;
}

enum class Nesting
{
    apart,
    same,
    inboxInsideLibrary,
    libraryInsideInbox,
    untold, // one folder's path holds a name its drive cannot tell, and what is told does not settle it
};

struct NestingFound
{
    NestingFound(Nesting found, std::string untold = {}) : nesting(found), untoldName(std::move(untold)) {}

    Nesting nesting;
    std::string untoldName; // for Nesting::untold: the name the drive cannot tell
};

NestingFound nestingOf(const std::filesystem::path& inbox, const std::filesystem::path& library);

// Whether a folder that may be at any of the `possible` paths (the inbox when `isInbox`, else the
// library) lies apart from `other` wherever it is. A possible path that reaches nothing is judged
// by the nearest folder above it that exists, which would hold it.
bool apartWherever(const std::vector<std::filesystem::path>& possible, const std::filesystem::path& other,
                   bool isInbox)
{
    return std::all_of(possible.begin(), possible.end(), [&](const std::filesystem::path& path) {
        std::filesystem::path existing = path;
        std::error_code error;
        while (!std::filesystem::is_directory(existing, error) && existing.has_relative_path()) {
            existing = existing.parent_path();
        }
        return (isInbox ? nestingOf(existing, other) : nestingOf(other, existing)).nesting == Nesting::apart;
    });
}

// How the two folders lie, compared as the exports compare folders (store/ExportDestination.h): by
// identity, each reached by the spelling its folder lists, so that on an exFAT drive "fotos/Buzon"
// lies inside the library "Fotos". A folder whose spelling cannot be told lies somewhere below the
// folder holding it: what that folder settles is said; else it may be any of the folders its drive
// could take it for, apart when each of them is, and untold otherwise. Folders that cannot be
// examined now (a drive not connected) are compared by their paths, links resolved as far as they
// lead.
NestingFound nestingOf(const std::filesystem::path& inbox, const std::filesystem::path& library)
{
    try {
        std::optional<std::string> inboxUntold;
        std::optional<std::string> libraryUntold;
        const OpenFolder inboxFolder = openFolderHolding(inbox, &inboxUntold);
        const OpenFolder libraryFolder = openFolderHolding(library, &libraryUntold);
        const FileIdentity inboxIdentity = identityOf(inboxFolder);
        const FileIdentity libraryIdentity = identityOf(libraryFolder);
        if (!inboxUntold && !libraryUntold && inboxIdentity == libraryIdentity) {
            return {Nesting::same};
        }
        const bool inboxBelow = isAtOrInside(inboxFolder, {libraryIdentity});
        const bool libraryBelow = isAtOrInside(libraryFolder, {inboxIdentity});
        if (!libraryUntold && inboxBelow) {
            return {Nesting::inboxInsideLibrary};
        }
        if (!inboxUntold && libraryBelow) {
            return {Nesting::libraryInsideInbox};
        }
        if ((inboxUntold || libraryUntold) && (inboxBelow || libraryBelow)) {
            // The folder holding the untold one does not settle it: each folder it may be does.
            const std::optional<std::vector<std::filesystem::path>> possible =
                possibleListedPaths(inboxUntold ? inbox : library);
            if (possible &&
                apartWherever(*possible, inboxUntold ? library : inbox, inboxUntold.has_value())) {
                return {Nesting::apart};
            }
            return {Nesting::untold, inboxUntold ? *inboxUntold : *libraryUntold};
        }
        return {Nesting::apart};
    } catch (const std::system_error& error) {
        qCDebug(storeLog) << "Inbox and library compared by their paths:" << error.what();
    }
    const std::filesystem::path inboxFolder = resolvedPath(inbox);
    const std::filesystem::path libraryFolder = resolvedPath(library);
    if (inboxFolder == libraryFolder) {
        return {Nesting::same};
    }
    if (isInsideFolder(inboxFolder, libraryFolder)) {
        return {Nesting::inboxInsideLibrary};
    }
    return {isInsideFolder(libraryFolder, inboxFolder) ? Nesting::libraryInsideInbox : Nesting::apart};
}

} // namespace

std::vector<std::size_t> inboxPhotoPositions(const std::vector<PhotoAsset>& stagingAssets,
                                             const std::optional<std::filesystem::path>& inboxFolder,
                                             const std::vector<PhotoAsset>& catalogAssets,
                                             const std::optional<std::filesystem::path>& libraryFolder)
{
    std::vector<std::size_t> positions;
    const auto keep = [&](const auto& include) {
        for (std::size_t i = 0; i < stagingAssets.size(); ++i) {
            if (!stagingAssets[i].personal.hidden && include(stagingAssets[i])) {
                positions.push_back(i);
            }
        }
        return std::move(positions);
    };
    const auto everyVisible = [](const PhotoAsset&) { return true; };
    if (!inboxFolder || !libraryFolder) {
        return keep(everyVisible);
    }
    const std::filesystem::path library = resolvedPath(*libraryFolder);
    const std::filesystem::path inboxRoot = resolvedPath(*inboxFolder);
    const bool nested =
        inboxRoot == library || isInsideFolder(inboxRoot, library) || isInsideFolder(library, inboxRoot);
    if (!nested) {
        // No file can be both in the inbox and in the library: the catalog is not read.
        return keep(everyVisible);
    }
    const std::string libraryPrefix = library.string();
    std::unordered_set<std::string> organised;
    for (const PhotoAsset& asset : catalogAssets) {
        if (asset.personal.dateAssignment && asset.state != AssetState::missing) {
            organised.insert(libraryPrefix + "/" + asset.relativePath);
        }
    }
    const std::string inboxPrefix = inboxRoot.string();
    return keep(
        [&](const PhotoAsset& asset) { return !organised.contains(inboxPrefix + "/" + asset.relativePath); });
}

std::vector<PhotoAsset> computeInboxPhotos(const std::vector<PhotoAsset>& stagingAssets,
                                           const std::optional<std::filesystem::path>& inboxFolder,
                                           const std::vector<PhotoAsset>& catalogAssets,
                                           const std::optional<std::filesystem::path>& libraryFolder)
{
    std::vector<PhotoAsset> inbox;
    for (const std::size_t i :
         inboxPhotoPositions(stagingAssets, inboxFolder, catalogAssets, libraryFolder)) {
        inbox.push_back(stagingAssets[i]);
    }
    return inbox;
}

void PhotoStore::saveInboxState()
{
    requireOwnThread();
    if (m_restoringInboxState) {
        return;
    }
    InboxPreferences preferences;
    preferences.bookmark = m_inboxBookmark;
    if (m_stagingRoot) {
        preferences.lastPath = m_stagingRoot->string();
    }
    preferences.anchor = m_timeline.anchor();
    if (const auto& period = m_timeline.period()) {
        preferences.periodStart = period->start;
        preferences.precision = period->precision;
    }
    preferences.inboxMode = m_inbox.inboxMode();
    preferences.scale = m_timeline.scale();
    try {
        createDirectories(m_dataDirectory);
        writeFileAtomically(m_dataDirectory / kInboxStateFileName, encodeInboxPreferences(preferences));
    } catch (const std::exception& error) {
        qCWarning(storeLog, "The inbox state was not written: %s", error.what());
        setStatus("No se pudo recordar la posición del buzón");
    }
}

void PhotoStore::restoreInboxState()
{
    requireOwnThread();
    InboxPreferences saved;
    try {
        saved = decodeInboxPreferences(readDataFile(m_dataDirectory / kInboxStateFileName, kStateFileLimit));
    } catch (const std::exception& error) {
        qCDebug(storeLog, "No saved inbox state: %s", error.what());
        return;
    }
    m_restoringInboxState = true;
    m_inboxBookmark = saved.bookmark;
    setTimeAnchor(saved.anchor);
    setInboxMode(saved.inboxMode);
    setTimelineScale(static_cast<int>(std::clamp<std::int64_t>(saved.scale, 0, 5)));
    if (saved.periodStart && saved.precision) {
        setTimelinePeriod(TimelinePeriod(*saved.periodStart, *saved.precision));
    }
    if (saved.bookmark) {
        if (const auto resolved = resolveBookmark(*saved.bookmark)) {
            // A stale bookmark names another folder at the inbox's path (an empty mount point while
            // its drive is not mounted): it is neither read nor taken as the inbox, and the bookmark
            // stays as it is, so the folder is found again once the drive is back.
            if (resolved->stale) {
                setStagingScanState(
                    FolderPreviewState::failed(inboxReplacedMessage(resolved->folder, *saved.bookmark)));
            } else {
                startStagingScan(resolved->folder);
            }
        } else {
            setStagingScanState(
                FolderPreviewState::failed(inboxGoneMessage(saved.lastPath.value_or("carpeta anterior"))));
        }
    }
    setDestination(Destination::time);
    m_restoringInboxState = false;
    // A bookmark made anew while the inbox was taken back (an earlier version's) is kept now.
    if (m_inboxBookmark != saved.bookmark) {
        saveInboxState();
    }
}

void PhotoStore::updateInboxBookmark(const std::filesystem::path& folder)
{
    requireOwnThread();
    if (m_stagingRoot && standardizedPath(*m_stagingRoot) == standardizedPath(folder) && m_inboxBookmark) {
        return;
    }
    try {
        m_inboxBookmark = makeBookmark(folder);
    } catch (const std::exception& error) {
        qCWarning(storeLog, "No bookmark for the inbox %s: %s", folder.c_str(), error.what());
        m_inboxBookmark.reset();
    }
}

void PhotoStore::selectTimelinePeriod(Date date, DropPrecision precision)
{
    requireOwnThread();
    setTimelinePeriod(TimelinePeriod(date, precision));
    setTimeAnchor(date);
    setInboxMode(false);
}

const std::vector<PhotoAsset>& PhotoStore::inboxPhotos()
{
    requireOwnThread();
    if (!m_inboxCache) {
        static const std::vector<PhotoAsset> kNoAssets;
        const std::vector<std::size_t> positions = inboxPhotoPositions(
            m_stagingAssets, m_stagingRoot, m_demo ? kNoAssets : m_catalog.assets, m_root);
        InboxList list;
        list.wholeStagingList = positions.size() == m_stagingAssets.size();
        if (!list.wholeStagingList) {
            list.photos.reserve(positions.size());
            for (const std::size_t i : positions) {
                list.photos.push_back(m_stagingAssets[i]);
            }
        }
        m_inboxCache = std::move(list);
    }
    return m_inboxCache->wholeStagingList ? m_stagingAssets : m_inboxCache->photos;
}

void PhotoStore::dismissInboxGuide()
{
    requireOwnThread();
    try {
        createDirectories(m_dataDirectory);
        writeFileAtomically(m_dataDirectory / "inbox-guide-v1.json", R"({"dismissed":true})");
        setInboxGuideDismissed(true);
    } catch (const std::exception& failure) {
        setError("No se pudo guardar la preferencia del aviso: " + describeError(failure));
    }
}

// ---- Inbox folder --------------------------------------------------------------------------------

// The receiver of one inbox scan's deliveries: it reaches the store only while it exists and only
// for the scan generation it was made for. Made on the main thread; deliver() runs on the scan's
// worker and carries each delivery to the main thread, in order.
class StagingPreviewTarget
{
public:
    StagingPreviewTarget(PhotoStore* store, Uuid generation) : m_store(store), m_generation(generation) {}

    void deliver(std::vector<PhotoAsset> assets, std::int64_t processed, std::int64_t total) const
    {
        // The store waits for its pools before it goes away, so it outlives every scan worker; a
        // delivery still queued then is dropped with it.
        QMetaObject::invokeMethod(
            m_store,
            [store = m_store, generation = m_generation, assets = std::move(assets), processed,
             total]() mutable {
                store->receiveStagingBatch(generation, std::move(assets), processed, total);
            },
            Qt::QueuedConnection);
    }

private:
    PhotoStore* m_store;
    Uuid m_generation;
};

void PhotoStore::chooseInboxFolder()
{
    requireOwnThread();
    if (m_organizing || !m_options.desktop) {
        return;
    }
    const std::optional<std::filesystem::path> chosen = m_options.desktop->chooseFolder(
        {"Elige una carpeta para explorar y arrastrar sus fotografías a tu línea de vida. Todavía no se "
         "moverá ningún archivo.",
         "", "Elegir carpeta del buzón"});
    if (!chosen || chosen->empty()) {
        return;
    }
    if (isProtectedLocation(*chosen)) {
        setError(organizationErrorMessage(OrganizationError(std::string(kProtectedDestinationMessage))));
        return;
    }
    // Choosing the inbox's path again is the user's word that the folder there is the inbox now.
    if (m_stagingRoot && standardizedPath(*m_stagingRoot) == standardizedPath(*chosen) && m_inboxBookmark) {
        if (const auto resolved = resolveBookmark(*m_inboxBookmark); resolved && resolved->stale) {
            m_inboxBookmark.reset();
        }
    }
    startStagingScan(*chosen);
}

bool PhotoStore::refuseNestedInboxAndLibrary(const std::filesystem::path& inbox,
                                             const std::filesystem::path& library, bool choosingInbox)
{
    const std::filesystem::path inboxFolder = resolvedPath(inbox);
    const std::filesystem::path libraryFolder = resolvedPath(library);
    const auto named = [](const std::filesystem::path& folder) {
        return "(«" + folder.filename().string() + "»)";
    };
    std::string message;
    const NestingFound found = nestingOf(inbox, library);
    switch (found.nesting) {
    case Nesting::same:
        message = "El buzón y la carpeta de originales no pueden ser la misma carpeta " + named(inboxFolder) +
                  ": sus fotografías ya forman parte de tu fototeca.";
        break;
    case Nesting::inboxInsideLibrary:
        message = "El buzón " + named(inboxFolder) + " está dentro de tu carpeta de originales " +
                  named(libraryFolder) +
                  ": sus fotografías se leerían como parte de tu fototeca y se organizarían dentro de ella "
                  "misma.";
        break;
    case Nesting::libraryInsideInbox:
        message = "Tu carpeta de originales " + named(libraryFolder) + " está dentro del buzón " +
                  named(inboxFolder) +
                  ": el buzón mostraría como pendientes las fotografías que ya organizaste.";
        break;
    case Nesting::untold:
        message = "La unidad toma el nombre «" + found.untoldName +
                  "» por el de otra carpeta que ya tiene, y no se puede saber cuál: el buzón " +
                  named(inboxFolder) + " podría estar dentro de tu carpeta de originales " +
                  named(libraryFolder) + " o contenerla.";
        break;
    case Nesting::apart:
        return false;
    }
    message += choosingInbox
                   ? " Elige como buzón una carpeta que no esté dentro de tu carpeta de originales ni "
                     "la contenga."
                   : " Elige una carpeta de originales que no esté dentro del buzón ni lo contenga, o "
                     "elige antes otro buzón.";
    setError(message);
    return true;
}

bool PhotoStore::refuseReplacedInbox(const std::filesystem::path& folder)
{
    // Only a folder kept under its old bookmark can have been replaced; any other gets a new one.
    if (!m_stagingRoot || !m_inboxBookmark || standardizedPath(*m_stagingRoot) != standardizedPath(folder)) {
        return false;
    }
    const auto resolved = resolveBookmark(*m_inboxBookmark);
    if (!resolved || !resolved->stale) {
        return false;
    }
    setStagingAssets({});
    setStagingScanState(FolderPreviewState::failed(inboxReplacedMessage(resolved->folder, *m_inboxBookmark)));
    return true;
}

void PhotoStore::startStagingScan(const std::filesystem::path& folder)
{
    requireOwnThread();
    if (m_organizing || refuseFolderHoldingData(folder) ||
        (m_root && !m_demo && refuseNestedInboxAndLibrary(folder, *m_root, true))) {
        return;
    }
    cancelStagingScan();
    if (refuseReplacedInbox(folder)) {
        return;
    }
    m_stagingFileAccess = makeFileAccess({folder});
    updateInboxBookmark(folder);
    setStagingRoot(folder);
    setStagingAssets({});
    setStagingScanState(FolderPreviewState::loading(0, 0, 0));

    const Uuid generation = m_stagingScanGeneration;
    InboxScanner scanner = m_options.inboxScanner;
    if (!scanner) {
        scanner = [](const std::filesystem::path& inbox, const StagingDelivery& deliver,
                     const CancellationToken& cancellation) {
            PreviewScanOptions options;
            options.keepAssets = false;
            return scanPreviewFolder(inbox, deliver, cancellation, options);
        };
    }
    auto worker = startWorker<PreviewScanResult>(
        m_utilityPool,
        [scanner = std::move(scanner), folder, access = m_stagingFileAccess,
         target = StagingPreviewTarget(this, generation)](const CancellationToken& cancellation) {
            const StagingDelivery deliver = [&target](std::vector<PhotoAsset> assets, std::int64_t processed,
                                                      std::int64_t total) {
                target.deliver(std::move(assets), processed, total);
            };
            return scanner(folder, deliver, cancellation);
        });
    m_stagingScanWork =
        whenFinished(this, std::move(worker), [this, generation](WorkOutcome<PreviewScanResult> outcome) {
            publishStagingScan(std::move(outcome), generation);
        });
}

void PhotoStore::receiveStagingBatch(const Uuid& generation, std::vector<PhotoAsset> assets,
                                     std::int64_t processed, std::int64_t total)
{
    requireOwnThread();
    if (generation != m_stagingScanGeneration ||
        m_stagingScanState.kind() != FolderPreviewState::Kind::loading) {
        return;
    }
    std::vector<PhotoAsset> received = std::move(m_stagingAssets);
    // Room for every file at once: growing step by step would hold the list up to twice over.
    received.reserve(std::max(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)),
                              received.size() + assets.size()));
    received.insert(received.end(), std::make_move_iterator(assets.begin()),
                    std::make_move_iterator(assets.end()));
    const auto found = static_cast<std::int64_t>(received.size());
    setStagingAssets(std::move(received));
    setStagingScanState(FolderPreviewState::loading(processed, total, found));
}

void PhotoStore::publishStagingScan(WorkOutcome<PreviewScanResult> outcome, const Uuid& generation)
{
    // A cancelled scan was already marked by cancelStagingScan.
    if (generation != m_stagingScanGeneration || outcome.cancelled) {
        return;
    }
    m_stagingScanWork = WorkHandle();
    if (!outcome.value) {
        setStagingScanState(FolderPreviewState::failed(outcome.error));
        return;
    }
    PreviewScanResult& result = *outcome.value;
    // Every delivery reached this thread before the scan's end did.
    if (!result.assetsDelivered) {
        setStagingAssets(std::move(result.assets));
    }
    const auto found = static_cast<std::int64_t>(m_stagingAssets.size());
    setStagingScanState(FolderPreviewState::ready(result.total, found, result.unreadable,
                                                  result.withoutPreview, result.nonUtf8Files,
                                                  result.nonUtf8Folders));
}

void PhotoStore::cancelStagingScan()
{
    requireOwnThread();
    m_stagingScanGeneration = Uuid::random();
    m_stagingScanWork.cancel();
    m_stagingScanWork = WorkHandle();
    if (m_stagingScanState.kind() == FolderPreviewState::Kind::loading) {
        setStagingScanState(FolderPreviewState::cancelled(static_cast<std::int64_t>(m_stagingAssets.size())));
    }
}

} // namespace ulv
