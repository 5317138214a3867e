// An inbox and a library folder never lie one inside the other (or are the same folder): the
// library's scan would read the inbox's files as originals, the inbox would list organised photos as
// waiting, and organising would move files within the same folder. Whichever of the two is chosen
// second is refused with the reason, by any name that reaches it, and a folder merely beside the
// other (a name that only begins the same) is taken.

#include "OrganizingSupport.h"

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

} // namespace
} // namespace ulv
