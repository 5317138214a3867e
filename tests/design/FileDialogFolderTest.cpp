// Where an export's dialog opens: the last folder chosen, else Pictures, else home, and never the
// library or inbox folder or inside one, even when the library is the Pictures folder.

#include "design/FileDialogFolder.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"
#include "support/ScopedVariable.h"
#include "support/Spellings.h"
#include "support/TempDir.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ulv::design {
namespace {

using test::ScopedVariable;

// Paths in a row are relative, and the loop joins them to the test's home, so the table holds no
// temporary path.
struct FolderCase
{
    const char* name;
    std::string remembered; // a chosen file or folder below home; empty: nothing chosen yet
    // Handed to fileDialogFolder but not to rememberFileDialogChoice: a row's choice is stored
    // first, and the refusal has to come when the folder is asked for.
    std::vector<std::string> avoid;
    std::string expected; // below home
};

TEST(FileDialogFolder, OpensAtTheLastChoiceElsePicturesElseHomeButNeverAmongTheOriginals)
{
    test::TempDir dir;
    const std::filesystem::path home = dir / "casa";
    for (const char* folder : {"Imagenes/Fotos/2024", "Copias", "Buzon"}) {
        std::filesystem::create_directories(home / folder);
    }
    // A second way into the library. The text of "atajo/2024" does not begin with
    // "Imagenes/Fotos", so comparing spellings alone would miss that it lies inside.
    std::filesystem::create_directory_symlink(home / "Imagenes/Fotos", home / "atajo");
    // On Linux Qt reads the Pictures folder from this file below XDG_CONFIG_HOME, so the two
    // variables set next make it Imagenes whatever the user's own setting is.
    test::writeFile(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Imagenes\"\n");
    const ScopedVariable homeVariable("HOME", home.string());
    const ScopedVariable configVariable("XDG_CONFIG_HOME", (home / ".config").string());
    // The remembered choice outlives a test. The guard clears it on every way out, so that it does
    // not leak into the next one.
    const auto forget = qScopeGuard([] { rememberFileDialogChoice({}); });

    const std::vector<FolderCase> cases = {
        {"nothing chosen yet", "", {}, "Imagenes"},
        {"a file chosen", "Copias/libro.pdf", {}, "Copias"},
        {"a folder chosen", "Copias", {"Imagenes/Fotos"}, "Copias"},
        {"a choice inside the library", "Imagenes/Fotos/2024/copia.jpg", {"Imagenes/Fotos"}, "Imagenes"},
        {"a choice through a link into it", "atajo/2024/copia.jpg", {"Imagenes/Fotos"}, "Imagenes"},
        {"the inbox", "Buzon/copia.jpg", {"Imagenes/Fotos", "Buzon"}, "Imagenes"},
        {"the library is Pictures", "Imagenes/Fotos/copia.jpg", {"Imagenes"}, ""},
        {"a folder gone since", "Borrada/copia.jpg", {}, "Imagenes"},
    };
    for (const FolderCase& c : cases) {
        // The files named in the rows are never created; for "Copias/libro.pdf" the folder Copias
        // is what counts, while the bare folder "Copias" stands for itself. An empty string clears
        // the choice left by the row before.
        rememberFileDialogChoice(
            c.remembered.empty() ? QString() : QString::fromStdString((home / c.remembered).string()));
        std::vector<std::filesystem::path> avoid;
        for (const std::string& folder : c.avoid) {
            avoid.push_back(home / folder);
        }
        // Joining an empty path would add a trailing separator, and "casa/" is not the same text
        // as "casa" in the comparison below.
        const std::filesystem::path expected = c.expected.empty() ? home : home / c.expected;
        // The fallbacks are subject to the avoided folders too: with Imagenes avoided, the choice
        // Imagenes/Fotos falls out, then Pictures itself, and home is left.
        EXPECT_EQ(fileDialogFolder({}, avoid).toStdString(), expected.string()) << c.name;
    }
}

// Here the originals go to rememberFileDialogChoice, so the refusal has to happen when a choice is
// stored, not when it is looked up.
TEST(FileDialogFolder, AChoiceAmongTheOriginalsIsNotRememberedAndTheEarlierOneStays)
{
    test::TempDir dir;
    for (const char* folder : {"Fotos/2024", "Buzon", "Copias", "Libros"}) {
        std::filesystem::create_directories(dir / folder);
    }
    std::filesystem::create_directory_symlink(dir / "Fotos", dir / "atajo");
    const std::vector<std::filesystem::path> originals = {dir / "Fotos", dir / "Buzon"};
    const auto forget = qScopeGuard([] { rememberFileDialogChoice({}); });
    // Asked without folders to avoid, so the lookup cannot hide a choice that was stored wrongly:
    // it would come back as it is.
    const auto remembered = [] { return std::filesystem::path(fileDialogFolder().toStdString()); };

    // A permitted choice comes first, so that a refused one shows as this one staying rather than
    // as a fallback.
    rememberFileDialogChoice(QString::fromStdString((dir / "Copias/copia.jpg").string()), originals);
    ASSERT_EQ(remembered(), dir / "Copias");
    // A file inside the library, the library itself, a folder reached through the link, and a file
    // in the inbox.
    for (const char* among : {"Fotos/2024/copia.jpg", "Fotos", "atajo/2024", "Buzon/IMG_1.jpg"}) {
        rememberFileDialogChoice(QString::fromStdString((dir / among).string()), originals);
        EXPECT_EQ(remembered(), dir / "Copias") << among;
    }
    // A refusal must not freeze the memory: the next permitted choice still replaces Copias.
    rememberFileDialogChoice(QString::fromStdString((dir / "Libros/libro.pdf").string()), originals);
    EXPECT_EQ(remembered(), dir / "Libros");
}

// On an exFAT drive served through FUSE "fotos" is the library "Fotos" (another inode number, the
// same folder): remembered by that spelling it is no dialog's start, and a choice there is not kept.
// So is "FOTOS STRAßE" for "Fotos Straße": the drive's table keeps "ß", "İ" and "µ" as they are in
// every spelling, where Unicode's own upper case makes "SS" of "ß".
struct ExfatFolders
{
    const char* name;
    std::string library;
    std::string inbox;

    // GoogleTest finds this by its name and prints the case by it instead of dumping the bytes of
    // the struct.
    friend void PrintTo(const ExfatFolders& folders, std::ostream* out) { *out << folders.name; }
};

class FileDialogFolderOnExfat : public testing::TestWithParam<ExfatFolders>
{};

TEST_P(FileDialogFolderOnExfat, AnotherSpellingOfTheLibraryIsAmongTheOriginals)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "imagen");
    const test::FuseDrive drive(test::FuseDrive::Driver::exfatFuse, dir / "imagen");
    // Only a drive that cannot be mounted here takes the skip path. One that should have mounted
    // and did not fails on the assertion that follows.
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const std::string library = GetParam().library;
    const std::string inbox = GetParam().inbox;
    // Created once the drive is mounted, so the names are stored under the drive's own rules.
    for (const std::string& folder : {library + "/2024", inbox, std::string("Copias")}) {
        std::filesystem::create_directories(drive / folder);
    }
    const std::vector<std::filesystem::path> originals = {drive / library, drive / inbox};
    const auto text = [&](const std::string& path) {
        return QString::fromStdString((drive / path).string());
    };
    const auto forget = qScopeGuard([] { rememberFileDialogChoice({}); });

    // The spellings the drive takes for each folder, its own first.
    const auto taken = [&](const std::string& folder) {
        std::vector<std::string> spellings;
        for (const std::string& spelling : test::spellingsOf(folder)) {
            // The drive itself decides which spellings mean the folder, so the test needs no case
            // table of its own and drops candidates that the drive takes for other names.
            if (std::filesystem::is_directory(drive / spelling)) {
                spellings.push_back(spelling);
            }
        }
        return spellings;
    };
    const std::vector<std::string> libraries = taken(library);
    const std::vector<std::string> inboxes = taken(inbox);
    // Guards against loops that check next to nothing, and against reading past the end further
    // down, where inboxes[2] is used.
    ASSERT_GE(libraries.size(), 3u);
    ASSERT_GE(inboxes.size(), 3u);
    for (const std::string& among : libraries) {
        // Both the library in that spelling and a folder inside it, since the match has to hold
        // for a parent as well as for the path itself.
        for (const std::string& folder : {among, among + "/2024"}) {
            EXPECT_TRUE(liesAmong(text(folder), originals)) << folder;
            // A folder among the originals is not handed back even when it is passed as the first
            // argument. Which folder comes instead is left open here.
            EXPECT_NE(fileDialogFolder(text(folder), originals), text(folder)) << folder;
        }
    }
    for (const std::string& among : inboxes) {
        EXPECT_TRUE(liesAmong(text(among), originals)) << among;
        EXPECT_NE(fileDialogFolder(text(among), originals), text(among)) << among;
    }
    // "copias" differs from its folder in case as well, but that folder is no original: a
    // differing spelling alone must not count as a match.
    EXPECT_FALSE(liesAmong(text("copias"), originals));

    // Stored first, so that every refused spelling in the two loops has something to overwrite if
    // it gets through.
    rememberFileDialogChoice(text("Copias/libro.pdf"), originals);
    for (const std::string& among : libraries) {
        rememberFileDialogChoice(text(among + "/2024/copia.jpg"), originals);
    }
    for (const std::string& among : inboxes) {
        rememberFileDialogChoice(text(among + "/copia.jpg"), originals);
    }
    EXPECT_EQ(fileDialogFolder({}, originals), text("Copias"));

    // The library and inbox chosen in another spelling are the same folders.
    const std::vector<std::filesystem::path> chosenOtherwise = {drive / libraries[1], drive / inboxes[2]};
    // The roles are turned round: the originals now carry the other spelling and the path asked
    // about carries the drive's own.
    EXPECT_TRUE(liesAmong(text(library + "/2024"), chosenOtherwise));
    EXPECT_TRUE(liesAmong(text(inbox), chosenOtherwise));
    EXPECT_FALSE(liesAmong(text("Copias"), chosenOtherwise));
}

INSTANTIATE_TEST_SUITE_P(Names, FileDialogFolderOnExfat,
                         testing::Values(ExfatFolders{"Plain", "Fotos", "Buzon"},
                                         ExfatFolders{"SharpS", "Fotos Straße", "Buzón Groß"},
                                         ExfatFolders{"DottedI", "Fotos İstanbul", "Buzón İzmir"},
                                         ExfatFolders{"Micro", "µFotos", "µBuzón"}),
                         [](const testing::TestParamInfo<ExfatFolders>& item) {
                             // Becomes part of the test's name, where GoogleTest takes only ASCII
                             // letters, digits and underscores; the folder names with "ß" or "İ"
                             // could not serve.
                             return std::string(item.param.name);
                         });

} // namespace
} // namespace ulv::design
