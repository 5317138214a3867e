// The list of libraries, the bookmark stand-in, the file of a photo and the organisation copy.

#include "StoreTestSupport.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "organizer/MoveChecks.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "store/Bookmark.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "support/FuseDrive.h"
#include "support/NumberGivenBack.h"
#include "support/TempDir.h"
#include "support/UnflushableFolders.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::readFile;
using test::TempDir;
using test::testOptions;
using test::waitUntil;
using test::writeFile;

// A bookmark is tied to a path and to the identity of the folder found there. The same folder
// resolves as not stale, another folder under that path resolves as stale, and a path without a
// folder gives no result.
TEST(Bookmark, ResolvesToItsFolderAndReportsAReplacedFolderAsStale)
{
    TempDir dir;
    const std::filesystem::path folder = dir / "Fotos";
    std::filesystem::create_directories(folder);
    const std::string bookmark = makeBookmark(folder);
    auto resolved = resolveBookmark(bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->folder, folder);
    EXPECT_FALSE(resolved->stale);

    // Another folder under the same name (the first one still exists, so the inode differs).
    std::filesystem::rename(folder, dir / "Antigua");
    std::filesystem::create_directories(folder);
    resolved = resolveBookmark(bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->stale);

    // The original folder still exists as "Antigua", yet nothing resolves: a bookmark does not go
    // looking for its folder under a new name.
    std::filesystem::remove(folder);
    EXPECT_FALSE(resolveBookmark(bookmark));
    writeFile(folder, "a file, not a folder");
    EXPECT_FALSE(resolveBookmark(bookmark));

    // Three malformed inputs: no bytes, the four-byte prefix with nothing after it, and text
    // without the prefix. They must come back as an empty result and not as an exception.
    for (const std::string& garbage :
         {std::string(), std::string("ULVB"), std::string("hello world, not a bookmark")}) {
        EXPECT_FALSE(resolveBookmark(garbage));
    }
    // A bookmark holds raw bytes, so the base64 form has to give them back exactly. Spaces and "!"
    // are outside the base64 alphabet, and such text decodes to nothing.
    EXPECT_EQ(base64Decode(base64Encode(bookmark)), bookmark);
    EXPECT_FALSE(base64Decode("no es base64!"));
}

// A folder deleted and made again under its name with the number it freed is another folder: the
// bookmark's birth says so. A bookmark made before births were recorded still resolves, by device
// and inode alone.
TEST(Bookmark, ReportsAFolderMadeAgainWithTheOldNumberAsStale)
{
    TempDir dir;
    // A drive of the test's own: no test beside it takes the number the folder frees.
    std::filesystem::create_directories(dir / "imagen");
    const test::FuseDrive drive(test::FuseDrive::Driver::ext4, dir / "imagen");
    // A machine that cannot mount the drive skips the test with the reason. Past this point a
    // drive that is not mounted counts as a failure, so a broken set-up does not pass for a skip.
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const std::filesystem::path folder = drive / "Fotos";
    std::filesystem::create_directories(folder);
    // Handed to makeFolderWithNumber further down. It lies on the same drive because inode numbers
    // are counted per file system.
    std::filesystem::create_directories(drive / "relleno");
    const std::string bookmark = makeBookmark(folder);
    struct stat status
    {};
    // The number has to be read while the folder exists: the earlier bookmark is built from it,
    // and after the removal it is the number to get back.
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The earlier form is put together by hand: the 4-byte prefix, a byte with the value 1, device
    // and inode in 8 bytes each, then the path. The path therefore starts at byte 21.
    std::string earlier = "ULVB";
    earlier.push_back(1);
    for (const std::uint64_t number :
         {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}) {
        for (int i = 0; i < 8; ++i) {
            // Lowest byte first, whatever the byte order of the machine. The number 258 (0x0102)
            // becomes 2, 1 and six zeros.
            earlier.push_back(static_cast<char>((number >> (8 * i)) & 0xFFu));
        }
    }
    earlier += folder.string();
    ASSERT_TRUE(resolveBookmark(earlier));
    EXPECT_FALSE(resolveBookmark(earlier)->stale);
    // A bookmark of the current form cut after 25 bytes has to be refused and must not resolve to
    // a shortened path.
    EXPECT_FALSE(resolveBookmark(bookmark.substr(0, 25)));

    std::filesystem::remove(folder);
    // The file system decides which number a new folder gets, so getting the old one back can
    // fail. The checks below would then prove nothing about the birth, and the test is skipped.
    if (!test::makeFolderWithNumber(folder, status.st_ino, drive / "relleno")) {
        ULV_SKIP_WITHOUT_NUMBER_GIVEN_BACK();
    }
    // Path, device and inode are now equal to the recorded ones, so the birth is what makes the
    // current form stale. The earlier form has no birth to compare and still reports the new
    // folder as not stale.
    ASSERT_TRUE(resolveBookmark(bookmark));
    EXPECT_TRUE(resolveBookmark(bookmark)->stale);
    EXPECT_FALSE(bookmarkRecordsFolder(bookmark, folder));
    EXPECT_FALSE(resolveBookmark(earlier)->stale);
}

TEST(LibraryPreferencesCoding, RoundTripsAndRejectsMissingKeys)
{
    LibraryPreferences preferences;
    // The length 8 is given because the text starts with a zero byte: built from the bare literal,
    // the string would end there and be empty. Bookmarks are binary and have to survive the JSON
    // text, zero bytes included.
    preferences.libraries.push_back({Uuid::random(), std::string("\0\1\2bytes", 8), "/home/ana/Fotos"});
    preferences.libraries.push_back({Uuid::random(), "b", "/home/ana/Más"});
    EXPECT_EQ(decodeLibraryPreferences(encodeLibraryPreferences(preferences)), preferences);
    // The round trip above ran without a current library; this one runs with it set, so both
    // states of the optional value are covered.
    preferences.current = preferences.libraries[1].id;
    const std::string text = encodeLibraryPreferences(preferences);
    EXPECT_EQ(decodeLibraryPreferences(text), preferences);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    // The first text lacks the list of libraries and the second has an id that is no UUID. Both
    // have to throw, since a list quietly read as empty could later be saved over the real one.
    EXPECT_THROW(decodeLibraryPreferences(R"({"current":null})"), json::JsonDecodeError);
    EXPECT_THROW(decodeLibraryPreferences(R"({"libraries":[{"id":"x","bookmark":"","lastPath":""}]})"),
                 json::JsonDecodeError);
}

// Gives the tests a data folder, a fake desktop that answers the panels, and stores built on both.
// A test queues answers in the desktop, calls the store, then looks at the store, the recorded
// requests and the files. A second store over the same data folder plays the next launch.
class LibraryList : public ::testing::Test
{
protected:
    TempDir dir;
    // Built from dir, which must stay declared above it. The folder is not created here, so a test
    // that plants a file in it creates it first.
    std::filesystem::path data = dir / "data";
    std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();

    // Builds a store whose scan finds one photo, "a.jpg", whatever the folder holds. The library
    // folders can stay empty, and a finished scan leaves one asset in a new catalogue.
    std::unique_ptr<PhotoStore> makeStore(std::vector<std::string> arguments = {})
    {
        PhotoStoreOptions options = testOptions(std::move(arguments));
        // The fixture keeps its own pointer to the same desktop, so answers can be queued and
        // requests read after the store is built, and later stores share them.
        options.desktop = desktop;
        options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>&,
                             const CancellationToken&) {
            ScanResult result;
            result.assets = {test::makeAsset("a.jpg")};
            return result;
        };
        return std::make_unique<PhotoStore>(data, std::nullopt, options);
    }

    // Makes the folder with its parents and accepts one that exists already, so nested names such
    // as "Programa.app/Contents" work as well.
    std::filesystem::path folder(const std::string& name)
    {
        std::filesystem::create_directories(dir / name);
        return dir / name;
    }

    // Reads the list from disk, which shows what was really saved; store->preferences() shows the
    // copy in memory, and the two can differ after a failed write.
    LibraryPreferences storedList() { return decodeLibraryPreferences(readFile(data / "libraries.json")); }
};

TEST_F(LibraryList, ChoosingFoldersRemembersThemAndTheSameFolderKeepsItsId)
{
    auto store = makeStore();
    // The answers for three panels in turn. The third is the first folder written as "Fotos/.", so
    // recognising it takes more than comparing the path texts.
    desktop->folders = {folder("Fotos"), folder("Otras"), dir / "Fotos" / "."};
    store->chooseLibraryFolder();
    ASSERT_EQ(desktop->folderRequests.size(), 1u);
    EXPECT_EQ(desktop->folderRequests[0].prompt, "Usar esta carpeta");
    EXPECT_FALSE(store->demo());
    EXPECT_EQ(store->root(), dir / "Fotos");
    const Uuid first = *store->preferences().current;
    // Opening and scanning can go on after the choice has returned. The test waits for both to end
    // before it chooses again.
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
    store->chooseLibraryFolder();
    EXPECT_EQ(store->root(), dir / "Otras");
    EXPECT_EQ(storedList().libraries.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));

    store->chooseLibraryFolder();
    const LibraryPreferences list = storedList();
    // The order was Fotos, Otras and is now Otras, Fotos: still two entries, with Fotos under its
    // first id.
    ASSERT_EQ(list.libraries.size(), 2u);
    EXPECT_EQ(list.libraries.back().id, first) << "the folder chosen again moves to the end";
    EXPECT_EQ(list.current, first);
    // The index lies under the id and not under the folder's name, so keeping the id is what keeps
    // the catalogue.
    EXPECT_EQ(store->indexURL(), data / "Libraries" / first.toString() / "index.json");
    EXPECT_EQ(store->libraryName(), "Fotos");

    // The next launch reopens it.
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
    // The first store is shut down and destroyed before the next is built, so two stores do not
    // work on one data folder at the same time.
    store->shutdown();
    store.reset();
    auto again = makeStore();
    EXPECT_EQ(again->root(), dir / "Fotos");
}

// With a bookmark that cannot be read, the last known path is what links the chosen folder to its
// entry. Without that match the folder would get a new id, and with it an empty catalogue.
TEST_F(LibraryList, FolderWhoseBookmarkNoLongerResolvesIsMatchedByItsPath)
{
    LibraryPreferences preferences;
    const Uuid id = Uuid::random();
    preferences.libraries.push_back({id, "not a bookmark", (dir / "Fotos").string()});
    std::filesystem::create_directories(data);
    writeFileAtomically(data / "libraries.json", encodeLibraryPreferences(preferences));
    auto store = makeStore();
    EXPECT_TRUE(store->demo());
    // The folder is created only now: at start-up neither the bookmark nor the path led anywhere,
    // and the store showed the demonstration.
    desktop->folders = {folder("Fotos")};
    store->chooseLibraryFolder();
    EXPECT_EQ(store->preferences().current, id);
    EXPECT_EQ(storedList().libraries.size(), 1u);
}

struct MovedFolderCase
{
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
    // but no spaces; it also has to be unique among the cases.
    const char* name;
    const char* newPath;        // where the library folder goes, relative to the test folder
    bool newFolderAtTheOldPath; // an unrelated empty folder takes the old name afterwards
};

class MovedLibraryFolder : public LibraryList, public ::testing::WithParamInterface<MovedFolderCase>
{};

// The path has changed, so the library must be recognised by the folder itself: a rename within
// one file system keeps device and inode. The test then follows what hangs on the library: its id,
// its list entry, the edited catalogue and the feature files.
TEST_P(MovedLibraryFolder, IsTheSameLibraryWithEveryRecordAndFeatureFile)
{
    auto store = makeStore();
    const std::filesystem::path before = folder("Fotos");
    desktop->folders = {before};
    store->chooseLibraryFolder();
    const Uuid id = *store->preferences().current;
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    // The scanner does not supply this title or the favourite mark, so finding them after the move
    // proves that the saved catalogue was opened and not a fresh one.
    store->editCatalog([](Catalog& catalog) {
        catalog.assets[0].personal.favorite = true;
        catalog.assets[0].personal.title = "En la playa";
    });
    // The edit is marked and written out at once, so it is on disk before the folder changes its
    // place.
    store->markChanged();
    store->saveNow();
    // The key of the feature folder is made from the library's path, so a move changes it. The
    // file planted here has to be found under the new key at the end, which means the store
    // carried it over.
    const std::filesystem::path oldFeatures = data / "Features" / featureFolderKey(before, false);
    writeFile(oldFeatures / "faces.json", "personas");

    const std::filesystem::path after = dir / GetParam().newPath;
    // A rename does not create parents. "Archivo/Fotos" needs "Archivo" first; for "Fotos 2019"
    // the parent is the test folder, which exists.
    std::filesystem::create_directories(after.parent_path());
    std::filesystem::rename(before, after);
    // Now the old path leads to a folder again, but to an unrelated one. Matching by path alone
    // would take that for the library.
    if (GetParam().newFolderAtTheOldPath) {
        folder("Fotos");
    }
    desktop->folders = {after};
    store->chooseLibraryFolder();
    EXPECT_EQ(store->preferences().current, id);
    const LibraryPreferences list = storedList();
    // Still one entry, now with the new path: the move updates the entry and does not add a second
    // one.
    ASSERT_EQ(list.libraries.size(), 1u);
    EXPECT_EQ(list.libraries[0].lastPath, after.string());
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
    EXPECT_EQ(store->root(), after);
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    EXPECT_TRUE(store->catalog().assets[0].personal.favorite);
    EXPECT_EQ(store->catalog().assets[0].personal.title, "En la playa");
    EXPECT_EQ(readFile(data / "Features" / featureFolderKey(after, false) / "faces.json"), "personas");

    // The next launch reopens it under its new name.
    store->shutdown();
    store.reset();
    auto again = makeStore();
    EXPECT_EQ(again->root(), after);
    EXPECT_FALSE(again->error());
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedLibraryFolder,
                         ::testing::Values(MovedFolderCase{"renamed", "Fotos 2019", false},
                                           MovedFolderCase{"movedIntoAnotherFolder", "Archivo/Fotos", false},
                                           MovedFolderCase{"renamedWithANewFolderAtTheOldName", "Fotos 2019",
                                                           true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A demonstration run opens no remembered library but must still know the list. Otherwise saving
// the new choice would drop the earlier entries.
TEST_F(LibraryList, ChoosingAFolderInADemoRunKeepsTheLibrariesOfEarlierRuns)
{
    const LibraryReference earlier = test::rememberLibrary(data, folder("Fotos"));
    auto store = makeStore({"--demo"});
    desktop->folders = {folder("Nueva")};
    store->chooseLibraryFolder();
    const LibraryPreferences list = storedList();
    ASSERT_EQ(list.libraries.size(), 2u);
    EXPECT_EQ(list.libraries.front(), earlier);
    EXPECT_EQ(list.libraries.back().lastPath, (dir / "Nueva").string());
}

struct RefusedFolderCase
{
    const char* name;
    const char* folder;
    const char* message;
};

class LibraryListRefused : public LibraryList, public ::testing::WithParamInterface<RefusedFolderCase>
{};

// The refusal comes before anything is remembered: the demonstration stays open and no list is
// written.
TEST_P(LibraryListRefused, FolderInsideAnApplicationOrPhotoLibraryIsRefused)
{
    auto store = makeStore();
    desktop->folders = {folder(GetParam().folder)};
    store->chooseLibraryFolder();
    EXPECT_TRUE(store->demo());
    EXPECT_FALSE(std::filesystem::exists(data / "libraries.json"));
    EXPECT_EQ(store->error(), std::string(GetParam().message));
}

// "Contents" and "originals" lie inside the protected folder, so the parents of the chosen folder
// count as well as its own name. The upper-case ending shows that letter case makes no difference.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryListRefused,
                         ::testing::Values(RefusedFolderCase{"application", "Programa.app/Contents",
                                                             kProtectedDestinationMessage.data()},
                                           RefusedFolderCase{"photoLibrary", "Fotos.photoslibrary",
                                                             kProtectedDestinationMessage.data()},
                                           RefusedFolderCase{"upperCase", "Vieja.PHOTOLIBRARY/originals",
                                                             kProtectedDestinationMessage.data()}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(LibraryList, ChoosingIsRefusedWhileWorkRunsAndACancelledPanelChangesNothing)
{
    auto store = makeStore();
    // While images are processed the choice is refused before the panel opens, so no request
    // reaches the desktop and the queued folder is not used.
    store->setProcessingImages(true);
    desktop->folders = {folder("Fotos")};
    store->chooseLibraryFolder();
    EXPECT_TRUE(desktop->folderRequests.empty());
    EXPECT_EQ(store->error(), "Termina o detén la operación actual antes de cambiar de fototeca.");
    store->setProcessingImages(false);
    // Cleared so that the last check speaks of the cancelled panel alone, which must leave no
    // message.
    store->setError(std::nullopt);
    // An empty answer stands for a panel closed without a choice.
    desktop->folders = {std::nullopt};
    store->chooseLibraryFolder();
    EXPECT_TRUE(store->demo());
    EXPECT_FALSE(store->error());
}

TEST_F(LibraryList, FailedWriteOfTheListLeavesTheLibraryClosed)
{
    std::filesystem::create_directories(data);
    // The store has to start with a list it can read. With a bad one it would take the path of an
    // unreadable list and not reach the failing write.
    writeFileAtomically(data / "libraries.json", encodeLibraryPreferences(LibraryPreferences{}));
    auto store = makeStore();
    // Read at start-up, then made unwritable.
    std::filesystem::remove(data / "libraries.json");
    // A folder that is not empty, in the place of the file, makes the write fail even when the
    // tests run with full rights, where removing write permission would not.
    std::filesystem::create_directories(data / "libraries.json" / "x");
    desktop->folders = {folder("Fotos")};
    store->chooseLibraryFolder();
    EXPECT_TRUE(store->demo());
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->starts_with("No se pudo guardar el acceso a la carpeta: "))
        << *store->error();
    EXPECT_EQ(store->preferences().libraries.size(), 1u) << "the list in memory keeps the entry";
}

// Two kinds of bad list are told apart. One that can be read but not decoded is kept under another
// name and the work goes on; one that cannot be read at all may still be good, so it stays in
// place and no library opens.
TEST_F(LibraryList, ListThatCannotBeReadIsNeverReplaced)
{
    // Damaged: set aside under another name with its bytes, and a new list is started.
    std::filesystem::create_directories(data);
    writeFile(data / "libraries.json", "{\"libraries\": [dañada");
    auto store = makeStore();
    EXPECT_TRUE(store->demo());
    desktop->folders = {folder("Fotos")};
    store->chooseLibraryFolder();
    EXPECT_EQ(store->root(), dir / "Fotos");
    EXPECT_EQ(storedList().libraries.size(), 1u);
    std::vector<std::filesystem::path> setAside;
    // The name has a part after the prefix that the test does not know, so the folder is searched.
    // Exactly one such file is expected.
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().filename().string().starts_with("libraries.unreadable-")) {
            setAside.push_back(entry.path());
        }
    }
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_EQ(readFile(setAside.front()), "{\"libraries\": [dañada");
    // The library did open, yet the message stays and names the file set aside, so the user can
    // find the old list.
    ASSERT_TRUE(store->error());
    EXPECT_NE(store->error()->find(setAside.front().filename().string()), std::string::npos)
        << *store->error();

    // Unreadable (here a folder in its place): nothing is written and no library opens.
    store->shutdown();
    store.reset();
    // The store is gone before its data is removed, and the second half starts without the list or
    // the copy from the first.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data / "libraries.json");
    store = makeStore();
    desktop->folders = {folder("Otras")};
    store->chooseLibraryFolder();
    EXPECT_TRUE(store->demo());
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->starts_with("No se pudo leer la lista de fototecas guardada: "))
        << *store->error();
    EXPECT_TRUE(std::filesystem::is_directory(data / "libraries.json"));
}

struct FileCase
{
    const char* name;
    const char* relativePath;
    bool inside;
};

class FileURL : public LibraryList, public ::testing::WithParamInterface<FileCase>
{};

// A path from the catalogue is resolved against the library folder, and gives a file only if the
// result lies inside it. The files themselves are not created, so the answer does not depend on
// their existence.
TEST_P(FileURL, NeverLeadsOutOfTheLibraryFolder)
{
    const std::filesystem::path library = folder("Fotos");
    std::filesystem::create_directories(library / "2024");
    std::filesystem::create_directories(dir / "Secretos");
    // "enlace/x.jpg" looks like a path inside the library, but the link leads to a folder beside
    // it. Comparing the text of the paths would not notice.
    std::filesystem::create_symlink(dir / "Secretos", library / "enlace");
    auto store = makeStore();
    store->openLibrary(library, LibraryReference{Uuid::random(), "", library.string()});
    const auto file = store->fileURL(test::makeAsset(GetParam().relativePath));
    EXPECT_EQ(file.has_value(), GetParam().inside);
    if (file) {
        // The path comes back in its normal form: "2024/../c.jpg" gives "c.jpg" directly under the
        // library folder.
        EXPECT_EQ(*file, library / std::filesystem::path(GetParam().relativePath).lexically_normal());
    }
}

// "2024/../../x.jpg" goes down one level and up two, and so ends outside. Joining an absolute path
// drops the library folder altogether. The empty path and "." name the folder and not a file in
// it. "Fotos 2" begins with the text "Fotos", so a comparison of bare string prefixes would let it
// through.
INSTANTIATE_TEST_SUITE_P(Cases, FileURL,
                         ::testing::Values(FileCase{"plain", "a.jpg", true},
                                           FileCase{"nested", "2024/b.jpg", true},
                                           FileCase{"dotInside", "2024/../c.jpg", true},
                                           FileCase{"parent", "../Secretos/x.jpg", false},
                                           FileCase{"deepParent", "2024/../../x.jpg", false},
                                           FileCase{"absolute", "/etc/passwd", false},
                                           FileCase{"empty", "", false}, FileCase{"folderItself", ".", false},
                                           FileCase{"throughLink", "enlace/x.jpg", false},
                                           FileCase{"siblingPrefix", "../Fotos 2/x.jpg", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The demonstration has its own picture folder, and the same limit holds there: climbing out of it
// gives nothing, while one of its pictures gives a file that exists.
TEST_F(LibraryList, FileURLInTheDemonstrationComesFromItsPicturesAndStaysInside)
{
    auto store = makeStore();
    PhotoAsset escape = test::makeAsset("../../index.json");
    EXPECT_FALSE(store->fileURL(escape));
    const auto cafe = store->fileURL(test::makeAsset("cafe.png"));
    ASSERT_TRUE(cafe);
    EXPECT_TRUE(std::filesystem::is_regular_file(*cafe));
}

TEST_F(LibraryList, RevealShowsTheFileOrElseTheFolder)
{
    const std::filesystem::path library = folder("Fotos");
    auto store = makeStore();
    store->revealInFinder(std::nullopt);
    EXPECT_TRUE(desktop->opened.empty()) << "nothing to show in the demonstration without a photo";
    store->openLibrary(library, LibraryReference{Uuid::random(), "", library.string()});
    // No "a.jpg" was made in the folder, so the choice goes by the state of the photo: it is
    // revealed as it stands, and once it is marked missing the library folder is opened.
    PhotoAsset photo = test::makeAsset("a.jpg");
    store->revealInFinder(photo);
    ASSERT_EQ(desktop->revealed.size(), 1u);
    EXPECT_EQ(desktop->revealed[0], library / "a.jpg");
    photo.state = AssetState::missing;
    store->revealInFinder(photo);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0], library);
}

// The copy must not land among the originals. The test tries a missing folder, the library, a
// sibling, a link into the library and the inbox, clearing the message in between where a fresh
// one has to be proved.
TEST_F(LibraryList, OrganisationCopyIsWrittenOutsideTheLibraryFolderOnly)
{
    const std::filesystem::path library = folder("Fotos");
    // Its name begins with the library's name, so it also shows that a sibling is not taken for a
    // part of the library.
    folder("Fotos 2");
    auto store = makeStore();
    store->openLibrary(library, LibraryReference{Uuid::random(), "", library.string()});
    // The copy is expected to hold one asset, which the catalogue has once the scan is over.
    ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));

    // A folder that is not there: nothing is written and the reason is shown.
    desktop->saveFiles = {library / "sub" / "ULV-Fotos-organizacion.json"};
    store->exportOrganization();
    EXPECT_TRUE(store->error());
    EXPECT_FALSE(std::filesystem::exists(library / "sub"));

    store->setError(std::nullopt);
    // The same target as before, but now its folder exists, so its place inside the library is
    // what gets it refused.
    std::filesystem::create_directories(library / "sub");
    desktop->saveFiles = {library / "sub" / "ULV-Fotos-organizacion.json"};
    store->exportOrganization();
    EXPECT_EQ(store->error(), "Guarda la copia de organización fuera de la carpeta de originales.");
    EXPECT_FALSE(std::filesystem::exists(library / "sub" / "ULV-Fotos-organizacion.json"));

    store->setError(std::nullopt);
    const std::filesystem::path sibling = dir / "Fotos 2" / "ULV-Fotos-organizacion.json";
    desktop->saveFiles = {sibling};
    store->exportOrganization();
    EXPECT_FALSE(store->error());
    const std::string text = readFile(sibling);
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_EQ(decodeCatalogText(text).assets.size(), 1u);

    // Through a link to the library folder the target is still inside it.
    std::filesystem::create_symlink(library, dir / "enlace");
    desktop->saveFiles = {dir / "enlace" / "copia.json"};
    store->exportOrganization();
    EXPECT_EQ(store->error(), "Guarda la copia de organización fuera de la carpeta de originales.");

    // Nor over a file of the inbox, an original waiting to be organised: the inbox folder holds
    // originals as the library folder does.
    const std::filesystem::path inbox = folder("Buzon");
    writeFile(inbox / "IMG_0001.jpg", "original");
    store->setStagingRoot(inbox);
    store->setError(std::nullopt);
    desktop->saveFiles = {inbox / "IMG_0001.jpg"};
    store->exportOrganization();
    EXPECT_EQ(store->error(), "Guarda la copia de organización fuera de la carpeta de originales.");
    EXPECT_EQ(readFile(inbox / "IMG_0001.jpg"), "original");

    // Its panel was told where not to open: the library and the inbox.
    ASSERT_FALSE(desktop->saveRequests.empty());
    // The first request was made before the inbox was set and names the library alone; the last
    // one names both, the library first.
    EXPECT_EQ(desktop->saveRequests.front().avoid, std::vector<std::filesystem::path>{library});
    // The parentheses around the vector keep the comma between the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(desktop->saveRequests.back().avoid, (std::vector<std::filesystem::path>{library, inbox}));
}

TEST_F(LibraryList, AnOrganisationCopyWhoseFolderCannotBeFlushedIsThereAndTheMessageSaysSo)
{
    const std::filesystem::path library = folder("Fotos");
    // The store gets a plain pointer to this object, so it is declared before the store and
    // destroyed after it.
    test::UnflushableFolders files;
    PhotoStoreOptions options = testOptions();
    options.desktop = desktop;
    options.organizer.files = &files;
    // Built without makeStore, which has no way to pass the file operations in.
    PhotoStore store(data, std::nullopt, options);
    store.openLibrary(library, LibraryReference{Uuid::random(), "", library.string()});
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    // Opening the library may already have tried to flush a folder, so the export is measured
    // against the count up to here.
    const int before = files.tries;

    const std::filesystem::path copy = folder("Copias") / "ULV-Fotos-organizacion.json";
    desktop->saveFiles = {copy};
    store.exportOrganization();
    // One attempt for the export: the failed flush is reported and not repeated.
    EXPECT_EQ(files.tries, before + 1);
    EXPECT_EQ(store.error(), "Se guardó " + copy.string() +
                                 ", pero no se pudo confirmar su escritura en el disco: Error de lectura o "
                                 "escritura en el disco.");
    // The message says that the copy was saved, so the file has to be there and decode as a whole
    // catalogue. A failed flush leaves its lasting on disk unconfirmed but does not undo the
    // write.
    EXPECT_NO_THROW(decodeCatalogText(readFile(copy)));
}

} // namespace
} // namespace ulv
