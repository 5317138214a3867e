// Where an export's dialog opens: the last folder chosen, else Pictures, else home, and never the
// library or inbox folder or inside one, even when the library is the Pictures folder.

#include "design/FileDialogFolder.h"
#include "support/DriveTests.h"
#include "support/FuseDrive.h"
#include "support/TempDir.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ulv::design {
namespace {

class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_previous) {
            ::setenv(m_name, m_previous->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

struct FolderCase
{
    const char* name;
    std::string remembered; // a chosen file or folder below home; empty: nothing chosen yet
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
    std::filesystem::create_directory_symlink(home / "Imagenes/Fotos", home / "atajo");
    test::writeFile(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Imagenes\"\n");
    const ScopedVariable homeVariable("HOME", home.string());
    const ScopedVariable configVariable("XDG_CONFIG_HOME", (home / ".config").string());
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
        rememberFileDialogChoice(
            c.remembered.empty() ? QString() : QString::fromStdString((home / c.remembered).string()));
        std::vector<std::filesystem::path> avoid;
        for (const std::string& folder : c.avoid) {
            avoid.push_back(home / folder);
        }
        const std::filesystem::path expected = c.expected.empty() ? home : home / c.expected;
        EXPECT_EQ(fileDialogFolder({}, avoid).toStdString(), expected.string()) << c.name;
    }
}

TEST(FileDialogFolder, AChoiceAmongTheOriginalsIsNotRememberedAndTheEarlierOneStays)
{
    test::TempDir dir;
    for (const char* folder : {"Fotos/2024", "Buzon", "Copias", "Libros"}) {
        std::filesystem::create_directories(dir / folder);
    }
    std::filesystem::create_directory_symlink(dir / "Fotos", dir / "atajo");
    const std::vector<std::filesystem::path> originals = {dir / "Fotos", dir / "Buzon"};
    const auto forget = qScopeGuard([] { rememberFileDialogChoice({}); });
    const auto remembered = [] { return std::filesystem::path(fileDialogFolder().toStdString()); };

    rememberFileDialogChoice(QString::fromStdString((dir / "Copias/copia.jpg").string()), originals);
    ASSERT_EQ(remembered(), dir / "Copias");
    for (const char* among : {"Fotos/2024/copia.jpg", "Fotos", "atajo/2024", "Buzon/IMG_1.jpg"}) {
        rememberFileDialogChoice(QString::fromStdString((dir / among).string()), originals);
        EXPECT_EQ(remembered(), dir / "Copias") << among;
    }
    rememberFileDialogChoice(QString::fromStdString((dir / "Libros/libro.pdf").string()), originals);
    EXPECT_EQ(remembered(), dir / "Libros");
}

// On an exFAT drive served through FUSE "fotos" is the library "Fotos" (another inode number, the
// same folder): remembered by that spelling it is no dialog's start, and a choice there is not kept.
TEST(FileDialogFolder, AnotherSpellingOfTheLibraryOnAnExfatDriveIsAmongTheOriginals)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "imagen");
    const test::FuseDrive drive(test::FuseDrive::Driver::exfatFuse, dir / "imagen");
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    for (const char* folder : {"Fotos/2024", "Buzon", "Copias"}) {
        std::filesystem::create_directories(drive / folder);
    }
    const std::vector<std::filesystem::path> originals = {drive / "Fotos", drive / "Buzon"};
    const auto text = [&](const char* path) { return QString::fromStdString((drive / path).string()); };
    const auto forget = qScopeGuard([] { rememberFileDialogChoice({}); });

    for (const char* among : {"fotos", "FOTOS/2024", "fOtOs/2024", "buzon", "BUZON"}) {
        EXPECT_TRUE(liesAmong(text(among), originals)) << among;
        EXPECT_NE(fileDialogFolder(text(among), originals), text(among)) << among;
    }
    EXPECT_FALSE(liesAmong(text("copias"), originals));

    rememberFileDialogChoice(text("Copias/libro.pdf"), originals);
    rememberFileDialogChoice(text("fotos/2024/copia.jpg"), originals);
    rememberFileDialogChoice(text("BUZON/copia.jpg"), originals);
    EXPECT_EQ(fileDialogFolder({}, originals), text("Copias"));
}

} // namespace
} // namespace ulv::design
