/*
 * Exercises the file layer behind realFileOperations() on a real disk: copying, publishing,
 * replacing, hashing, opening folders, removing empty ones and querying status. Each test builds
 * its own files in a fresh TempDir, so the tests share no files and can run in any order. Folder
 * calls follow one path: a folder is opened, directly or from a grant, and the resulting handle is
 * passed on with names relative to it. Expected failures are compared as errno numbers, and many
 * checks then look at the disk to confirm that a refused call changed nothing.
 */
#include "platform/FileOperations.h"

#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the action and returns the code of the std::system_error it throws, or 0 if it throws
// nothing, so comparing with 0 asserts success. Other exception types pass through and fail the
// test. Only the number is returned, not the error category.
int errnoOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

TEST(FileOperationsTest, CopiesNeverReplaceAndKeepModeAndTime)
{
    TempDir dir;
    auto& files = realFileOperations();
    test::writeFile(dir / "a.jpg", "original");
    ::chmod((dir / "a.jpg").c_str(), 0640);
    // utimensat takes the access time first and the modification time second; only the second is
    // checked below. The odd nanoseconds expose a copy that rounds: microsecond precision would
    // leave 123456000.
    const timespec times[2] = {{1000, 0}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.jpg").c_str(), times, 0), 0);

    files.copyFile(dir / "a.jpg", dir / "b.jpg");
    struct stat st
    {};
    ASSERT_EQ(::stat((dir / "b.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(test::readFile(dir / "b.jpg"), "original");

    test::writeFile(dir / "c.jpg", "ajeno");
    EXPECT_EQ(errnoOf([&] { files.copyFile(dir / "a.jpg", dir / "c.jpg"); }), EEXIST);
    EXPECT_EQ(test::readFile(dir / "c.jpg"), "ajeno");
    // The optional third argument overrides the source's mode: a.jpg is 0640, yet this copy must
    // end up 0600.
    files.copyFile(dir / "a.jpg", dir / "d.jpg", 0600);
    ASSERT_EQ(::stat((dir / "d.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A failed copy removes only its own file.
    EXPECT_NE(errnoOf([&] { files.copyFile(dir / "falta.jpg", dir / "e.jpg"); }), 0);
    EXPECT_FALSE(fs::exists(dir / "e.jpg"));
    // Links are never read through.
    fs::create_symlink(dir / "a.jpg", dir / "enlace.jpg");
    // The link points at a.jpg, which is readable, so following it would succeed and give 0
    // instead of ELOOP.
    EXPECT_EQ(errnoOf([&] { files.copyFile(dir / "enlace.jpg", dir / "f.jpg"); }), ELOOP);
    EXPECT_EQ(errnoOf([&] { files.sha256(dir / "enlace.jpg"); }), ELOOP);
    EXPECT_EQ(errnoOf([&] { files.sha256(dir.path()); }), EISDIR);
    EXPECT_EQ(files.sha256(dir / "a.jpg"), sha256Hex("original"));
}

TEST(FileOperationsTest, PublishNeverReplacesAndReplaceDoes)
{
    TempDir dir;
    auto& files = realFileOperations();
    test::writeFile(dir / ".tmp", "nuevo");
    test::writeFile(dir / "ocupado.jpg", "ajeno");
    EXPECT_EQ(errnoOf([&] { files.publish(dir / ".tmp", dir / "ocupado.jpg"); }), EEXIST);
    EXPECT_EQ(test::readFile(dir / "ocupado.jpg"), "ajeno");
    // A refused publish must leave its source in place; the successful publish below uses the same
    // .tmp.
    EXPECT_EQ(test::readFile(dir / ".tmp"), "nuevo");
    // Not even a dangling link is replaced.
    fs::create_symlink(dir / "nada", dir / "enlace.jpg");
    EXPECT_EQ(errnoOf([&] { files.publish(dir / ".tmp", dir / "enlace.jpg"); }), EEXIST);
    files.publish(dir / ".tmp", dir / "libre.jpg");
    EXPECT_EQ(test::readFile(dir / "libre.jpg"), "nuevo");
    // Publishing moves the file rather than copying it, so the temporary name is gone afterwards.
    EXPECT_FALSE(fs::exists(dir / ".tmp"));

    test::writeFile(dir / ".tmp2", "reemplazo");
    files.replace(dir / ".tmp2", dir / "ocupado.jpg");
    EXPECT_EQ(test::readFile(dir / "ocupado.jpg"), "reemplazo");

    EXPECT_EQ(errnoOf([&] { files.createEmptyFile(dir / "libre.jpg"); }), EEXIST);
    EXPECT_EQ(test::readFile(dir / "libre.jpg"), "nuevo");
}

TEST(FileOperationsTest, LargeCopiesKeepEveryByte)
{
    // Several calls of the kernel's copy, into a folder opened by the layer as well.
    TempDir dir;
    auto& files = realFileOperations();
    // 5 MiB plus 17 bytes is 5242897, so the size is no multiple of a block and the copy must
    // handle a short tail.
    std::string bytes(5 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes depend on their position (0 gives 0, 1 gives 187), so a stretch left as zeros
        // would change the hash.
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    test::writeFile(dir / "grande.raw", bytes);
    files.copyFile(dir / "grande.raw", dir / "copia.raw");
    fs::create_directory(dir / "carpeta");
    const auto folder = files.openGrantedFolder(grantFolder(dir / "carpeta"));
    files.copyFileInto(dir / "grande.raw", folder, "dentro.raw");
    EXPECT_EQ(files.sha256(dir / "copia.raw"), sha256Hex(bytes));
    EXPECT_EQ(files.sha256At(folder, "dentro.raw"), sha256Hex(bytes));
    EXPECT_EQ(errnoOf([&] { files.copyFileInto(dir / "grande.raw", folder, "dentro.raw"); }), EEXIST);
}

TEST(FileOperationsTest, GrantedFoldersAreTheFoldersGrantedAndNothingBelowThemIsALink)
{
    TempDir dir;
    auto& files = realFileOperations();
    fs::create_directories(dir / "Fotos" / "2023");
    // The grant is taken before the folder is moved, so it stands for this very folder and not for
    // whatever later has its path.
    const GrantedFolder granted = grantFolder(dir / "Fotos");

    // Another folder at the granted path (an unplugged drive's mount point) is not the granted one.
    fs::rename(dir / "Fotos", dir / "Fotos-disco");
    // The original still exists under its other name, so this new folder cannot have received its
    // inode number.
    fs::create_directory(dir / "Fotos");
    EXPECT_EQ(errnoOf([&] { files.openGrantedFolder(granted); }), ESTALE);
    fs::remove(dir / "Fotos");
    EXPECT_EQ(errnoOf([&] { files.openGrantedFolder(granted); }), ENOENT);
    fs::rename(dir / "Fotos-disco", dir / "Fotos");
    // The same grant works again once the original folder is back, so a failed open does not use
    // it up.
    const auto root = files.openGrantedFolder(granted);

    // Folders below are made on request, one plain name at a time, never through a link or a file.
    const auto month = files.openFolderBelow(root, "2023/07", true);
    EXPECT_EQ(month.path(), dir / "Fotos" / "2023" / "07");
    EXPECT_TRUE(fs::is_directory(dir / "Fotos" / "2023" / "07"));
    EXPECT_EQ(errnoOf([&] { files.openFolderBelow(root, "2024/01", false); }), ENOENT);
    fs::create_directory_symlink(dir.path(), dir / "Fotos" / "enlace");
    test::writeFile(dir / "Fotos" / "archivo", "x");
    struct Refused
    {
        const char* relative;
        int error;
    };
    // Creation is allowed here, so each refusal comes from the path itself. 2023/../2023 would
    // normalise to an existing folder, yet it gives EINVAL because the ".." is rejected rather
    // than resolved.
    for (const Refused& refused : {Refused{"enlace", ENOTDIR}, Refused{"enlace/Fotos", ENOTDIR},
                                   Refused{"archivo/07", ENOTDIR}, Refused{"2023/../2023", EINVAL}}) {
        EXPECT_EQ(errnoOf([&] { files.openFolderBelow(root, refused.relative, true); }), refused.error)
            << refused.relative;
    }
    // A walk that skipped the refused link and carried on from the root would have created this
    // folder.
    EXPECT_FALSE(fs::exists(dir / "Fotos" / "Fotos"));

    // Calls inside an open folder take plain names and replace nothing unless asked to.
    test::writeFile(month.path() / ".tmp", "nuevo");
    test::writeFile(month.path() / "a.jpg", "ajeno");
    EXPECT_EQ(errnoOf([&] { files.publishAt(month, ".tmp", "a.jpg"); }), EEXIST);
    EXPECT_EQ(test::readFile(month.path() / "a.jpg"), "ajeno");
    files.publishAt(month, ".tmp", "b.jpg");
    EXPECT_EQ(files.sha256At(month, "b.jpg"), sha256Hex("nuevo"));
    // The source comes first and the target second: b.jpg takes over the name a.jpg, and its old
    // name disappears.
    files.replaceAt(month, "b.jpg", "a.jpg");
    EXPECT_EQ(test::readFile(month.path() / "a.jpg"), "nuevo");
    EXPECT_FALSE(files.statusAt(month, "b.jpg"));
    // This path leads to the a.jpg that still exists in the open folder, so EINVAL is about the
    // form of the name, not a missing file.
    EXPECT_EQ(errnoOf([&] { files.removeFileAt(month, "../07/a.jpg"); }), EINVAL);
    files.removeFileAt(month, "a.jpg");
    EXPECT_TRUE(fs::is_empty(month.path()));
    files.syncFolder(month);
}

// Only an empty folder goes; a link to an empty folder is refused and neither the link nor the
// folder it names is touched.
TEST(FileOperationsTest, AnEmptyFolderIsRemovedAndNothingElse)
{
    TempDir dir;
    auto& files = realFileOperations();
    fs::create_directories(dir / "Fotos" / "vacia");
    fs::create_directories(dir / "Fotos" / "oculto");
    test::writeFile(dir / "Fotos" / "oculto" / ".directory", "x");
    fs::create_directories(dir / "Fotos" / "anidada" / "07");
    fs::create_directory(dir / "fuera");
    fs::create_directory_symlink(dir / "fuera", dir / "Fotos" / "enlace");
    test::writeFile(dir / "Fotos" / "archivo", "x");
    const auto root = files.openFolder(dir / "Fotos");

    struct Case
    {
        const char* name;
        bool removed;
        int error;
    };
    // There are three outcomes: true for a removed folder, false without an error for one that has
    // contents, even just a hidden file, and an exception for the rest. anidada/07 is empty and
    // could be removed, so its EINVAL comes from the slash.
    for (const Case& c :
         {Case{"vacia", true, 0}, Case{"oculto", false, 0}, Case{"anidada", false, 0},
          Case{"enlace", false, ENOTDIR}, Case{"archivo", false, ENOTDIR}, Case{"nada", false, ENOENT},
          Case{"anidada/07", false, EINVAL}, Case{"..", false, EINVAL}}) {
        // Reset for each case, because a call that throws never assigns it and the check below
        // then expects false.
        bool removed = false;
        EXPECT_EQ(errnoOf([&] { removed = files.removeEmptyFolderAt(root, c.name); }), c.error) << c.name;
        EXPECT_EQ(removed, c.removed) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "Fotos" / "vacia"));
    EXPECT_TRUE(fs::exists(dir / "Fotos" / "oculto" / ".directory"));
    EXPECT_TRUE(fs::is_directory(dir / "Fotos" / "anidada" / "07"));
    EXPECT_TRUE(fs::is_symlink(dir / "Fotos" / "enlace"));
    EXPECT_TRUE(fs::is_directory(dir / "fuera"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Fotos" / "archivo"));
}

// Whether a file is what a copy of another file cut short leaves, across the layer's 1 MiB reads.
TEST(FileOperationsTest, ACopyCutShortBeginsTheFileItCopies)
{
    TempDir dir;
    // At 3 MiB plus 17 bytes, the file ends with a partial read after three full ones.
    std::string whole(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < whole.size(); ++i) {
        whole[i] = static_cast<char>((i * 131) >> 7);
    }
    test::writeFile(dir.path() / "whole", whole);
    std::string changedLate = whole.substr(0, 2 * 1024 * 1024 + 5);
    // Flips one bit of the last byte, at offset 2097156, so the first two 1 MiB reads match and
    // the difference shows only in the third.
    changedLate.back() = static_cast<char>(changedLate.back() ^ 1);
    // An empty file and a complete copy both count as beginnings; a single byte beyond the end
    // does not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {std::string(), true},
        {whole.substr(0, 1), true},
        {whole.substr(0, 1024 * 1024), true},
        {whole.substr(0, 2 * 1024 * 1024 + 5), true},
        {whole, true},
        {whole + "x", false},
        {changedLate, false},
        {"otra cosa", false},
    };
    FileOperations& files = realFileOperations();
    const OpenFolder folder = files.openFolder(dir.path());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "part" + std::to_string(i);
        test::writeFile(dir.path() / name, cases[i].first);
        EXPECT_EQ(files.beginsFileAt(folder, name, dir.path() / "whole"), cases[i].second) << i;
    }
    fs::create_directory(dir.path() / "carpeta");
    EXPECT_EQ(errnoOf([&] { files.beginsFileAt(folder, "carpeta", dir.path() / "whole"); }), EISDIR);
    fs::create_symlink(dir.path() / "whole", dir.path() / "enlace");
    // The link names the whole file itself, so following it would return true instead of failing.
    EXPECT_EQ(errnoOf([&] { files.beginsFileAt(folder, "enlace", dir.path() / "whole"); }), ELOOP);
}

TEST(FileOperationsTest, StatusAndVolumes)
{
    TempDir dir;
    auto& files = realFileOperations();
    EXPECT_FALSE(files.linkStatus(dir / "falta"));
    // A missing parent folder is also reported as absence, not as an error.
    EXPECT_FALSE(files.linkStatus(dir / "falta" / "sub"));
    test::writeFile(dir / "a", "x");
    EXPECT_FALSE(files.linkStatus(dir / "a" / "sub")); // ENOTDIR counts as absent
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_TRUE(files.linkStatus(dir / "a"));
    EXPECT_TRUE(files.linkStatus(dir / "a")->isRegular());
    EXPECT_EQ(files.volumeIdentifier(dir / "a"), files.volumeIdentifier(dir.path()));
    ASSERT_TRUE(files.availableCapacity(dir.path()));
    EXPECT_GT(*files.availableCapacity(dir.path()), 0);
    // A missing path gives an empty result; an exception here would fail the test.
    EXPECT_FALSE(files.availableCapacity(dir / "falta"));
    EXPECT_NO_THROW(files.inodeFlags(dir / "a")); // absent where the file system keeps none
    // Neither x nor y exists yet, so both levels have to be created by the one call.
    files.createDirectories(dir / "x" / "y", 0700);
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
}

} // namespace
} // namespace ulv
