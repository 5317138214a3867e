/*
 * Puts real entries on disk and checks which of them the readers accept. Data files are read only
 * when the name itself is a regular file within the limit passed in; links, pipes, folders and
 * larger files must end in a std::system_error whose code tells the reason. A table of maker
 * functions feeds one parameterised test, which tries each entry with both data readers. The last
 * test covers the reader that does follow links, yet still turns down devices and pipes.
 */
#include "platform/ReadFile.h"
#include "support/FifoTrap.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

TEST(DataFile, ReadsARegularFileWholeUpToItsLimit)
{
    TempDir dir;
    writeFile(dir / "a.json", "{\"a\":1}");
    writeFile(dir / "empty.json", "");
    // The text is 7 bytes long, so a limit of 7 just admits it and the limit of 6 below must fail;
    // an empty file fits even a limit of 0.
    EXPECT_EQ(readDataFile(dir / "a.json", 7), "{\"a\":1}");
    EXPECT_EQ(readDataFileIntoBuffer(dir / "a.json", 7).view(), "{\"a\":1}");
    EXPECT_EQ(readDataFile(dir / "empty.json", 0), "");
    // A hard link is the same regular file (the index's backup is one).
    fs::create_hard_link(dir / "a.json", dir / "b.json");
    EXPECT_EQ(readDataFile(dir / "b.json", 7), "{\"a\":1}");
    try {
        (void)readDataFile(dir / "a.json", 6);
        // Reached only when nothing was thrown, which the catch block alone would let pass.
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), FileReadError::tooLarge);
        EXPECT_EQ(std::string(error.what()),
                  (dir / "a.json").string() + ": es demasiado grande para este archivo");
    }
    // Callers tell a missing file from any other failure by its error number.
    try {
        (void)readDataFile(dir / "missing.json", 7);
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        // Comparing with an errc goes by condition, so ENOENT matches in the system category as
        // well as in the generic one.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// Each maker puts an entry at `file`; what it returns lives until the read is over.
using Maker = std::shared_ptr<void> (*)(const fs::path& file, const fs::path& dir);

std::shared_ptr<void> linkToAFile(const fs::path& file, const fs::path& dir)
{
    // The target is a small regular file, so the link itself is the only ground for refusing it.
    writeFile(dir / "elsewhere.json", "{}");
    fs::create_symlink(dir / "elsewhere.json", file);
    return nullptr;
}

std::shared_ptr<void> linkToDevZero(const fs::path& file, const fs::path&)
{
    // The expected code is the link's, not the one for a file that is not regular, so the link has
    // to be noticed before its target is judged.
    fs::create_symlink("/dev/zero", file);
    return nullptr;
}

std::shared_ptr<void> danglingLink(const fs::path& file, const fs::path& dir)
{
    // With no target to reach, a reader that followed the link would report a missing file instead
    // of a symbolic link.
    fs::create_symlink(dir / "nothing", file);
    return nullptr;
}

std::shared_ptr<void> namedPipe(const fs::path& file, const fs::path&)
{
    // A read that opened the pipe would wait until the trap released it, then read nothing.
    return std::make_shared<test::FifoTrap>(file);
}

std::shared_ptr<void> aFolder(const fs::path& file, const fs::path&)
{
    fs::create_directory(file);
    return nullptr;
}

std::shared_ptr<void> sparseGiant(const fs::path& file, const fs::path&)
{
    writeFile(file, "");
    // Growing an empty file leaves a hole, so a size one byte over the limit takes hardly any disk
    // where sparse files are supported.
    fs::resize_file(file, kCatalogSizedFileLimit + 1);
    return nullptr;
}

struct RefusedCase
{
    const char* name;
    Maker make;
    std::error_code expected;
};

class DataFileRefuses : public ::testing::TestWithParam<RefusedCase>
{};

TEST_P(DataFileRefuses, AnythingButARegularFileOfItsSize)
{
    TempDir dir;
    // The entry sits one folder below the temporary root, and the makers get both paths, so a
    // link's target can lie outside "data".
    const fs::path file = dir / "data" / "index.json";
    fs::create_directories(file.parent_path());
    // Null except for the pipe, whose trap has to last through both rounds of the loop.
    const std::shared_ptr<void> keep = GetParam().make(file, dir.path());
    for (const bool large : {false, true}) {
        try {
            if (large) {
                (void)readDataFileIntoBuffer(file, kCatalogSizedFileLimit);
            } else {
                (void)readDataFile(file, kCatalogSizedFileLimit);
            }
            ADD_FAILURE() << "read";
        } catch (const std::system_error& error) {
            // Both sides are std::error_code, so the category must match along with the number: a
            // folder's error has to arrive in the generic category.
            EXPECT_EQ(error.code(), GetParam().expected) << error.what();
            EXPECT_TRUE(std::string(error.what()).starts_with(file.string() + ": ")) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileRefuses,
    ::testing::Values(RefusedCase{"linkToAFile", linkToAFile, FileReadError::symbolicLink},
                      RefusedCase{"linkToDevZero", linkToDevZero, FileReadError::symbolicLink},
                      RefusedCase{"danglingLink", danglingLink, FileReadError::symbolicLink},
                      RefusedCase{"pipe", namedPipe, FileReadError::notRegularFile},
                      RefusedCase{"folder", aFolder, std::make_error_code(std::errc::is_a_directory)},
                      RefusedCase{"sparseGiant", sparseGiant, FileReadError::tooLarge}),
    [](const auto& param) { return std::string(param.param.name); });

// Files that are not the program's own (a photo) may be reached through a link, but only a regular
// file is ever read.
TEST(ReadWholeFile, FollowsLinksToRegularFilesOnly)
{
    TempDir dir;
    writeFile(dir / "foto.jpg", "bytes");
    fs::create_symlink(dir / "foto.jpg", dir / "enlace.jpg");
    EXPECT_EQ(readWholeFile(dir / "enlace.jpg"), "bytes");
    // This reader follows the link, so the device behind it is what gets refused, with
    // notRegularFile where the data readers answer symbolicLink.
    fs::create_symlink("/dev/zero", dir / "cero.jpg");
    const test::FifoTrap pipe(dir / "tubo.jpg");
    for (const char* name : {"cero.jpg", "tubo.jpg"}) {
        try {
            (void)readWholeFile(dir / name);
            ADD_FAILURE() << name;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), FileReadError::notRegularFile) << name;
        }
    }
    // The trap never had to let a reader go, so the pipe was refused without waiting on it.
    EXPECT_EQ(pipe.released(), 0);
}

} // namespace
} // namespace ulv
