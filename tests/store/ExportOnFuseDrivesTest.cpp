// The export rule on exFAT and FAT drives served through FUSE (exfat-fuse, fusefat: what a machine
// without the kernel's driver uses). These drivers take "fotos/2024/img_0001.JPG" for
// "Fotos/2024/IMG_0001.jpg" but give each spelling an inode number of its own, so an identity taken
// by the typed path sees neither the library nor its original. Each takes other spellings by a rule
// of its own: exFAT's table of capitals changes "ß", "İ" and "µ" in no spelling, so "FOTOS STRAßE"
// is "Fotos Straße" there while Unicode's own upper case "FOTOS STRASSE" is no name of it. Every
// export must still refuse every spelling of the library's and inbox's folders and files, and leave
// the originals as they were.

#include "store/ExportDestination.h"

#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"
#include "support/Spellings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::FuseDrive;

struct DriveCase
{
    const char* name;
    FuseDrive::Driver driver;
    // The folders as the drive lists them.
    std::string library;
    std::string inbox;
    // How the user chose them: as the drive lists them, or in another spelling it takes.
    std::string chosenLibrary;
    std::string chosenInbox;

    friend void PrintTo(const DriveCase& drive, std::ostream* out) { *out << drive.name; }
};

constexpr FileExport kExports[] = {FileExport::jpegCopy, FileExport::restoredCopy, FileExport::bookPdf,
                                   FileExport::organizationCopy};

const char* nameOf(FileExport kind)
{
    switch (kind) {
    case FileExport::jpegCopy:
        return "jpegCopy";
    case FileExport::restoredCopy:
        return "restoredCopy";
    case FileExport::bookPdf:
        return "bookPdf";
    case FileExport::organizationCopy:
        return "organizationCopy";
    }
    return "?";
}

// On the drive: the library with one catalogued original, the inbox with one file, and the user's
// own folder "Copias".
class ExportOnAFuseDrive : public testing::TestWithParam<DriveCase>
{
protected:
    test::LibraryFixture fixture;
    std::unique_ptr<FuseDrive> drive;
    PhotoAsset photo = fixture.photo("2024/IMG_0001.jpg");
    const std::string libraryOriginal = "original de la biblioteca";
    const std::string inboxOriginal = "original del buzón";

    void SetUp() override
    {
        std::filesystem::create_directories(fixture.dir / "imagen");
        drive = std::make_unique<FuseDrive>(GetParam().driver, fixture.dir / "imagen");
        if (!drive->cannotMount().empty()) {
            ULV_SKIP_WITHOUT_DRIVE(drive->cannotMount());
        }
        ASSERT_TRUE(drive->mounted()) << drive->failure();
        const DriveCase& c = GetParam();
        test::writeFile(*drive / c.library / "2024/IMG_0001.jpg", libraryOriginal);
        test::writeFile(*drive / c.inbox / "IMG_0100.JPG", inboxOriginal);
        test::writeFile(*drive / "Copias/nota.jpg", "del usuario");
        std::vector<std::string> listed = {"Copias", c.inbox, c.library};
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(test::namesIn(drive->path()), listed);
        // The drive takes another spelling, and numbers it apart: what the rule must see through.
        const std::string other = test::spellingsOf(c.library)[1];
        ASSERT_NE(identityOfTypedPath(*drive / other), identityOfTypedPath(*drive / c.library)) << other;

        fixture.store->openLibrary(*drive / c.chosenLibrary, LibraryReference{Uuid::random(), "", ""});
        ASSERT_TRUE(
            test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
        ASSERT_EQ(fixture.store->root(), *drive / c.chosenLibrary);
        fixture.setPhotos({photo});
        fixture.store->setStagingRoot(*drive / c.chosenInbox);
        fixture.store->setStagingAssets({fixture.photo("IMG_0100.JPG")});
    }

    void TearDown() override
    {
        if (drive && drive->mounted()) {
            const DriveCase& c = GetParam();
            EXPECT_EQ(test::readFile(*drive / c.library / "2024/IMG_0001.jpg"), libraryOriginal);
            EXPECT_EQ(test::readFile(*drive / c.inbox / "IMG_0100.JPG"), inboxOriginal);
            EXPECT_EQ(test::namesIn(*drive / c.library / "2024"), std::vector<std::string>{"IMG_0001.jpg"});
            EXPECT_EQ(test::namesIn(*drive / c.inbox), std::vector<std::string>{"IMG_0100.JPG"});
        }
        fixture.store->shutdown();
        drive.reset(); // before the fixture's folder goes
    }

    static std::optional<FileIdentity> identityOfTypedPath(const std::filesystem::path& path)
    {
        struct stat status
        {};
        if (::stat(path.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                            static_cast<std::uint64_t>(status.st_ino)};
    }
};

// What each export says: over the original its copy is made of (`own`), over the inbox's file,
// and for a new name among the originals.
struct Refusals
{
    std::string ownOriginal;
    std::string inboxFile;
    std::string newName;
};

Refusals refusalsOf(FileExport kind)
{
    switch (kind) {
    case FileExport::jpegCopy:
        return {kCopyPlaceRefusal, kCopyPlaceRefusal, kCopyPlaceRefusal};
    case FileExport::restoredCopy:
        return {kOwnOriginalRefusal, kOtherOriginalRefusal, kOriginalsFolderRefusal};
    case FileExport::bookPdf:
        return {kOtherOriginalRefusal, kOtherOriginalRefusal, kOriginalsFolderRefusal};
    case FileExport::organizationCopy:
        return {kOrganizationCopyRefusal, kOrganizationCopyRefusal, kOrganizationCopyRefusal};
    }
    return {};
}

TEST_P(ExportOnAFuseDrive, EveryExportRefusesEverySpellingOfTheOriginalsAndTheirFolders)
{
    struct Place
    {
        std::string folder;              // as the drive lists it
        std::string below;               // a folder inside it, or none
        std::string file;                // the original's name
        std::string Refusals::*original; // what an export says over that original
        // A catalogued original: in its folder any spelling of its name is refused as the original,
        // also one the drive takes for a new file.
        bool catalogued;
    };
    const std::vector<std::string> newNames = {"copia.jpg", "COPIA.JPG"};
    const std::vector<Place> places = {
        {GetParam().library, "2024", "IMG_0001.jpg", &Refusals::ownOriginal, true},
        {GetParam().inbox, "", "IMG_0100.JPG", &Refusals::inboxFile, false},
    };
    int reachedOriginals = 0;
    int otherSpellingsTried = 0;
    for (const Place& place : places) {
        for (const std::string& spelling : test::spellingsOf(place.folder)) {
            const std::filesystem::path folder = std::filesystem::path(spelling) / place.below;
            if (!std::filesystem::is_directory(*drive / folder)) {
                continue; // the drive does not take that spelling: nothing can be written there
            }
            EXPECT_EQ(folderRefusal(*fixture.store, *drive / folder), kOriginalsFolderRefusal) << folder;
            std::vector<std::string> names = test::spellingsOf(place.file);
            names.push_back(place.file + ". ");
            names.insert(names.end(), newNames.begin(), newNames.end());
            for (const std::string& name : names) {
                const std::filesystem::path destination = *drive / folder / name;
                const bool reachesOriginal =
                    std::filesystem::exists(destination) && (test::readFile(destination) == libraryOriginal ||
                                                             test::readFile(destination) == inboxOriginal);
                const bool isNew = std::find(newNames.begin(), newNames.end(), name) != newNames.end();
                reachedOriginals += reachesOriginal ? 1 : 0;
                otherSpellingsTried += spelling != place.folder || name != place.file ? 1 : 0;
                const ExportFile file = ExportFile::open(destination);
                for (const FileExport kind : kExports) {
                    const Refusals refusals = refusalsOf(kind);
                    // A name the drive does not take for the original is a new file among them.
                    const std::string expected = (reachesOriginal || place.catalogued) && !isNew
                                                     ? refusals.*place.original
                                                     : refusals.newName;
                    EXPECT_EQ(file.refusal(*fixture.store, kind, photo.id), expected)
                        << nameOf(kind) << " at " << folder << "/" << name;
                }
                // Written as the exports write: the check again, right before the name is taken.
                EXPECT_THROW(file.write("la copia", 0644,
                                        [&] { return file.refusal(*fixture.store, FileExport::bookPdf); }),
                             OrganizationError)
                    << folder << "/" << name;
            }
        }
    }
    // Each original was reached by other spellings of its folder and its name, not only by its own.
    EXPECT_GE(reachedOriginals, 2 * 4);
    EXPECT_GT(otherSpellingsTried, 20);
}

TEST_P(ExportOnAFuseDrive, OutsideTheOriginalsEverySpellingMayBeWritten)
{
    for (const std::string& folder : {"Copias", "copias", "COPIAS"}) {
        EXPECT_FALSE(folderRefusal(*fixture.store, *drive / folder)) << folder;
        for (const std::string& name : {"nota.jpg", "NOTA.JPG", "nueva.jpg"}) {
            const ExportFile file = ExportFile::open(*drive / folder / name);
            for (const FileExport kind : kExports) {
                const std::optional<std::string> refused = file.refusal(*fixture.store, kind, photo.id);
                EXPECT_FALSE(refused) << nameOf(kind) << " at " << folder << "/" << name << ": " << *refused;
            }
        }
    }
    const ExportFile file = ExportFile::open(*drive / "copias/NOTA.JPG");
    file.write("la copia", 0644,
               [&] { return file.refusal(*fixture.store, FileExport::jpegCopy, photo.id); });
    EXPECT_EQ(test::readFile(*drive / "Copias/nota.jpg"), "la copia");
}

INSTANTIATE_TEST_SUITE_P(
    Drives, ExportOnAFuseDrive,
    testing::Values(
        DriveCase{"exfatFuse_libraryFotos", FuseDrive::Driver::exfatFuse, "Fotos", "Buzon", "Fotos", "Buzon"},
        DriveCase{"exfatFuse_libraryfotos", FuseDrive::Driver::exfatFuse, "Fotos", "Buzon", "fotos", "BUZON"},
        DriveCase{"fusefat_libraryFotos", FuseDrive::Driver::fusefat, "Fotos", "Buzon", "Fotos", "Buzon"},
        DriveCase{"fusefat_libraryFOTOS", FuseDrive::Driver::fusefat, "Fotos", "Buzon", "FOTOS", "buzon"},
        // Letters that Unicode's full case mapping spells otherwise than the drive's table: "ß" has
        // no capital there, "İ" keeps its dot, "µ" is no Greek letter.
        DriveCase{"exfatFuse_libraryStrasse", FuseDrive::Driver::exfatFuse, "Fotos Straße", "Buzón Groß",
                  "Fotos Straße", "Buzón Groß"},
        DriveCase{"exfatFuse_librarystrasse", FuseDrive::Driver::exfatFuse, "Fotos Straße", "Buzón Groß",
                  "fotos straße", "BUZÓN GROß"},
        DriveCase{"exfatFuse_libraryIstanbul", FuseDrive::Driver::exfatFuse, "Fotos İstanbul", "Buzón Groß",
                  "Fotos İstanbul", "Buzón Groß"},
        DriveCase{"exfatFuse_libraryISTANBUL", FuseDrive::Driver::exfatFuse, "Fotos İstanbul", "Buzón İzmir",
                  "FOTOS İSTANBUL", "buzón İzmir"},
        DriveCase{"exfatFuse_libraryMicro", FuseDrive::Driver::exfatFuse, "µFotos", "µBuzón", "µFotos",
                  "µBuzón"},
        DriveCase{"exfatFuse_librarymicro", FuseDrive::Driver::exfatFuse, "µFotos", "µBuzón", "µfotos",
                  "µBUZÓN"}),
    [](const testing::TestParamInfo<DriveCase>& item) { return std::string(item.param.name); });

} // namespace
} // namespace ulv
