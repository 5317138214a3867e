// The start-up sequence on real files in a temporary data directory.

#include "StoreTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "platform/IcuDates.h"
#include "store/Bookmark.h"
#include "store/InboxPreferences.h"
#include "support/FifoTrap.h"
#include "support/ScopedVariable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace ulv {
namespace {

using test::readFile;
using test::TempDir;
using test::testOptions;
using test::waitUntil;
using test::writeFile;

// Compared as a whole, so a change of the store's wording has to be repeated here.
constexpr const char* kReconnectMessage =
    "No se pudo reconectar la carpeta anterior. Elige su ubicación para recuperar la organización.";

// Supplies just the paths and leaves the store to each test, because files that affect the start
// must be in place before the constructor runs.
class StoreStartup : public ::testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path data = dir / "data";
};

TEST_F(StoreStartup, WithoutRememberedLibraryOpensTheDemonstrationAndWritesItsCatalog)
{
    PhotoStore store(data, std::nullopt, testOptions());
    EXPECT_TRUE(store.demo());
    EXPECT_FALSE(store.root());
    // The demonstration keeps its index in a folder of its own, apart from the per-library folders
    // under Libraries.
    EXPECT_EQ(store.indexURL(), data / "demo" / "index.json");
    EXPECT_EQ(store.catalog().assets.size(), 16u);
    EXPECT_EQ(store.catalog().stories.size(), 9u);
    EXPECT_EQ(Catalog::load(store.indexURL()).assets.size(), 16u);
    EXPECT_EQ(store.status(), "Demostración · imágenes y datos ficticios");
    EXPECT_FALSE(store.error());
    EXPECT_FALSE(store.scanning());
    // Opening the demonstration library sets the anchor, but nothing is saved during start-up.
    EXPECT_FALSE(std::filesystem::exists(data / "inbox-state.json"));
    EXPECT_EQ(store.timeAnchor(), appCalendar().date(2026, 11, 5, 14, 0, 0));
    // After start-up a change of the inbox mode is saved at once.
    store.setInboxMode(false);
    // Read back without waiting, so the setter must have written the file by the time it returns.
    EXPECT_FALSE(decodeInboxPreferences(readFile(data / "inbox-state.json")).inboxMode);
}

// Each case gives a library list from which nothing can be opened. All must end in the
// demonstration with no error, unlike a complete entry whose folder is gone, which shows a
// message.
struct UnusableListCase
{
    const char* name;
    const char* libraries; // nullptr: no file
};

class StoreStartupUnusableList : public StoreStartup, public ::testing::WithParamInterface<UnusableListCase>
{};

TEST_P(StoreStartupUnusableList, OpensTheDemonstrationSilently)
{
    if (GetParam().libraries != nullptr) {
        writeFile(data / "libraries.json", GetParam().libraries);
    }
    PhotoStore store(data, std::nullopt, testOptions());
    EXPECT_TRUE(store.demo());
    EXPECT_FALSE(store.error());
    // Checked straight after construction: the demonstration opens within the constructor and
    // leaves no background opening behind.
    EXPECT_FALSE(store.openingLibrary());
}

// The fourth case is well formed but its current id starts with 7B0A while its one entry starts
// with 1B0A. In the fifth the ids match, but the entry has no lastPath. The last argument turns
// each name into the test's suffix, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreStartupUnusableList,
    ::testing::Values(UnusableListCase{"missing", nullptr}, UnusableListCase{"corrupt", "{\"libraries\": [ "},
                      UnusableListCase{"noCurrent", "{\"libraries\":[]}"},
                      UnusableListCase{"currentNamesNoEntry",
                                       "{\"current\":\"7B0A2E4C-1111-4222-8333-944455556666\",\"libraries\":["
                                       "{\"id\":\"1B0A2E4C-1111-4222-8333-944455556666\",\"bookmark\":\"\","
                                       "\"lastPath\":\"/nowhere\"}]}"},
                      UnusableListCase{
                          "entryWithoutPath",
                          "{\"current\":\"1B0A2E4C-1111-4222-8333-944455556666\",\"libraries\":["
                          "{\"id\":\"1B0A2E4C-1111-4222-8333-944455556666\",\"bookmark\":\"\"}]}"}),
    [](const auto& param) { return std::string(param.param.name); });

// Pipes in place of the state files and of a journal: a reader that opened them would wait for a
// writer, holding the start-up, the history read and with it the store's destruction.
TEST_F(StoreStartup, PipesInPlaceOfItsFilesHoldNeitherTheStartNorTheHistory)
{
    const test::FifoTrap list(data / "libraries.json");
    const test::FifoTrap state(data / "inbox-state.json");
    const test::FifoTrap guide(data / "inbox-guide-v1.json");
    const test::FifoTrap manifest(data / "Changes" / Uuid::random().toString() / "manifest.json");
    {
        // The inner scope destroys the store before the traps are asked, so that background reads
        // made up to its end are covered too.
        PhotoStore store(data, std::nullopt, testOptions());
        EXPECT_TRUE(store.demo());
        EXPECT_FALSE(store.inboxGuideDismissed());
        EXPECT_FALSE(store.error());
    }
    EXPECT_EQ(list.released(), 0);
    EXPECT_EQ(state.released(), 0);
    EXPECT_EQ(guide.released(), 0);
    EXPECT_EQ(manifest.released(), 0);
}

TEST_F(StoreStartup, DemoFlagLeavesTheRememberedLibraryUnread)
{
    const std::filesystem::path folder = dir / "Fotos";
    std::filesystem::create_directories(folder);
    // This library is valid and would be opened without the flag, so the demonstration below is
    // due to the flag alone.
    test::rememberLibrary(data, folder);
    PhotoStore store(data, std::nullopt, testOptions({"--demo"}));
    EXPECT_TRUE(store.demo());
    // An empty list shows that the file was not even read, rather than read and then passed over.
    EXPECT_TRUE(store.preferences().libraries.empty());
    EXPECT_FALSE(store.error());
}

TEST_F(StoreStartup, DataDirectoryComesFromTheArgumentAfterTheFirstFlag)
{
    // The data directory argument is left empty so that the command line decides. The flag is
    // given twice: "given" is taken and "other" has no effect.
    PhotoStore store(
        std::nullopt, std::nullopt,
        testOptions({"--data-dir", (dir / "given").string(), "--data-dir", (dir / "other").string()}));
    EXPECT_EQ(store.dataDirectory(), dir / "given");
    EXPECT_TRUE(std::filesystem::exists(dir / "given" / "demo" / "index.json"));
}

TEST_F(StoreStartup, DataDirectoryFlagAsLastArgumentUsesTheApplicationDataFolder)
{
    // Set before the store is built, because the constructor derives its data directory from the
    // variable.
    const test::ScopedVariable dataHome("XDG_DATA_HOME", (dir / "xdg").string());
    // With no value after the flag the store falls back to its own folder below XDG_DATA_HOME
    // instead of failing or taking the flag as a path.
    PhotoStore store(std::nullopt, std::nullopt, testOptions({"--demo", "--data-dir"}));
    EXPECT_EQ(store.dataDirectory(), dir / "xdg" / "ULV Fotos");
}

TEST_F(StoreStartup, BookmarkThatNoLongerResolvesShowsItsMessageAndOpensTheDemonstration)
{
    const std::filesystem::path folder = dir / "Fotos";
    std::filesystem::create_directories(folder);
    const LibraryReference reference = test::rememberLibrary(data, folder);
    // The folder exists while its bookmark is made and is removed afterwards, so the entry is
    // complete but can no longer be resolved.
    std::filesystem::remove(folder);
    PhotoStore store(data, std::nullopt, testOptions());
    EXPECT_TRUE(store.demo());
    EXPECT_EQ(store.error(), kReconnectMessage);
    // The entry stays in the list unchanged, so the organisation stored under its id can still be
    // recovered once the folder is located.
    ASSERT_EQ(store.preferences().libraries.size(), 1u);
    EXPECT_EQ(store.preferences().libraries.front(), reference);
}

TEST_F(StoreStartup, RemembersLibraryLoadsItsIndexInTheBackgroundAndScans)
{
    const std::filesystem::path folder = dir / "Fotos";
    test::writePicture(folder / "a.png");
    // A picture in a subfolder: the expected count of two is reached only if the scan descends
    // into it.
    test::writePicture(folder / "2024" / "b.png");
    const LibraryReference reference = test::rememberLibrary(data, folder);
    PhotoStore store(data, std::nullopt, testOptions());
    EXPECT_FALSE(store.demo());
    EXPECT_EQ(store.root(), folder);
    // These values are read before the first wait, so they describe the state in which the
    // constructor returns: library chosen, index not yet loaded.
    EXPECT_TRUE(store.openingLibrary());
    EXPECT_TRUE(store.scanning());
    EXPECT_EQ(store.status(), "Abriendo tu fototeca…");
    // The index lies under the reference's id, not under the folder's name or path.
    EXPECT_EQ(store.indexURL(), data / "Libraries" / reference.id.toString() / "index.json");
    ASSERT_TRUE(waitUntil([&] { return !store.scanning() && store.catalog().assets.size() == 2; }));
    EXPECT_FALSE(store.openingLibrary());
    // The rest of the status is a time that differs on each run, so just its start is compared.
    EXPECT_TRUE(store.status().starts_with("2 archivos · actualizado ")) << store.status();
    // The scan changed the catalog, so it is written after the short delay.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(store.indexURL()); }));
    EXPECT_EQ(Catalog::load(store.indexURL()).assets.size(), 2u);
}

// Counts the openings of one file of a folder by the kernel's account (inotify), so that a test sees
// what a store read rather than what it published.
class OpeningCounter
{
public:
    // Only openings after the watch is added are reported, so the counter must exist before the
    // store under test. The watch is on the folder and the name is filtered later. IN_NONBLOCK
    // lets a read of an empty queue return at once.
    OpeningCounter(const std::filesystem::path& folder, std::string name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name))
    {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) < 0) {
            throw std::system_error(errno, std::generic_category(), "inotify " + folder.string());
        }
    }
    // Closing the descriptor also removes its watch.
    ~OpeningCounter() { ::close(m_fd); }
    // A copy would own the same descriptor and close it a second time.
    OpeningCounter(const OpeningCounter&) = delete;
    OpeningCounter& operator=(const OpeningCounter&) = delete;

    // Takes the events queued so far and adds them to a running total. The result counts from
    // construction, not from the previous call, so it can be asked repeatedly.
    int openings()
    {
        // The bytes are read through inotify_event pointers, hence the alignment. The buffer must
        // have room for at least one event with its name, or the read would fail.
        alignas(inotify_event) std::array<char, 4096> buffer{};
        // One read may return several events. The loop ends when the queue is empty, as the
        // non-blocking read then gives -1.
        for (ssize_t length; (length = ::read(m_fd, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                // An event about the folder itself has a length of 0 and carries no name, so the
                // length is checked before the name is read.
                if (event->len > 0 && m_name == event->name) {
                    ++m_openings;
                }
                // Events vary in size: len counts the name with its padding. For "index.json", 10
                // characters and a terminator are padded to 16, which with the 16-byte header
                // makes a step of 32.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_openings;
    }

private:
    int m_fd;
    std::string m_name;
    int m_openings = 0;
};

// A remembered library with two photos in its index, opened by stores that hold the index read.
class HeldIndex : public StoreStartup
{
protected:
    // Saves the index before any store exists, under the id that the remembered reference
    // received, so that opening the library finds these two photos.
    HeldIndex()
    {
        std::filesystem::create_directories(folder);
        const LibraryReference reference = test::rememberLibrary(data, folder);
        index = data / "Libraries" / reference.id.toString() / "index.json";
        Catalog stored;
        stored.assets = {test::makeAsset("a.jpg"), test::makeAsset("b.jpg")};
        stored.save(index);
        // The scan finds what the index holds, so nothing is written back.
        scans.fake = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing) {
            ScanResult result;
            result.assets = existing;
            return result;
        };
        // Copied before any test counts the readings of the index.
        std::filesystem::copy(data, twinData, std::filesystem::copy_options::recursive);
    }

    // Stores made with these options share the fixture's scanner, so scans.started() counts their
    // scans. The index stays unread until readHeldIndex() is called.
    PhotoStoreOptions heldOptions()
    {
        PhotoStoreOptions options = testOptions();
        options.scanner = scans.scanner();
        options.holdIndexRead = true;
        return options;
    }

    // The clock of these tests: by the time a store that does not hold has read the same library's
    // index, a held store that read at once would have too.
    void waitForAnUnheldStoreToOpen()
    {
        // The twin has its own scanner and its own data directory. Neither its scan nor its
        // reading of the index therefore appears in the counts of the store under test.
        PhotoStoreOptions options = testOptions();
        options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing,
                             const CancellationToken&) {
            return ScanResult{existing, true};
        };
        PhotoStore twin(twinData, std::nullopt, options);
        // A failed ASSERT leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitUntil([&] { return !twin.openingLibrary() && twin.catalog().assets.size() == 2; }));
    }

    // The state a held store keeps until it is told to read: it reports itself as busy, and its
    // catalog is empty although the index holds two photos.
    static void expectOpening(const PhotoStore& store)
    {
        EXPECT_TRUE(store.openingLibrary());
        EXPECT_TRUE(store.scanning());
        EXPECT_EQ(store.status(), "Abriendo tu fototeca…");
        EXPECT_TRUE(store.catalog().assets.empty());
        EXPECT_FALSE(store.error());
    }

    const std::filesystem::path folder = dir / "Fotos";
    const std::filesystem::path twinData = dir / "twin";
    // Not const like the paths above, because it depends on the reference's id, which is known
    // only in the constructor's body.
    std::filesystem::path index;
    test::GatedScanner scans;
};

TEST_F(HeldIndex, IsReadOnceToldAndOnlyOnce)
{
    // Created after the fixture has saved and copied the index, so those accesses are not counted.
    OpeningCounter openings(index.parent_path(), "index.json");
    {
        PhotoStore store(data, std::nullopt, heldOptions());
        expectOpening(store);
        // Nothing works on the unread catalog meanwhile: no scan starts, nothing may be organised.
        store.refreshLibrary(false);
        // Organising must be refused here: the catalog in memory is empty and does not yet reflect
        // the stored one.
        EXPECT_THROW(store.checkCanOrganize(), CatalogError);
        ASSERT_NO_FATAL_FAILURE(waitForAnUnheldStoreToOpen());
        expectOpening(store);
        EXPECT_EQ(openings.openings(), 0);
        EXPECT_EQ(scans.started(), 0);

        store.readHeldIndex();
        // The second call comes before the event loop has run again, and must not start another
        // read.
        store.readHeldIndex();
        ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
        EXPECT_EQ(store.catalog().assets.size(), 2u);
        EXPECT_EQ(store.catalog().rootPath, folder.string());
        EXPECT_TRUE(store.status().starts_with("2 archivos · actualizado ")) << store.status();
        // Told once more after the opening is over, the store must neither read again nor go back
        // to its opening state.
        store.readHeldIndex();
        EXPECT_FALSE(store.openingLibrary());
        EXPECT_FALSE(store.scanning());
    }
    // The store's pools have finished all they were given.
    EXPECT_EQ(openings.openings(), 1);
    EXPECT_EQ(scans.started(), 1);
}

// What may happen to a store before it is told to read: none of it reads the index, and being told
// afterwards reads only a library that is still opening.
struct HoldCase
{
    const char* name;
    // Runs on the held store right after its construction, before the index may be read.
    std::function<void(PhotoStore&)> meanwhile;
    // Whether readHeldIndex() is called after that step. A case that is not told cannot read, so
    // reads is false there too.
    bool told;
    bool reads; // the index is read, once
};

class HeldIndexCases : public HeldIndex, public ::testing::WithParamInterface<HoldCase>
{};

TEST_P(HeldIndexCases, ReadNothingBeforeBeingTold)
{
    OpeningCounter openings(index.parent_path(), "index.json");
    {
        PhotoStore store(data, std::nullopt, heldOptions());
        // Three outcomes follow: told with a library still opening, which reads and scans; told
        // with nothing left to open, which does nothing; and not told, which goes on waiting.
        GetParam().meanwhile(store);
        if (GetParam().told) {
            store.readHeldIndex();
        }
        if (GetParam().reads) {
            // Read, and the scan that follows has run.
            ASSERT_TRUE(waitUntil([&] {
                return !store.openingLibrary() && !store.scanning() && store.catalog().assets.size() == 2;
            }));
        } else if (GetParam().told) {
            // Checked without waiting: a store with no library left to open must not become busy
            // when it is told to read.
            EXPECT_FALSE(store.openingLibrary());
            EXPECT_FALSE(store.scanning());
        } else {
            // Time has to pass here, or the check could succeed just because a wrongly started
            // read had not finished yet.
            ASSERT_NO_FATAL_FAILURE(waitForAnUnheldStoreToOpen());
            expectOpening(store);
        }
    }
    // Counted after the store is destroyed, so that work still running at its end is included. The
    // scan follows the read, so both counts are 1 or both are 0.
    EXPECT_EQ(openings.openings(), GetParam().reads ? 1 : 0);
    EXPECT_EQ(scans.started(), GetParam().reads ? 1 : 0);
}

// Cancelling the scan does not give up the opening, so the index is still read when told. A
// shutdown or a switch to the demonstration does end it, and being told afterwards has no effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldIndexCases,
    ::testing::Values(
        HoldCase{"DestroyedUntold", [](PhotoStore&) {}, false, false},
        HoldCase{"ScanCancelledThenDestroyed", [](PhotoStore& store) { store.cancelLibraryScan(); }, false,
                 false},
        HoldCase{"ScanCancelledThenTold", [](PhotoStore& store) { store.cancelLibraryScan(); }, true, true},
        HoldCase{"ShutDownThenTold", [](PhotoStore& store) { store.shutdown(); }, true, false},
        HoldCase{"DemonstrationThenTold", [](PhotoStore& store) { store.openDemo(); }, true, false}),
    [](const ::testing::TestParamInfo<HoldCase>& item) { return std::string(item.param.name); });

TEST_F(StoreStartup, SavedInboxStateIsRestoredAndNotOverwrittenByTheOpeningSteps)
{
    const std::filesystem::path folder = dir / "Fotos";
    const std::filesystem::path inbox = dir / "Buzón";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(inbox);
    test::rememberLibrary(data, folder);
    InboxPreferences saved;
    // The folder must exist by now, since the bookmark is made from it and has to resolve when the
    // store starts.
    saved.bookmark = makeBookmark(inbox);
    saved.lastPath = inbox.string();
    saved.anchor = appCalendar().date(2024, 3, 17, 12, 30, 0);
    // Deliberately not the start of a month: with month precision, 17 March 12:00 must be widened
    // to the period from 1 March to 1 April checked below.
    saved.periodStart = appCalendar().date(2024, 3, 17, 12, 0, 0);
    saved.precision = DropPrecision::month;
    saved.inboxMode = false;
    saved.scale = 2;
    const std::string text = encodeInboxPreferences(saved);
    writeFile(data / "inbox-state.json", text);

    PhotoStore store(data, std::nullopt, testOptions());
    // Opening the library reset the period and the inbox mode, but wrote nothing.
    EXPECT_EQ(readFile(data / "inbox-state.json"), text);
    EXPECT_EQ(store.timeAnchor(), saved.anchor);
    // An ASSERT, because the next lines dereference the period.
    ASSERT_TRUE(store.timelinePeriod());
    EXPECT_EQ(store.timelinePeriod()->start, appCalendar().date(2024, 3, 1));
    EXPECT_EQ(store.timelinePeriod()->end, appCalendar().date(2024, 4, 1));
    EXPECT_FALSE(store.inboxMode());
    EXPECT_EQ(store.timelineScale(), 2);
    EXPECT_EQ(store.stagingRoot(), inbox);
    EXPECT_EQ(store.destination(), Destination::time);
    // The comparison is repeated once the background opening is over, as its later steps must not
    // write the state either.
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary(); }));
    EXPECT_EQ(readFile(data / "inbox-state.json"), text);

    // The next change writes the state again, with the inbox folder's bookmark.
    store.setTimelineScale(3);
    const InboxPreferences written = decodeInboxPreferences(readFile(data / "inbox-state.json"));
    EXPECT_EQ(written.scale, 3);
    ASSERT_TRUE(written.bookmark);
    // The bookmark is resolved rather than compared as data: what matters is that it still leads
    // to the inbox folder.
    EXPECT_EQ(resolveBookmark(*written.bookmark)->folder, inbox);
    EXPECT_EQ(written.lastPath, inbox.string());
}

struct GuideCase
{
    const char* name;
    const char* content; // nullptr: no file
    bool dismissed;
};

// Combines the start-up fixture with a case parameter, so each case gets a fresh data directory.
class StoreStartupGuide : public StoreStartup, public ::testing::WithParamInterface<GuideCase>
{};

TEST_P(StoreStartupGuide, GuideCountsAsDismissedOnlyForTheExactBytes)
{
    if (GetParam().content != nullptr) {
        writeFile(data / "inbox-guide-v1.json", GetParam().content);
    }
    PhotoStore store(data, std::nullopt, testOptions());
    EXPECT_EQ(store.inboxGuideDismissed(), GetParam().dismissed);
}

// The spaced text and the one with a line end are equal to the first as JSON but differ in bytes,
// so they do not count as dismissed.
INSTANTIATE_TEST_SUITE_P(Cases, StoreStartupGuide,
                         ::testing::Values(GuideCase{"exact", R"({"dismissed":true})", true},
                                           GuideCase{"spaced", R"({"dismissed": true})", false},
                                           GuideCase{"lineEnd", "{\"dismissed\":true}\n", false},
                                           GuideCase{"missing", nullptr, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(StoreStartup, DismissingTheGuideWritesTheExactBytes)
{
    PhotoStore store(data, std::nullopt, testOptions());
    store.dismissInboxGuide();
    EXPECT_TRUE(store.inboxGuideDismissed());
    EXPECT_EQ(readFile(data / "inbox-guide-v1.json"), R"({"dismissed":true})");
    // A second store on the same data directory has just the file to go by, which shows that the
    // dismissal outlasts the store that made it.
    PhotoStore again(data, std::nullopt, testOptions());
    EXPECT_TRUE(again.inboxGuideDismissed());
}

TEST_F(StoreStartup, LifeProfileIsPublishedUnchanged)
{
    const LifeProfile profile{appCalendar().date(1990, 4, 2)};
    PhotoStore store(data, profile, testOptions());
    EXPECT_EQ(store.lifeProfile(), profile);
}

TEST_F(StoreStartup, ShutdownWritesThePendingChangeAndStopsTheLibrary)
{
    const std::filesystem::path folder = dir / "Fotos";
    test::writePicture(folder / "a.png");
    test::rememberLibrary(data, folder);
    PhotoStoreOptions options = testOptions();
    // With an hour's delay the deferred save cannot fire during the test, so the title reaches the
    // disk through shutdown().
    options.saveDelay = std::chrono::hours(1);
    PhotoStore store(data, std::nullopt, options);
    ASSERT_TRUE(waitUntil([&] { return !store.scanning() && store.catalog().assets.size() == 1; }));
    store.editCatalog([](Catalog& catalog) { catalog.assets.front().personal.title = "Título"; });
    store.markChanged();
    // Synchronous, unlike prepareForClose() with a pending change: the index is loaded right below
    // without running the event loop.
    store.shutdown();
    EXPECT_FALSE(store.needsSave());
    EXPECT_EQ(Catalog::load(store.indexURL()).assets.front().personal.title, "Título");
}

TEST(WorkspaceLifecycleTest, HoldsTheOpenStoreWeakly)
{
    TempDir dir;
    // Held by a pointer so that the store can be destroyed in the middle of the test.
    auto store = std::make_unique<PhotoStore>(dir / "data", std::nullopt, testOptions());
    WorkspaceLifecycle::shared().setStore(store.get());
    EXPECT_EQ(WorkspaceLifecycle::shared().store(), store.get());
    // Destroying the store must clear the registration too, or the shared object would keep a
    // dangling pointer.
    store.reset();
    EXPECT_EQ(WorkspaceLifecycle::shared().store(), nullptr);
}

TEST(StoreThreads, UsingTheStoreFromAnotherThreadStopsTheProgram)
{
    // The threadsafe style runs the test program anew for the death test instead of just forking.
    // A fork copies only the calling thread, which is unreliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The block runs in the child process, so the store is built there and its thread is the
    // owner. The call from the second thread must end that process, with a message on standard
    // error matching the given text.
    EXPECT_DEATH(
        {
            PhotoStore store(dir / "data", std::nullopt, testOptions());
            std::thread([&] { store.setQuery("x"); }).join();
        },
        "outside its thread");
}

} // namespace
} // namespace ulv
