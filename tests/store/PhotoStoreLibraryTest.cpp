// Opening libraries, the demonstration library and library scans, on real folders.

#include "StoreTestSupport.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "platform/AtomicFile.h"
#include "store/DemoCatalog.h"
#include "store/ExportDestination.h"
#include "support/EventLoop.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>

namespace ulv {
namespace {

using test::readFile;
using test::runPostedEvents;
using test::TempDir;
using test::testOptions;
using test::waitUntil;
using test::writeFile;
using test::writePicture;

// Shared setup for the tests on real folders. `data` and `folder` are only paths inside the
// temporary directory: neither exists until a test creates it, so each test decides whether a
// library is remembered, present or missing before the store is built.
class LibraryFixture : public ::testing::Test
{
protected:
    // Must stay declared before `data` and `folder`, because members are initialised in
    // declaration order and both paths are built from it.
    TempDir dir;
    std::filesystem::path data = dir / "data";
    std::filesystem::path folder = dir / "Fotos";
    // Does not own the object. It points at the fake made by the latest call to options(), which
    // lives only as long as a copy of those options or a store holding them.
    test::FakeDesktop* desktop = nullptr;

    PhotoStoreOptions options(std::vector<std::string> arguments = {})
    {
        PhotoStoreOptions result = testOptions(std::move(arguments));
        auto fake = std::make_shared<test::FakeDesktop>();
        desktop = fake.get();
        result.desktop = fake;
        return result;
    }

    // A store with the library folder open and its first scan done.
    std::unique_ptr<PhotoStore> openStore(PhotoStoreOptions storeOptions)
    {
        // The library has to be remembered before the store is built, since the constructor is
        // what starts opening it. The wait needs both conditions: the index load and the first
        // scan are separate stages. EXPECT is used because an ASSERT cannot return from a function
        // that returns a value.
        test::rememberLibrary(data, folder);
        auto store = std::make_unique<PhotoStore>(data, std::nullopt, std::move(storeOptions));
        EXPECT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
        return store;
    }

    // Gives a pointer into the store's own catalog, or null when no photo has that path. Look the
    // photo up again after a scan or an edit rather than keeping the pointer, as the asset list
    // may have changed.
    const PhotoAsset* assetAt(const PhotoStore& store, const std::string& relativePath)
    {
        const auto& assets = store.catalog().assets;
        const auto found = std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& asset) {
            return asset.relativePath == relativePath;
        });
        return found == assets.end() ? nullptr : &*found;
    }
};

// ---- Opening -------------------------------------------------------------------------------------

TEST_F(LibraryFixture, IndexLoadReplacesTheStoredRootPathWithTheOpenedFolder)
{
    std::filesystem::create_directories(folder);
    const LibraryReference reference = test::rememberLibrary(data, folder);
    Catalog stored;
    // The wrong root path must be replaced on loading, while the single story shows that the
    // stored index was really read and not swapped for an empty catalog.
    stored.rootPath = "/somewhere/else";
    stored.stories.push_back(Story{});
    stored.save(data / "Libraries" / reference.id.toString() / "index.json");
    PhotoStore store(data, std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    EXPECT_EQ(store.catalog().rootPath, folder.string());
    EXPECT_EQ(store.catalog().stories.size(), 1u);
}

TEST_F(LibraryFixture, OpeningAnotherLibraryWhileTheFirstLoadsDropsTheFirstResult)
{
    const std::filesystem::path other = dir / "Otra";
    writePicture(folder / "a.png");
    writePicture(other / "b.png");
    std::filesystem::create_directories(data);
    PhotoStore store(data, std::nullopt, options());
    // Neither reference was remembered beforehand, so both openings come from the explicit calls
    // below. Each folder holds one picture with its own name, so a catalog with just b.png shows
    // that nothing of the first library got in.
    const LibraryReference first{Uuid::random(), "", folder.string()};
    const LibraryReference second{Uuid::random(), "", other.string()};
    store.openLibrary(folder, first);
    store.openLibrary(other, second);
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    // The first library's load was under way when the second began; the second has loaded and been
    // scanned since, and what is left queued has run.
    runPostedEvents();
    EXPECT_EQ(store.root(), other);
    ASSERT_EQ(store.catalog().assets.size(), 1u);
    EXPECT_EQ(store.catalog().assets.front().relativePath, "b.png");
}

TEST_F(LibraryFixture, DamagedIndexBlocksSavingAndIsNeverOverwritten)
{
    writePicture(folder / "a.png");
    const LibraryReference reference = test::rememberLibrary(data, folder);
    const std::filesystem::path index = data / "Libraries" / reference.id.toString() / "index.json";
    // Cut off in the middle of the array, so decoding fails. The exact text is compared again at
    // the end to show that the file was left as it was.
    writeFile(index, "{\"schema\": 1, \"assets\": [");
    PhotoStoreOptions storeOptions = options();
    // Short enough for the periodic rescan to run while the test waits. The test does not call
    // refreshLibrary(), so the photo can reach the catalog only through a scan the store starts
    // itself.
    storeOptions.rescanInterval = std::chrono::milliseconds(50);
    PhotoStore store(data, std::nullopt, storeOptions);
    ASSERT_TRUE(waitUntil([&] { return store.blockedSave(); }));
    EXPECT_EQ(store.error(), CatalogError::message(CatalogError::Case::corrupt));
    EXPECT_EQ(store.status(), "El índice necesita recuperación");
    EXPECT_THROW(store.checkCanOrganize(), CatalogError);
    // The periodic rescan still shows the folder's photos, and nothing reaches the damaged file.
    ASSERT_TRUE(waitUntil([&] { return store.catalog().assets.size() == 1; }));
    // With saving blocked, markChanged() must do nothing at all: the catalog keeps its date and no
    // save becomes pending. A pending save would be one that can't be carried out.
    const Date updated = store.catalog().updated;
    store.markChanged();
    EXPECT_EQ(store.catalog().updated, updated);
    EXPECT_FALSE(store.needsSave());
    // The answer is checked without running the event loop, so the callback has to be called
    // before prepareForClose() returns. A blocked save must not keep the program from closing.
    bool answered = false;
    store.prepareForClose([&](bool mayQuit) { answered = mayQuit; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(readFile(index), "{\"schema\": 1, \"assets\": [");
    EXPECT_FALSE(std::filesystem::exists(index.parent_path() / "index.backup.json"));

    // Opening the library again tries the load again.
    writeFile(index, encodeCatalog(Catalog{}));
    // The same reference leads to the same index file, which is now readable, so the block must be
    // lifted by the new load and not last for the life of the store.
    store.openLibrary(folder, reference);
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary(); }));
    EXPECT_FALSE(store.blockedSave());
}

// One starting state of the store and the error that checkCanOrganize() must give in it. `blocked`
// means an index that can't be loaded, `offline` a scanner that fails, and `opening` a check made
// before the load has finished. An empty `expected` means that nothing is thrown.
struct OrganizeCase
{
    const char* name;
    bool blocked;
    bool demo;
    bool offline;
    bool opening;
    std::optional<CatalogError::Case> expected;
};

class CheckCanOrganize : public LibraryFixture, public ::testing::WithParamInterface<OrganizeCase>
{};

TEST_P(CheckCanOrganize, ThrowsInTheOrderOfItsTests)
{
    const OrganizeCase& c = GetParam();
    writePicture(folder / "a.png");
    const LibraryReference reference = test::rememberLibrary(data, folder);
    const std::filesystem::path index = data / "Libraries" / reference.id.toString() / "index.json";
    if (c.blocked) {
        writeFile(index, "broken");
    }
    test::GatedScanner gate;
    PhotoStoreOptions storeOptions =
        options(c.demo ? std::vector<std::string>{"--demo"} : std::vector<std::string>{});
    if (c.offline) {
        // The folder itself is present and readable here. Only the scan fails, which is enough to
        // take the library offline.
        gate.fake = [](const std::filesystem::path&, const std::vector<PhotoAsset>&) -> ScanResult {
            throw CatalogError(CatalogError::Case::unavailable);
        };
    }
    storeOptions.scanner = gate.scanner();
    if (c.demo && c.blocked) {
        // A blocked demonstration: its catalog file is a folder, so loading it fails.
        std::filesystem::create_directories(data / "demo" / "index.json" / "x");
    }
    PhotoStore store(data, std::nullopt, storeOptions);
    // For the case still opening, the check comes straight after the constructor, before the event
    // loop has had a chance to run and finish the load.
    if (!c.opening) {
        ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    }
    // Both mismatches are caught: returning normally when an error was expected fails at the
    // EXPECT_FALSE, and an error when none was expected fails at the ASSERT_TRUE, before the empty
    // optional is read.
    try {
        store.checkCanOrganize();
        EXPECT_FALSE(c.expected);
    } catch (const CatalogError& error) {
        ASSERT_TRUE(c.expected);
        EXPECT_EQ(error.errorCase(), *c.expected);
    }
}

// The order of the tests is pinned by "blockedDemo": both conditions hold, and corrupt must win
// over the unavailable that "demo" gives alone. The names become part of the test names, so they
// must be unique and made of ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCanOrganize,
    ::testing::Values(OrganizeCase{"openLibrary", false, false, false, false, std::nullopt},
                      OrganizeCase{"blocked", true, false, false, false, CatalogError::Case::corrupt},
                      OrganizeCase{"blockedDemo", true, true, false, false, CatalogError::Case::corrupt},
                      OrganizeCase{"demo", false, true, false, false, CatalogError::Case::unavailable},
                      OrganizeCase{"offline", false, false, true, false, CatalogError::Case::unavailable},
                      OrganizeCase{"stillOpening", false, false, false, true,
                                   CatalogError::Case::unavailable}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LibraryFixture, SwitchingLibraryIsRefusedWhileWorkRuns)
{
    PhotoStore store(data, std::nullopt, options());
    // Each pass sets exactly one of the two flags: organizing first, then image processing. Either
    // one alone must refuse the switch. The error is cleared in each pass so that the message read
    // afterwards comes from that pass.
    for (const bool organizing : {true, false}) {
        store.setOrganizing(organizing);
        store.setProcessingImages(!organizing);
        store.setError(std::nullopt);
        store.openLibrary(folder, LibraryReference{Uuid::random(), "", folder.string()});
        EXPECT_TRUE(store.demo());
        EXPECT_EQ(store.error(), "Termina o detén la operación actual antes de cambiar de fototeca.");
    }
    store.setProcessingImages(false);
    std::filesystem::create_directories(folder);
    store.openLibrary(folder, LibraryReference{Uuid::random(), "", folder.string()});
    // There is no wait after openLibrary(): the store must have left the demonstration by the time
    // that call returns. The flag is then set again to check that the way back through openDemo()
    // is refused in the same manner.
    store.setOrganizing(true);
    store.setError(std::nullopt);
    store.openDemo();
    EXPECT_FALSE(store.demo());
    EXPECT_TRUE(store.error());
}

// ---- The demonstration library ---------------------------------------------------------------------

TEST(DemoCatalog, HasTheDocumentedContentWithNewIdsAtEveryCall)
{
    const Catalog first = buildDemoCatalog();
    const Catalog second = buildDemoCatalog();
    ASSERT_EQ(first.assets.size(), 16u);
    ASSERT_EQ(first.stories.size(), 9u);
    EXPECT_NE(first.assets[0].id, second.assets[0].id);
    for (std::size_t i = 0; i < first.assets.size(); ++i) {
        PhotoAsset a = first.assets[i];
        PhotoAsset b = second.assets[i];
        // The ids differ from call to call, so one is copied over the other and the comparison
        // covers all the remaining fields.
        b.id = a.id;
        EXPECT_EQ(a, b) << i;
        EXPECT_EQ(a.fileIdentity, "demo-" + std::to_string(i));
        EXPECT_EQ(a.original.width, 1448);
    }
    // The sign is U+2212, the true minus sign, and not the ASCII hyphen. Code that reads or
    // compares offsets has to accept it.
    EXPECT_EQ(first.assets[0].original.offset, "\u221206:00");
    EXPECT_FALSE(first.assets[15].original.captureText);
    EXPECT_FALSE(first.assets[15].original.latitude);
    EXPECT_EQ(first.assets[7].original.latitude, 19.427);
    EXPECT_EQ(first.assets[6].original.latitude, 20.967);
    // The picture's name and its place disagree here, so the place of a demonstration photo can't
    // be worked out from its file name.
    EXPECT_EQ(first.assets[12].relativePath, "merida.png");
    EXPECT_EQ(first.assets[12].personal.place, "Ciudad de México");
    EXPECT_EQ(first.assets[9].personal.title, "Recuerdo 10");

    const Story& coffee = first.stories[0];
    EXPECT_TRUE(coffee.proposed);
    EXPECT_EQ(coffee.photos.size(), 4u);
    const Story& trip = first.stories[6];
    EXPECT_EQ(trip.kind, StoryKind::event);
    ASSERT_EQ(trip.moments.size(), 5u);
    // An event refers to its moments by story id, so those ids must be the ones used in the same
    // call to buildDemoCatalog().
    EXPECT_EQ(trip.moments.front(), first.stories[1].id);
    EXPECT_EQ(trip.coverID, first.assets[8].id);
    const Story& favorites = first.stories[8];
    EXPECT_EQ(favorites.kind, StoryKind::album);
    EXPECT_EQ(favorites.photos,
              (std::vector<Uuid>{first.assets[0].id, first.assets[4].id, first.assets[8].id}));
    EXPECT_FALSE(favorites.start);
    // The catalog survives the index file unchanged.
    EXPECT_NO_THROW(decodeCatalogText(encodeCatalog(first)));
}

TEST_F(LibraryFixture, DemonstrationChangesPersistAndItsPicturesAreFoundBesideTheProgram)
{
    PhotoStore store(data, std::nullopt, options());
    ASSERT_TRUE(store.demo());
    const std::optional<std::filesystem::path> cafe = store.fileURL(store.catalog().assets[0]);
    ASSERT_TRUE(cafe);
    EXPECT_EQ(cafe->filename(), "cafe.png");
    EXPECT_EQ(cafe->parent_path().filename(), "Demo");
    EXPECT_TRUE(std::filesystem::is_regular_file(*cafe)) << *cafe;
    for (const char* name : {"merida.png", "cdmx.png"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(cafe->parent_path() / name)) << name;
    }
    EXPECT_EQ(store.libraryName(), "Fotografías de demostración");
    EXPECT_FALSE(store.scanning());
    // The demonstration has no folder to read, so asking for a rescan must not start one, not even
    // with the visible form of the call.
    store.refreshLibrary(false);
    EXPECT_FALSE(store.scanning());

    store.editCatalog([](Catalog& catalog) { catalog.assets[1].personal.title = "Cambiado"; });
    store.markChanged();
    // Called right after the edit, with no turn of the event loop between them. The change must
    // therefore survive even when a deferred save has had no chance to run.
    store.openDemo();
    EXPECT_EQ(store.catalog().assets[1].personal.title, "Cambiado");
}

TEST_F(LibraryFixture, DemonstrationIndexWithoutAssetsIsRebuilt)
{
    // A readable index that has a story but no photos. The number of photos decides whether the
    // demonstration is rebuilt, so the story does not save it.
    Catalog storiesOnly;
    storiesOnly.stories.push_back(Story{});
    storiesOnly.save(data / "demo" / "index.json");
    PhotoStore store(data, std::nullopt, options());
    EXPECT_EQ(store.catalog().assets.size(), 16u);
    // Read from disk with no wait, so the rebuilt catalog has to be written before the constructor
    // returns. Unlike an unreadable file, a readable one without photos may be replaced.
    EXPECT_EQ(Catalog::load(data / "demo" / "index.json").assets.size(), 16u);
    EXPECT_FALSE(store.blockedSave());
}

TEST_F(LibraryFixture, UnreadableDemonstrationIndexBlocksSaving)
{
    writeFile(data / "demo" / "index.json", "not json");
    PhotoStore store(data, std::nullopt, options());
    // The demonstration is still shown, from a catalog built in memory, although its file can't be
    // used. The block concerns writing, not viewing.
    EXPECT_EQ(store.catalog().assets.size(), 16u);
    EXPECT_TRUE(store.blockedSave());
    EXPECT_EQ(store.error(), CatalogError::message(CatalogError::Case::corrupt));
    // Both ways to a save are tried, the deferred one through markChanged() and the immediate one
    // through saveNow(). Neither may touch the file.
    store.markChanged();
    store.saveNow();
    EXPECT_EQ(readFile(data / "demo" / "index.json"), "not json");
}

// ---- Scans ---------------------------------------------------------------------------------------

TEST_F(LibraryFixture, FolderEditsReachTheCatalogWithinOneRescanKeepingIdsAndPersonalData)
{
    // The three widths make the files differ in content, so the renamed picture can't be mistaken
    // for one of the others.
    writePicture(folder / "a.png", 20, 10);
    writePicture(folder / "b.png", 30, 10);
    writePicture(folder / "c.png", 40, 10);
    PhotoStoreOptions storeOptions = options();
    // The changes below are found by the periodic rescan: the test makes no explicit call for one.
    storeOptions.rescanInterval = std::chrono::milliseconds(200);
    auto store = openStore(storeOptions);
    ASSERT_EQ(store->catalog().assets.size(), 3u);
    const Uuid idB = assetAt(*store, "b.png")->id;
    store->editCatalog([](Catalog& catalog) {
        for (PhotoAsset& asset : catalog.assets) {
            if (asset.relativePath == "b.png") {
                asset.personal.title = "Mi foto";
            }
        }
    });
    store->markChanged();

    std::filesystem::rename(folder / "b.png", folder / "renombrada.png");
    std::filesystem::remove(folder / "c.png");
    // Written beside the folder and moved in, so that no scan sees it half written.
    writePicture(dir / "nueva.png", 50, 10);
    std::filesystem::rename(dir / "nueva.png", folder / "nueva.png");
    // nueva.png was put in place last, so once a scan has brought it into the catalog the earlier
    // rename and removal were already on disk. That is why the checks below need no wait of their
    // own.
    ASSERT_TRUE(waitUntil([&] { return assetAt(*store, "nueva.png") != nullptr; }));
    const PhotoAsset* renamed = assetAt(*store, "renombrada.png");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->id, idB);
    EXPECT_EQ(renamed->personal.title, "Mi foto");
    ASSERT_NE(assetAt(*store, "c.png"), nullptr);
    EXPECT_EQ(assetAt(*store, "c.png")->state, AssetState::missing);
    EXPECT_EQ(assetAt(*store, "b.png"), nullptr);
    // The change is saved.
    ASSERT_TRUE(waitUntil([&] { return !store->needsSave(); }));
    const Catalog saved = Catalog::load(store->indexURL());
    // Four records for three files: a.png, renombrada.png and nueva.png, plus c.png, which is kept
    // as missing. A rename taken for a removal and an addition would leave b.png as well and make
    // five.
    EXPECT_EQ(saved.assets.size(), 4u);
}

TEST_F(LibraryFixture, FailedScanSetsOfflineAndKeepsTheCatalog)
{
    writePicture(folder / "a.png");
    auto store = openStore(options());
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    std::filesystem::rename(folder, dir / "fuera");
    store->refreshLibrary(false);
    // Read before the event loop runs: with false, refreshLibrary() announces the scan at once.
    // The quiet form, with true, leaves the status alone until the scan ends.
    EXPECT_EQ(store->status(), "Leyendo tu carpeta…");
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_TRUE(store->offline());
    EXPECT_EQ(store->status(), CatalogError::message(CatalogError::Case::unavailable));
    // A library that goes offline during a rescan is reported in the status only. It is an
    // expected state and raises no error.
    EXPECT_FALSE(store->error());
    EXPECT_EQ(store->catalog().assets.size(), 1u);
    EXPECT_THROW(store->checkCanOrganize(), CatalogError);

    std::filesystem::rename(dir / "fuera", folder);
    store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_FALSE(store->offline());
}

TEST_F(LibraryFixture, AnotherFolderAtTheLibraryPathIsNeverTakenForTheLibrary)
{
    // A drive that is not mounted leaves its empty mount point where the library was.
    writePicture(folder / "a.png");
    auto store = openStore(options());
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    std::filesystem::rename(folder, dir / "unidad");
    // The path exists again and can be read, so looking at the path alone would find a valid,
    // empty library and mark a.png as missing. Only telling the folders themselves apart prevents
    // that.
    std::filesystem::create_directories(folder);
    const std::string message = "La carpeta de tu fototeca («" + folder.string() +
                                "») ya no está donde estaba o fue sustituida: elígela de nuevo.";
    // Checked before any rescan, while the store has not yet gone offline. checkCanOrganize() must
    // therefore notice the replaced folder by itself and not rely on the result of the last scan.
    EXPECT_THROW(store->checkCanOrganize(), CatalogError);

    // While it is open: the rescan refuses the folder and the photos keep their state.
    store->refreshLibrary(false);
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_TRUE(store->offline());
    EXPECT_EQ(store->status(), message);
    EXPECT_EQ(assetAt(*store, "a.png")->state, AssetState::available);
    // The first store is stopped and destroyed before another one opens the same data folder, so
    // two stores do not work on one index.
    store->shutdown();
    store.reset();

    // At the next start: the catalog opens offline, and the user is told why.
    PhotoStore restarted(data, std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !restarted.openingLibrary() && !restarted.scanning(); }));
    EXPECT_FALSE(restarted.demo());
    EXPECT_TRUE(restarted.offline());
    // At a start the message goes to the error as well as the status, and the catalog is still the
    // library's own: the store must not fall back to the demonstration.
    EXPECT_EQ(restarted.error(), message);
    EXPECT_EQ(restarted.status(), message);
    ASSERT_EQ(restarted.catalog().assets.size(), 1u);
    EXPECT_EQ(restarted.catalog().assets[0].state, AssetState::available);
    EXPECT_THROW(restarted.checkCanOrganize(), CatalogError);

    // Meanwhile exports keep out of the chosen folder wherever it is, and out of what stands at its path.
    std::filesystem::create_directories(dir / "Salida");
    // The originals were moved to this path, which the store was never given. The refusal has to
    // come from recognising the folder itself, while the next check covers the path the library is
    // known by.
    EXPECT_EQ(folderRefusal(restarted, dir / "unidad"), kOriginalsFolderRefusal);
    EXPECT_EQ(folderRefusal(restarted, folder), kOriginalsFolderRefusal);
    EXPECT_FALSE(folderRefusal(restarted, dir / "Salida"));

    // Once the drive is back, the next rescan takes the library online again, and it is the folder
    // held: exports keep out of it and go anywhere else, and nothing says it was replaced.
    std::filesystem::remove(folder);
    std::filesystem::rename(dir / "unidad", folder);
    restarted.refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return !restarted.scanning(); }));
    EXPECT_FALSE(restarted.offline());
    EXPECT_NO_THROW(restarted.checkCanOrganize());
    EXPECT_FALSE(findHeldOriginals(restarted.heldOriginalsFolders()).refusal);
    EXPECT_EQ(folderRefusal(restarted, folder), kOriginalsFolderRefusal);
    EXPECT_FALSE(folderRefusal(restarted, dir / "Salida"));
}

// The library opened while nothing stands at its path: its drive left between the start's look and
// the opening, and its mount point went with it (a removable drive's folder under /media). Another
// drive of the same name may be mounted there next; the folder the user chose is still the one
// looked for.
TEST_F(LibraryFixture, AFolderThatAppearsAtTheLibraryPathAfterItOpenedWithoutItMustBeTheChosenOne)
{
    writePicture(folder / "a.png");
    const LibraryReference reference = test::rememberLibrary(data, folder);
    PhotoStore store(data, std::nullopt, options());
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    ASSERT_EQ(store.catalog().assets.size(), 1u);
    // The index has to be on disk before the library is opened again below: with its folder gone,
    // the photo can only come from there.
    store.saveNow();
    std::filesystem::rename(folder, dir / "unidad");
    const std::string message = "La carpeta de tu fototeca («" + folder.string() +
                                "») ya no está donde estaba o fue sustituida: elígela de nuevo.";
    // The same reference, with nothing at the path. The library opens offline from its index, and
    // no folder is there to be taken as the chosen one at this moment.
    store.openLibrary(folder, reference);
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    ASSERT_TRUE(store.offline());
    ASSERT_EQ(store.catalog().assets.size(), 1u);
    std::filesystem::create_directories(dir / "Salida");

    // The other drive: never read nor held as the library; exports keep out of both folders.
    std::filesystem::create_directories(folder);
    store.refreshLibrary(false);
    ASSERT_TRUE(waitUntil([&] { return !store.scanning(); }));
    EXPECT_TRUE(store.offline());
    EXPECT_EQ(store.status(), message);
    ASSERT_EQ(store.catalog().assets.size(), 1u);
    EXPECT_EQ(store.catalog().assets[0].state, AssetState::available);
    EXPECT_THROW(store.checkCanOrganize(), CatalogError);
    EXPECT_EQ(folderRefusal(store, dir / "unidad"), kOriginalsFolderRefusal);
    EXPECT_EQ(folderRefusal(store, folder), kOriginalsFolderRefusal);

    // The chosen drive back at the path: online, and the folder held from then on.
    std::filesystem::remove(folder);
    std::filesystem::rename(dir / "unidad", folder);
    store.refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return !store.scanning(); }));
    EXPECT_FALSE(store.offline());
    EXPECT_NO_THROW(store.checkCanOrganize());
    EXPECT_EQ(folderRefusal(store, folder), kOriginalsFolderRefusal);
    EXPECT_FALSE(folderRefusal(store, dir / "Salida"));
    // Shows that the returned folder is now held: once it is moved away and another is put at its
    // path, the replacement is noticed straight from the held folders, with no rescan between.
    std::filesystem::rename(folder, dir / "otra");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(findHeldOriginals(store.heldOriginalsFolders()).refusal, message);
    store.shutdown();
}

TEST_F(LibraryFixture, RescanDoesNothingWhileAnotherScanOrAnOrganisationRuns)
{
    test::GatedScanner gate;
    gate.fake = [](const std::filesystem::path&, const std::vector<PhotoAsset>&) { return ScanResult{}; };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    const int afterOpening = gate.started();
    EXPECT_EQ(afterOpening, 1);

    // The closed gate keeps the next scan running while the second call is made. Without it the
    // first scan could finish in time and the second call would rightly start another.
    gate.close();
    store->refreshLibrary(true);
    store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return gate.started() == afterOpening + 1; }));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));

    store->setOrganizing(true);
    store->cancelLibraryScan();
    store->refreshLibrary(true);
    EXPECT_FALSE(store->scanning());
    store->setOrganizing(false);
    store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    // With one scan at the opening, this makes three: the opening, one for the two calls made
    // behind the gate, and the last one. A refused call that had been queued for later would show
    // here as a fourth.
    EXPECT_EQ(gate.started(), afterOpening + 2);
}

// The time of the last scan is the program's short time style in the user's time zone: hours and
// minutes, no seconds, whatever the system's locale.
TEST_F(LibraryFixture, TheScanStatusGivesTheLocalTimeInHoursAndMinutes)
{
    // POSIX writes the offset with the opposite sign: -05:30 is five and a half hours ahead of
    // UTC. The half hour makes an error in the minutes visible too.
    const test::ScopedTimeZone india("IST-05:30");
    const auto localTime = [] {
        // The expected time is worked out without the time zone functions: 5 * 3600 + 30 * 60 =
        // 19800 seconds are added and the result is read as UTC. At 20:15 UTC this gives 01:45.
        const std::time_t now = std::time(nullptr) + 5 * 3600 + 30 * 60;
        std::tm shifted{};
        ::gmtime_r(&now, &shifted);
        char text[8];
        std::strftime(text, sizeof text, "%H:%M", &shifted);
        return std::string(text);
    };
    writePicture(folder / "a.png");
    // The time is taken before and after the scan because the minute may change while it runs.
    // Either value is accepted.
    const std::string before = localTime();
    auto store = openStore(options());
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    const std::string after = localTime();
    const std::string status = store->status();
    EXPECT_TRUE(status == "1 archivo · actualizado " + before || status == "1 archivo · actualizado " + after)
        << status << " (" << before << " to " << after << ")";
}

TEST_F(LibraryFixture, QuietRescanOfAnUnchangedFolderRefreshesTheStatusWithoutSaving)
{
    writePicture(folder / "a.png");
    auto store = openStore(options());
    ASSERT_TRUE(waitUntil([&] { return !store->needsSave(); }));
    // The inode tells whether the file was replaced by a new one, which comparing the contents
    // would not: an unneeded save could write the same text again.
    const std::uint64_t written = test::inodeOf(store->indexURL());
    store->setStatus("otra cosa");
    store->refreshLibrary(true);
    // The quiet scan has been started but must leave the status alone. Only its end, checked
    // below, may replace the text.
    EXPECT_EQ(store->status(), "otra cosa");
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_TRUE(store->status().starts_with("1 archivo · actualizado "));
    // Nothing is left to save, and a deferred save writes only a change marked to be saved.
    EXPECT_FALSE(store->needsSave());
    runPostedEvents();
    EXPECT_EQ(test::inodeOf(store->indexURL()), written);
}

TEST_F(LibraryFixture, PartialScanReportsUnreadableFoldersAndKeepsUnseenPhotos)
{
    test::GatedScanner gate;
    // Tells the scans apart: the first one returns both photos, and each later one only a.jpg, as
    // when b.jpg lies in a folder that can't be read.
    int call = 0;
    gate.fake = [&call](const std::filesystem::path&, const std::vector<PhotoAsset>&) {
        ScanResult result;
        if (call++ == 0) {
            result.assets = {test::makeAsset("a.jpg", "2024:01:01 10:00:00"), test::makeAsset("b.jpg")};
        } else {
            result.assets = {test::makeAsset("a.jpg", "2024:01:01 10:00:00")};
            // Marks the list as partial, so the absence of b.jpg says nothing about the file. The
            // catalog must keep its record.
            result.complete = false;
            result.unreadableFolders = 2;
        }
        return result;
    };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    ASSERT_EQ(store->catalog().assets.size(), 2u);
    store->refreshLibrary(false);
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_EQ(store->status(), "Lectura parcial · 2 carpetas sin acceso; conservamos las referencias");
    EXPECT_EQ(store->catalog().assets.size(), 2u);
}

TEST_F(LibraryFixture, ProposalsRunAfterEachScanAndADismissedOneStaysAway)
{
    test::GatedScanner gate;
    gate.fake = [](const std::filesystem::path&, const std::vector<PhotoAsset>&) {
        ScanResult result;
        // Four photos one minute apart, from 10:00 to 10:03 on the same day, which are grouped
        // into a single proposal.
        for (int minute = 0; minute < 4; ++minute) {
            result.assets.push_back(test::makeAsset("p" + std::to_string(minute) + ".jpg",
                                                    "2024:05:04 10:0" + std::to_string(minute) + ":00"));
        }
        return result;
    };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    const auto proposed = [&] {
        return std::count_if(store->catalog().stories.begin(), store->catalog().stories.end(),
                             [](const Story& story) { return story.proposed; });
    };
    ASSERT_EQ(proposed(), 1);
    store->dismissProposal(store->catalog().stories.front());
    // The scan returns the same four photos, so the same proposal would be made again if the
    // dismissal had not been remembered.
    store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_EQ(proposed(), 0);
}

TEST_F(LibraryFixture, DeletingAProposedMomentKeepsItFromComingBack)
{
    test::GatedScanner gate;
    gate.fake = [](const std::filesystem::path&, const std::vector<PhotoAsset>&) {
        ScanResult result;
        for (int minute = 0; minute < 4; ++minute) {
            result.assets.push_back(test::makeAsset("p" + std::to_string(minute) + ".jpg",
                                                    "2024:05:04 10:0" + std::to_string(minute) + ":00"));
        }
        return result;
    };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    ASSERT_EQ(store->catalog().stories.size(), 1u);
    store->deleteStory(store->catalog().stories.front().id);
    // Deleting a proposed story has to leave a record just as dismissing it does. The scan below
    // finds the same photos, and this entry is what keeps their moment from being proposed again.
    EXPECT_EQ(store->catalog().ignoredProposals.size(), 1u);
    store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    EXPECT_TRUE(store->catalog().stories.empty());
}

TEST_F(LibraryFixture, ScanThatEndsAfterALibrarySwitchChangesNothing)
{
    test::GatedScanner gate;
    gate.fake = [](const std::filesystem::path& root, const std::vector<PhotoAsset>&) {
        ScanResult result;
        // The photo is named after the scanned folder, here "Fotos.jpg", so a result that reached
        // the wrong catalog could be recognised and would raise its count.
        result.assets = {test::makeAsset(root.filename().string() + ".jpg")};
        return result;
    };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    gate.close();
    store->refreshLibrary(false);
    ASSERT_TRUE(waitUntil([&] { return gate.started() == 2; }));
    // Unlike an organisation in progress, a running scan does not refuse the switch. The scan is
    // still held at the gate when the library changes.
    store->openDemo();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return gate.finished() == 2; }));
    // The scan has finished on its own thread, but its result may still be queued for this one.
    // Without this step the checks could pass before the late result had arrived.
    runPostedEvents();
    EXPECT_TRUE(store->demo());
    EXPECT_EQ(store->catalog().assets.size(), 16u);
    EXPECT_FALSE(store->scanning());
}

TEST_F(LibraryFixture, EditMadeWhileAScanRunsIsKept)
{
    test::GatedScanner gate;
    gate.fake = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing) {
        ScanResult result;
        for (const PhotoAsset& asset : existing) {
            PhotoAsset fresh = asset;
            // The fake behaves like a reading of the disk that knows nothing of the user's data:
            // new ids and empty personal information. The store must match the photo to its record
            // by other means and keep the catalog's personal fields.
            fresh.id = Uuid::random();
            fresh.personal = PersonalInfo{};
            result.assets.push_back(fresh);
        }
        if (result.assets.empty()) {
            result.assets = {test::makeAsset("a.jpg")};
        }
        return result;
    };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    gate.close();
    store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return gate.started() == 2; }));
    // The worker has started and the gate holds it, so this edit is not in what the scan returns.
    // Replacing the catalog with that result would lose the favourite.
    store->editCatalog([](Catalog& catalog) { catalog.assets.front().personal.favorite = true; });
    store->markChanged();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    EXPECT_TRUE(store->catalog().assets.front().personal.favorite);
}

TEST_F(LibraryFixture, ScanWorksFromTheCatalogAsItWasWhenTheScanStarted)
{
    // The worker copies the list itself; a change made right after the scan starts, before or
    // while that copy is made, must neither reach the scan nor be lost by it.
    std::vector<std::string> seen;
    // The fake runs on the scan's thread while the test reads the list from its own, so both sides
    // take the lock.
    std::mutex seenLock;
    test::GatedScanner gate;
    gate.fake = [&](const std::filesystem::path&, const std::vector<PhotoAsset>& existing) {
        ScanResult result;
        for (const PhotoAsset& asset : existing) {
            PhotoAsset fresh = asset;
            fresh.id = Uuid::random();
            fresh.personal = PersonalInfo{};
            result.assets.push_back(fresh);
        }
        if (result.assets.empty()) {
            result.assets = {test::makeAsset("a.jpg"), test::makeAsset("b.jpg")};
        } else {
            std::lock_guard guard(seenLock);
            // One field of each kind: the notes belong to the user, and the kind belongs to what a
            // scan reads from the file. The two are merged by opposite rules, checked at the end
            // of each round.
            seen.push_back(existing.front().personal.notes + "|" + existing.front().kind);
        }
        return result;
    };
    PhotoStoreOptions storeOptions = options();
    storeOptions.scanner = gate.scanner();
    std::filesystem::create_directories(folder);
    auto store = openStore(storeOptions);
    ASSERT_EQ(store->catalog().assets.size(), 2u);
    const auto setFirst = [&](const std::string& notes, const std::string& kind) {
        store->editCatalog([&](Catalog& catalog) {
            catalog.assets.front().personal.notes = notes;
            catalog.assets.front().kind = kind;
        });
    };
    // Repeated because the edit races with the worker's copy of the list, and a single pass might
    // meet only one order of the two. In round 0 the scan must see "antes0|JPG", although the
    // catalog already holds "después" and "PNG" by then.
    for (int round = 0; round < 20; ++round) {
        const std::string before = "antes" + std::to_string(round);
        setFirst(before, "JPG");
        store->refreshLibrary(true);
        setFirst("después", "PNG");
        ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
        std::lock_guard guard(seenLock);
        // The opening scan got an empty list and recorded nothing, so round 0 leaves exactly one
        // entry. The wait above has let the scan finish, so holding the lock until the end of the
        // round does not block it.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(seen.back(), before + "|JPG") << "the scan saw the list of its start";
        // The scan's records win for what it read, the catalog's for the personal data.
        EXPECT_EQ(store->catalog().assets.front().personal.notes, "después");
        EXPECT_EQ(store->catalog().assets.front().kind, "JPG");
    }
}

TEST_F(LibraryFixture, CancellingDuringTheIndexLoadStillOpensTheLibrary)
{
    writePicture(folder / "a.png");
    test::rememberLibrary(data, folder);
    PhotoStore store(data, std::nullopt, options());
    ASSERT_TRUE(store.openingLibrary());
    // Called while the index is still loading, so there is no scan to stop yet. The request must
    // neither abandon the load nor cancel the scan that follows it: the photo is in no saved
    // index, so finding it proves that the scan ran.
    store.cancelLibraryScan();
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    EXPECT_EQ(store.catalog().assets.size(), 1u);
}

} // namespace
} // namespace ulv
