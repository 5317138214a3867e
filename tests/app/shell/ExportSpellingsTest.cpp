// Every export on drives that take names loosely (exFAT and FAT served through FUSE, which number
// each spelling of a name apart): the book's PDF, the restored copy, the detail's JPEG copy, the
// organisation's copy and the studio's batch.
//
// A folder whose spelling the drive cannot tell gets one sentence in every export. A folder moved
// into the library or the inbox while a file export runs, by a spelling the drive takes for that
// folder, is found there at the export's last check: no file is written among the originals and
// nothing there is replaced. (The studio's batch is refused on these drives, which cannot name a
// file without risking another's; its check before each copy is tested with the batch.)

#include "ChosenCopyPlace.h"
#include "ViewTestSupport.h"
#include "books/BookPdf.h"
#include "catalog/CatalogErrors.h"
#include "detail/views/CopyExport.h"
#include "media/StudioEngine.h"
#include "platform/PosixFile.h"
#include "platform/Sha256.h"
#include "restoration/RestorationExport.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "studio/StudioSheetModel.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"

#include <QImage>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace ulv {
namespace {

using test::FuseDrive;

void writePhoto(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 60));
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "JPEG"));
}

// Every name in the folder and below it, hidden ones included, with a digest of each file's bytes.
// Not the ".fuse_hidden…" files a FUSE driver keeps for a file removed while it is still open (the
// test's own reads among them): they go when the file is closed, as the listing reads them.
std::map<std::string, std::string> contentsOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".fuse_hidden")) {
            continue;
        }
        contents[std::filesystem::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? sha256OfFile(entry.path()) : std::string("(carpeta)");
    }
    return contents;
}

// A drive with the library (one photo, catalogued) and the inbox; the store opened on them.
struct DriveEnvironment
{
    test::LibraryFixture fixture;
    std::unique_ptr<FuseDrive> drive;
    std::unique_ptr<FeatureLibrary> features;
    PhotoAsset photo = fixture.photo("2024/playa.jpg");
    std::filesystem::path root; // the drive's, or a folder of the test's own disk
    std::filesystem::path library;
    std::filesystem::path inbox;

    // False when no drive could be mounted here (`skipped` says why). Without a driver, the folders
    // are made on the test's own disk. With `takenBeforeTheyExist` the store takes the two paths while
    // nothing stands there (a drive plugged in later), and the folders are made afterwards.
    bool mount(std::optional<FuseDrive::Driver> driver, const std::string& libraryName,
               const std::string& inboxName, std::string& skipped, bool takenBeforeTheyExist = false)
    {
        root = fixture.dir / "disco";
        if (driver) {
            std::filesystem::create_directories(fixture.dir / "imagen");
            drive = std::make_unique<FuseDrive>(*driver, fixture.dir / "imagen");
            if (!drive->cannotMount().empty()) {
                skipped = drive->cannotMount();
                return false;
            }
            EXPECT_TRUE(drive->mounted()) << drive->failure();
            root = drive->path();
        }
        library = root / libraryName;
        inbox = root / inboxName;
        const auto makeFolders = [&] {
            writePhoto(library / photo.relativePath);
            test::writeFile(inbox / "IMG_0100.JPG", "original del buzón");
        };
        if (!takenBeforeTheyExist) {
            makeFolders();
        }
        fixture.store->openLibrary(library, LibraryReference{Uuid::random(), "", ""});
        EXPECT_TRUE(
            test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
        fixture.setPhotos({photo});
        fixture.store->setStagingRoot(inbox);
        if (takenBeforeTheyExist) {
            makeFolders();
        }
        fixture.store->setStagingAssets({fixture.photo("IMG_0100.JPG")});
        features = std::make_unique<FeatureLibrary>(fixture.dir / "data");
        features->activate(*fixture.store);
        return true;
    }

    ~DriveEnvironment()
    {
        features.reset();
        fixture.store->shutdown();
        drive.reset(); // before the fixture's folder goes
    }
};

// One export, run to its end into `file`, with `midway` (when given) run at a known point between
// the export's first check and its last one. What the user is told.
using RunExport = std::function<std::string(DriveEnvironment&, const std::filesystem::path& file,
                                            const std::function<void()>& midway)>;

std::string runBookPdf(DriveEnvironment& environment, const std::filesystem::path& file,
                       const std::function<void()>& midway)
{
    std::optional<QString> message;
    PhotoBookProject project;
    project.title = "Verano";
    std::string refused;
    // The document is made and placed on the export's threads and its last check runs on this one,
    // which the move holds until it is done.
    if (books::BookPdfExport::start(
            *environment.fixture.store, project, {}, file, [&](const QString& text, bool) { message = text; },
            &refused) == nullptr) {
        return refused;
    }
    if (midway) {
        midway();
    }
    EXPECT_TRUE(test::waitUntil([&] { return message.has_value(); }));
    return message.value_or(QString()).toStdString();
}

std::string runRestoredCopy(DriveEnvironment& environment, const std::filesystem::path& file,
                            const std::function<void()>& midway)
{
    std::optional<std::string> message;
    std::string refused;
    if (restoration::RestorationExport::start(
            *environment.fixture.store, *environment.features, environment.photo, {}, file,
            [&](const std::string& text, bool) { message = text; }, &refused) == nullptr) {
        return refused;
    }
    if (midway) {
        midway();
    }
    EXPECT_TRUE(test::waitUntil([&] { return message.has_value(); }));
    return message.value_or("");
}

std::string runJpegCopy(DriveEnvironment& environment, const std::filesystem::path& file,
                        const std::function<void()>& midway)
{
    test::ChosenCopyPlace chooser(file);
    CopyExport* job = CopyExport::start(*environment.fixture.store, environment.photo, chooser);
    if (job != nullptr) {
        bool finished = false;
        QObject::connect(job, &CopyExport::finished, [&] { finished = true; });
        if (midway) {
            midway();
        }
        EXPECT_TRUE(test::waitUntil([&] { return finished; }));
    }
    return environment.fixture.store->error().value_or("");
}

// The organisation's copy is written in one turn of the window's thread: its two checks are those
// of ExportFile, with the move between them.
std::string runOrganisationCopy(DriveEnvironment& environment, const std::filesystem::path& file,
                                const std::function<void()>& midway)
{
    PhotoStore& store = *environment.fixture.store;
    if (midway) {
        const ExportFile opened = ExportFile::open(file);
        const auto check = [&] { return opened.refusal(store, FileExport::organizationCopy); };
        if (const std::optional<std::string> refused = check()) {
            return *refused;
        }
        midway();
        try {
            opened.write("{}", 0644, check);
        } catch (const OrganizationError& refused) {
            return refused.what();
        }
        return "";
    }
    environment.fixture.desktop->saveFiles.push_back(file);
    store.exportOrganization();
    return store.error().value_or("");
}

// What the studio's sheet says for the batch it was asked to write into the file's folder.
std::string runStudioBatch(DriveEnvironment& environment, const std::filesystem::path& file,
                           const std::function<void()>&)
{
    studio::StudioSheetModel sheet(*environment.fixture.store, StudioEngine::shared());
    sheet.exportBatchTo(file.parent_path());
    EXPECT_TRUE(test::waitUntil([&] { return !sheet.busy(); }));
    return sheet.message();
}

struct ExportKind
{
    const char* name;
    RunExport run;
    // What it tells for a new file among the originals, and over a photo there.
    const char* amongOriginals;
    const char* overAPhoto; // none: it never replaces a file

    friend void PrintTo(const ExportKind& kind, std::ostream* out) { *out << kind.name; }
};

const ExportKind kBookPdf{"BookPdf", runBookPdf, kOriginalsFolderRefusal, kOtherOriginalRefusal};
const ExportKind kRestoredCopy{"RestoredCopy", runRestoredCopy, kOriginalsFolderRefusal,
                               kOtherOriginalRefusal};
const ExportKind kJpegCopy{"JpegCopy", runJpegCopy, kCopyPlaceRefusal, kCopyPlaceRefusal};
const ExportKind kOrganisationCopy{"OrganisationCopy", runOrganisationCopy, kOrganizationCopyRefusal,
                                   kOrganizationCopyRefusal};
const ExportKind kStudioBatch{"StudioBatch", runStudioBatch, kOriginalsFolderRefusal, nullptr};

// ---- A folder the drive cannot tell -------------------------------------------------------------

class UntoldFolder : public testing::TestWithParam<ExportKind>
{};

// On exFAT "FOTOS STRAßE" is "Fotos Straße" (its table has no capital ß), and Unicode's folding
// takes it for "Fotos Strasse" too: with both beside each other nothing can say which the drive took.
TEST_P(UntoldFolder, GetsTheOneSentenceInEveryExport)
{
    DriveEnvironment environment;
    std::string skipped;
    if (!environment.mount(FuseDrive::Driver::exfatFuse, "Fotos", "Buzón", skipped)) {
        ULV_SKIP_WITHOUT_DRIVE(skipped);
    }
    for (const char* folder : {"Fotos Straße/Salida", "Fotos Strasse/Salida"}) {
        std::filesystem::create_directories(*environment.drive / folder);
    }
    const std::filesystem::path file = *environment.drive / "FOTOS STRAßE/Salida/copia.jpg";

    EXPECT_EQ(GetParam().run(environment, file, {}), kUnrecognisedNameRefusal);
    for (const char* folder : {"Fotos Straße/Salida", "Fotos Strasse/Salida"}) {
        EXPECT_TRUE(std::filesystem::is_empty(*environment.drive / folder)) << folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, UntoldFolder,
                         testing::Values(kStudioBatch, kJpegCopy, kRestoredCopy, kBookPdf, kOrganisationCopy),
                         [](const testing::TestParamInfo<ExportKind>& item) {
                             return std::string(item.param.name);
                         });

// An inbox chosen by a spelling the drive cannot tell ("FOTOS STRAßE" beside "Fotos Straße" and
// "Fotos Strasse") may be either folder: both are kept out, and the folders beside them are not.
TEST(UntoldInbox, KeepsOutEachFolderItMayBeAndNothingBeside)
{
    DriveEnvironment environment;
    std::string skipped;
    if (!environment.mount(FuseDrive::Driver::exfatFuse, "Fotos", "Fotos Straße", skipped)) {
        ULV_SKIP_WITHOUT_DRIVE(skipped);
    }
    const std::filesystem::path& root = environment.root;
    for (const char* folder : {"Fotos Strasse", "Otra"}) {
        std::filesystem::create_directories(root / folder);
    }
    environment.fixture.store->setStagingRoot(root / "FOTOS STRAßE");
    const std::vector<std::pair<std::filesystem::path, bool>> cases = {
        {root / "Fotos Straße", true}, {root / "Fotos Strasse", true}, {root / "Otra", false}, {root, false}};
    for (const auto& [folder, refused] : cases) {
        for (const FileExport kind : {FileExport::jpegCopy, FileExport::restoredCopy, FileExport::bookPdf,
                                      FileExport::organizationCopy}) {
            EXPECT_EQ(
                ExportFile::open(folder / "nueva.pdf").refusal(*environment.fixture.store, kind).has_value(),
                refused)
                << folder;
        }
    }
}

// ---- A folder moved among the originals while the export runs ------------------------------------

struct MoveCase
{
    std::string name;
    ExportKind kind;
    FuseDrive::Driver driver;
    std::string library; // as listed
    std::string inbox;
    std::string movedInto; // another spelling of the library's "2024" or of the inbox
    bool intoInbox;
    bool photoAtTheName; // the chosen name is a photo the user agreed to replace

    friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class MovedAmongTheOriginals : public testing::TestWithParam<MoveCase>
{};

TEST_P(MovedAmongTheOriginals, WritesNothingThereAndReplacesNothing)
{
    const MoveCase& c = GetParam();
    DriveEnvironment environment;
    std::string skipped;
    if (!environment.mount(c.driver, c.library, c.inbox, skipped)) {
        ULV_SKIP_WITHOUT_DRIVE(skipped);
    }
    const FuseDrive& drive = *environment.drive;
    std::filesystem::create_directories(drive / "Salida");
    const std::string name = c.photoAtTheName ? "foto.jpg" : "copia.jpg";
    const std::filesystem::path movedTo = drive / c.movedInto / "Salida";
    // The move the user would make by that spelling reaches the library's or the inbox's folder.
    const std::filesystem::path listedTo =
        (c.intoInbox ? environment.inbox : environment.library / "2024") / "Salida";
    ASSERT_FALSE(std::filesystem::exists(listedTo));
    const auto originals = [&] {
        return std::vector<std::string>{sha256OfFile(environment.library / environment.photo.relativePath),
                                        sha256OfFile(environment.inbox / "IMG_0100.JPG")};
    };
    const std::vector<std::string> originalsBefore = originals();

    std::map<std::string, std::string> before;
    const std::string told = c.kind.run(environment, drive / "Salida" / name, [&] {
        std::filesystem::rename(drive / "Salida", movedTo);
        // fusefat drops what a folder holds when it is moved (a fault of the driver): the photo the
        // export would replace is put there after the move, before the export's last check.
        if (c.photoAtTheName) {
            writePhoto(listedTo / name);
        }
        before = contentsOf(listedTo);
    });

    ASSERT_TRUE(std::filesystem::is_directory(listedTo)) << told;
    EXPECT_EQ(told, c.photoAtTheName ? c.kind.overAPhoto : c.kind.amongOriginals);
    EXPECT_EQ(contentsOf(listedTo), before);
    EXPECT_EQ(originals(), originalsBefore);
}

std::vector<MoveCase> moveCases()
{
    std::vector<MoveCase> cases;
    struct Drive
    {
        const char* name;
        FuseDrive::Driver driver;
        std::string library;
        std::string inbox;
        std::string libraryOtherwise; // "2024" of the library by another spelling
        std::string inboxOtherwise;
    };
    const std::vector<Drive> drives = {
        {"exfatFuse", FuseDrive::Driver::exfatFuse, "Fotos Año", "Buzón", "FOTOS AÑO/2024", "buzón"},
        {"fusefat", FuseDrive::Driver::fusefat, "Fotos", "Buzon", "FOTOS/2024", "BUZON"},
    };
    for (const Drive& drive : drives) {
        // The studio's batch is refused on these drives, which can name no file without risking
        // another's; its check before each copy is the batch's own test.
        for (const ExportKind& kind : {kBookPdf, kRestoredCopy, kJpegCopy, kOrganisationCopy}) {
            cases.push_back({std::string(drive.name) + "_" + kind.name + "_intoTheLibrary", kind,
                             drive.driver, drive.library, drive.inbox, drive.libraryOtherwise, false, false});
            cases.push_back({std::string(drive.name) + "_" + kind.name + "_overAPhotoIntoTheInbox", kind,
                             drive.driver, drive.library, drive.inbox, drive.inboxOtherwise, true, true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exports, MovedAmongTheOriginals, testing::ValuesIn(moveCases()),
                         [](const testing::TestParamInfo<MoveCase>& item) { return item.param.name; });

// ---- A folder whose path grows too long to be read -----------------------------------------------

// The folder `names` below the open folder `base`, opened one name at a time: its whole path may be
// too long to be used.
posix::Descriptor openBelow(const std::filesystem::path& base, const std::vector<std::string>& names)
{
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        const int below =
            folder < 0 ? -1 : ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::close(folder);
        }
        folder = below;
    }
    return posix::Descriptor(folder);
}

// What the open folder lists, with each file's bytes.
std::map<std::string, std::string> contentsAt(int folder)
{
    std::map<std::string, std::string> contents;
    DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr) {
        ADD_FAILURE() << "not listed";
        return contents;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string bytes;
        if (const posix::Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
            file.get() >= 0) {
            char buffer[4096];
            for (ssize_t n = 0; (n = ::read(file.get(), buffer, sizeof buffer)) > 0;) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
        contents[name] = bytes;
    }
    ::closedir(listing);
    return contents;
}

class MovedPastTheLongestPath : public testing::TestWithParam<ExportKind>
{};

// A folder chosen at a path just short of the longest one the system takes, moved into the library
// by another spelling: there its path is too long for the system to say where it is, and the last
// check meets the library from the nearest folder above it whose path it can say.
TEST_P(MovedPastTheLongestPath, WritesNothingThereAndReplacesNothing)
{
    DriveEnvironment environment;
    std::string skipped;
    if (!environment.mount(FuseDrive::Driver::exfatFuse, "Fotos Año", "Buzón", skipped)) {
        ULV_SKIP_WITHOUT_DRIVE(skipped);
    }
    const std::filesystem::path& root = environment.root;
    constexpr std::size_t kChosenLength = 4080; // the file's path stays below PATH_MAX (4,096)
    std::vector<std::string> chain;
    std::filesystem::path chosen = root / "Salida";
    while (chosen.native().size() < kChosenLength) {
        // One character at least, where the separator alone would reach the length.
        chain.push_back(
            std::string(std::clamp<std::size_t>(kChosenLength - chosen.native().size() - 1, 1, 200), 'c'));
        chosen /= chain.back();
    }
    std::filesystem::create_directories(chosen);
    const std::filesystem::path movedTo = root / "FOTOS AÑO/2024/Salida";
    ASSERT_GE(
        (environment.library / "2024/Salida" / chosen.lexically_relative(root / "Salida")).native().size(),
        4096U);

    std::map<std::string, std::string> before;
    const std::string told = GetParam().run(environment, chosen / "foto.jpg", [&] {
        std::filesystem::rename(root / "Salida", movedTo);
        const posix::Descriptor folder = openBelow(environment.library / "2024/Salida", chain);
        ASSERT_GE(folder.get(), 0);
        const posix::Descriptor photo(
            ::openat(folder.get(), "foto.jpg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_EQ(::write(photo.get(), "una foto", 8), 8);
        before = contentsAt(folder.get());
    });

    const posix::Descriptor folder = openBelow(environment.library / "2024/Salida", chain);
    ASSERT_GE(folder.get(), 0) << told;
    EXPECT_EQ(told, GetParam().overAPhoto);
    EXPECT_EQ(contentsAt(folder.get()), before);
}

INSTANTIATE_TEST_SUITE_P(Exports, MovedPastTheLongestPath,
                         testing::Values(kJpegCopy, kRestoredCopy, kBookPdf, kOrganisationCopy),
                         [](const testing::TestParamInfo<ExportKind>& item) {
                             return std::string(item.param.name);
                         });

// ---- The library or the inbox renamed before or while the export runs ----------------------------

struct RenameCase
{
    std::string name;
    ExportKind kind;
    std::optional<FuseDrive::Driver> driver; // none: the test's own disk
    bool inbox;                              // else the library
    bool beforeTheExport;                    // else between its first check and its last
    // The store took the folders' paths while nothing stood there; they appeared afterwards, and the
    // library's rescan took it online and the inbox was read again before a rename before the export.
    bool absentWhenTaken = false;

    friend void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }
};

class RenamedOriginalsFolder : public testing::TestWithParam<RenameCase>
{};

// The folder is renamed in the file manager (on exFAT by another spelling of its name, which gives it
// another number there) and the export's folder lies in it: its path no longer leads to the folder
// the store took, and every export says so instead of writing.
TEST_P(RenamedOriginalsFolder, RefusesEveryExportSayingSo)
{
    const RenameCase& c = GetParam();
    DriveEnvironment environment;
    std::string skipped;
    if (!environment.mount(c.driver, "Fotos Año", "Buzón", skipped, c.absentWhenTaken)) {
        ULV_SKIP_WITHOUT_DRIVE(skipped);
    }
    PhotoStore& store = *environment.fixture.store;
    if (c.absentWhenTaken && c.beforeTheExport) {
        store.refreshLibrary(false);
        ASSERT_TRUE(test::waitUntil([&] { return !store.scanning(); }));
        ASSERT_FALSE(store.offline());
        store.startStagingScan(environment.inbox);
        ASSERT_TRUE(test::waitUntil([&] { return !store.loadingStaging(); }));
        ASSERT_EQ(store.stagingRoot(), environment.inbox) << store.stagingScanState().statusText();
        store.setStagingAssets({environment.fixture.photo("IMG_0100.JPG")});
    }
    const std::filesystem::path& root = environment.root;
    const std::filesystem::path renamed = root / (c.inbox ? "Buzón viejo" : "Fotos Año viejo");
    const std::filesystem::path movedBy = root / (c.driver ? (c.inbox ? "BUZÓN" : "FOTOS AÑO") : "");
    const std::filesystem::path movedTo = (c.inbox ? renamed : renamed / "2024") / "Salida";
    // Over a photo the user agreed to replace in the inbox, a new name in the library.
    const std::string name = c.inbox ? "foto.jpg" : "copia.jpg";
    std::map<std::string, std::string> before;
    const auto rename = [&] {
        // On the test's own disk a new folder holding the photo takes the library's place in one
        // step, so that the photo is at its path whenever the export reads it; an exFAT drive through
        // FUSE gives a new folder there the number of the name, which only a rename by another
        // spelling tells from the library.
        if (!c.inbox && !c.driver) {
            const std::filesystem::path fresh = root / "nueva";
            writePhoto(fresh / environment.photo.relativePath);
            ASSERT_EQ(
                ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, environment.library.c_str(), RENAME_EXCHANGE),
                0);
            std::filesystem::rename(fresh, renamed);
        } else {
            std::filesystem::rename(c.driver ? movedBy : (c.inbox ? environment.inbox : environment.library),
                                    renamed);
        }
        if (c.beforeTheExport) {
            std::filesystem::create_directories(movedTo);
        } else {
            std::filesystem::rename(root / "Salida", movedTo);
        }
        if (c.inbox) {
            writePhoto(movedTo / name);
        }
        before = contentsOf(renamed);
    };
    std::filesystem::create_directories(root / "Salida");
    std::string told;
    if (c.beforeTheExport) {
        rename();
        told = c.kind.run(environment, movedTo / name, {});
    } else {
        told = c.kind.run(environment, root / "Salida" / name, rename);
    }

    ASSERT_FALSE(before.empty()) << told;
    const std::string gone = originalsFolderReplacedRefusal(
        c.inbox ? HeldOriginalsFolder::Role::inbox : HeldOriginalsFolder::Role::library,
        c.inbox ? environment.inbox : environment.library);
    // On exFAT the exports made of the library's photo may read it after it left its place, and end
    // there saying so, before their last check.
    const bool readsThePhoto = !c.inbox && c.driver && !c.beforeTheExport &&
                               (std::string_view(c.kind.name) == kRestoredCopy.name ||
                                std::string_view(c.kind.name) == kJpegCopy.name);
    if (!readsThePhoto || told.find("la foto «playa.jpg»") == std::string::npos) {
        EXPECT_TRUE(told.ends_with(gone)) << told;
    }
    EXPECT_EQ(contentsOf(renamed), before);
}

std::vector<RenameCase> renameCases()
{
    std::vector<RenameCase> cases;
    const std::vector<std::pair<const char*, std::optional<FuseDrive::Driver>>> disks = {
        {"ownDisk", std::nullopt}, {"exfatFuse", FuseDrive::Driver::exfatFuse}};
    for (const auto& [disk, driver] : disks) {
        for (const ExportKind& kind : {kBookPdf, kRestoredCopy, kJpegCopy, kOrganisationCopy}) {
            for (const bool inbox : {false, true}) {
                for (const bool beforeTheExport : {true, false}) {
                    for (const bool absentWhenTaken : {false, true}) {
                        cases.push_back({std::string(disk) + "_" + kind.name +
                                             (inbox ? "_inbox" : "_library") +
                                             (beforeTheExport ? "_before" : "_during") +
                                             (absentWhenTaken ? "_absentWhenTaken" : ""),
                                         kind, driver, inbox, beforeTheExport, absentWhenTaken});
                    }
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exports, RenamedOriginalsFolder, testing::ValuesIn(renameCases()),
                         [](const testing::TestParamInfo<RenameCase>& item) { return item.param.name; });

} // namespace
} // namespace ulv
