#pragma once

// The state of one signed-in workspace: the open library's catalog, the shared state of the views
// (section, filter, search, selection, focus, timeline position, inbox), the background work on the
// library and the caches that spare the views recomputation.
//
// Threads: the store, every field and every operation belong to the thread that made it (the main
// thread); each operation checks it and stops the program when called from another thread. Work
// that takes long (index load, scans, the write before quitting) runs on the store's two thread
// pools, utility and user-initiated, and comes back through continuations on the main thread, which
// drop every result whose generation token is no longer current. A store that is destroyed never
// receives a result.
//
// Published properties: each has a getter, a setter and a notify signal emitted after every set
// (also when the new value equals the old one). Setters with further effects say so. Each screen's
// navigation state lives in a part of the store of its own (navigation<Part>()); the properties
// below that name it read and set those parts, and their signals follow the parts' signals.

#include "catalog/CatalogRecords.h"
#include "catalog/DatedPhotoIndex.h"
#include "catalog/OriginalsScan.h"
#include "organizer/InboxPreviewScan.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizationPlanner.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Cancellation.h"
#include "platform/Date.h"
#include "platform/ScopedFileAccess.h"
#include "platform/Uuid.h"
#include "store/BackgroundWork.h"
#include "store/CatalogFileNames.h"
#include "store/DesktopServices.h"
#include "store/DetailNavigation.h"
#include "store/FolderPreviewState.h"
#include "store/HeldOriginals.h"
#include "store/InboxNavigation.h"
#include "store/LibraryNavigation.h"
#include "store/LibraryPreferences.h"
#include "store/MapNavigation.h"
#include "store/PhotoSearchIndex.h"
#include "store/ScanSnapshot.h"
#include "store/ScreenNavigation.h"
#include "store/StoreTypes.h"
#include "store/StoryNavigation.h"
#include "store/TimelineNavigation.h"
#include "store/TimelinePeriod.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulv {

class PhotoStore;
class StagingPreviewTarget;

// Reads a library folder into a ScanResult (scanOriginals by default). Runs on a pool thread.
using LibraryScanner =
    std::function<ScanResult(const std::filesystem::path& root, const std::vector<PhotoAsset>& existing,
                             const CancellationToken& cancellation)>;
// Reads the inbox folder (scanPreviewFolder by default). Runs on a pool thread; delivers in order.
using InboxScanner =
    std::function<PreviewScanResult(const std::filesystem::path& folder, const StagingDelivery& deliver,
                                    const CancellationToken& cancellation)>;

// What a store takes from its surroundings besides the data directory and the life profile. The
// defaults are the program's; tests shorten the timers and script the panels.
struct PhotoStoreOptions
{
    // The process arguments ("--demo", "--data-dir <folder>"); absent: those of the application.
    std::optional<std::vector<std::string>> arguments;
    std::chrono::milliseconds saveDelay{450};
    std::chrono::milliseconds rescanInterval{15000};
    LibraryScanner scanner;                   // empty: scanOriginals
    InboxScanner inboxScanner;                // empty: scanPreviewFolder
    std::shared_ptr<DesktopServices> desktop; // empty: every panel is cancelled
    // What plans, organisations and restores use of the file system, the asset reader and ExifTool;
    // empty members are the real ones. The store supplies the bookmarks of the organisation's folders
    // when makeBookmark is empty. The completion reads the moved files with organizer.readAsset
    // (full reads), their capture dates primed in batches with organizer.primeCaptureDates, when
    // those are set.
    PlannerServices planner;
    OrganizerServices organizer;
    // The folder of the demonstration pictures; absent: "Demo" in the program's resource folder.
    std::optional<std::filesystem::path> demoFolder;
    // A library's index is read only once readHeldIndex() has been called: the program's window asks
    // for it after its first paint, which a library's worth of reading would otherwise slow down.
    bool holdIndexRead = false;
};

// The dated index of the visible photos (referring to the catalog's records) with the state it was
// built for.
struct TimelineIndexCache
{
    std::string query;
    PhotoFilter filter = PhotoFilter::all;
    Destination destination = Destination::photos;
    std::optional<Uuid> storyID;
    DatedPhotoIndex index;
};

// The visibility rule of the photo lists. `allowedIDs` limits the photos to a story's set; the story
// titles and the duplicate checksums come from the caller (computed once for all photos).
bool matchesFilters(const PhotoAsset& photo, const std::unordered_set<Uuid>* allowedIDs,
                    const PhotoStore& store, const std::unordered_map<Uuid, std::string>& storyTitles,
                    const std::unordered_set<std::string>& duplicateChecksums);

// The inbox list: the scanned inbox files without hidden ones and without the files that the
// catalog holds as organised (same absolute path as a catalog photo with a date assignment).
std::vector<PhotoAsset> computeInboxPhotos(const std::vector<PhotoAsset>& stagingAssets,
                                           const std::optional<std::filesystem::path>& inboxFolder,
                                           const std::vector<PhotoAsset>& catalogAssets,
                                           const std::optional<std::filesystem::path>& libraryFolder);
// The same list as positions in stagingAssets, ascending.
std::vector<std::size_t> inboxPhotoPositions(const std::vector<PhotoAsset>& stagingAssets,
                                             const std::optional<std::filesystem::path>& inboxFolder,
                                             const std::vector<PhotoAsset>& catalogAssets,
                                             const std::optional<std::filesystem::path>& libraryFolder);

class PhotoStore : public QObject
{
    Q_OBJECT

public:
    // Runs the start-up sequence: demonstration state, inbox-guide flag, then (unless "--demo") the
    // remembered library or the demonstration library, and last the saved inbox and timeline
    // position. A remembered library's index loads in the background after the constructor returns
    // (after readHeldIndex() when the options hold it).
    PhotoStore(std::optional<std::filesystem::path> dataDirectory, std::optional<LifeProfile> lifeProfile,
               PhotoStoreOptions options = {}, QObject* parent = nullptr);
    ~PhotoStore() override;
    PhotoStore(const PhotoStore&) = delete;
    PhotoStore& operator=(const PhotoStore&) = delete;

    // ---- Each screen's navigation --------------------------------------------------------------

    // The navigation part of one screen (TimelineNavigation, LibraryNavigation, StoryNavigation,
    // DetailNavigation, InboxNavigation, MapNavigation, or a screen's own type derived from
    // ScreenNavigation), made on first use and kept as long as the store.
    template <class Part> Part& navigation()
    {
        requireOwnThread();
        return m_navigation.part<Part>();
    }

    // ---- Published properties ---------------------------------------------------------------

    const Catalog& catalog() const { return m_catalog; }
    // Also drops the dated index and the inbox list.
    void setCatalog(Catalog catalog);
    // Changes the catalog in place (a view found the photo or story by id and changes it there) and
    // publishes it like setCatalog. Call markChanged() afterwards so that the change is saved.
    void editCatalog(const std::function<void(Catalog&)>& change);

    Destination destination() const { return m_library.destination(); }
    void setDestination(Destination destination);
    const std::optional<Uuid>& storyID() const { return m_stories.storyID(); }
    void setStoryID(std::optional<Uuid> id);
    const std::optional<Uuid>& focusedID() const { return m_detail.focusedID(); }
    void setFocusedID(std::optional<Uuid> id);
    const std::unordered_set<Uuid>& selected() const { return m_library.selected(); }
    void setSelected(std::unordered_set<Uuid> selected);
    const std::string& query() const { return m_library.query(); }
    void setQuery(std::string query);
    PhotoFilter filter() const { return m_library.filter(); }
    void setFilter(PhotoFilter filter);
    bool demo() const { return m_demo; }
    // Also drops the inbox list.
    void setDemo(bool demo);
    bool scanning() const { return m_scanning; }
    void setScanning(bool scanning);
    bool offline() const { return m_offline; }
    void setOffline(bool offline);
    const std::string& status() const { return m_status; }
    void setStatus(std::string status);
    const std::optional<std::string>& error() const { return m_error; }
    void setError(std::optional<std::string> error);
    const std::optional<Assignment>& assignment() const { return m_assignment; }
    void setAssignment(std::optional<Assignment> assignment);
    Date timeAnchor() const { return m_timeline.anchor(); }
    // Saves the inbox state.
    void setTimeAnchor(Date anchor);
    const std::optional<TimelinePeriod>& timelinePeriod() const { return m_timeline.period(); }
    // Saves the inbox state.
    void setTimelinePeriod(std::optional<TimelinePeriod> period);
    bool inboxMode() const { return m_inbox.inboxMode(); }
    // Saves the inbox state.
    void setInboxMode(bool inboxMode);
    int timelineScale() const { return m_timeline.scale(); }
    // Saves the inbox state.
    void setTimelineScale(int scale);
    const std::unordered_set<Uuid>& inboxSelection() const { return m_inbox.selection(); }
    void setInboxSelection(std::unordered_set<Uuid> selection);
    double planProgress() const { return m_planProgress; }
    void setPlanProgress(double progress);
    const std::vector<ChangeJournal>& changeHistory() const { return m_changeHistory; }
    void setChangeHistory(std::vector<ChangeJournal> history);
    bool showingHistory() const { return m_showingHistory; }
    void setShowingHistory(bool showing);
    bool inboxGuideDismissed() const { return m_inboxGuideDismissed; }
    void setInboxGuideDismissed(bool dismissed);
    const std::optional<LifeProfile>& lifeProfile() const { return m_lifeProfile; }
    void setLifeProfile(std::optional<LifeProfile> profile);
    const std::optional<std::filesystem::path>& stagingRoot() const { return m_stagingRoot; }
    // Drops the inbox list and saves the inbox state.
    void setStagingRoot(std::optional<std::filesystem::path> folder);
    const std::vector<PhotoAsset>& stagingAssets() const { return m_stagingAssets; }
    // Drops the inbox list.
    void setStagingAssets(std::vector<PhotoAsset> assets);
    const FolderPreviewState& stagingScanState() const { return m_stagingScanState; }
    void setStagingScanState(FolderPreviewState state);
    bool loadingStaging() const { return m_loadingStaging; }
    void setLoadingStaging(bool loading);
    const std::optional<ImportPlan>& importPlan() const { return *m_importPlan; }
    // The published plan, shared: a sheet showing it keeps it without a copy of its own. Null when
    // there is none. A plan published is never changed, only replaced.
    std::shared_ptr<const ImportPlan> sharedImportPlan() const;
    void setImportPlan(std::optional<ImportPlan> plan);
    bool organizing() const { return m_organizing; }
    void setOrganizing(bool organizing);
    double organizationProgress() const { return m_organizationProgress; }
    void setOrganizationProgress(double progress);
    const std::optional<ChangeJournal>& lastChange() const { return m_lastChange; }
    void setLastChange(std::optional<ChangeJournal> journal);
    bool openingLibrary() const { return m_openingLibrary; }
    void setOpeningLibrary(bool opening);
    bool closing() const { return m_closing; }
    void setClosing(bool closing);
    bool processingImages() const { return m_processingImages; }
    void setProcessingImages(bool processing);
    const std::unordered_set<Uuid>& mapContext() const { return m_map.context(); }
    void setMapContext(std::unordered_set<Uuid> context);
    const std::string& imageTaskTitle() const { return m_imageTaskTitle; }
    void setImageTaskTitle(std::string title);
    bool cancellationRequested() const { return m_cancellationRequested; }
    void setCancellationRequested(bool requested);

    // ---- Plain state ------------------------------------------------------------------------

    using OrganizationCallback = std::function<void(const ImportPlan&, const ChangeJournal&)>;
    // Installed by the workspace host; called after each confirmed organisation.
    const OrganizationCallback& didConfirmOrganization() const { return m_didConfirmOrganization; }
    void setDidConfirmOrganization(OrganizationCallback callback);

    double mapGalleryHeight() const { return m_map.galleryHeight(); }
    void setMapGalleryHeight(double height);
    bool mapGalleryGrid() const { return m_map.galleryGrid(); }
    void setMapGalleryGrid(bool grid);
    // The image-job slot: a job raises processingImages, sets imageTaskTitle and keeps its token here.
    const std::optional<CancellationToken>& imageTask() const { return m_imageTask; }
    void setImageTask(std::optional<CancellationToken> task);

    // The open library folder; absent in the demonstration library.
    const std::optional<std::filesystem::path>& root() const { return m_root; }
    const std::filesystem::path& dataDirectory() const { return m_dataDirectory; }
    // The index file of the open library.
    const std::filesystem::path& indexURL() const { return m_indexURL; }
    const LibraryPreferences& preferences() const { return m_preferences; }
    bool blockedSave() const { return m_blockedSave; }
    bool needsSave() const { return m_needsSave; }
    const std::optional<std::string>& inboxBookmark() const { return m_inboxBookmark; }
    // The library and inbox folders as the store took them (store/HeldOriginals.h), those it has, and
    // those the preferences remember while the store has not taken them (the demonstration opened
    // because the library's drive was away, the inbox waiting to be chosen again).
    std::vector<HeldOriginalsFolder> heldOriginalsFolders() const;
    const Uuid& generation() const { return m_generation; }

    // ---- Start-up, shutdown and the organising precondition -----------------------------------

    // Stops all work and flushes pending state. Never fails; a failed final save leaves its message
    // in error().
    void shutdown();
    // Throws CatalogError::corrupt while saving is blocked, CatalogError::unavailable in the
    // demonstration library, offline, without a folder, while the library is still opening or when
    // its folder is no longer the one the user chose (gone, or another folder at its path).
    void checkCanOrganize() const;

    // ---- Opening libraries --------------------------------------------------------------------

    // Switches to the library folder whose index is Libraries/<reference.id>/index.json. Returns at
    // once; the index loads in the background and a scan follows.
    void openLibrary(const std::filesystem::path& folder, const LibraryReference& reference);
    // Ends the hold of PhotoStoreOptions::holdIndexRead: the index of a library that is opening is
    // read now, that of a library opened later at once. Calls after the first do nothing.
    void readHeldIndex();
    // Switches to the demonstration library (synchronous).
    void openDemo();
    // Stops everything that works on the current library folder.
    void stopLibraryWork();

    // ---- Scans --------------------------------------------------------------------------------

    // Starts a scan of the library folder unless none can or need run; returns at once.
    void refreshLibrary(bool quiet);
    // Stops a running scan and discards its result.
    void cancelLibraryScan();

    // ---- Saving -------------------------------------------------------------------------------

    // Records a catalog change and restarts the deferred save.
    void markChanged();
    // Writes a pending change now.
    void saveNow();
    // Flushes everything before the application quits; `done(true)` means it may quit. `done` runs
    // on the main thread, possibly before this returns. While `organizing` the answer is false at once.
    void prepareForClose(std::function<void(bool mayQuit)> done);
    // The session ends (a log-out or a shutdown asks the program to quit, with no one to answer an
    // alert): a running organisation is stopped and its files put back as the stop control does, an
    // image job is cancelled, and whatever runs (a restore too) is waited for; then what is pending
    // is written as prepareForClose writes it. `done(saved)` runs once on the main thread; false when
    // the final write failed (error() says why).
    void endSession(std::function<void(bool saved)> done);

    // ---- Library list and library folder ------------------------------------------------------

    // Asks for the library folder, remembers it in libraries.json and opens it.
    void chooseLibraryFolder();
    // Where the original of a catalog photo is; never a file outside the library folder (or the
    // demonstration folder).
    std::optional<std::filesystem::path> fileURL(const PhotoAsset& asset) const;
    // Shows the photo's file in the file manager, or else the library folder.
    void revealInFinder(const std::optional<PhotoAsset>& asset);
    // Saves a copy of the catalog where the user chooses, outside the library folder.
    void exportOrganization();

    // ---- Sections, filters and visible photos -------------------------------------------------

    // The catalog photos that pass matchesFilters in the current state, newest first. The list
    // refers to the records in catalog() instead of copying them (a library's worth of copies takes
    // longer than a redraw may): it is valid until the catalog next changes, so a view reads it
    // again after catalogChanged before touching it. The first search of a catalog folds every
    // photo's search text; with many photos that is spread over the user-initiated pool while this
    // waits (nothing changes the catalog meanwhile).
    std::vector<const PhotoAsset*> visiblePhotos();
    // The dated index of visiblePhotos(), rebuilt only when the query, filter, section, story or
    // catalog changed. Like visiblePhotos() it refers to the records in catalog() instead of copying
    // them: the index and every copy of it are valid until the catalog next changes (when the store
    // drops its own copy too), so a view reads it again after catalogChanged before touching it.
    DatedPhotoIndex cachedVisiblePhotos();
    void navigate(Destination destination);
    void focusPhoto(const Uuid& id);
    void showPhotoDay(const PhotoAsset& photo);
    std::optional<Story> currentStory() const;
    std::optional<PhotoAsset> focusedPhoto() const;
    std::string libraryName() const;

    // ---- For the library screens (PhotoStoreLibraryScreens.cpp) ----------------------------------

    // The catalog photos, in catalog order, that Catalog::matchesSearch accepts for the query (a
    // blank query accepts every photo), whatever the section, filter or hidden flag. Folded texts
    // come from the search cache, as for visiblePhotos(); the list refers to the catalog's records
    // and is valid until the catalog next changes.
    std::vector<const PhotoAsset*> catalogPhotosMatching(std::string_view query);
    // Shows the library folder itself, selected, in a file-manager window; nothing without a library
    // folder (the demonstration library has none).
    void revealLibraryFolder();

    // ---- Story actions ------------------------------------------------------------------------

    void addStory(Story story);
    void dismissProposal(const Story& story);
    void deleteStory(const Uuid& id);
    void assignPhotos(const std::unordered_set<Uuid>& ids, const Story& story);
    void applyAssignment(const std::unordered_set<Uuid>& photos, const Uuid& storyID);
    // Accepts "ulv-photo:" on every story and "ulv-moment:" on an Event; true when accepted.
    bool handleStoryDrop(std::string_view payload, const Story& story);

    // ---- Inbox state and timeline period ------------------------------------------------------

    void saveInboxState();
    void restoreInboxState();
    void updateInboxBookmark(const std::filesystem::path& folder);
    void selectTimelinePeriod(Date date, DropPrecision precision);
    // The cached inbox list (computeInboxPhotos of the current state).
    const std::vector<PhotoAsset>& inboxPhotos();
    void dismissInboxGuide();

    // ---- Inbox folder -------------------------------------------------------------------------

    // Asks for an inbox folder and reads it (nothing while organising).
    void chooseInboxFolder();
    // Takes a folder as the inbox and reads it in the background: its access, its bookmark,
    // stagingRoot, an empty list and the loading state, then batches as the scan delivers them and
    // last the whole result (or the failure). Nothing while organising.
    void startStagingScan(const std::filesystem::path& folder);
    // Draws a new inbox scan generation and stops the running scan; a loading state becomes
    // cancelled with the files received so far.
    void cancelStagingScan();

    // ---- Plan preview and drops ---------------------------------------------------------------

    // The texts dropped on a timeline period ("ulv-staging:", "ulv-photo:" payloads). True when a
    // placement preview was requested.
    bool handleDrop(const std::vector<std::string>& payloads, Date date, DropPrecision precision);
    // Prepares the plan of placing the files in the period of `date` at `precision`, in the
    // background; the plan arrives in importPlan. Refuses protected files with a message and does
    // nothing while an organisation, a preview or an image job runs; asks for a library folder
    // when none (or the demonstration library) is open.
    void previewPlacement(const std::vector<std::filesystem::path>& sources, Date date,
                          DropPrecision precision,
                          std::optional<std::string> personalGroupName = std::nullopt);
    // Prepares the automatic arrangement of the inbox photos by their own capture dates: those with
    // the given ids, or all of them.
    void previewAutomaticArrangement(std::optional<std::unordered_set<Uuid>> ids = std::nullopt);
    // Stops the preparation of a plan; a published plan stays.
    void cancelPreview();

    // ---- Organising ---------------------------------------------------------------------------

    // Carries out a plan of the open library in the background; on completion the moved files are
    // read again and the catalog is saved at once, or everything the operation moved is put back.
    // Takes its own copy: the plan passed is usually importPlan(), which the confirmation clears.
    void confirmOrganization(ImportPlan plan);
    // The window's stop control: the engine stops and puts back what it moved.
    void stopOrganization();
    // The organisation's worker exists (from the confirmation to the end of its completion).
    bool hasOrganizationWorker() const { return m_hasOrganizationWorker; }

    // ---- Why a confirmation would be refused (PhotoStoreConfirmation.cpp) -----------------------

    // The reason, for the user, why confirmOrganization(plan) would do nothing now (an operation
    // running, another library open, the library unusable); none when it would start.
    std::optional<std::string> confirmationRefusal(const ImportPlan& plan) const;

    // ---- Change history -----------------------------------------------------------------------

    // Reads the journals again in the background and publishes them (newest first) with lastChange.
    void reloadHistory();
    // Puts back the files of one operation and rebuilds their catalog entries, keeping everything
    // else the user did since. The outcome shows in status or error.
    void restoreOperation(const ChangeJournal& journal);

    // ---- Photo detail ---------------------------------------------------------------------------

    // Opens a folder in the file manager (the backup folder of a photo's date assignment); nothing
    // without desktop services. Defined in PhotoStoreDetail.cpp.
    void openFolderInFileManager(const std::filesystem::path& folder);

    // The positions in the catalog of the photos whose file names a drive might take for `name`
    // (platform/LooseNames.h), for the exports' checks; each name's keys are made once per catalog
    // content. Defined in PhotoStoreLibrary.cpp.
    std::vector<std::size_t> catalogPhotosLooselyNamed(std::string_view name) const;

    // ---- For tests and the benchmark --------------------------------------------------------

    // How many search texts the search cache has folded since the store was made.
    std::size_t searchFoldCount() const { return m_searchIndex.foldCount(); }
    // How many file names the exports' name cache has keyed since the store was made.
    std::size_t looseNameKeyCount() const { return m_catalogFileNames.keyCount(); }

signals:
    void catalogChanged();
    void destinationChanged();
    void storyIDChanged();
    void focusedIDChanged();
    void selectedChanged();
    void queryChanged();
    void filterChanged();
    void demoChanged();
    void scanningChanged();
    void offlineChanged();
    void statusChanged();
    void errorChanged();
    void assignmentChanged();
    void timeAnchorChanged();
    void timelinePeriodChanged();
    void inboxModeChanged();
    void timelineScaleChanged();
    void inboxSelectionChanged();
    void planProgressChanged();
    void changeHistoryChanged();
    void showingHistoryChanged();
    void inboxGuideDismissedChanged();
    void lifeProfileChanged();
    void stagingRootChanged();
    void stagingAssetsChanged();
    void stagingScanStateChanged();
    void loadingStagingChanged();
    void importPlanChanged();
    void organizingChanged();
    void organizationProgressChanged();
    void lastChangeChanged();
    void openingLibraryChanged();
    void closingChanged();
    void processingImagesChanged();
    void mapContextChanged();
    void imageTaskTitleChanged();
    void imageTaskChanged();
    void cancellationRequestedChanged();

private:
    friend class StagingPreviewTarget;

    // What one plan preview works with, captured when it is requested.
    struct PlanRequest
    {
        std::filesystem::path root;
        std::optional<std::vector<std::filesystem::path>> sources; // absent: the inbox photos
        std::optional<std::unordered_set<Uuid>> selection;         // absent: every inbox photo
        Date target;
        DropPrecision precision = DropPrecision::day;
        ImportDateMode dateMode = ImportDateMode::assignedDate;
        std::optional<std::string> personalGroupName;
        Uuid generation;
    };
    // What the organisation worker hands back: the journal and the moved files read again.
    struct OrganizationRun
    {
        ChangeJournal journal;
        std::vector<std::optional<PhotoAsset>> moved; // one per journal record
    };
    // What the restore worker hands back.
    struct RestoreRun
    {
        ChangeJournal journal;
        Catalog before;
        // By path text: the originals back in the library and the changed files kept there.
        std::unordered_map<std::string, PhotoAsset> fresh;
        // The records an earlier run of this restore, cut short, had already put back.
        std::unordered_set<Uuid> putBackEarlier;
    };

    void requireOwnThread() const;
    // Forwards the navigation parts' signals as the store's own and saves what the inbox state keeps.
    void announceNavigation();
    // Called before the catalog's asset list changes: a running scan may still have to copy it
    // (ScanSnapshot).
    void releaseScanSnapshot();
    void abandonScanSnapshot();
    // Replacing or changing the catalog: publish, drop both caches, new search revision.
    void catalogWasReplaced();
    void dropDerivedCaches();
    void discardTimelineIndex();
    bool refuseLibrarySwitch();
    // Whether the library folder is still the folder the user chose (its bookmark resolves and is
    // not stale): a drive that is not mounted leaves an empty folder of the same name behind.
    bool libraryFolderIsTheChosenOne() const;
    // Makes the library's bookmark anew when an earlier version made it and the folder at its path is
    // the one it was made of, and keeps it in the list of libraries: from then on the folder is known by
    // its drive too.
    void renewLibraryBookmark();
    // Refuses to read the inbox folder again when its bookmark now names another folder at its path,
    // and says why in the inbox scan's state. True when refused.
    bool refuseReplacedInbox(const std::filesystem::path& folder);
    void startIndexLoad(const std::filesystem::path& folder, const Uuid& generation);
    void applyScan(WorkOutcome<ScanResult> outcome, const Uuid& generation,
                   const std::filesystem::path& folder);
    void finishClose(const WorkOutcome<bool>& outcome, std::uint64_t changeSerial,
                     const std::function<void(bool)>& done);
    bool writeLibraryPreferences(std::string& failure);
    // Moves the feature folder of the remembered library to its current path when it has not
    // followed it yet (featuresPath), then forgets the former path. The reason, for the user, when
    // it stays behind; the former path is then kept and the move is tried again at the next opening.
    std::optional<std::string> followFeatureFolder(const Uuid& libraryID);
    // Reads libraries.json before the first write of a run that has not read it; a missing list is
    // empty, a damaged one is set aside (its new name in `setAsideName`). False, with `error` set,
    // when the list can be neither read nor set aside: nothing may be written then.
    bool readLibraryListBeforeWriting(std::optional<std::string>& setAsideName);
    std::optional<std::filesystem::path> demoFolder() const;
    void deferredSave();
    // Shows why a folder cannot be a library or inbox when the data directory lies inside it.
    bool refuseFolderHoldingData(const std::filesystem::path& folder);
    // Shows why an inbox and a library folder cannot go together when one is the other or lies inside
    // it: the library's scan would read the inbox's files as originals, or the inbox list the
    // organised photos as waiting, and organising would move files within the same folder.
    // `choosingInbox` says which of the two is being chosen (or read again), for the advice. True
    // when refused.
    bool refuseNestedInboxAndLibrary(const std::filesystem::path& inbox, const std::filesystem::path& library,
                                     bool choosingInbox);

    void receiveStagingBatch(const Uuid& generation, std::vector<PhotoAsset> assets, std::int64_t processed,
                             std::int64_t total);
    void publishStagingScan(WorkOutcome<PreviewScanResult> outcome, const Uuid& generation);

    bool ensureLibraryForPreview();
    void startPlanTask(PlanRequest request);
    void schedulePlanStep(PlanRequest request, std::chrono::milliseconds delay);
    void runPlanPreview(PlanRequest request, bool afterWait);
    void finishPlan(WorkOutcome<ImportPlan> outcome, const PlanRequest& request,
                    const std::vector<GrantedFolder>& grantedRoots);
    void failPlan(const Uuid& generation, const std::optional<std::string>& message);
    void clearPlanWork();

    OrganizerServices organizerServices() const;
    // Shows why the open library cannot be organised now (checkCanOrganize); true when it cannot.
    bool refuseUnorganizable();
    void completeOrganization(WorkOutcome<OrganizationRun> outcome, const ImportPlan& plan);
    void failOrganization(std::string message, std::optional<ChangeJournal> journal, const ImportPlan& plan);
    void endOrganization(const std::string& message);

    void publishHistory(std::vector<ChangeJournal> journals, const Uuid& generation);
    void completeRestore(WorkOutcome<RestoreRun> outcome);
    void endRestore(const std::string& message);

    PhotoStoreOptions m_options;
    QThreadPool m_utilityPool;
    QThreadPool m_userInitiatedPool;

    // The screens' navigation parts, and those the store itself reads and publishes.
    ScreenNavigations m_navigation;
    TimelineNavigation& m_timeline = m_navigation.part<TimelineNavigation>();
    LibraryNavigation& m_library = m_navigation.part<LibraryNavigation>();
    StoryNavigation& m_stories = m_navigation.part<StoryNavigation>();
    DetailNavigation& m_detail = m_navigation.part<DetailNavigation>();
    InboxNavigation& m_inbox = m_navigation.part<InboxNavigation>();
    MapNavigation& m_map = m_navigation.part<MapNavigation>();

    // Published. Whatever changes m_catalog.assets calls releaseScanSnapshot() first.
    Catalog m_catalog;
    bool m_demo = true;
    bool m_scanning = false;
    bool m_offline = false;
    std::string m_status = "Demostración · tus originales permanecen en el gestor de archivos";
    std::optional<std::string> m_error;
    std::optional<Assignment> m_assignment;
    double m_planProgress = 0;
    std::vector<ChangeJournal> m_changeHistory;
    bool m_showingHistory = false;
    bool m_inboxGuideDismissed = false;
    std::optional<LifeProfile> m_lifeProfile;
    std::optional<std::filesystem::path> m_stagingRoot;
    std::optional<HeldOriginalsFolder> m_heldInbox; // what stood at m_stagingRoot when it was set
    std::vector<PhotoAsset> m_stagingAssets;
    FolderPreviewState m_stagingScanState;
    bool m_loadingStaging = false;
    std::shared_ptr<const std::optional<ImportPlan>> m_importPlan =
        std::make_shared<const std::optional<ImportPlan>>(); // never null
    bool m_organizing = false;
    double m_organizationProgress = 0;
    std::optional<ChangeJournal> m_lastChange;
    bool m_openingLibrary = false;
    bool m_closing = false;
    bool m_processingImages = false;
    std::string m_imageTaskTitle = "Procesando imágenes";
    bool m_cancellationRequested = false;

    // Plain.
    OrganizationCallback m_didConfirmOrganization;
    std::optional<CancellationToken> m_imageTask;
    WorkHandle m_organizationWork; // organisation worker, then the restore after a failed completion
    bool m_hasOrganizationWorker = false;
    WorkHandle m_restoreWork;    // restore of an operation from the history
    WorkHandle m_planWork;       // plan worker and the task waiting for it
    QPointer<QTimer> m_planTask; // the plan task's next step (its 50 ms waits included)
    // Until the history read at start-up is published, the deferred save waits, so that an
    // interrupted operation is known before the catalog is first written.
    bool m_startupHistoryPending = true;
    // A history read arrived while an operation ran and was put off until it ends.
    bool m_historyReloadWanted = false;
    Uuid m_historyGeneration = Uuid::random();
    Uuid m_planGeneration = Uuid::random();
    std::optional<std::string> m_inboxBookmark;
    bool m_restoringInboxState = true;
    // The inbox list while it is valid. When it holds every scanned file (nothing hidden or
    // organised) it is the staging list itself, so that a large inbox is not held twice.
    struct InboxList
    {
        bool wholeStagingList = false;
        std::vector<PhotoAsset> photos; // when not the whole staging list
    };
    std::optional<InboxList> m_inboxCache;
    std::optional<TimelineIndexCache> m_timelineIndexCache;
    std::optional<std::filesystem::path> m_root;
    // The bookmark of the folder in m_root as the user chose it (the one its library was opened
    // with, or one made when it opened); absent when the folder could not be examined then.
    std::optional<std::string> m_libraryBookmark;
    std::optional<HeldOriginalsFolder> m_heldLibrary; // what stood at m_root when the library opened
    std::filesystem::path m_dataDirectory;
    std::filesystem::path m_indexURL;
    LibraryPreferences m_preferences;
    bool m_preferencesRead = false; // libraries.json was read (at start-up or before a write)
    bool m_blockedSave = false;
    bool m_needsSave = false;
    WorkHandle m_indexLoadWork;   // index load of the library being opened
    bool m_indexReadHeld = false; // until readHeldIndex(): an opening library waits for its index
    WorkHandle m_scanWork;        // scan worker and the task waiting for it
    // The running scan's copy of the asset list, while the worker may still have to make it.
    std::shared_ptr<ScanSnapshot> m_scanSnapshot;
    // The asset list as the running organisation's worker copies it for its journal; released with
    // the scan's by releaseScanSnapshot(), never abandoned.
    std::shared_ptr<ScanSnapshot> m_organizationSnapshot;
    QTimer m_saveTimer;  // the deferred save
    QTimer m_watchTimer; // the periodic rescan
    SharedFileAccess m_stagingFileAccess;
    WorkHandle m_stagingScanWork; // inbox scan worker and the task waiting for it
    Uuid m_stagingScanGeneration = Uuid::random();
    bool m_scoped = false;
    Uuid m_generation = Uuid::random();

    // Counts catalog changes, so that a change made while the final write runs is not lost.
    std::uint64_t m_changeSerial = 0;
    // Names the catalog's content for the search cache; bumped by every catalog change.
    std::uint64_t m_catalogRevision = 0;
    PhotoSearchIndex m_searchIndex{&m_userInitiatedPool};
    // Brought up to date by the const checks of the exports that read it.
    mutable CatalogFileNames m_catalogFileNames{&m_userInitiatedPool};
};

// The one process-wide reference to the open store, held weakly. Main thread only.
class WorkspaceLifecycle
{
public:
    static WorkspaceLifecycle& shared();

    PhotoStore* store() const { return m_store.data(); }
    void setStore(PhotoStore* store) { m_store = store; }

private:
    WorkspaceLifecycle() = default;
    QPointer<PhotoStore> m_store;
};

} // namespace ulv
