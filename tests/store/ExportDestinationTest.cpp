// Where an export may write: every name that reaches an original is refused, every export refuses
// the folders of originals in its own words, and a file is put in place through the folder opened
// when the export started, whatever is put at that folder's path meanwhile.

#include "store/ExportDestination.h"

#include "DotDroppingFolder.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "platform/Sha256.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"
#include "support/NumberGivenBack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace ulv {
namespace {

// A library with two catalogued originals and one missing, a photo not catalogued yet (also under
// another name), an inbox with a photo, hard links to originals under other names, and a plain file
// of the user's outside both.
class ExportDestinationTest : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    std::filesystem::path inbox = fixture.dir / "Buzon";
    PhotoAsset beach = fixture.photo("Viajes/playa.jpg");
    PhotoAsset house = fixture.photo("Casa/casa.jpg");
    PhotoAsset lost = fixture.photo("Casa/perdida.jpg");

    void SetUp() override
    {
        for (const char* file :
             {"Viajes/playa.jpg", "Casa/casa.jpg", "Nueva/recien.jpg", "Nueva/notas.txt"}) {
            test::writeFile(fixture.library / file, std::string("original ") + file);
        }
        test::writeFile(inbox / "IMG_9.jpg", "original del buzón");
        test::writeFile(fixture.dir / "Otros" / "nota.jpg", "del usuario");
        std::filesystem::create_directories(fixture.dir / "Fotos 2");
        // This drive tells letter case apart: "fotos" is a folder of its own.
        std::filesystem::create_directories(fixture.dir / "fotos");
        std::filesystem::create_directories(fixture.library / "2019/07/nueva");
        std::filesystem::create_directories(inbox / "2024");
        std::filesystem::create_symlink(fixture.dir / "Otros/nota.jpg", fixture.library / "Casa/enlace.jpg");
        std::filesystem::create_directory_symlink(fixture.library / "Viajes", fixture.dir / "atajo");
        std::filesystem::create_symlink(fixture.library / "Viajes/playa.jpg", fixture.dir / "enlace.jpg");
        std::filesystem::create_hard_link(fixture.library / "Casa/casa.jpg", fixture.dir / "Otros/casa.jpg");
        std::filesystem::create_hard_link(fixture.library / "Casa/casa.jpg",
                                          fixture.dir / "Otros/recuerdo.jpg");
        std::filesystem::create_hard_link(fixture.library / "Viajes/playa.jpg",
                                          fixture.dir / "Otros/playa.dat");
        std::filesystem::create_hard_link(inbox / "IMG_9.jpg", fixture.dir / "Otros/de la tarjeta.jpg");
        std::filesystem::create_hard_link(fixture.library / "Nueva/recien.jpg",
                                          fixture.library / "Nueva/recien.dat");
        lost.state = AssetState::missing;
        fixture.setPhotos({beach, house, lost});
        fixture.store->setStagingRoot(inbox);
        fixture.store->setStagingAssets({fixture.photo("IMG_9.jpg")});
    }

    std::optional<std::string> refusal(const std::filesystem::path& destination) const
    {
        return ExportFile::open(destination).refusal(*fixture.store, FileExport::restoredCopy, beach.id);
    }
};

struct FileCase
{
    const char* name;
    std::string destination; // below the test's folder
    const char* refusal;     // none: it may be written
};

class ExportFileRule : public ExportDestinationTest, public testing::WithParamInterface<FileCase>
{};

TEST_P(ExportFileRule, RefusesEveryNameOfAnOriginal)
{
    const std::optional<std::string> refused = refusal(fixture.dir / GetParam().destination);
    if (GetParam().refusal) {
        EXPECT_EQ(refused, GetParam().refusal);
    } else {
        EXPECT_FALSE(refused) << *refused;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ExportFileRule,
    testing::Values(
        FileCase{"ownOriginal", "Fotos/Viajes/playa.jpg", kOwnOriginalRefusal},
        FileCase{"ownThroughALinkToIt", "enlace.jpg", kOwnOriginalRefusal},
        FileCase{"ownThroughALinkToItsFolder", "atajo/playa.jpg", kOwnOriginalRefusal},
        FileCase{"ownWithDots", "Fotos/Casa/../Viajes/./playa.jpg", kOwnOriginalRefusal},
        FileCase{"otherOriginal", "Fotos/Casa/casa.jpg", kOtherOriginalRefusal},
        FileCase{"otherInOtherCase", "Fotos/Casa/CASA.JPG", kOtherOriginalRefusal},
        FileCase{"otherWhileMissing", "Fotos/Casa/perdida.jpg", kOtherOriginalRefusal},
        FileCase{"otherByAnotherLink", "Otros/casa.jpg", kOtherOriginalRefusal},
        FileCase{"otherByALinkOfAnotherName", "Otros/recuerdo.jpg", kOtherOriginalRefusal},
        FileCase{"ownByALinkOfAnotherName", "Otros/playa.dat", kOwnOriginalRefusal},
        FileCase{"inboxFileByALinkOfAnotherName", "Otros/de la tarjeta.jpg", kOtherOriginalRefusal},
        FileCase{"notCataloguedYet", "Fotos/Nueva/recien.jpg", kOtherOriginalRefusal},
        FileCase{"notCataloguedYetByAnotherName", "Fotos/Nueva/recien.dat", kOtherOriginalRefusal},
        FileCase{"inTheInbox", "Buzon/IMG_9.jpg", kOtherOriginalRefusal},
        FileCase{"aNewNameInTheLibrary", "Fotos/Viajes/playa-restaurada.jpg", kOriginalsFolderRefusal},
        FileCase{"aFileThatIsNoPhoto", "Fotos/Nueva/notas.txt", kOriginalsFolderRefusal},
        FileCase{"aFileOfTheUsers", "Otros/nota.jpg", nullptr},
        FileCase{"aFolderOfAnotherCaseOnADriveThatTellsCaseApart", "fotos/playa.jpg", nullptr}),
    [](const testing::TestParamInfo<FileCase>& item) { return std::string(item.param.name); });

// Where no identity follows an original (copied to another drive while the program was closed, or
// reached through a view no mount table names), a file of its very content is that original; a file of
// the same size and other bytes is not.
TEST_F(ExportDestinationTest, AFileWithTheContentOfAnOriginalIsThatOriginal)
{
    for (PhotoAsset* asset : {&beach, &house}) {
        const std::filesystem::path original = fixture.library / asset->relativePath;
        asset->sha256 = sha256OfFile(original);
        asset->bytes = static_cast<std::int64_t>(std::filesystem::file_size(original));
        std::filesystem::create_directories(fixture.dir / "Copia");
        std::filesystem::copy_file(original, fixture.dir / "Copia" / original.filename());
    }
    fixture.setPhotos({beach, house, lost});
    test::writeFile(fixture.dir / "Copia/igual de grande.jpg",
                    std::string(static_cast<std::size_t>(beach.bytes), 'x'));

    EXPECT_EQ(refusal(fixture.dir / "Copia/playa.jpg"), kOwnOriginalRefusal);
    EXPECT_EQ(refusal(fixture.dir / "Copia/casa.jpg"), kOtherOriginalRefusal);
    EXPECT_EQ(refusal(fixture.dir / "Copia/igual de grande.jpg"), std::nullopt);
    EXPECT_EQ(refusal(fixture.dir / "Copia/nueva.jpg"), std::nullopt);
}

TEST_F(ExportDestinationTest, FoldersOfOriginalsAndWhatLiesInsideAreRefused)
{
    std::filesystem::create_directories(inbox / "2024");
    const std::vector<std::pair<std::filesystem::path, bool>> cases = {
        {fixture.library, true},       {fixture.library / "Casa", true},
        {fixture.dir / "atajo", true}, {inbox, true},
        {inbox / "2024", true},        {fixture.dir / "Fotos 2", false},
        {fixture.dir.path(), false},   {fixture.dir / "Otros", false},
    };
    for (const auto& [folder, refused] : cases) {
        EXPECT_EQ(folderRefusal(*fixture.store, folder).has_value(), refused) << folder;
    }
}

// Every file export asks the one rule; only its words differ, each export's own.
struct PlaceCase
{
    const char* name;
    std::string destination; // below the test's folder
    // What each export says there (none: it may be written): the JPEG copy, the restored copy of
    // the beach photo, the book's PDF, the organisation's copy.
    std::array<const char*, 4> refusals;
};

class OneRuleForEveryExport : public ExportDestinationTest, public testing::WithParamInterface<PlaceCase>
{};

TEST_P(OneRuleForEveryExport, SaysTheExportsOwnWords)
{
    const ExportFile file = ExportFile::open(fixture.dir / GetParam().destination);
    const std::array<FileExport, 4> exports = {FileExport::jpegCopy, FileExport::restoredCopy,
                                               FileExport::bookPdf, FileExport::organizationCopy};
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const char* expected = GetParam().refusals[i];
        EXPECT_EQ(file.refusal(*fixture.store, exports[i], beach.id),
                  expected ? std::optional<std::string>(expected) : std::nullopt)
            << "export " << i;
    }
}

constexpr const char* kCopy = kCopyPlaceRefusal;
constexpr const char* kOwn = kOwnOriginalRefusal;
constexpr const char* kOther = kOtherOriginalRefusal;
constexpr const char* kFolder = kOriginalsFolderRefusal;
constexpr const char* kOrganization = kOrganizationCopyRefusal;

INSTANTIATE_TEST_SUITE_P(
    Places, OneRuleForEveryExport,
    testing::Values(
        PlaceCase{"itsOwnOriginal", "Fotos/Viajes/playa.jpg", {kCopy, kOwn, kOther, kOrganization}},
        PlaceCase{"anotherOriginal", "Fotos/Casa/casa.jpg", {kCopy, kOther, kOther, kOrganization}},
        PlaceCase{"aFileOfTheInbox", "Buzon/IMG_9.jpg", {kCopy, kOther, kOther, kOrganization}},
        PlaceCase{"anOriginalByAHardLinkOutside", "Otros/casa.jpg", {kCopy, kOther, kOther, kOther}},
        PlaceCase{"aNewNameInTheLibrary", "Fotos/copia.jpg", {kCopy, kFolder, kFolder, kOrganization}},
        PlaceCase{"aNewNameDeepInTheLibrary",
                  "Fotos/2019/07/nueva/copia.jpg",
                  {kCopy, kFolder, kFolder, kOrganization}},
        PlaceCase{"aNewNameThroughALinkToALibraryFolder",
                  "atajo/copia.jpg",
                  {kCopy, kFolder, kFolder, kOrganization}},
        PlaceCase{"aLinkAmongTheOriginalsToAFileOutside",
                  "Fotos/Casa/enlace.jpg",
                  {kCopy, kFolder, kFolder, kOrganization}},
        PlaceCase{"aNewNameInTheInbox", "Buzon/2024/copia.jpg", {kCopy, kFolder, kFolder, kOrganization}},
        PlaceCase{"aFileOfTheUsers", "Otros/nota.jpg", {nullptr, nullptr, nullptr, nullptr}},
        PlaceCase{
            "aFolderBesideWhoseNameBeginsTheSame", "Fotos 2/copia.jpg", {nullptr, nullptr, nullptr, nullptr}},
        PlaceCase{"aFileBesideTheLibrary", "Fotos-copias.jpg", {nullptr, nullptr, nullptr, nullptr}}),
    [](const testing::TestParamInfo<PlaceCase>& item) { return std::string(item.param.name); });

TEST_F(ExportDestinationTest, WritesThroughTheFolderOpenedEvenWhenItsPathNowLeadsIntoTheLibrary)
{
    const std::filesystem::path chosen = fixture.dir / "Salida";
    std::filesystem::create_directories(chosen);
    const ExportFile file = ExportFile::open(chosen / "playa.jpg");
    ASSERT_FALSE(file.refusal(*fixture.store, FileExport::restoredCopy, beach.id));
    const std::string before = sha256OfFile(fixture.library / "Viajes/playa.jpg");

    // The folder is moved away and a link into the library put in its place.
    std::filesystem::rename(chosen, fixture.dir / "Salida-antes");
    std::filesystem::create_directory_symlink(fixture.library / "Viajes", chosen);
    file.write("la copia", 0644,
               [&] { return file.refusal(*fixture.store, FileExport::restoredCopy, beach.id); });

    EXPECT_EQ(test::readFile(fixture.dir / "Salida-antes/playa.jpg"), "la copia");
    EXPECT_EQ(sha256OfFile(fixture.library / "Viajes/playa.jpg"), before);
}

TEST_F(ExportDestinationTest, ALastRefusalLeavesTheFileAsItWasAndNothingBeside)
{
    const std::filesystem::path chosen = fixture.dir / "Salida";
    test::writeFile(chosen / "notas.txt", "del usuario");
    const ExportFile file = ExportFile::open(chosen / "llegada.jpg");
    ASSERT_FALSE(file.refusal(*fixture.store, FileExport::bookPdf));
    // While the copy is made the folder becomes the inbox, and a photo of that name arrives.
    test::writeFile(chosen / "llegada.jpg", "original llegado");
    fixture.store->setStagingRoot(chosen);
    fixture.store->setStagingAssets({fixture.photo("llegada.jpg")});
    EXPECT_THROW(
        file.write("la copia", 0644, [&] { return file.refusal(*fixture.store, FileExport::bookPdf); }),
        OrganizationError);

    EXPECT_EQ(test::readFile(chosen / "llegada.jpg"), "original llegado");
    EXPECT_EQ(test::namesIn(chosen), (std::vector<std::string>{"llegada.jpg", "notas.txt"}));
}

TEST_F(ExportDestinationTest, AFolderIsJudgedByWhereItsPathLeadsAndAPathMustNameAFile)
{
    const std::filesystem::path chosen = fixture.dir / "Salida";
    std::filesystem::create_directory_symlink(fixture.library, chosen);
    EXPECT_TRUE(folderRefusal(*fixture.store, chosen));
    EXPECT_EQ(ExportFile::open(chosen / "copia.jpg").refusal(*fixture.store, FileExport::bookPdf),
              kOriginalsFolderRefusal);
    EXPECT_THROW(ExportFile::open(chosen / ".."), std::system_error);
}

// ---- A folder of originals made again under its name ----------------------------------------------

class FolderMadeAgain : public testing::TestWithParam<HeldOriginalsFolder::Role>
{
protected:
    test::LibraryFixture fixture;
};

// The library or the inbox moved to another drive as a file manager moves it (a copy, then the folder
// deleted), and an empty folder made again under its name (by hand, a sync tool): ext4 gives the new
// folder the number the old one freed. Exports into the moved originals are refused as long as the
// path does not lead to the folder the store took.
TEST_P(FolderMadeAgain, WithTheOldNumberIsNotTheFolderTheStoreTook)
{
    // The library and inbox on an ext4 drive of the test's own: no test beside it takes the number
    // the folder frees.
    std::filesystem::create_directories(fixture.dir / "imagen");
    const test::FuseDrive drive(test::FuseDrive::Driver::ext4, fixture.dir / "imagen");
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const std::filesystem::path libraryFolder = drive / "Fotos";
    const std::filesystem::path inbox = drive / "Buzon";
    test::writeFile(libraryFolder / "Viajes/playa.jpg", "original Viajes/playa.jpg");
    test::writeFile(inbox / "2024/IMG_9.jpg", "original del buzón");
    fixture.store->openLibrary(libraryFolder, LibraryReference{Uuid::random(), "", ""});
    ASSERT_TRUE(
        test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
    const PhotoAsset beach = fixture.photo("Viajes/playa.jpg");
    fixture.setPhotos({beach});
    fixture.store->setStagingRoot(inbox);

    const bool library = GetParam() == HeldOriginalsFolder::Role::library;
    const std::filesystem::path original = library ? libraryFolder : inbox;
    const std::filesystem::path moved = fixture.dir / "Otra unidad" / original.filename();
    struct stat status
    {};
    ASSERT_EQ(::stat(original.c_str(), &status), 0);
    std::filesystem::create_directories(moved.parent_path());
    std::filesystem::create_directories(drive / "relleno");
    std::filesystem::copy(original, moved, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(original);
    if (!test::makeFolderWithNumber(original, status.st_ino, drive / "relleno")) {
        ULV_SKIP_WITHOUT_NUMBER_GIVEN_BACK();
    }

    const std::string gone = originalsFolderReplacedRefusal(GetParam(), original);
    const std::filesystem::path into = moved / (library ? "Viajes" : "2024");
    EXPECT_EQ(
        ExportFile::open(into / "copia.jpg").refusal(*fixture.store, FileExport::restoredCopy, beach.id),
        gone);
    EXPECT_EQ(folderRefusal(*fixture.store, into), gone);
    EXPECT_EQ(findHeldOriginals(fixture.store->heldOriginalsFolders()).refusal, gone);
    if (library) {
        EXPECT_THROW(fixture.store->checkCanOrganize(), CatalogError); // its bookmark says so too
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderMadeAgain,
                         testing::Values(HeldOriginalsFolder::Role::library,
                                         HeldOriginalsFolder::Role::inbox),
                         [](const testing::TestParamInfo<HeldOriginalsFolder::Role>& item) {
                             return std::string(item.param == HeldOriginalsFolder::Role::library ? "library"
                                                                                                 : "inbox");
                         });

// On a memory card or a USB stick (FAT, exFAT) "IMG_0001.jpg." is "IMG_0001.jpg": a trailing dot
// typed after an original's name reaches the original itself, in the library and in the inbox.
// An export compares its name with every catalog name as a loose drive might: each catalog name's
// keys are made once per catalog content, and again only for the names an edit changed, while the
// names a drive could take for an original's are still refused in its folder.
TEST(ExportNameCache, KeysEachCatalogNameOncePerContent)
{
    test::LibraryFixture fixture;
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < 50; ++i) {
        photos.push_back(fixture.photo("Año/Niño " + std::to_string(i) + ".jpg"));
    }
    fixture.setPhotos(photos);
    std::filesystem::create_directories(fixture.library / "Año");
    std::filesystem::create_directories(fixture.dir / "Copias");
    const auto check = [&](const std::filesystem::path& file) {
        return ExportFile::open(file).refusal(*fixture.store, FileExport::bookPdf);
    };
    const std::size_t before = fixture.store->looseNameKeyCount();

    EXPECT_EQ(check(fixture.library / "Año/NIÑO 7.JPG"), kOtherOriginalRefusal);
    EXPECT_EQ(check(fixture.dir / "Copias/NIÑO 7.JPG"), std::nullopt);
    EXPECT_EQ(fixture.store->looseNameKeyCount(), before + photos.size());

    // An edit that keeps every name keys none; a new name is keyed alone.
    fixture.store->editCatalog([](Catalog& catalog) { catalog.assets[3].personal.title = "Fiesta"; });
    EXPECT_EQ(check(fixture.library / "Año/nin\u0303o 3.jpg"), kOtherOriginalRefusal);
    EXPECT_EQ(fixture.store->looseNameKeyCount(), before + photos.size());
    fixture.store->editCatalog([](Catalog& catalog) { catalog.assets[3].relativePath = "Año/Begoña.jpg"; });
    EXPECT_EQ(check(fixture.library / "Año/BEGOÑA.jpg"), kOtherOriginalRefusal);
    EXPECT_EQ(check(fixture.library / "Año/niño 3.jpg"), kOriginalsFolderRefusal);
    EXPECT_EQ(fixture.store->looseNameKeyCount(), before + photos.size() + 1);
}

// The library's folder shows a drive mounted there since the store took it: another folder at its
// path, which the store takes only when the library is opened again.
void openLibraryAgain(test::LibraryFixture& fixture)
{
    fixture.store->openLibrary(fixture.library, LibraryReference{Uuid::random(), "", ""});
    ASSERT_TRUE(
        test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
}

TEST(ExportOnADotDroppingDrive, ANameWithTrailingDotsIsTheOriginal)
{
    test::LibraryFixture fixture;
    const std::filesystem::path card = fixture.dir / "tarjeta";
    const std::filesystem::path disk = fixture.dir / "disco";
    test::writeFile(card / "DCIM/IMG_0001.jpg", "original de la tarjeta");
    test::writeFile(disk / "Viajes/playa.jpg", "original del disco");
    test::writeFile(disk / "Viajes/nueva.jpg", "original aún sin catalogar");
    std::filesystem::create_directories(fixture.dir / "SD");
    const test::DotDroppingFolder inboxDrive(card, fixture.dir / "SD");
    if (!inboxDrive.mounted()) {
        ULV_SKIP_WITHOUT_DRIVE(inboxDrive.failure());
    }
    // The library's folder now shows a drive of its own.
    const test::DotDroppingFolder libraryDrive(disk, fixture.library);
    ASSERT_TRUE(libraryDrive.mounted()) << libraryDrive.failure();
    openLibraryAgain(fixture);
    const std::filesystem::path inbox = fixture.dir / "SD/DCIM";
    ASSERT_EQ(identityAt(inbox / "IMG_0001.jpg."), identityAt(inbox / "IMG_0001.jpg"));
    const PhotoAsset beach = fixture.photo("Viajes/playa.jpg");
    fixture.setPhotos({beach});
    fixture.store->setStagingRoot(inbox);
    fixture.store->setStagingAssets({fixture.photo("IMG_0001.jpg")});

    const std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> cases = {
        {fixture.library / "Viajes/playa.jpg.", kOwnOriginalRefusal},
        {fixture.library / "Viajes/playa.jpg...", kOwnOriginalRefusal},
        {fixture.library / "Viajes/nueva.jpg.", kOtherOriginalRefusal},
        {inbox / "IMG_0001.jpg.", kOtherOriginalRefusal},
        {inbox / "IMG_0001-copia.jpg", kOriginalsFolderRefusal},
    };
    for (const auto& [destination, expected] : cases) {
        EXPECT_EQ(ExportFile::open(destination).refusal(*fixture.store, FileExport::restoredCopy, beach.id),
                  expected)
            << destination;
    }
}

// A FUSE driver that drops trailing dots and spaces and numbers each spelling apart: "playa.jpg. "
// is the original under a number of its own, reached through a folder of its own number too. The
// rule sees the original (the restored copy says its own sentence), not merely a new name.
TEST(ExportOnADriveThatNumbersEachSpelling, TrailingDotsAndSpacesStillReachTheOriginal)
{
    test::LibraryFixture fixture;
    const std::filesystem::path disk = fixture.dir / "disco";
    test::writeFile(disk / "Viajes/playa.jpg", "original del disco");
    // Where the drive tells case apart, "Casa.jpg." may be either file: nothing tells which.
    test::writeFile(disk / "Viajes/Casa.jpg", "original de la casa");
    test::writeFile(disk / "Viajes/casa.jpg", "una copia del usuario");
    const test::DotDroppingFolder drive(disk, fixture.library,
                                        test::DotDroppingFolder::Numbering::eachSpelling);
    if (!drive.mounted()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.failure());
    }
    openLibraryAgain(fixture);
    struct stat listed
    {};
    struct stat spelt
    {};
    ASSERT_EQ(::stat((fixture.library / "Viajes/playa.jpg").c_str(), &listed), 0);
    ASSERT_EQ(::stat((fixture.library / "Viajes. /playa.jpg.").c_str(), &spelt), 0);
    ASSERT_NE(listed.st_ino, spelt.st_ino);
    const PhotoAsset beach = fixture.photo("Viajes/playa.jpg");
    const PhotoAsset house = fixture.photo("Viajes/Casa.jpg");
    fixture.setPhotos({beach, house});

    const std::vector<std::pair<std::string, const char*>> cases = {
        {"Viajes/playa.jpg", kOwnOriginalRefusal},       {"Viajes/playa.jpg.", kOwnOriginalRefusal},
        {"Viajes/playa.jpg ", kOwnOriginalRefusal},      {"Viajes/playa.jpg. .", kOwnOriginalRefusal},
        {"Viajes./playa.jpg", kOwnOriginalRefusal},      {"Viajes /playa.jpg. ", kOwnOriginalRefusal},
        {"Viajes/Casa.jpg", kOtherOriginalRefusal},      {"Viajes/Casa.jpg.", kOriginalsFolderRefusal},
        {"Viajes. /Casa.jpg ", kOriginalsFolderRefusal}, {"Viajes./copia.jpg", kOriginalsFolderRefusal},
    };
    for (const auto& [destination, expected] : cases) {
        EXPECT_EQ(ExportFile::open(fixture.library / destination)
                      .refusal(*fixture.store, FileExport::restoredCopy, beach.id),
                  expected)
            << destination;
    }
    const OpenFolder folder = openDestinationFolder(fixture.library / "Viajes.");
    EXPECT_EQ(listedNameIn(folder, "playa.jpg. "), "playa.jpg");
    EXPECT_EQ(listedNameIn(folder, "casa.jpg."), std::nullopt);
    EXPECT_EQ(listedNameIn(folder, "Casa.jpg "), std::nullopt);
    EXPECT_EQ(listedNameIn(folder, "Casa.jpg"), "Casa.jpg");
    EXPECT_EQ(listedNameIn(folder, "copia.jpg"), "copia.jpg");
}

// A drive with a rule for letters of its own, which no Unicode mapping foresees: a letter with or
// without its accent is one letter ("Montana" is the library "Montaña"). Where the drive numbers each
// file once, the entry's identity tells which listed name a spelling reaches; where it numbers each
// spelling apart nothing can, and nothing may be written by that spelling: the folder does not open
// for an export, the file is refused. No spelling ever reaches an original.
enum class Telling
{
    byIdentity,     // the drive numbers each file once
    byListing,      // it numbers each spelling apart; the library and inbox chosen as listed
    libraryNotTold, // the same, with the library and inbox chosen in another spelling
};

struct OwnRuleCase
{
    const char* name;
    Telling telling;
    const char* chosenLibrary; // below the drive
    const char* chosenInbox;
};

class ExportOnADriveWithARuleOfItsOwn : public testing::TestWithParam<OwnRuleCase>
{};

// What the open of the chosen file's folder throws, in place of a refusal.
constexpr const char* kNotOpened = "(no se abre)";

TEST_P(ExportOnADriveWithARuleOfItsOwn, NoSpellingReachesAnOriginal)
{
    using Numbering = test::DotDroppingFolder::Numbering;
    const Telling telling = GetParam().telling;
    test::LibraryFixture fixture;
    const std::filesystem::path disk = fixture.dir / "disco";
    test::writeFile(disk / "Montaña/2024/Niño.jpg", "original de la biblioteca");
    test::writeFile(disk / "Buzón/Café.jpg", "original del buzón");
    test::writeFile(disk / "Copias/Canción.jpg", "del usuario");
    const std::filesystem::path drive = fixture.dir / "unidad";
    std::filesystem::create_directories(drive);
    const test::DotDroppingFolder mounted(
        disk, drive, telling == Telling::byIdentity ? Numbering::eachFile : Numbering::eachSpelling,
        test::DotDroppingFolder::Letters::withoutAccents);
    if (!mounted.mounted()) {
        ULV_SKIP_WITHOUT_DRIVE(mounted.failure());
    }
    ASSERT_EQ(test::readFile(drive / "MONTANA/2024/nino.jpg"), "original de la biblioteca");
    fixture.store->openLibrary(drive / GetParam().chosenLibrary, LibraryReference{Uuid::random(), "", ""});
    ASSERT_TRUE(
        test::waitUntil([&] { return !fixture.store->openingLibrary() && !fixture.store->scanning(); }));
    ASSERT_EQ(fixture.store->root(), drive / GetParam().chosenLibrary);
    const PhotoAsset photo = fixture.photo("2024/Niño.jpg");
    fixture.setPhotos({photo});
    fixture.store->setStagingRoot(drive / GetParam().chosenInbox);
    fixture.store->setStagingAssets({fixture.photo("Café.jpg")});

    // Where the library's own name cannot be told, the whole drive holding it may be the library:
    // every photo there is an original, every other name a new file among the originals.
    struct Typed
    {
        std::string path;
        std::optional<std::string> byIdentity;
        std::optional<std::string> byListing;
        std::optional<std::string> libraryNotTold;
    };
    const std::vector<Typed> cases = {
        {"Montaña/2024/Niño.jpg", kOwnOriginalRefusal, kOwnOriginalRefusal, kOtherOriginalRefusal},
        {"Montaña/2024/Nino.jpg", kOwnOriginalRefusal, kOriginalsFolderRefusal, kOriginalsFolderRefusal},
        {"Montaña/2024/NINO.JPG", kOwnOriginalRefusal, kOriginalsFolderRefusal, kOriginalsFolderRefusal},
        {"Montana/2024/Nino.jpg", kOwnOriginalRefusal, kNotOpened, kNotOpened},
        {"MONTANA/2024/niño.jpg", kOwnOriginalRefusal, kNotOpened, kNotOpened},
        {"montana/2024/nueva.jpg", kOriginalsFolderRefusal, kNotOpened, kNotOpened},
        {"Buzón/Cafe.jpg", kOtherOriginalRefusal, kOriginalsFolderRefusal, kOriginalsFolderRefusal},
        {"Buzon/Café.jpg", kOtherOriginalRefusal, kNotOpened, kNotOpened},
        {"BUZON/CAFE.JPG", kOtherOriginalRefusal, kNotOpened, kNotOpened},
        {"Copias/Cancion.jpg", std::nullopt, kUnrecognisedNameRefusal, kOriginalsFolderRefusal},
        {"Copias/Canción.jpg", std::nullopt, std::nullopt, kOtherOriginalRefusal},
        {"Copias/nueva.jpg", std::nullopt, std::nullopt, kOriginalsFolderRefusal},
    };
    for (const Typed& typed : cases) {
        const std::optional<std::string> expected = telling == Telling::byIdentity  ? typed.byIdentity
                                                    : telling == Telling::byListing ? typed.byListing
                                                                                    : typed.libraryNotTold;
        std::optional<std::string> refused;
        try {
            refused = ExportFile::open(drive / typed.path)
                          .refusal(*fixture.store, FileExport::restoredCopy, photo.id);
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), unrecognisedSpelling()) << typed.path << ": " << error.what();
            refused = kNotOpened;
        }
        EXPECT_EQ(refused, expected) << typed.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, ExportOnADriveWithARuleOfItsOwn,
    testing::Values(OwnRuleCase{"NumberingEachFile", Telling::byIdentity, "Montaña", "Buzón"},
                    OwnRuleCase{"NumberingEachFileFoldersChosenOtherwise", Telling::byIdentity, "MONTANA",
                                "Buzon"},
                    OwnRuleCase{"NumberingEachSpelling", Telling::byListing, "Montaña", "Buzón"},
                    OwnRuleCase{"NumberingEachSpellingFoldersChosenOtherwise", Telling::libraryNotTold,
                                "MONTANA", "Buzon"}),
    [](const testing::TestParamInfo<OwnRuleCase>& item) { return std::string(item.param.name); });

} // namespace
} // namespace ulv
