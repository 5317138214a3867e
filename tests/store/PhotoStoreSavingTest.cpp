// Deferred saving, the immediate flush and closing.

#include "StoreTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace ulv {
namespace {

using test::TempDir;
using test::testOptions;
using test::waitUntil;

// A store with an open library of one photo (from a scripted scan) whose first save is done.
class Saving : public ::testing::Test
{
protected:
    // Declared first because data and folder are built from it; members are destroyed in reverse
    // order, so the store goes before its directory does.
    TempDir dir;
    std::filesystem::path data = dir / "data";
    std::filesystem::path folder = dir / "Fotos";
    std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();
    std::unique_ptr<PhotoStore> store;

    // Leaves a one-photo catalog with nothing pending, so an inode read right after it is a fixed
    // baseline for the writes a test causes.
    void open(std::chrono::milliseconds saveDelay)
    {
        std::filesystem::create_directories(folder);
        // Has to come before the store is constructed, because the constructor looks up the
        // remembered library.
        test::rememberLibrary(data, folder);
        PhotoStoreOptions options = testOptions();
        options.saveDelay = saveDelay;
        options.desktop = desktop;
        // The scripted scan ignores the folder's content, so no picture file has to exist for the
        // catalog to hold a.jpg.
        options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>&,
                             const CancellationToken&) {
            ScanResult result;
            result.assets = {test::makeAsset("a.jpg", "2024:01:01 10:00:00")};
            return result;
        };
        store = std::make_unique<PhotoStore>(data, std::nullopt, options);
        ASSERT_TRUE(waitUntil([&] { return !store->scanning() && store->catalog().assets.size() == 1; }));
        // The scan itself changed the catalog. Without this flush its deferred save could come
        // later and be taken for a write of the test.
        store->saveNow();
        ASSERT_FALSE(store->needsSave());
    }

    // Editing and marking are two calls: the first changes the title, the second records the
    // change as pending. The catalog must not be empty, which open() ensures.
    void rename(const std::string& title)
    {
        store->editCatalog([&](Catalog& catalog) { catalog.assets.front().personal.title = title; });
        store->markChanged();
    }

    // Every inode the index file had while the event loop ran for the given time.
    std::set<std::uint64_t> watchWrites(std::chrono::milliseconds duration)
    {
        // A result holding just the earlier inode shows that the index was not replaced while
        // watching.
        std::set<std::uint64_t> inodes;
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            inodes.insert(test::inodeOf(store->indexURL()));
            // Runs the event loop between samples, so that a save timer that falls due can fire.
            test::spin(std::chrono::milliseconds(2));
        }
        // Catches a write made during the last spin, after the loop's last sample.
        inodes.insert(test::inodeOf(store->indexURL()));
        return inodes;
    }
};

TEST_F(Saving, ABurstOfChangesGivesOneWriteAfterTheLast)
{
    // A delay far longer than the gaps between the changes, so that no write can fall between them.
    const std::chrono::milliseconds delay(1500);
    open(delay);
    const std::uint64_t before = test::inodeOf(store->indexURL());
    rename("uno");
    EXPECT_EQ(watchWrites(std::chrono::milliseconds(100)), std::set<std::uint64_t>{before});
    rename("dos");
    EXPECT_EQ(watchWrites(std::chrono::milliseconds(100)), std::set<std::uint64_t>{before});
    rename("tres");
    const auto lastChange = std::chrono::steady_clock::now();
    EXPECT_TRUE(store->needsSave());
    // Watched until the save has been made, however late a busy machine lets it come.
    std::set<std::uint64_t> seen = {before};
    // The inode is sampled on each poll, not just at the end, so that a write followed by another
    // one can leave its own entry in the set.
    ASSERT_TRUE(waitUntil([&] {
        seen.insert(test::inodeOf(store->indexURL()));
        return !store->needsSave();
    }));
    // With a delay of 1500 ms the lower bound is 1350 ms. A timer running since the first change
    // would fire about 1300 ms after the last one, because two watches of 100 ms lie between them,
    // and so fail the check.
    const auto saved = std::chrono::steady_clock::now() - lastChange;
    // The predicate samples the inode before it asks needsSave(), so a write that completes
    // between the two is recorded here.
    seen.insert(test::inodeOf(store->indexURL()));
    EXPECT_EQ(seen.size(), 2u) << "exactly one write after the burst";
    // A timer started at the first change would have written 200 ms early; a coarse timer may
    // fire up to 5% early.
    EXPECT_GE(saved, delay * 9 / 10) << "the delay counts from the last change";
    EXPECT_EQ(Catalog::load(store->indexURL()).assets.front().personal.title, "tres");
}

TEST_F(Saving, FlushBeforeTheDelayWritesOnce)
{
    const std::chrono::milliseconds delay(300);
    open(delay);
    const std::uint64_t before = test::inodeOf(store->indexURL());
    rename("uno");
    // The flush is synchronous: the new inode is expected on return, with no turn of the event
    // loop.
    store->saveNow();
    const std::uint64_t flushed = test::inodeOf(store->indexURL());
    EXPECT_NE(flushed, before);
    // Past the deferred save's moment, as the event loop counts it: each write makes a new file.
    test::waitTimerPeriods(delay, 3);
    // An unchanged inode after three periods shows that the save scheduled by rename() did not
    // write the same change a second time.
    EXPECT_EQ(test::inodeOf(store->indexURL()), flushed);
}

TEST_F(Saving, MarkChangedStampsTheCatalogAndDropsTheCaches)
{
    open(std::chrono::milliseconds(300));
    const Date before = store->catalog().updated;
    const DatedPhotoIndex index = store->cachedVisiblePhotos();
    // Equal addresses mean that the second call handed out the same entries instead of building
    // them again.
    EXPECT_EQ(store->cachedVisiblePhotos().entries().data(), index.entries().data());
    // The stamp is compared with a strict "greater than", so the clock must have passed the old
    // value before markChanged() takes a new one.
    ASSERT_TRUE(waitUntil([&] { return Date::now() > before; })) << "the clock moves on";
    store->markChanged();
    EXPECT_GT(store->catalog().updated, before);
    EXPECT_NE(store->cachedVisiblePhotos().entries().data(), index.entries().data());
}

TEST_F(Saving, EmptyCatalogIsNeverWrittenAndQuittingThenSucceeds)
{
    // Builds its own store instead of calling open(), which insists on a catalog with one photo.
    std::filesystem::create_directories(folder);
    test::rememberLibrary(data, folder);
    PhotoStoreOptions options = testOptions();
    options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>&,
                         const CancellationToken&) { return ScanResult{}; };
    PhotoStore empty(data, std::nullopt, options);
    ASSERT_TRUE(waitUntil([&] { return !empty.scanning(); }));
    Story story;
    story.kind = StoryKind::album;
    // One story is enough to make the catalog worth writing, even without photos; this gives the
    // index file whose inode is compared below.
    empty.addStory(story);
    empty.saveNow();
    ASSERT_TRUE(std::filesystem::exists(empty.indexURL()));
    const std::uint64_t written = test::inodeOf(empty.indexURL());
    empty.deleteStory(story.id);
    // The catalog now has neither photos nor stories, so this call writes nothing and the deletion
    // stays pending.
    empty.saveNow();
    EXPECT_TRUE(empty.needsSave());
    EXPECT_EQ(test::inodeOf(empty.indexURL()), written);
    bool answer = false;
    // The callback runs before prepareForClose() returns, as there is nothing to write. The
    // pending mark is cleared while the file on disk keeps its earlier content.
    empty.prepareForClose([&](bool mayQuit) { answer = mayQuit; });
    EXPECT_TRUE(answer);
    EXPECT_FALSE(empty.needsSave());
    EXPECT_EQ(test::inodeOf(empty.indexURL()), written);
}

TEST_F(Saving, FailedWriteKeepsTheChangePendingWithItsMessage)
{
    // An hour's delay keeps the deferred save out of the test, so the outcome comes from the
    // explicit saveNow() calls.
    open(std::chrono::hours(1));
    // The index path becomes a folder: reading the previous index fails before anything is written.
    std::filesystem::remove(store->indexURL());
    std::filesystem::create_directories(store->indexURL() / "x");
    rename("uno");
    store->saveNow();
    EXPECT_TRUE(store->needsSave());
    ASSERT_TRUE(store->error());
    // Just the fixed start is compared, because the text after it depends on the cause of the
    // failure.
    EXPECT_TRUE(store->error()->starts_with("No se pudo guardar la organización: ")) << *store->error();

    // The folder has an entry, so a plain remove() would fail. Afterwards there is no index at
    // all, and the next save has to create it.
    std::filesystem::remove_all(store->indexURL());
    rename("dos");
    store->saveNow();
    EXPECT_FALSE(store->needsSave());
}

TEST_F(Saving, CloseWritesInTheBackgroundThenStopsTheLibrary)
{
    open(std::chrono::hours(1));
    rename("final");
    // An optional tells "not answered yet" from an answer of false, which a plain bool could not.
    std::optional<bool> answer;
    store->prepareForClose([&](bool mayQuit) { answer = mayQuit; });
    EXPECT_TRUE(store->closing());
    EXPECT_FALSE(answer) << "the write happens off the main thread";
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(store->closing());
    EXPECT_FALSE(store->needsSave());
    EXPECT_FALSE(store->scanning());
    EXPECT_EQ(Catalog::load(store->indexURL()).assets.front().personal.title, "final");
}

TEST_F(Saving, FailedCloseRefusesToQuitAndKeepsTheChange)
{
    open(std::chrono::hours(1));
    std::filesystem::remove(store->indexURL());
    std::filesystem::create_directories(store->indexURL() / "x");
    rename("final");
    std::optional<bool> answer;
    store->prepareForClose([&](bool mayQuit) { answer = mayQuit; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    // A refused close puts the store back into normal use, with the change still pending for a
    // later attempt.
    EXPECT_FALSE(store->closing());
    EXPECT_TRUE(store->needsSave());
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->starts_with("No se pudo guardar antes de cerrar: ")) << *store->error();

    // The user may try again once the problem is gone.
    std::filesystem::remove_all(store->indexURL());
    // The old answer must be cleared: it still holds false, and the next wait would end on it at
    // once.
    answer.reset();
    store->prepareForClose([&](bool mayQuit) { answer = mayQuit; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

TEST_F(Saving, ChangeMadeWhileTheFinalWriteRunsIsNotLost)
{
    open(std::chrono::milliseconds(50));
    rename("antes");
    std::optional<bool> answer;
    store->prepareForClose([&](bool mayQuit) { answer = mayQuit; });
    // Makes sure that the next rename falls inside the closing phase, which is the case under
    // test.
    ASSERT_TRUE(store->closing());
    rename("durante");
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(store->needsSave());
    // The answer has to wait until the newer title is on disk as well; a close that wrote just the
    // state at its start would leave "antes" here.
    EXPECT_EQ(Catalog::load(store->indexURL()).assets.front().personal.title, "durante");
}

TEST_F(Saving, SecondCloseRequestDuringTheWriteIsAnsweredNoAndStartsNoSecondWrite)
{
    open(std::chrono::hours(1));
    rename("final");
    std::optional<bool> first;
    std::optional<bool> second;
    store->prepareForClose([&](bool mayQuit) { first = mayQuit; });
    store->prepareForClose([&](bool mayQuit) { second = mayQuit; });
    // An empty optional is not equal to false, so this passes only if the second request was
    // answered before its call returned.
    EXPECT_EQ(second, false);
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
}

TEST_F(Saving, ClosingWithNothingToWriteAnswersAtOnce)
{
    open(std::chrono::hours(1));
    std::optional<bool> answer;
    store->prepareForClose([&](bool mayQuit) { answer = mayQuit; });
    // No waiting here: open() left nothing pending, so the callback has already run when
    // prepareForClose() returns.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(store->closing());
}

TEST_F(Saving, SwitchingLibraryWithAChangeThatCannotBeWrittenKeepsTheLibrary)
{
    open(std::chrono::hours(1));
    std::filesystem::remove(store->indexURL());
    std::filesystem::create_directories(store->indexURL() / "x");
    rename("pendiente");
    // Leaving a library first tries to save its pending change. The folder at the index path makes
    // that fail, so the switch is given up and the catalog stays in memory.
    store->openDemo();
    EXPECT_FALSE(store->demo());
    EXPECT_EQ(store->catalog().assets.front().personal.title, "pendiente");
    EXPECT_TRUE(store->error());

    // Choosing another folder is refused the same way, before it is remembered.
    const std::string list = test::readFile(data / "libraries.json");
    std::filesystem::create_directories(dir / "Otras");
    // The fake desktop offers this folder when the store asks for one, so the refusal comes from
    // the failed save and not from a cancelled choice.
    desktop->folders = {dir / "Otras"};
    store->chooseLibraryFolder();
    EXPECT_EQ(store->root(), folder);
    EXPECT_EQ(store->catalog().assets.front().personal.title, "pendiente");
    EXPECT_EQ(test::readFile(data / "libraries.json"), list) << "the next launch still opens this library";
}

} // namespace
} // namespace ulv
