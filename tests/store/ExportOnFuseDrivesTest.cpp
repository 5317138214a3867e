// The export rule on exFAT and FAT drives served through FUSE (exfat-fuse, fusefat: what a machine
// without the kernel's driver uses). These drivers take "fotos/2024/img_0001.JPG" for
// "Fotos/2024/IMG_0001.jpg" but give each spelling an inode number of its own, so an identity taken
// by the typed path sees neither the library nor its original. Every export must still refuse every
// spelling of the library's and inbox's folders and files, and leave the originals as they were.

#include "store/ExportDestination.h"

#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::FuseDrive;

struct DriveCase
{
    FuseDrive::Driver driver;
    // How the user chose the library and inbox folders: as the drive lists them, or in another case.
    const char* library;
    const char* inbox;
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

// On the drive: the library "Fotos" with one catalogued original, the inbox "Buzon" with one
// file, and the user's own folder "Copias".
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
        test::writeFile(*drive / "Fotos/2024/IMG_0001.jpg", libraryOriginal);
        test::writeFile(*drive / "Buzon/IMG_0100.JPG", inboxOriginal);
        test::writeFile(*drive / "Copias/nota.jpg", "del usuario");
        // The drive takes another case, and numbers it apart: what the rule must see through.
        ASSERT_NE(identityOfTypedPath(*drive / "fotos"), identityOfTypedPath(*drive / "Fotos"));

        fixture.store->openLibrary(*drive / GetParam().library, LibraryReference{Uuid::random(), "", ""});
        ASSERT_TRUE(
            test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
        fixture.setPhotos({photo});
        fixture.store->setStagingRoot(*drive / GetParam().inbox);
        fixture.store->setStagingAssets({fixture.photo("IMG_0100.JPG")});
    }

    void TearDown() override
    {
        if (drive && drive->mounted()) {
            EXPECT_EQ(test::readFile(*drive / "Fotos/2024/IMG_0001.jpg"), libraryOriginal);
            EXPECT_EQ(test::readFile(*drive / "Buzon/IMG_0100.JPG"), inboxOriginal);
            EXPECT_EQ(test::namesIn(*drive / "Fotos/2024"), std::vector<std::string>{"IMG_0001.jpg"});
            EXPECT_EQ(test::namesIn(*drive / "Buzon"), std::vector<std::string>{"IMG_0100.JPG"});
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
        std::vector<std::string> folders; // spellings of the folder, below the drive
        std::vector<std::string> files;   // spellings of the original's name
        std::string Refusals::*original;  // what an export says over that original
    };
    const std::vector<std::string> newNames = {"copia.jpg", "COPIA.JPG"};
    const std::vector<Place> places = {
        {{"Fotos/2024", "fotos/2024", "FOTOS/2024", "Fotos./2024", "Fotos /2024"},
         {"IMG_0001.jpg", "img_0001.JPG", "IMG_0001.jpg.", "IMG_0001.jpg ", "IMG_0001.jpg. "},
         &Refusals::ownOriginal},
        {{"Buzon", "buzon", "BUZON", "Buzon.", "Buzon "},
         {"IMG_0100.JPG", "img_0100.jpg", "IMG_0100.JPG.", "IMG_0100.JPG ", "IMG_0100.JPG.."},
         &Refusals::inboxFile},
    };
    int reachedOriginals = 0;
    int otherSpellingsTried = 0;
    for (const Place& place : places) {
        for (const std::string& folder : place.folders) {
            if (!std::filesystem::is_directory(*drive / folder)) {
                continue; // the drive does not take that spelling: nothing can be written there
            }
            EXPECT_EQ(folderRefusal(*fixture.store, *drive / folder), kOriginalsFolderRefusal) << folder;
            std::vector<std::string> names = place.files;
            names.insert(names.end(), newNames.begin(), newNames.end());
            for (const std::string& name : names) {
                const std::filesystem::path destination = *drive / folder / name;
                const bool reachesOriginal =
                    std::filesystem::exists(destination) && (test::readFile(destination) == libraryOriginal ||
                                                             test::readFile(destination) == inboxOriginal);
                const bool isNew = std::find(newNames.begin(), newNames.end(), name) != newNames.end();
                reachedOriginals += reachesOriginal ? 1 : 0;
                otherSpellingsTried += folder != place.folders.front() || name != place.files.front() ? 1 : 0;
                const ExportFile file = ExportFile::open(destination);
                for (const FileExport kind : kExports) {
                    const Refusals refusals = refusalsOf(kind);
                    // A name the drive does not take for the original is a new file among them.
                    const std::string expected =
                        reachesOriginal && !isNew ? refusals.*place.original : refusals.newName;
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
    // Each original was reached by other spellings, not only by its own.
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

INSTANTIATE_TEST_SUITE_P(Drives, ExportOnAFuseDrive,
                         testing::Values(DriveCase{FuseDrive::Driver::exfatFuse, "Fotos", "Buzon"},
                                         DriveCase{FuseDrive::Driver::exfatFuse, "fotos", "BUZON"},
                                         DriveCase{FuseDrive::Driver::fusefat, "Fotos", "Buzon"},
                                         DriveCase{FuseDrive::Driver::fusefat, "FOTOS", "buzon"}),
                         [](const testing::TestParamInfo<DriveCase>& item) {
                             return std::string(FuseDrive::nameOf(item.param.driver)) + "_library" +
                                    item.param.library;
                         });

} // namespace
} // namespace ulv
