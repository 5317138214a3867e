// The inbox folder through the store: choosing it, the background scan's batches and result, and the
// generation and state rules that make late or stale deliveries harmless.

#include "OrganizingSupport.h"

#include "catalog/CatalogErrors.h"
#include "store/Bookmark.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace ulv {
namespace {

using test::OrganizingFixture;
using test::runPostedEvents;
using test::waitUntil;
using test::writeFakePhoto;

// Inbox scans that the test drives step by step: the n-th scan runs the n-th script, one step each
// time the test allows it. A step may deliver, return the result or throw.
class ScriptedScans
{
public:
    using Step = std::function<std::optional<PreviewScanResult>(const StagingDelivery&)>;

    // May run before the scan it names has started: the list of scripts grows to reach the index.
    // With no scripts yet, add(1, step) makes two queues, and scan 0 waits on its empty one. Steps
    // of one scan run in the order they were added.
    void add(int scan, Step step)
    {
        {
            // The inner braces release the mutex before the notification, so a woken scan does not
            // stop again on a lock still held here.
            std::lock_guard lock(m_state->mutex);
            if (m_state->scripts.size() <= static_cast<std::size_t>(scan)) {
                m_state->scripts.resize(static_cast<std::size_t>(scan) + 1);
            }
            m_state->scripts[static_cast<std::size_t>(scan)].push_back(std::move(step));
        }
        m_state->changed.notify_all();
    }

    // The returned callable shares the state rather than pointing at this object, so a scan still
    // running may outlive it. It ignores the cancellation token: a cancelled scan goes on taking
    // steps, which is how a test produces late deliveries. The wait has no time limit, so each
    // scan that starts needs a last step that returns a result or throws.
    InboxScanner scanner() const
    {
        return [state = m_state](const std::filesystem::path&, const StagingDelivery& deliver,
                                 const CancellationToken&) -> PreviewScanResult {
            std::size_t scan = 0;
            {
                std::lock_guard lock(state->mutex);
                // Numbers follow the order in which scans begin to run, counted from 0, and match
                // the first argument of add().
                scan = state->started++;
            }
            // The destructor counts the end on both ways out, a returned result and an exception
            // from a step. It takes the mutex again, so the lock on that mutex must be gone by
            // then; the narrow blocks below see to it.
            struct CountedEnd
            {
                State& state;
                ~CountedEnd()
                {
                    std::lock_guard lock(state.mutex);
                    ++state.ended;
                }
            } end{*state};
            for (;;) {
                Step step;
                {
                    std::unique_lock lock(state->mutex);
                    // The size is tested first because this scan's queue may not exist yet. Every
                    // waiting scan is woken by any add(), so each one checks its own queue again
                    // before going on.
                    state->changed.wait(
                        lock, [&] { return state->scripts.size() > scan && !state->scripts[scan].empty(); });
                    // The step is moved out and then run without the lock, so that the test can
                    // add steps or read ended() while a delivery is in progress.
                    step = std::move(state->scripts[scan].front());
                    state->scripts[scan].pop_front();
                }
                if (auto result = step(deliver)) {
                    return std::move(*result);
                }
            }
        };
    }

    // Scans that have returned or thrown: their deliveries are queued for the store by then.
    std::size_t ended() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->ended;
    }

    // The assets are one batch, while processed and total describe the scan so far: two photos at
    // 2 of 4 may be followed by one photo at 4 of 4. Everything is captured by copy, because the
    // step runs after this call has returned.
    static Step deliver(std::vector<PhotoAsset> assets, std::int64_t processed, std::int64_t total)
    {
        return [=](const StagingDelivery& to) -> std::optional<PreviewScanResult> {
            to(assets, processed, total);
            return std::nullopt;
        };
    }

    static Step finish(PreviewScanResult result)
    {
        return [=](const StagingDelivery&) -> std::optional<PreviewScanResult> { return result; };
    }

private:
    // Shared by the test and the running scans; the mutex guards every other member.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::deque<Step>> scripts;
        std::size_t started = 0;
        std::size_t ended = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

std::vector<PhotoAsset> photos(std::initializer_list<const char*> names)
{
    std::vector<PhotoAsset> assets;
    for (const char* name : names) {
        assets.push_back(test::makeAsset(name));
    }
    return assets;
}

class InboxFolder : public OrganizingFixture
{
protected:
    ScriptedScans scans;
    // One entry for each change signal, so a test can also check a state that was replaced before
    // the call causing it returned.
    std::vector<FolderPreviewState> states;

    std::unique_ptr<PhotoStore> scriptedStore()
    {
        PhotoStoreOptions storeOptions = options();
        storeOptions.inboxScanner = scans.scanner();
        auto store = openStore(std::move(storeOptions), false);
        // The raw pointer stays valid when the unique_ptr is moved to the caller. The slot writes
        // to this fixture, so the store must not outlive it. Changes made while opening are not
        // recorded, as the connection comes later.
        QObject::connect(store.get(), &PhotoStore::stagingScanStateChanged,
                         [this, raw = store.get()] { states.push_back(raw->stagingScanState()); });
        return store;
    }

    // Compares the whole state, and may miss one that is quickly replaced. Tests that check an
    // intermediate state therefore add the next step only after this has returned.
    static bool isState(const PhotoStore& store, const FolderPreviewState& state)
    {
        return waitUntil([&] { return store.stagingScanState() == state; });
    }
};

TEST_F(InboxFolder, BatchesGrowTheListAndTheResultReplacesIt)
{
    auto store = scriptedStore();
    store->startStagingScan(inbox);
    EXPECT_EQ(store->stagingRoot(), inbox);
    // Exact without waiting: scan 0 has no step yet, so it cannot have delivered anything.
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::loading(0, 0, 0));
    EXPECT_EQ(store->stagingScanState().statusText(), "Buscando fotos y vídeos…");

    // An empty batch can still announce the total, which moves the text from searching to reading
    // 0 of 3.
    scans.add(0, ScriptedScans::deliver({}, 0, 3));
    ASSERT_TRUE(isState(*store, FolderPreviewState::loading(0, 3, 0)));
    EXPECT_EQ(store->stagingScanState().statusText(), "Leyendo 0 de 3 · 0 disponibles");
    scans.add(0, ScriptedScans::deliver(photos({"a.jpg", "b.jpg"}), 2, 3));
    ASSERT_TRUE(isState(*store, FolderPreviewState::loading(2, 3, 2)));
    EXPECT_EQ(store->stagingAssets().size(), 2u);

    // The result repeats a.jpg and b.jpg: replacing the list leaves 3 photos, where appending
    // would leave 5. Its total of 4 also overrides the delivered 3, and is made up of 3 photos and
    // 1 unreadable file.
    PreviewScanResult result;
    result.assets = photos({"a.jpg", "b.jpg", "c.jpg"});
    result.total = 4;
    result.unreadable = 1;
    scans.add(0, ScriptedScans::finish(result));
    ASSERT_TRUE(isState(*store, FolderPreviewState::ready(4, 3, 1, 0)));
    EXPECT_EQ(store->stagingScanState().statusText(), "3 archivos encontrados · 1 sin acceso");
    EXPECT_EQ(store->stagingAssets(), result.assets);
    EXPECT_TRUE(std::filesystem::exists(data / "inbox-state.json"));

    // Stopping after the end changes nothing.
    store->cancelStagingScan();
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::ready(4, 3, 1, 0));
}

// A scan that keeps no copy of what it delivered: the deliveries are the list, and the inbox list is
// that same list, not a copy of it, while nothing in it is hidden.
TEST_F(InboxFolder, AScanThatOnlyDeliversIsPublishedWithWhatItDelivered)
{
    auto store = scriptedStore();
    store->startStagingScan(inbox);
    std::vector<PhotoAsset> delivered = photos({"a.jpg", "b.jpg", "c.jpg"});
    scans.add(0, ScriptedScans::deliver({delivered[0], delivered[1]}, 2, 4));
    scans.add(0, ScriptedScans::deliver({delivered[2]}, 4, 4));
    // The assets stay empty on purpose, and assetsDelivered says that the batches stand in for
    // them. The 3 in the final state is therefore the sum of the batches, 2 + 1.
    PreviewScanResult result;
    result.total = 4;
    result.unreadable = 1;
    result.assetsDelivered = true;
    scans.add(0, ScriptedScans::finish(result));
    ASSERT_TRUE(isState(*store, FolderPreviewState::ready(4, 3, 1, 0)));
    EXPECT_EQ(store->stagingAssets(), delivered);
    EXPECT_EQ(store->inboxPhotos().data(), store->stagingAssets().data());
}

TEST_F(InboxFolder, ANewScanCancelsTheRunningOneAndItsLateBatchesChangeNothing)
{
    auto store = scriptedStore();
    store->startStagingScan(inbox);
    scans.add(0, ScriptedScans::deliver(photos({"a.jpg"}), 1, 5));
    ASSERT_TRUE(isState(*store, FolderPreviewState::loading(1, 5, 1)));
    const auto bookmark = store->inboxBookmark();

    store->startStagingScan(inbox);
    // The second call publishes two states before it returns: cancelled, with the 1 photo that had
    // arrived, and then loading. The cancelled one is thus the last but one recorded, and polling
    // could not see it.
    EXPECT_EQ(states.end()[-2], FolderPreviewState::cancelled(1));
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::loading(0, 0, 0));
    EXPECT_TRUE(store->stagingAssets().empty());
    EXPECT_EQ(store->inboxBookmark(), bookmark);

    // The first scan delivers and finishes late: nothing of it arrives.
    scans.add(0, ScriptedScans::deliver(photos({"tarde.jpg"}), 2, 5));
    scans.add(0, ScriptedScans::finish(PreviewScanResult{photos({"tarde.jpg"}), 5, 0, 0}));
    // The order matters: once the scan has ended its deliveries are queued, and running the posted
    // events then hands them over. Without both, the checks below could pass merely because the
    // late batch had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return scans.ended() == 1; }));
    runPostedEvents();
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::loading(0, 0, 0));
    EXPECT_TRUE(store->stagingAssets().empty());

    scans.add(1, ScriptedScans::finish(PreviewScanResult{photos({"b.jpg"}), 1, 0, 0}));
    ASSERT_TRUE(isState(*store, FolderPreviewState::ready(1, 1, 0, 0)));
}

TEST_F(InboxFolder, AFailureKeepsWhatArrivedAndACancellationCountsIt)
{
    auto store = scriptedStore();
    store->startStagingScan(inbox);
    // Three batches with the same name count as three photos: batches are appended without merging
    // duplicates.
    for (int i = 0; i < 3; ++i) {
        scans.add(0, ScriptedScans::deliver(photos({"x.jpg"}), i + 1, 9));
    }
    // A step that throws ends the scan as a failing folder read would, and the state carries the
    // message for that error case.
    scans.add(0, [](const StagingDelivery&) -> std::optional<PreviewScanResult> {
        throw CatalogError(CatalogError::Case::unavailable);
    });
    ASSERT_TRUE(
        isState(*store, FolderPreviewState::failed(CatalogError::message(CatalogError::Case::unavailable))));
    EXPECT_EQ(store->stagingAssets().size(), 3u);

    store->startStagingScan(inbox);
    scans.add(1, ScriptedScans::deliver(photos({"a.jpg"}), 1, 9));
    scans.add(1, ScriptedScans::deliver(photos({"b.jpg", "c.jpg"}), 3, 9));
    ASSERT_TRUE(isState(*store, FolderPreviewState::loading(3, 9, 3)));
    store->cancelStagingScan();
    // Checked without waiting: cancelling takes effect within the call, although the scripted scan
    // is still blocked. The count is 1 + 2 from the two batches.
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::cancelled(3));
    EXPECT_EQ(store->stagingScanState().statusText(), "Lectura detenida · 3 archivos disponibles");
    EXPECT_EQ(store->stagingAssets().size(), 3u);
    // Lets the cancelled scan return, since it would otherwise wait for a step for ever.
    scans.add(1, ScriptedScans::finish(PreviewScanResult{}));
}

TEST_F(InboxFolder, ChoosingAFolderGoesThroughThePanelAndItsRefusals)
{
    auto store = scriptedStore();
    // An empty answer stands for a panel closed without choosing: the request is made, but no
    // inbox is set.
    desktop->folders.push_back(std::nullopt);
    store->chooseInboxFolder();
    ASSERT_EQ(desktop->folderRequests.size(), 1u);
    EXPECT_EQ(desktop->folderRequests[0].message,
              "Elige una carpeta para explorar y arrastrar sus fotografías a tu "
              "línea de vida. Todavía no se moverá ningún archivo.");
    EXPECT_FALSE(store->stagingRoot());

    // The chosen folder is an ordinary one below the library package, so the refusal has to look
    // at the parents too.
    const std::filesystem::path protectedFolder = dir.path() / "Fotos.photoslibrary" / "masters";
    std::filesystem::create_directories(protectedFolder);
    desktop->folders.push_back(protectedFolder);
    store->chooseInboxFolder();
    EXPECT_EQ(store->error(), "El destino está dentro de una aplicación o una fototeca protegida. Elige una "
                              "carpeta de fotografías en el gestor de archivos.");
    EXPECT_FALSE(store->stagingRoot());

    // The data directory inside the chosen folder: its backups would be read as photos.
    store->setError(std::nullopt);
    desktop->folders.push_back(dir.path());
    store->chooseInboxFolder();
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->starts_with("La carpeta de datos de ULV Fotos está dentro de esta carpeta"));
    EXPECT_FALSE(store->stagingRoot());

    store->setOrganizing(true);
    store->chooseInboxFolder();
    store->startStagingScan(inbox);
    // Still the three requests made above: while organizing, the panel is not even opened, and a
    // direct scan request leaves the root unset.
    EXPECT_EQ(desktop->folderRequests.size(), 3u);
    EXPECT_FALSE(store->stagingRoot());
    store->setOrganizing(false);

    desktop->folders.push_back(inbox);
    store->chooseInboxFolder();
    EXPECT_EQ(store->stagingRoot(), inbox);
    // This is scan 0 only because none of the refused attempts reached the scanner; one that had
    // would have taken this step instead.
    scans.add(0, ScriptedScans::finish(PreviewScanResult{}));
    ASSERT_TRUE(isState(*store, FolderPreviewState::ready(0, 0, 0, 0)));
}

TEST_F(InboxFolder, AnotherFolderAtTheInboxPathIsNotReadUntilTheUserChoosesIt)
{
    writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    auto store = openStore();
    ASSERT_EQ(store->stagingAssets().size(), 1u);
    // The inbox's drive is no longer mounted: its empty mount point is left at the same path.
    std::filesystem::rename(inbox, dir.path() / "unidad");
    // Same path but a different directory, so comparing paths alone would not notice the change.
    std::filesystem::create_directories(inbox);
    const FolderPreviewState refused =
        FolderPreviewState::failed("La carpeta del buzón («" + inbox.string() +
                                   "») ya no está donde estaba o fue sustituida: elígela de "
                                   "nuevo.");

    // Reading it again (after an organisation, or by the inbox's refresh command) is refused.
    store->startStagingScan(inbox);
    EXPECT_EQ(store->stagingScanState(), refused);
    EXPECT_TRUE(store->stagingAssets().empty());
    // Arranging must not work from the replaced folder either: no plan arrives, and the error
    // repeats the text of the refused state.
    store->previewAutomaticArrangement();
    EXPECT_FALSE(awaitPlan(*store));
    EXPECT_EQ(store->error(), refused.statusText());

    // Choosing that folder in the panel makes it the inbox.
    desktop->folders.push_back(inbox);
    store->chooseInboxFolder();
    ASSERT_TRUE(isState(*store, FolderPreviewState::ready(0, 0, 0, 0)));
    ASSERT_TRUE(store->inboxBookmark());
    // The bookmark now has to match the new directory; one kept from the old folder would not
    // describe it.
    EXPECT_FALSE(resolveBookmark(*store->inboxBookmark())->stale);
}

TEST_F(InboxFolder, TheRealScanReadsTheFolder)
{
    test::writePicture(inbox / "a.png");
    test::writePicture(inbox / "sub" / "b.png");
    test::writeFile(inbox / "notas.txt", "no es una foto");
    PhotoStoreOptions storeOptions = options();
    // With no scanner injected, the store reads the disk itself.
    storeOptions.inboxScanner = nullptr;
    auto store = openStore(std::move(storeOptions));
    // The text file counts neither in the total nor as unreadable, so three files on disk give 2
    // and 2. The subfolder is read too, and its photo keeps the path relative to the inbox.
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::ready(2, 2, 0, 0));
    ASSERT_EQ(store->stagingAssets().size(), 2u);
    EXPECT_EQ(store->stagingAssets()[0].relativePath, "a.png");
    EXPECT_EQ(store->stagingAssets()[1].relativePath, "sub/b.png");
}

} // namespace
} // namespace ulv
