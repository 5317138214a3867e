// Where an export may write: every name that reaches an original is refused, the folders of
// originals are refused for a batch, and a file is put in place through the folder opened when the
// export started, whatever is put at that folder's path meanwhile.

#include "store/ExportDestination.h"

#include "DotDroppingFolder.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>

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
        return ExportFile::open(destination).refusal(*fixture.store, beach.id);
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
        FileCase{"aNewNameInTheLibrary", "Fotos/Viajes/playa-restaurada.jpg", nullptr},
        FileCase{"aFileThatIsNoPhoto", "Fotos/Nueva/notas.txt", nullptr},
        FileCase{"aFileOfTheUsers", "Otros/nota.jpg", nullptr}),
    [](const testing::TestParamInfo<FileCase>& item) { return std::string(item.param.name); });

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

TEST_F(ExportDestinationTest, InsideTheLibraryIsAnyDepthThroughLinksButNotBesideIt)
{
    std::filesystem::create_directories(fixture.library / "2019/07/nueva");
    const std::vector<std::pair<std::filesystem::path, bool>> cases = {
        {fixture.library / "copia.jpg", true},     {fixture.library / "2019/07/nueva/copia.jpg", true},
        {fixture.dir / "atajo/copia.jpg", true},   {fixture.dir / "copia.jpg", false},
        {fixture.dir / "Fotos-copias.jpg", false}, {inbox / "copia.jpg", false},
    };
    for (const auto& [destination, inside] : cases) {
        EXPECT_EQ(ExportFile::open(destination).insideLibrary(*fixture.store), inside) << destination;
    }
}

TEST_F(ExportDestinationTest, WritesThroughTheFolderOpenedEvenWhenItsPathNowLeadsIntoTheLibrary)
{
    const std::filesystem::path chosen = fixture.dir / "Salida";
    std::filesystem::create_directories(chosen);
    const ExportFile file = ExportFile::open(chosen / "playa.jpg");
    ASSERT_FALSE(file.refusal(*fixture.store));
    const std::string before = sha256OfFile(fixture.library / "Viajes/playa.jpg");

    // The folder is moved away and a link into the library put in its place.
    std::filesystem::rename(chosen, fixture.dir / "Salida-antes");
    std::filesystem::create_directory_symlink(fixture.library / "Viajes", chosen);
    file.write("la copia", 0644, [&] { return file.refusal(*fixture.store); });

    EXPECT_EQ(test::readFile(fixture.dir / "Salida-antes/playa.jpg"), "la copia");
    EXPECT_EQ(sha256OfFile(fixture.library / "Viajes/playa.jpg"), before);
}

TEST_F(ExportDestinationTest, ALastRefusalLeavesTheFileAsItWasAndNothingBeside)
{
    const ExportFile file = ExportFile::open(fixture.library / "Nueva/llegada.jpg");
    ASSERT_FALSE(file.refusal(*fixture.store));
    // An organisation brings an original of that name while the copy is made.
    test::writeFile(fixture.library / "Nueva/llegada.jpg", "original llegado");
    EXPECT_THROW(file.write("la copia", 0644, [&] { return file.refusal(*fixture.store); }),
                 OrganizationError);

    EXPECT_EQ(test::readFile(fixture.library / "Nueva/llegada.jpg"), "original llegado");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.library / "Nueva")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"llegada.jpg", "notas.txt", "recien.dat", "recien.jpg"}));
}

TEST_F(ExportDestinationTest, AFolderIsJudgedByWhereItsPathLeadsAndAPathMustNameAFile)
{
    const std::filesystem::path chosen = fixture.dir / "Salida";
    std::filesystem::create_directory_symlink(fixture.library, chosen);
    EXPECT_TRUE(folderRefusal(*fixture.store, chosen));
    EXPECT_TRUE(ExportFile::open(chosen / "copia.jpg").insideLibrary(*fixture.store));
    EXPECT_THROW(ExportFile::open(chosen / ".."), std::system_error);
}

// On a memory card or a USB stick (FAT, exFAT) "IMG_0001.jpg." is "IMG_0001.jpg": a trailing dot
// typed after an original's name reaches the original itself, in the library and in the inbox.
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
        GTEST_SKIP() << "No FUSE here: " << inboxDrive.failure();
    }
    // The library's folder now shows a drive of its own.
    const test::DotDroppingFolder libraryDrive(disk, fixture.library);
    ASSERT_TRUE(libraryDrive.mounted()) << libraryDrive.failure();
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
        {inbox / "IMG_0001-copia.jpg", std::nullopt},
    };
    for (const auto& [destination, expected] : cases) {
        EXPECT_EQ(ExportFile::open(destination).refusal(*fixture.store, beach.id), expected) << destination;
    }
}

} // namespace
} // namespace ulv
