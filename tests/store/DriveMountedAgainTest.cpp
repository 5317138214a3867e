// A folder of originals on a drive that goes and comes back. The numbers the folder is examined by
// belong to the mount: another loop device (another port) gives the drive another device number,
// and a FUSE driver numbers folders in the order the kernel looks them up, anew at each mount and
// once the kernel has forgotten them. The folder chosen is known again by its drive's identity and
// its place there; another drive mounted in its place never is, whatever numbers its folders get.

#include "OrganizingSupport.h"

#include "catalog/CatalogErrors.h"
#include "organizer/OrganizerRecords.h"
#include "store/Bookmark.h"
#include "store/ExportDestination.h"
#include "store/HeldOriginals.h"
#include "store/InboxPreferences.h"
#include "store/LibraryPreferences.h"

#include "support/DriveTests.h"
#include "support/FuseDrive.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <unordered_set>

namespace ulv {
namespace {

using test::FuseDrive;

// Every name of the folder read, so that the kernel looks each entry up, in this order.
void lookUp(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        (void)entry.status();
    }
}

// The refusal of an export into the folder at `path` for `originals`.
std::optional<std::string> refusalInto(const std::filesystem::path& path,
                                       const std::vector<HeldOriginalsFolder>& originals)
{
    return folderRefusal(openDestinationFolder(path), originals);
}

// A test's name: its case as PrintTo prints it.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::ostringstream name;
    PrintTo(info.param, &name);
    return name.str();
}

std::string driverName(const testing::TestParamInfo<FuseDrive::Driver>& info)
{
    return FuseDrive::nameOf(info.param);
}

enum class Return
{
    lookedUpInAnotherOrder, // the same loop device, another folder looked up first
    onAnotherDevice,        // another loop device, another folder looked up first
    afterTheKernelForgot,   // the program started again after the kernel forgot the folders
};

struct MountedAgainCase
{
    FuseDrive::Driver driver;
    Return way;

    friend void PrintTo(const MountedAgainCase& c, std::ostream* out)
    {
        static constexpr const char* kWays[] = {"lookedUpInAnotherOrder", "onAnotherDevice",
                                                "afterTheKernelForgot"};
        *out << FuseDrive::nameOf(c.driver) << "_" << kWays[static_cast<int>(c.way)];
    }
};

class DriveMountedAgain : public testing::TestWithParam<MountedAgainCase>
{};

// The folder chosen and held on a drive is taken back however the drive returns: its bookmark still
// names it, the store's hold finds it, exports keep out of it and go anywhere else on the drive.
TEST_P(DriveMountedAgain, TheFolderChosenIsTakenBack)
{
    const MountedAgainCase& c = GetParam();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "imagen");
    FuseDrive drive(c.driver, dir / "imagen");
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const std::filesystem::path library = drive / "Fotos";
    std::filesystem::create_directories(library / "2024");
    std::filesystem::create_directories(drive / "DCIM" / "100CANON");
    std::filesystem::create_directories(drive / "Salida");
    const std::string bookmark = makeBookmark(library);
    std::optional<HeldOriginalsFolder> held =
        holdOriginalsFolder(HeldOriginalsFolder::Role::library, library, bookmark);
    ASSERT_FALSE(findHeldOriginals({*held}).refusal);

    switch (c.way) {
    case Return::lookedUpInAnotherOrder:
    case Return::onAnotherDevice:
        ASSERT_TRUE(drive.mountAgain(c.way == Return::onAnotherDevice ? FuseDrive::Device::another
                                                                      : FuseDrive::Device::same))
            << drive.failure();
        lookUp(drive / "DCIM");
        lookUp(drive / "Salida");
        break;
    case Return::afterTheKernelForgot:
        held.reset(); // the program ends, letting the folder go
        ASSERT_TRUE(FuseDrive::forgetUnusedFolders()) << "the kernel's caches cannot be dropped here";
        lookUp(drive / "DCIM");
        lookUp(drive / "Salida");
        held = holdOriginalsFolder(HeldOriginalsFolder::Role::library, library, bookmark);
        break;
    }

    const std::optional<ResolvedBookmark> resolved = resolveBookmark(bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(resolved->stale);
    EXPECT_EQ(findHeldOriginals({*held}).refusal, std::nullopt);
    EXPECT_EQ(refusalInto(library / "2024", {*held}), kOriginalsFolderRefusal);
    EXPECT_EQ(refusalInto(drive / "Salida", {*held}), std::nullopt);
    // Once more: what was found again is what is held now.
    EXPECT_EQ(findHeldOriginals({*held}).refusal, std::nullopt);
}

std::vector<MountedAgainCase> mountedAgainCases()
{
    std::vector<MountedAgainCase> cases;
    for (const FuseDrive::Driver driver : {FuseDrive::Driver::ext4, FuseDrive::Driver::ntfs3g,
                                           FuseDrive::Driver::exfatFuse, FuseDrive::Driver::fusefat}) {
        for (const Return way :
             {Return::lookedUpInAnotherOrder, Return::onAnotherDevice, Return::afterTheKernelForgot}) {
            // fusefat mounts its image without a loop device: its device number is the mount's own.
            if (driver != FuseDrive::Driver::fusefat || way != Return::onAnotherDevice) {
                cases.push_back({driver, way});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveMountedAgain, testing::ValuesIn(mountedAgainCases()),
                         caseName<MountedAgainCase>);

class AnotherDriveInTheSlot : public testing::TestWithParam<FuseDrive::Driver>
{};

// Another drive of the same kind, with a folder of the same name made in the same order (the same
// numbers), mounted where the library's drive was and on the device number it had: never the library.
// When the library's drive comes back, it is the library again.
TEST_P(AnotherDriveInTheSlot, IsNeverTakenForTheFolderChosen)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "imagen");
    std::filesystem::create_directories(dir / "otra");
    FuseDrive drive(GetParam(), dir / "imagen");
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const std::filesystem::path library = drive / "Fotos";
    std::filesystem::create_directories(library / "2024");
    const std::string bookmark = makeBookmark(library);
    const HeldOriginalsFolder held =
        holdOriginalsFolder(HeldOriginalsFolder::Role::library, library, bookmark);
    ASSERT_FALSE(findHeldOriginals({held}).refusal);

    drive.unmount(false, true);
    FuseDrive other(GetParam(), dir / "otra", drive.path());
    ASSERT_TRUE(other.mounted()) << other.failure();
    std::filesystem::create_directories(library / "2024");

    const std::optional<ResolvedBookmark> resolved = resolveBookmark(bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->stale);
    // The store's hold: the library is away, and the user is told to connect its drive.
    EXPECT_EQ(findHeldOriginals({held}).refusal,
              originalsFolderAwayRefusal(HeldOriginalsFolder::Role::library, library));
    // A program started now: the other drive's folder is neither held nor free for exports.
    const HeldOriginalsFolder started =
        holdOriginalsFolder(HeldOriginalsFolder::Role::library, library, bookmark);
    EXPECT_EQ(refusalInto(library / "2024", {started}), kOriginalsFolderRefusal);

    other.unmount();
    ASSERT_TRUE(drive.mountAgain(FuseDrive::Device::another)) << drive.failure();
    EXPECT_FALSE(resolveBookmark(bookmark)->stale);
    for (const HeldOriginalsFolder& folder : {held, started}) {
        EXPECT_EQ(findHeldOriginals({folder}).refusal, std::nullopt);
        EXPECT_EQ(refusalInto(library / "2024", {folder}), kOriginalsFolderRefusal);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, AnotherDriveInTheSlot,
                         testing::Values(FuseDrive::Driver::ext4, FuseDrive::Driver::ntfs3g,
                                         FuseDrive::Driver::exfatFuse, FuseDrive::Driver::fusefat),
                         driverName);

// ---- Through the store ------------------------------------------------------------------------

// The store on a library "Fotos" and an inbox "Buzón" that lie on a drive of the test's own.
class OnADrive : public test::OrganizingFixture
{
protected:
    std::unique_ptr<FuseDrive> drive;

    // False when no drive can be mounted here; the test then ends through ULV_SKIP_WITHOUT_DRIVE.
    bool mount(FuseDrive::Driver driver, std::string& cannotMount)
    {
        std::filesystem::create_directories(dir / "imagen");
        drive = std::make_unique<FuseDrive>(driver, dir / "imagen");
        if (!drive->cannotMount().empty()) {
            cannotMount = drive->cannotMount();
            return false;
        }
        EXPECT_TRUE(drive->mounted()) << drive->failure();
        library = *drive / "Fotos";
        inbox = *drive / "Buzon"; // fusefat takes no letter outside ASCII
        std::filesystem::create_directories(library);
        std::filesystem::create_directories(inbox);
        std::filesystem::create_directories(*drive / "DCIM" / "100CANON");
        std::filesystem::create_directories(*drive / "Salida");
        return true;
    }

    // Unplugged and plugged in again on another loop device, another folder looked up first.
    void plugInAgain()
    {
        ASSERT_TRUE(drive->mountAgain(FuseDrive::Device::another)) << drive->failure();
        lookUp(*drive / "DCIM");
        lookUp(*drive / "Salida");
    }

    ~OnADrive() override { drive.reset(); }
};

class StartedWithoutTheDrive : public OnADrive, public testing::WithParamInterface<FuseDrive::Driver>
{};

// The program started while the drive holding the library and the inbox is unplugged (the desktop
// removed its mount point): the user is told, and once the drive is plugged in (another device
// number), the folders the preferences remember stay out of every export until they are chosen again;
// exports anywhere else on the drive go on.
TEST_P(StartedWithoutTheDrive, TheRememberedFoldersStayOutOfEveryExport)
{
    std::string cannotMount;
    if (!mount(GetParam(), cannotMount)) {
        ULV_SKIP_WITHOUT_DRIVE(cannotMount);
    }
    test::writeFakePhoto(library / "2024" / "IMG_0001.jpg", "2024:05:01 10:00:00");
    test::writeFakePhoto(inbox / "IMG_9.jpg", "2024:06:01 10:00:00");
    openStore()->shutdown(); // remembers both folders

    drive->unmount(true, true);
    PhotoStore store(data, std::nullopt, options());
    ASSERT_TRUE(test::waitUntil([&] {
        return !store.openingLibrary() && !store.scanning() &&
               store.stagingScanState().kind() != FolderPreviewState::Kind::loading;
    }));
    EXPECT_TRUE(store.demo());
    EXPECT_EQ(store.error(), "No se pudo reconectar la carpeta anterior. Elige su ubicación para "
                             "recuperar la organización.");
    EXPECT_EQ(store.stagingScanState().message(),
              "Vuelve a elegir tu buzón para reconectar la carpeta: " + inbox.string());

    plugInAgain();
    EXPECT_EQ(folderRefusal(store, library), kOriginalsFolderRefusal);
    EXPECT_EQ(folderRefusal(store, library / "2024"), kOriginalsFolderRefusal);
    EXPECT_EQ(folderRefusal(store, inbox), kOriginalsFolderRefusal);
    // A photo there is an original by its name, as any photo among the originals the catalog does not
    // list (the demonstration's catalog lists none of them).
    EXPECT_EQ(ExportFile::open(library / "2024" / "IMG_0001.jpg").refusal(store, FileExport::bookPdf),
              kOtherOriginalRefusal);
    EXPECT_EQ(ExportFile::open(library / "2024" / "libro.pdf").refusal(store, FileExport::bookPdf),
              kOriginalsFolderRefusal);
    EXPECT_EQ(ExportFile::open(inbox / "IMG_9.jpg").refusal(store, FileExport::jpegCopy), kCopyPlaceRefusal);
    EXPECT_EQ(folderRefusal(store, *drive / "Salida"), std::nullopt);
    EXPECT_EQ(ExportFile::open(*drive / "Salida" / "libro.pdf").refusal(store, FileExport::bookPdf),
              std::nullopt);
    store.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Drives, StartedWithoutTheDrive,
                         testing::Values(FuseDrive::Driver::ext4, FuseDrive::Driver::ntfs3g,
                                         FuseDrive::Driver::exfatFuse, FuseDrive::Driver::fusefat),
                         driverName);

class LibraryDriveAway : public OnADrive, public testing::WithParamInterface<FuseDrive::Driver>
{};

// A drive that is the library itself, away while the program runs and at its next start (its mount
// point stays, empty: another drive's folder): the user is told to connect it, nothing is organised,
// and when it comes back in another port the library is online again, as the folder held.
TEST_P(LibraryDriveAway, IsTakenBackWhenItReturns)
{
    std::string cannotMount;
    if (!mount(GetParam(), cannotMount)) {
        ULV_SKIP_WITHOUT_DRIVE(cannotMount);
    }
    std::filesystem::remove_all(inbox);
    library = drive->path();
    test::writeFakePhoto(library / "2024" / "IMG_0001.jpg", "2024:05:01 10:00:00");
    const std::string away = originalsFolderAwayRefusal(HeldOriginalsFolder::Role::library, library);
    auto store = openStore(options(), false);
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    store->saveNow();

    // While the program runs.
    drive->unmount();
    store->refreshLibrary(false);
    ASSERT_TRUE(test::waitUntil([&] { return !store->scanning(); }));
    EXPECT_TRUE(store->offline());
    EXPECT_EQ(store->status(), away);
    EXPECT_THROW(store->checkCanOrganize(), CatalogError);
    plugInAgain();
    store->refreshLibrary(false);
    ASSERT_TRUE(test::waitUntil([&] { return !store->scanning(); }));
    EXPECT_FALSE(store->offline()) << store->status();
    EXPECT_NO_THROW(store->checkCanOrganize());
    EXPECT_EQ(findHeldOriginals(store->heldOriginalsFolders()).refusal, std::nullopt);
    EXPECT_EQ(folderRefusal(*store, library / "2024"), kOriginalsFolderRefusal);
    store->shutdown();
    store.reset();

    // At the next start.
    drive->unmount();
    PhotoStore restarted(data, std::nullopt, options());
    ASSERT_TRUE(test::waitUntil([&] { return !restarted.openingLibrary() && !restarted.scanning(); }));
    EXPECT_FALSE(restarted.demo());
    EXPECT_TRUE(restarted.offline());
    EXPECT_EQ(restarted.error(), away);
    EXPECT_EQ(restarted.catalog().assets.size(), 1u);
    plugInAgain();
    restarted.refreshLibrary(false);
    ASSERT_TRUE(test::waitUntil([&] { return !restarted.scanning(); }));
    EXPECT_FALSE(restarted.offline()) << restarted.status();
    EXPECT_NO_THROW(restarted.checkCanOrganize());
    EXPECT_EQ(folderRefusal(restarted, library / "2024"), kOriginalsFolderRefusal);
    restarted.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Drives, LibraryDriveAway,
                         testing::Values(FuseDrive::Driver::ext4, FuseDrive::Driver::ntfs3g,
                                         FuseDrive::Driver::exfatFuse, FuseDrive::Driver::fusefat),
                         driverName);

struct RestoreCase
{
    FuseDrive::Driver driver;
    bool olderBookmarks; // the library, the inbox and the operation remembered by an earlier version
    friend void PrintTo(const RestoreCase& c, std::ostream* out)
    {
        *out << FuseDrive::nameOf(c.driver) << (c.olderBookmarks ? "_olderBookmarks" : "");
    }
};

// The bookmark an earlier version made of the same folder: its numbers and birth, no drive.
std::string olderBookmark(const std::string& bookmark)
{
    const std::optional<BookmarkedFolder> folder = bookmarkedFolder(bookmark);
    EXPECT_TRUE(folder);
    std::string bytes = bookmark.substr(0, 4) + '\x02' + bookmark.substr(5, 16);
    const FolderBirth& birth = folder->record.birth;
    bytes.push_back(birth.madeAt ? '\x01' : '\x00');
    if (birth.madeAt) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(birth.madeAt->seconds) >> (8 * i)));
        }
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>(birth.madeAt->nanoseconds >> (8 * i)));
        }
    }
    bytes.push_back(static_cast<char>(birth.handle.size()));
    bytes += birth.handle;
    bytes += folder->path.string();
    EXPECT_TRUE(bookmarkedFolder(bytes) && !bookmarkedFolder(bytes)->current);
    return bytes;
}

bool isCurrent(const std::string& bookmark)
{
    const std::optional<BookmarkedFolder> folder = bookmarkedFolder(bookmark);
    return folder && folder->current && folder->record.onDrive;
}

class RestoreAfterTheDriveCameBack : public OnADrive, public testing::WithParamInterface<RestoreCase>
{};

// An organisation made on the drive, the program closed, the drive plugged in again on another device
// (another folder looked up first): the library opens online and the organisation is restored. Older
// bookmarks are made anew, with their drives, while the drive is as it was.
TEST_P(RestoreAfterTheDriveCameBack, TheOrganisationMadeBeforeIsRestored)
{
    const RestoreCase& c = GetParam();
    std::string cannotMount;
    if (!mount(c.driver, cannotMount)) {
        ULV_SKIP_WITHOUT_DRIVE(cannotMount);
    }
    test::writeFakePhoto(inbox / "IMG_1.jpg", "2024:05:01 10:00:00");
    const std::string before = test::readFile(inbox / "IMG_1.jpg");
    ChangeJournal journal;
    {
        auto store = openStore();
        std::unordered_set<Uuid> ids;
        for (const PhotoAsset& asset : store->stagingAssets()) {
            ids.insert(asset.id);
        }
        store->previewAutomaticArrangement(ids);
        const std::optional<ImportPlan> plan = awaitPlan(*store);
        ASSERT_TRUE(plan);
        confirmAndWait(*store, *plan);
        ASSERT_FALSE(store->error()) << store->error().value_or("");
        ASSERT_TRUE(store->lastChange());
        journal = *store->lastChange();
        store->shutdown();
    }
    ASSERT_FALSE(std::filesystem::exists(inbox / "IMG_1.jpg"));
    const std::filesystem::path manifest = journalFolder(data, journal.id) / "manifest.json";
    const std::filesystem::path libraries = data / "libraries.json";
    const std::filesystem::path inboxState = data / "inbox-state.json";
    if (c.olderBookmarks) {
        ChangeJournal stored = decodeJournalText(test::readFile(manifest));
        ASSERT_TRUE(stored.accessBookmarks && !stored.accessBookmarks->empty());
        for (std::string& bookmark : *stored.accessBookmarks) {
            bookmark = olderBookmark(bookmark);
        }
        writeManifest(stored, manifest.parent_path());
        LibraryPreferences preferences = decodeLibraryPreferences(test::readFile(libraries));
        for (LibraryReference& reference : preferences.libraries) {
            reference.bookmark = olderBookmark(reference.bookmark);
        }
        test::writeFile(libraries, encodeLibraryPreferences(preferences));
        InboxPreferences inboxPreferences = decodeInboxPreferences(test::readFile(inboxState));
        inboxPreferences.bookmark = olderBookmark(*inboxPreferences.bookmark);
        test::writeFile(inboxState, encodeInboxPreferences(inboxPreferences));

        // The next start, with the drive as it was, makes each of them anew.
        PhotoStore store(data, std::nullopt, options());
        ASSERT_TRUE(test::waitUntil([&] {
            return !store.openingLibrary() && !store.scanning() && !store.changeHistory().empty() &&
                   store.stagingScanState().kind() == FolderPreviewState::Kind::ready;
        }));
        store.shutdown();
        const ChangeJournal renewed = decodeJournalText(test::readFile(manifest));
        for (const std::string& bookmark : renewed.accessBookmarks.value_or(std::vector<std::string>{})) {
            EXPECT_TRUE(isCurrent(bookmark));
        }
        EXPECT_TRUE(isCurrent(decodeLibraryPreferences(test::readFile(libraries)).libraries.at(0).bookmark));
        EXPECT_TRUE(isCurrent(decodeInboxPreferences(test::readFile(inboxState)).bookmark.value_or("")));
    }

    drive->unmount();
    plugInAgain();
    PhotoStore store(data, std::nullopt, options());
    ASSERT_TRUE(test::waitUntil([&] {
        return !store.openingLibrary() && !store.scanning() && !store.changeHistory().empty() &&
               store.stagingScanState().kind() != FolderPreviewState::Kind::loading;
    }));
    EXPECT_FALSE(store.demo());
    EXPECT_FALSE(store.offline()) << store.status();
    EXPECT_EQ(store.stagingScanState().kind(), FolderPreviewState::Kind::ready);
    store.restoreOperation(store.changeHistory().at(0));
    ASSERT_TRUE(test::waitUntil([&] { return !store.organizing(); }));
    EXPECT_FALSE(store.error()) << store.error().value_or("");
    EXPECT_EQ(test::readFile(inbox / "IMG_1.jpg"), before);
    store.shutdown();
}

// Organisations are refused on the exFAT and FAT drives served through FUSE, whose drivers can neither
// rename without replacing nor make a hard link.
std::vector<RestoreCase> restoreCases()
{
    std::vector<RestoreCase> cases;
    for (const FuseDrive::Driver driver : {FuseDrive::Driver::ext4, FuseDrive::Driver::ntfs3g}) {
        cases.push_back({driver, false});
        cases.push_back({driver, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Drives, RestoreAfterTheDriveCameBack, testing::ValuesIn(restoreCases()),
                         caseName<RestoreCase>);

} // namespace
} // namespace ulv
