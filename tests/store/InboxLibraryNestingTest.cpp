// An inbox and a library folder never lie one inside the other (or are the same folder): the
// library's scan would read the inbox's files as originals, the inbox would list organised photos as
// waiting, and organising would move files within the same folder. Whichever of the two is chosen
// second is refused with the reason, by any name that reaches it, and a folder merely beside the
// other (a name that only begins the same) is taken.

#include "OrganizingSupport.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::waitUntil;

struct NestingCase
{
    const char* name;
    bool choosingLibrary; // else the inbox
    const char* folder;   // under the test's folder; "enlace" links to Casa/Fotos
    std::string error;    // empty: the folder is taken
};

class InboxLibraryNesting : public test::OrganizingFixture, public ::testing::WithParamInterface<NestingCase>
{
protected:
    InboxLibraryNesting()
    {
        // The library one level down, so that a folder can hold it without holding the data folder.
        library = std::filesystem::canonical(dir.path()) / "Casa" / "Fotos";
        inbox = library.parent_path() / "Buzón";
        std::filesystem::create_directories(library / "Buzón");
        std::filesystem::create_directories(inbox / "Fotos");
        std::filesystem::create_directories(library.parent_path() / "Fotos 2");
        std::filesystem::create_symlink(library, dir.path() / "enlace");
    }
};

TEST_P(InboxLibraryNesting, TheSecondFolderIsRefusedWhenOneHoldsTheOther)
{
    const NestingCase& c = GetParam();
    auto store = openStore(options(), c.choosingLibrary);
    const std::optional<std::filesystem::path> inboxBefore = store->stagingRoot();
    const std::filesystem::path chosen = std::filesystem::canonical(dir.path()) / c.folder;
    desktop->folders.push_back(chosen);
    if (c.choosingLibrary) {
        store->chooseLibraryFolder();
    } else {
        store->chooseInboxFolder();
    }

    if (c.error.empty()) {
        EXPECT_EQ(store->error(), std::nullopt);
        EXPECT_EQ(c.choosingLibrary ? store->root() : store->stagingRoot(), chosen);
        return;
    }
    EXPECT_EQ(store->error(), c.error);
    EXPECT_EQ(store->root(), library);
    EXPECT_EQ(store->stagingRoot(), inboxBefore);
    if (!c.choosingLibrary) {
        // Read again (a refresh, or the inbox restored at start) it is refused the same way.
        store->setError(std::nullopt);
        store->startStagingScan(chosen);
        EXPECT_EQ(store->error(), c.error);
        EXPECT_EQ(store->stagingRoot(), std::nullopt);
        EXPECT_EQ(store->stagingScanState(), FolderPreviewState::idle());
    }
}

constexpr const char* kInboxAdvice =
    " Elige como buzón una carpeta que no esté dentro de tu carpeta de originales ni la contenga.";
constexpr const char* kLibraryAdvice =
    " Elige una carpeta de originales que no esté dentro del buzón ni lo contenga, o elige antes otro buzón.";
const std::string kInboxInsideTheLibrary =
    "El buzón («Buzón») está dentro de tu carpeta de originales («Fotos»): sus "
    "fotografías se leerían como parte de tu fototeca y se organizarían "
    "dentro de ella misma.";
const std::string kSameFolder =
    "El buzón y la carpeta de originales no pueden ser la misma carpeta («Fotos»): sus "
    "fotografías ya forman parte de tu fototeca.";

// The library is Casa/Fotos; in the library cases the inbox is Casa/Buzón.
INSTANTIATE_TEST_SUITE_P(
    Folders, InboxLibraryNesting,
    ::testing::Values(
        NestingCase{"InboxInsideTheLibrary", false, "Casa/Fotos/Buzón",
                    kInboxInsideTheLibrary + kInboxAdvice},
        NestingCase{"InboxIsTheLibrary", false, "Casa/Fotos", kSameFolder + kInboxAdvice},
        NestingCase{
            "InboxHoldsTheLibrary", false, "Casa",
            "Tu carpeta de originales («Fotos») está dentro del buzón («Casa»): el buzón mostraría como "
            "pendientes las fotografías que ya organizaste." +
                std::string(kInboxAdvice)},
        NestingCase{"InboxThroughALinkIntoTheLibrary", false, "enlace/Buzón",
                    kInboxInsideTheLibrary + kInboxAdvice},
        NestingCase{"InboxBesideTheLibrary", false, "Casa/Fotos 2", ""},
        NestingCase{
            "LibraryInsideTheInbox", true, "Casa/Buzón/Fotos",
            "Tu carpeta de originales («Fotos») está dentro del buzón («Buzón»): el buzón mostraría como "
            "pendientes las fotografías que ya organizaste." +
                std::string(kLibraryAdvice)},
        NestingCase{"LibraryIsTheInbox", true, "Casa/Buzón",
                    "El buzón y la carpeta de originales no pueden ser la misma carpeta («Buzón»): sus "
                    "fotografías ya forman parte de tu fototeca." +
                        std::string(kLibraryAdvice)},
        NestingCase{"LibraryHoldsTheInbox", true, "Casa",
                    "El buzón («Buzón») está dentro de tu carpeta de originales («Casa»): sus fotografías se "
                    "leerían como parte de tu fototeca y se organizarían dentro de ella misma." +
                        std::string(kLibraryAdvice)},
        NestingCase{"LibraryBesideTheInbox", true, "Casa/Fotos 2", ""}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });

// On an exFAT drive served through FUSE, "fotos/Buzon" is the folder "Buzon" inside the library
// "Fotos", however the drive numbers it: whichever of the two folders is chosen second, and at every
// start, the one inside the other is refused, by every spelling the drive takes.
struct DriveNestingCase
{
    const char* name;
    std::string library;  // as the drive lists it
    std::string inbox;    // as the drive lists it; below the library when inside
    std::string alsoMade; // a folder the chosen spelling reaches, as listed
    bool choosingLibrary;
    std::string chosen; // another spelling of the second folder
    std::string error;  // empty: the folder is taken
};

class InboxLibraryNestingOnExfat : public test::OrganizingFixture,
                                   public ::testing::WithParamInterface<DriveNestingCase>
{
protected:
    std::unique_ptr<test::FuseDrive> drive;

    void SetUp() override
    {
        std::filesystem::create_directories(dir / "imagen");
        drive = std::make_unique<test::FuseDrive>(test::FuseDrive::Driver::exfatFuse, dir / "imagen");
        if (!drive->cannotMount().empty()) {
            ULV_SKIP_WITHOUT_DRIVE(drive->cannotMount());
        }
        ASSERT_TRUE(drive->mounted()) << drive->failure();
        std::filesystem::create_directories(*drive / GetParam().library);
        std::filesystem::create_directories(*drive / GetParam().inbox);
        if (!GetParam().alsoMade.empty()) {
            std::filesystem::create_directories(*drive / GetParam().alsoMade);
        }
        ASSERT_TRUE(std::filesystem::is_directory(*drive / GetParam().chosen)) << GetParam().chosen;
        library = *drive / GetParam().library;
        inbox = *drive / GetParam().inbox;
    }

    void TearDown() override { drive.reset(); }
};

TEST_P(InboxLibraryNestingOnExfat, TheSecondFolderIsRefusedInEverySpellingAndAtEveryStart)
{
    const DriveNestingCase& c = GetParam();
    const std::filesystem::path chosen = *drive / c.chosen;
    {
        auto store = openStore(options(), c.choosingLibrary);
        const std::optional<std::filesystem::path> inboxBefore = store->stagingRoot();
        desktop->folders.push_back(chosen);
        if (c.choosingLibrary) {
            store->chooseLibraryFolder();
        } else {
            store->chooseInboxFolder();
        }
        EXPECT_EQ(store->error(), c.error.empty() ? std::nullopt : std::optional(c.error));
        EXPECT_EQ(store->root(), library);
        EXPECT_EQ(store->stagingRoot(), c.error.empty() ? std::optional(chosen) : inboxBefore);
        store->shutdown();
    }
    if (c.choosingLibrary || c.error.empty()) {
        return;
    }
    // The inbox taken while the library was elsewhere is refused at the next start with this library.
    const std::filesystem::path elsewhere = dir / "Otra";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove_all(data);
    test::rememberLibrary(data, elsewhere);
    {
        auto store = openStore(options(), false);
        desktop->folders.push_back(chosen);
        store->chooseInboxFolder();
        ASSERT_EQ(store->error(), std::nullopt);
        ASSERT_EQ(store->stagingRoot(), chosen);
        ASSERT_TRUE(test::waitUntil([&] { return !store->loadingStaging(); }));
        store->shutdown();
    }
    test::rememberLibrary(data, library);
    auto store = openStore(options(), false);
    EXPECT_EQ(store->root(), library);
    EXPECT_EQ(store->error(), c.error);
    EXPECT_EQ(store->stagingRoot(), std::nullopt);
    store->shutdown();
}

std::string insideTheLibrary(const std::string& inbox, const std::string& library)
{
    return "El buzón («" + inbox + "») está dentro de tu carpeta de originales («" + library +
           "»): sus fotografías se leerían como parte de tu fototeca y se organizarían dentro de ella misma.";
}

std::string insideTheInbox(const std::string& library, const std::string& inbox)
{
    return "Tu carpeta de originales («" + library + "») está dentro del buzón («" + inbox +
           "»): el buzón mostraría como pendientes las fotografías que ya organizaste.";
}

std::string sameFolder(const std::string& folder)
{
    return "El buzón y la carpeta de originales no pueden ser la misma carpeta («" + folder +
           "»): sus fotografías ya forman parte de tu fototeca.";
}

// exFAT takes "FOTOS STRAßE" for "Fotos Straße" (its table has no capital ß) and Unicode's folding
// for "Fotos Strasse" too: with both beside each other, which one the name is cannot be told. Each
// is judged: the inbox is refused only where one of them is or holds the library or lies inside it.
std::string untold(const std::string& name, const std::string& inbox, const std::string& library)
{
    return "La unidad toma el nombre «" + name +
           "» por el de otra carpeta que ya tiene, y no se puede saber cuál: el buzón («" + inbox +
           "») podría estar dentro de tu carpeta de originales («" + library + "») o contenerla.";
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, InboxLibraryNestingOnExfat,
    ::testing::Values(
        DriveNestingCase{"InboxInsideTheLibrary", "Fotos", "Fotos/Buzon", "", false, "Fotos/Buzon",
                         insideTheLibrary("Buzon", "Fotos") + kInboxAdvice},
        DriveNestingCase{"InboxInsideTheLibraryInLowerCase", "Fotos", "Fotos/Buzon", "", false, "fotos/Buzon",
                         insideTheLibrary("Buzon", "Fotos") + kInboxAdvice},
        DriveNestingCase{"InboxInsideTheLibraryInUpperCase", "Fotos", "Fotos/Buzon", "", false, "FOTOS/Buzon",
                         insideTheLibrary("Buzon", "Fotos") + kInboxAdvice},
        DriveNestingCase{"InboxIsTheLibraryInAnotherCase", "Fotos Straße", "Buzón", "", false, "FOTOS STRAßE",
                         sameFolder("FOTOS STRAßE") + kInboxAdvice},
        DriveNestingCase{"InboxHoldsTheLibraryInAnotherCase", "µFotos/Casa", "µFotos", "", false, "µFOTOS",
                         insideTheInbox("Casa", "µFOTOS") + kInboxAdvice},
        DriveNestingCase{"LibraryInsideTheInboxInAnotherCase", "Fotos", "Buzón İzmir", "Buzón İzmir/Fotos",
                         true, "BUZÓN İZMIR/Fotos", insideTheInbox("Fotos", "Buzón İzmir") + kLibraryAdvice},
        DriveNestingCase{"LibraryIsTheInboxInAnotherCase", "Fotos", "Buzon", "", true, "buzon",
                         sameFolder("Buzon") + kLibraryAdvice},
        DriveNestingCase{"LibraryHoldsTheInboxInAnotherCase", "Fotos", "Buzon/Fotos", "", true, "BUZON",
                         insideTheLibrary("Fotos", "BUZON") + kLibraryAdvice},
        DriveNestingCase{"InboxWhoseSpellingCannotBeToldApartFromTheLibrary", "Otra", "Fotos Straße/Buzón",
                         "Fotos Strasse", false, "FOTOS STRAßE/Buzón", ""},
        DriveNestingCase{"InboxWhoseSpellingCannotBeToldOneWayInsideTheLibrary", "Fotos Strasse",
                         "Fotos Straße/Buzón", "", false, "FOTOS STRAßE/Buzón",
                         untold("FOTOS STRAßE", "Buzón", "Fotos Strasse") + kInboxAdvice},
        DriveNestingCase{"InboxWhoseSpellingCannotBeToldOneWayHoldingTheLibrary", "Fotos Strasse/Buzón/Fotos",
                         "Fotos Straße/Buzón", "", false, "FOTOS STRAßE/Buzón",
                         untold("FOTOS STRAßE", "Buzón", "Fotos") + kInboxAdvice}),
    [](const ::testing::TestParamInfo<DriveNestingCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ulv
