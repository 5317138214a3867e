// Files put in place through an open folder in two halves: prepared complete under a hidden name,
// then renamed. Whatever fails or is refused leaves nothing, and a folder that cannot be flushed
// after the rename is a written file whose flush failed, not a failed write.

#include "platform/DestinationFolder.h"
#include "platform/LooseNames.h"
#include "support/DriveTests.h"
#include "support/FileSizeLimit.h"
#include "support/FuseDrive.h"
#include "support/TempDir.h"
#include "support/UnflushableFolders.h"

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace ulv {
namespace {

using test::namesIn;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Bytes that differ from one chunk of a copy to the next.
std::string documentOf(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131) % 251);
    }
    return bytes;
}

class PreparedFiles : public testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path folderPath = dir / "Salida";
    std::string document = documentOf((3 << 20) + 4321);
    int source = -1;

    void SetUp() override
    {
        std::filesystem::create_directories(folderPath);
        writeFile(dir / "privada" / "libro.pdf", document);
        source = ::open((dir / "privada" / "libro.pdf").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(source, 0);
    }
    void TearDown() override { ::close(source); }
};

TEST_F(PreparedFiles, ACopyTakesItsNameOnlyWhenPlacedAndReplacesALinkWithoutFollowingIt)
{
    writeFile(dir / "fuera.pdf", "lo que el enlace alcanza");
    std::filesystem::create_symlink(dir / "fuera.pdf", folderPath / "Libro.pdf");
    // Wherever the source's offset stands, the copy starts at its first byte.
    ASSERT_EQ(::lseek(source, 0, SEEK_END), static_cast<off_t>(document.size()));

    const OpenFolder folder = openDestinationFolder(folderPath);
    PreparedFile prepared = prepareFileCopy(folder, source, 0640, folderPath / "Libro.pdf");
    const std::string hidden = prepared.temporaryName();
    EXPECT_TRUE(hidden.starts_with(".ulv-")) << hidden;
    EXPECT_EQ(namesIn(folderPath), (std::vector<std::string>{hidden, "Libro.pdf"}));
    EXPECT_EQ(readFile(folderPath / hidden), document);
    EXPECT_TRUE(std::filesystem::is_symlink(folderPath / "Libro.pdf"));

    const WriteOutcome outcome =
        placePreparedFile(std::move(prepared), "Libro.pdf", folderPath / "Libro.pdf");
    EXPECT_EQ(outcome.state, WriteOutcome::State::written);
    EXPECT_EQ(namesIn(folderPath), (std::vector<std::string>{"Libro.pdf"}));
    EXPECT_FALSE(std::filesystem::is_symlink(folderPath / "Libro.pdf"));
    EXPECT_EQ(readFile(folderPath / "Libro.pdf"), document);
    EXPECT_EQ(std::filesystem::status(folderPath / "Libro.pdf").permissions(),
              static_cast<std::filesystem::perms>(0640));
    EXPECT_EQ(readFile(dir / "fuera.pdf"), "lo que el enlace alcanza");
}

TEST_F(PreparedFiles, ARefusedOrDroppedFileLeavesNothingAndTheEarlierFileAsItWas)
{
    writeFile(folderPath / "Libro.pdf", "el libro anterior");
    const OpenFolder folder = openDestinationFolder(folderPath);
    EXPECT_THROW(placePreparedFile(prepareFileCopy(folder, source, 0644, folderPath / "Libro.pdf"),
                                   "Libro.pdf", folderPath / "Libro.pdf",
                                   [] { throw std::runtime_error("rehusado"); }),
                 std::runtime_error);
    EXPECT_EQ(namesIn(folderPath), (std::vector<std::string>{"Libro.pdf"}));

    {
        const PreparedFile dropped = prepareFile(folder, "sin colocar", 0644, folderPath / "Libro.pdf");
        EXPECT_EQ(namesIn(folderPath).size(), 2u);
    }
    EXPECT_EQ(namesIn(folderPath), (std::vector<std::string>{"Libro.pdf"}));
    EXPECT_EQ(readFile(folderPath / "Libro.pdf"), "el libro anterior");
}

// The disk fills part-way through the copy: files of this process may not grow past 64 KiB.
TEST_F(PreparedFiles, AFailureInTheMiddleOfTheCopyLeavesNothing)
{
    const OpenFolder folder = openDestinationFolder(folderPath);
    try {
        const test::FileSizeLimit limit(64 * 1024);
        (void)prepareFileCopy(folder, source, 0644, folderPath / "Libro.pdf");
        ADD_FAILURE() << "the copy went past the limit";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
        EXPECT_NE(std::string(error.what()).find((folderPath / "Libro.pdf").string()), std::string::npos);
    }
    EXPECT_TRUE(namesIn(folderPath).empty());
}

TEST_F(PreparedFiles, AFolderThatCannotBeFlushedAfterTheRenameIsAWrittenFile)
{
    const OpenFolder folder = openDestinationFolder(folderPath);
    test::UnflushableFolders files;
    const WriteOutcome outcome =
        writeFileAtomicallyAt(folder, "copia.jpg", "la copia", 0644, folderPath / "copia.jpg", {}, files);
    EXPECT_EQ(outcome.state, WriteOutcome::State::writtenFolderNotFlushed);
    EXPECT_EQ(outcome.folderFlushFailure, std::errc::io_error);
    EXPECT_EQ(files.tries, 1);
    EXPECT_EQ(namesIn(folderPath), (std::vector<std::string>{"copia.jpg"}));
    EXPECT_EQ(readFile(folderPath / "copia.jpg"), "la copia");
}

// A folder is reached by the spelling its folder lists. Where the drive tells letter case apart,
// "Fotos" and "fotos" stay two folders; on exFAT or FAT served through FUSE, where each spelling
// is a number of its own, every spelling is the listed one again, and so is its identity, whatever
// letters the name holds: exFAT's table keeps "ß", "İ" and "µ" in every spelling.
TEST(ListedSpelling, IsOneIdentityOnAFuseDriveAndTwoFoldersWhereCaseIsToldApart)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "Fotos");
    std::filesystem::create_directories(dir / "fotos");
    EXPECT_NE(identityAt(dir / "Fotos"), identityAt(dir / "fotos"));
    EXPECT_EQ(listedSpellingOf(dir / "fotos"), dir / "fotos");
    EXPECT_EQ(listedNameIn(openDestinationFolder(dir.path()), "fotos"), "fotos");

    struct Spelt
    {
        std::string typed;
        std::string listed;
    };
    const std::vector<Spelt> folders = {
        {"fOTOS", "Fotos"},
        {"FOTOS STRAßE", "Fotos Straße"},
        {"fotos straße", "Fotos Straße"},
        {"FOTOS İSTANBUL", "Fotos İstanbul"},
        {"µFOTOS", "µFotos"},
    };
    for (const test::FuseDrive::Driver driver :
         {test::FuseDrive::Driver::exfatFuse, test::FuseDrive::Driver::fusefat}) {
        const std::filesystem::path image = dir / test::FuseDrive::nameOf(driver);
        std::filesystem::create_directories(image);
        const test::FuseDrive drive(driver, image);
        if (!drive.cannotMount().empty()) {
            ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
        }
        ASSERT_TRUE(drive.mounted()) << drive.failure();
        const bool exfat = driver == test::FuseDrive::Driver::exfatFuse;
        for (const Spelt& folder : folders) {
            if (!exfat && folder.listed != "Fotos") {
                continue; // FAT's code page is the drive's own
            }
            writeFile(drive / folder.listed / "2024/IMG_0001.jpg", "original");
            EXPECT_EQ(listedSpellingOf(drive / folder.typed / "2024/img_0001.JPG"),
                      drive / folder.listed / "2024/IMG_0001.jpg")
                << folder.typed;
            EXPECT_EQ(listedSpellingOf(drive / folder.typed / "2024/nueva.jpg"),
                      drive / folder.listed / "2024/nueva.jpg")
                << folder.typed;
            EXPECT_EQ(identityAt(drive / folder.typed / "2024/img_0001.jpg"),
                      identityAt(drive / folder.listed / "2024/IMG_0001.jpg"))
                << folder.typed;
            const OpenFolder opened = openDestinationFolder(drive / folder.typed / "2024");
            EXPECT_EQ(identityOf(opened), identityAt(drive / folder.listed / "2024")) << folder.typed;
            EXPECT_EQ(listedNameIn(opened, "img_0001.jpg"), "IMG_0001.jpg")
                << test::FuseDrive::nameOf(driver);
            EXPECT_EQ(listedNameIn(opened, "nueva.jpg"), "nueva.jpg");
        }
    }
}

// A folder held open and then moved into the library by a spelling the drive takes for it: on exFAT
// and FAT served through FUSE that spelling is a folder of its own number, so the walk up through
// ".." never meets the library's. Where it lies is told by the spelling its folders list; where
// that spelling cannot be told ("FOTOS STRAßE" with "Fotos Straße" and "Fotos Strasse" beside),
// no answer is given.
struct MovedFolderCase
{
    const char* name;
    test::FuseDrive::Driver driver;
    std::string library; // as listed
    std::string movedBy; // the library's spelling the folder is moved in by
    std::string beside;  // another folder beside the library, or none
    enum class Lies
    {
        inside,
        outside,
        untold,
    } lies;

    friend void PrintTo(const MovedFolderCase& c, std::ostream* out) { *out << c.name; }
};

class MovedFolder : public testing::TestWithParam<MovedFolderCase>
{};

TEST_P(MovedFolder, IsToldWhereItLiesByTheSpellingItsFoldersList)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "imagen");
    const test::FuseDrive drive(GetParam().driver, dir / "imagen");
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const MovedFolderCase& c = GetParam();
    std::filesystem::create_directories(drive / c.library / "2024");
    std::filesystem::create_directories(drive / "Salida");
    if (!c.beside.empty()) {
        std::filesystem::create_directories(drive / c.beside / "2024");
    }
    const std::vector<FileIdentity> library = {*identityAt(drive / c.library)};
    const OpenFolder held = openDestinationFolder(drive / "Salida");
    ASSERT_FALSE(isAtOrInside(held, library));

    std::filesystem::rename(drive / "Salida", drive / c.movedBy / "2024/Salida");
    ASSERT_TRUE(std::filesystem::is_directory(
        drive / (c.lies == MovedFolderCase::Lies::outside ? c.beside : c.library) / "2024/Salida"));
    switch (c.lies) {
    case MovedFolderCase::Lies::inside:
        EXPECT_TRUE(isAtOrInside(held, library));
        break;
    case MovedFolderCase::Lies::outside:
        EXPECT_FALSE(isAtOrInside(held, library));
        break;
    case MovedFolderCase::Lies::untold:
        try {
            const bool inside = isAtOrInside(held, library);
            ADD_FAILURE() << "told " << inside;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), unrecognisedSpelling()) << error.what();
        }
        break;
    }
}

using Lies = MovedFolderCase::Lies;
INSTANTIATE_TEST_SUITE_P(
    Drives, MovedFolder,
    testing::Values(MovedFolderCase{"exfatFuse_listed", test::FuseDrive::Driver::exfatFuse, "FOTOS AÑO",
                                    "FOTOS AÑO", "", Lies::inside},
                    MovedFolderCase{"exfatFuse_lowerCase", test::FuseDrive::Driver::exfatFuse, "FOTOS AÑO",
                                    "fotos año", "", Lies::inside},
                    MovedFolderCase{"exfatFuse_sharpS", test::FuseDrive::Driver::exfatFuse, "Fotos Straße",
                                    "FOTOS STRAßE", "", Lies::inside},
                    MovedFolderCase{"exfatFuse_sharpSBesideItsUpperCase", test::FuseDrive::Driver::exfatFuse,
                                    "Fotos Straße", "FOTOS STRAßE", "Fotos Strasse", Lies::untold},
                    MovedFolderCase{"exfatFuse_intoAnotherFolder", test::FuseDrive::Driver::exfatFuse,
                                    "FOTOS AÑO", "copias", "Copias", Lies::outside},
                    MovedFolderCase{"fusefat_listed", test::FuseDrive::Driver::fusefat, "FOTOS", "FOTOS", "",
                                    Lies::inside},
                    MovedFolderCase{"fusefat_lowerCase", test::FuseDrive::Driver::fusefat, "FOTOS", "fotos",
                                    "", Lies::inside},
                    MovedFolderCase{"fusefat_mixedCase", test::FuseDrive::Driver::fusefat, "Fotos 2024",
                                    "fOTOS 2024", "", Lies::inside}),
    [](const testing::TestParamInfo<MovedFolderCase>& item) { return std::string(item.param.name); });

// ---- Past the longest path the system can say, by a longer spelling ------------------------------

// The folder `names` below the open folder `base`, opened one name at a time (made where `make`):
// its whole path may be too long to be used.
int openChain(int base, const std::vector<std::string>& names, bool make)
{
    int folder = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (const std::string& name : names) {
        if (make && folder >= 0) {
            ::mkdirat(folder, name.c_str(), 0755);
        }
        const int below =
            folder < 0 ? -1 : ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::close(folder);
        }
        folder = below;
    }
    return folder;
}

std::string repeated(const std::string& letter, int times)
{
    std::string text;
    for (int k = 0; k < times; ++k) {
        text += letter;
    }
    return text;
}

struct LongerSpellingCase
{
    const char* name;
    bool intoTheLibrary; // else into a folder beside it, as deep
    bool inside;

    friend void PrintTo(const LongerSpellingCase& c, std::ostream* out) { *out << c.name; }
};

class LongerSpelling : public testing::TestWithParam<LongerSpellingCase>
{};

// exFAT's table pairs "Ⱥ" (2 bytes in UTF-8) with "ⱥ" (3 bytes): a library whose listed path is
// under 4,096 bytes lies past them by the lower-case spelling. A folder moved into it by that
// spelling is met from the nearest folder above whose path the system can say, which holds the
// library; one moved as deep into a folder beside it is not.
TEST_P(LongerSpelling, APathPastTheLongestOneIsInsideOnlyWhereTheFolderReachedHoldsTheLibrary)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "imagen");
    const test::FuseDrive drive(test::FuseDrive::Driver::exfatFuse, dir / "imagen");
    if (!drive.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
    }
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const LongerSpellingCase& c = GetParam();
    constexpr int kLetters = 80; // 160 bytes listed, 240 by the longer spelling
    std::vector<std::string> listed;
    std::filesystem::path library = drive.path();
    while ((library / "Fotos/2024/Salida").native().size() + 161 < 4000) {
        listed.push_back(repeated("\u023A", kLetters));
        library /= listed.back();
    }
    library /= "Fotos";
    std::filesystem::create_directories(library / "2024");
    std::vector<std::string> longer(listed.size(), repeated("\u2C65", kLetters));
    longer.push_back("fotos");
    longer.push_back("2024");
    ASSERT_GT((drive.path() / "2024/Salida").native().size() + (longer.size() - 1) * (3 * kLetters + 1),
              4096U);
    if (!c.intoTheLibrary) {
        longer.front() = "Otra";
        longer.back() = "2025";
    }
    const posix::Descriptor root(::open(drive.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const posix::Descriptor into(openChain(root.get(), longer, !c.intoTheLibrary));
    ASSERT_GE(into.get(), 0);

    const OpenFolder kept = openDestinationFolder(library);
    const std::vector<KeptFolder> folders = {
        {identityOf(kept), std::make_shared<const OpenFolder>(openDestinationFolder(library)), std::nullopt}};
    std::filesystem::create_directories(drive / "Salida");
    const OpenFolder held = openDestinationFolder(drive / "Salida");
    ASSERT_FALSE(isAtOrInside(held, folders));
    ASSERT_EQ(::renameat(root.get(), "Salida", into.get(), "Salida"), 0) << std::strerror(errno);
    std::error_code unreadable;
    (void)std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(held.descriptor()), unreadable);
    ASSERT_EQ(unreadable, std::errc::filename_too_long);

    EXPECT_EQ(isAtOrInside(held, folders), c.inside);
}

INSTANTIATE_TEST_SUITE_P(Drives, LongerSpelling,
                         testing::Values(LongerSpellingCase{"intoTheLibrary", true, true},
                                         LongerSpellingCase{"besideIt", false, false}),
                         [](const testing::TestParamInfo<LongerSpellingCase>& item) {
                             return std::string(item.param.name);
                         });

// ---- A bind mount of a folder of the originals ----------------------------------------------------

// What else the mount table says. The folder a bind mount shows is judged by opening it through the
// mount that shows its drive from above, and, where it cannot be reached so, by the names of its root
// against those of the library on its drive: each case below is met by only one of the two.
enum class OtherMounts
{
    none,
    // The library was opened through a mount taken away since: the table cannot say where it lies on
    // its drive, so only the folder the bind mount shows, opened from above, meets it.
    libraryOpenedThroughAMountGone,
    // The drive's own mount is covered by another one mounted over it: the bind mount's folder cannot be
    // opened from above, so only its root's names meet the library's.
    driveCovered,
};

struct BindMountCase
{
    const char* name;
    std::string shown;       // the library's folder the mount shows, or a folder beside it, as typed
    std::string chosenBelow; // the folder chosen below the mount point
    bool inside;
    bool onExfat = false; // the library "FOTOS AÑO" on an exFAT drive through exfat-fuse, else "Fotos"
    OtherMounts others = OtherMounts::none;

    friend void PrintTo(const BindMountCase& c, std::ostream* out) { *out << c.name; }
};

class BindMount : public testing::TestWithParam<BindMountCase>
{};

constexpr int kNoNamespace = 77;

// The walk up through ".." from inside a bind mount leaves it at its mount point and never meets the
// library: the mount table says which folder of the drive the mount shows. It lists that folder by
// the names it was typed with, which on an exFAT drive may be another spelling of the library's
// ("fotos año/2024"): the folder is judged as the one it is. The mount is made in a mount namespace
// of a child process of its own, which the test's machine never sees.
TEST_P(BindMount, ShowingAFolderOfTheLibraryIsInsideIt)
{
    const BindMountCase& c = GetParam();
    TempDir dir;
    std::unique_ptr<test::FuseDrive> drive;
    std::filesystem::path root = dir.path();
    if (c.onExfat) {
        drive = std::make_unique<test::FuseDrive>(test::FuseDrive::Driver::exfatFuse, dir.path());
        if (!drive->cannotMount().empty()) {
            ULV_SKIP_WITHOUT_DRIVE(drive->cannotMount());
        }
        ASSERT_TRUE(drive->mounted()) << drive->failure();
        root = drive->path();
    }
    const std::filesystem::path library = root / (c.onExfat ? "FOTOS AÑO" : "Fotos");
    std::filesystem::create_directories(library / "2024/viaje");
    std::filesystem::create_directories(root / (c.onExfat ? "OTRAS" : "Otras") / "viaje");
    std::filesystem::create_directories(dir / "montaje");

    std::filesystem::create_directories(dir / "otra");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kNoNamespace);
        }
        try {
            std::filesystem::path openedBy = library;
            if (c.others == OtherMounts::libraryOpenedThroughAMountGone) {
                if (::mount(root.c_str(), (dir / "otra").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                    ::_exit(kNoNamespace);
                }
                openedBy = dir / "otra" / library.filename();
            }
            const std::vector<KeptFolder> folders = {
                {*identityAt(openedBy), std::make_shared<const OpenFolder>(openDestinationFolder(openedBy)),
                 std::nullopt}};
            if ((c.others == OtherMounts::libraryOpenedThroughAMountGone &&
                 ::umount2((dir / "otra").c_str(), MNT_DETACH) != 0) ||
                ::mount((root / c.shown).c_str(), (dir / "montaje").c_str(), nullptr, MS_BIND, nullptr) !=
                    0 ||
                (c.others == OtherMounts::driveCovered &&
                 ::mount("tmpfs", root.c_str(), "tmpfs", 0, nullptr) != 0)) {
                ::_exit(kNoNamespace);
            }
            const bool inside = isAtOrInside(openDestinationFolder(dir / "montaje" / c.chosenBelow), folders);
            ::_exit(inside ? 1 : 0);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        ULV_SKIP_WITHOUT_DRIVE("no mount namespace of its own with a bind mount can be made here");
    }
    ASSERT_NE(WEXITSTATUS(status), 2) << "the check threw";
    EXPECT_EQ(WEXITSTATUS(status) == 1, c.inside);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BindMount,
    testing::Values(
        BindMountCase{"theLibrary", "Fotos", ".", true},
        BindMountCase{"aFolderOfIt", "Fotos/2024", ".", true},
        BindMountCase{"belowAFolderOfIt", "Fotos/2024", "viaje", true},
        BindMountCase{"aFolderBeside", "Otras", "viaje", false},
        BindMountCase{"exfatAFolderOfItAsListed", "FOTOS AÑO/2024", ".", true, true},
        BindMountCase{"exfatAFolderOfItTypedOtherwise", "fotos año/2024", ".", true, true},
        BindMountCase{"exfatBelowAFolderOfItTypedOtherwise", "Fotos Año/2024", "viaje", true, true},
        BindMountCase{"exfatTheLibraryTypedOtherwise", "fotos año", "2024", true, true},
        BindMountCase{"exfatAFolderBesideTypedOtherwise", "otras", "viaje", false, true},
        BindMountCase{"exfatTypedOtherwiseLibraryOpenedThroughAMountGone", "fotos año/2024", ".", true, true,
                      OtherMounts::libraryOpenedThroughAMountGone},
        BindMountCase{"exfatTypedOtherwiseDriveCovered", "fotos año/2024", ".", true, true,
                      OtherMounts::driveCovered},
        BindMountCase{"exfatBesideDriveCovered", "otras", "viaje", false, true, OtherMounts::driveCovered}),
    [](const testing::TestParamInfo<BindMountCase>& item) { return std::string(item.param.name); });

// Names a drive may take for one another, whatever its rule: each letter's own case both ways,
// Unicode's case folding, composed and decomposed accents, trailing dots and spaces.
TEST(LooseNames, AreAlikeByAnyRuleADriveMayHave)
{
    struct Pair
    {
        std::string a;
        std::string b;
        bool alike;
    };
    const std::vector<Pair> pairs = {
        {"IMG_0001.jpg", "img_0001.JPG", true},
        {"IMG_0001.jpg", "IMG_0001.jpg. ", true},
        {"Fotos Straße", "FOTOS STRAßE", true},
        {"Fotos Straße", "FOTOS STRASSE", true}, // Unicode's folding makes "ss" of "ß"
        {"Fotos Straße", "fotos straẞe", true},
        {"Fotos İstanbul", "FOTOS İSTANBUL", true},
        {"Fotos İstanbul", "fotos istanbul", true},
        {"µFotos", "ΜFOTOS", true},
        {"µFotos", "μfotos", true},
        {"Buzón", "Buzo\u0301n", true},
        {"BUZÓN", "buzo\u0301n", true},
        {"Buzón", "Buzon", false},
        {"Fotos", "Fotos 2", false},
        {"Fotos", ".Fotos", false},
        {"a\xff", "A\xff", true},
        {"a\xff", "a\xfe", false},
        // Only the full keys match these, with digits in them: names told apart by their digits
        // first are still found.
        {"Straße 2024.jpg", "STRASSE 2024.JPG", true},
        {"\uFB01esta 7", "FIESTA 7", true},       // a ligature folds to two letters
        {"\u212A 12", "k 12", true},              // the Kelvin sign
        {"İstanbul 3", "i\u0307stanbul 3", true}, // dotted capital I, folded and decomposed
        {"Cumpleaños 12345", "CUMPLEAN\u0303OS 12345", true},
        {"Cumpleaños 12345", "CUMPLEAÑOS 12346", false},
        {"Cumpleaños 12345", "CUMPLEAÑOS 1234 5", false},
        {"Cumpleaños 12345", "CUMPLEAÑOS 123456", false},
        {"a\xff 1", "A\xff 1", true},
        {"a\xff 1", "A\xff 2", false},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(looselySameNames(pair.a, pair.b), pair.alike) << pair.a << " / " << pair.b;
        EXPECT_EQ(looselySameNames(pair.b, pair.a), pair.alike) << pair.b << " / " << pair.a;
    }
}

// Names whose ASCII digits differ are never compared further: that is sound only while no code
// point's case mappings, full case folding or canonical decomposition (what the loose comparison
// is made of, composition being decomposition's reverse) adds, drops or changes a digit.
TEST(LooseNames, NoRuleOfTheComparisonTouchesADigit)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto digitsOf = [](const icu::UnicodeString& text) {
        std::string digits;
        for (int32_t i = 0; i < text.length(); ++i) {
            if (text[i] >= u'0' && text[i] <= u'9') {
                digits.push_back(static_cast<char>(text[i]));
            }
        }
        return digits;
    };
    int checked = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        const icu::UnicodeString alone(c);
        const std::string own = digitsOf(alone);
        icu::UnicodeString folded(alone);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        const icu::UnicodeString mapped[] = {icu::UnicodeString(u_toupper(c)),
                                             icu::UnicodeString(u_tolower(c)), folded,
                                             decomposition->normalize(alone, status)};
        for (const icu::UnicodeString& text : mapped) {
            if (digitsOf(text) != own) {
                ADD_FAILURE() << "U+" << std::hex << c;
            }
        }
        ++checked;
    }
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_GT(checked, 1000000);
}

} // namespace
} // namespace ulv
