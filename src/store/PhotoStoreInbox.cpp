// The saved inbox and timeline position (inbox-state.json), the timeline period, the inbox photo
// list, the inbox guide flag and the store's side of the inbox folder. Main thread only.

#include "organizer/MoveChecks.h"
#include "store/PhotoStore.h"

#include "platform/AtomicFile.h"
#include "store/Bookmark.h"
#include "store/ErrorText.h"
#include "store/InboxPreferences.h"

#include <algorithm>

namespace ulv {
namespace {

constexpr std::string_view kInboxStateFileName = "inbox-state.json";

std::string resolvedPathText(const std::filesystem::path& folder)
{
    std::error_code ignored;
    const std::filesystem::path real = std::filesystem::weakly_canonical(standardizedPath(folder), ignored);
    return (real.empty() ? standardizedPath(folder) : real).string();
}

} // namespace

std::vector<PhotoAsset> computeInboxPhotos(const std::vector<PhotoAsset>& stagingAssets,
                                           const std::optional<std::filesystem::path>& inboxFolder,
                                           const std::vector<PhotoAsset>& catalogAssets,
                                           const std::optional<std::filesystem::path>& libraryFolder)
{
    std::vector<PhotoAsset> inbox;
    if (!inboxFolder || !libraryFolder) {
        std::copy_if(stagingAssets.begin(), stagingAssets.end(), std::back_inserter(inbox),
                     [](const PhotoAsset& asset) { return !asset.personal.hidden; });
        return inbox;
    }
    const std::string libraryPrefix = resolvedPathText(*libraryFolder);
    std::unordered_set<std::string> organised;
    for (const PhotoAsset& asset : catalogAssets) {
        if (asset.personal.dateAssignment && asset.state != AssetState::missing) {
            organised.insert(libraryPrefix + "/" + asset.relativePath);
        }
    }
    const std::string inboxPrefix = resolvedPathText(*inboxFolder);
    for (const PhotoAsset& asset : stagingAssets) {
        if (!asset.personal.hidden && !organised.contains(inboxPrefix + "/" + asset.relativePath)) {
            inbox.push_back(asset);
        }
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
    preferences.anchor = m_timeAnchor;
    if (m_timelinePeriod) {
        preferences.periodStart = m_timelinePeriod->start;
        preferences.precision = m_timelinePeriod->precision;
    }
    preferences.inboxMode = m_inboxMode;
    preferences.scale = m_timelineScale;
    try {
        createDirectories(m_dataDirectory);
        writeFileAtomically(m_dataDirectory / kInboxStateFileName, encodeInboxPreferences(preferences));
    } catch (const std::exception&) {
        setStatus("No se pudo recordar la posición del buzón");
    }
}

void PhotoStore::restoreInboxState()
{
    requireOwnThread();
    InboxPreferences saved;
    try {
        saved = decodeInboxPreferences(readWholeFile(m_dataDirectory / kInboxStateFileName));
    } catch (const std::exception&) {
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
            startStagingScan(resolved->folder);
            if (resolved->stale) {
                try {
                    m_inboxBookmark = makeBookmark(resolved->folder);
                } catch (const std::exception&) {
                    m_inboxBookmark.reset();
                }
            }
        } else {
            setStagingScanState(
                FolderPreviewState::failed("Vuelve a elegir tu buzón para reconectar la carpeta: " +
                                           saved.lastPath.value_or("carpeta anterior")));
        }
    }
    setDestination(Destination::time);
    m_restoringInboxState = false;
}

void PhotoStore::updateInboxBookmark(const std::filesystem::path& folder)
{
    requireOwnThread();
    if (m_stagingRoot && standardizedPath(*m_stagingRoot) == standardizedPath(folder) && m_inboxBookmark) {
        return;
    }
    try {
        m_inboxBookmark = makeBookmark(folder);
    } catch (const std::exception&) {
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
        m_inboxCache =
            computeInboxPhotos(m_stagingAssets, m_stagingRoot, m_demo ? kNoAssets : m_catalog.assets, m_root);
    }
    return *m_inboxCache;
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

void PhotoStore::startStagingScan(const std::filesystem::path& folder)
{
    requireOwnThread();
    if (m_organizing) {
        return;
    }
    cancelStagingScan();
    m_stagingFileAccess = makeFileAccess({folder});
    updateInboxBookmark(folder);
    setStagingRoot(folder);
    setStagingAssets({});
    // Organising seam: the preview scan of the folder (its loading state, worker and publisher,
    // under m_stagingScanGeneration and m_stagingScanWork) starts here once the inbox folder
    // scan exists.
}

void PhotoStore::cancelStagingScan()
{
    requireOwnThread();
    m_stagingScanGeneration = Uuid::random();
    m_stagingScanWork.cancel();
    if (m_stagingScanState.kind() == FolderPreviewState::Kind::loading) {
        setStagingScanState(FolderPreviewState::cancelled(static_cast<std::int64_t>(m_stagingAssets.size())));
    }
}

} // namespace ulv
