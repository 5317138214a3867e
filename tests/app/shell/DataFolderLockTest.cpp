// One program per data folder: a second start is refused while the first runs, however long it has
// run, and a lock left by a program that died is taken over.
#include "app/ULVFotosApp.h"
#include "support/TempDir.h"

#include <QLockFile>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ulv::app {
namespace {

namespace fs = std::filesystem;

fs::path lockFileOf(const fs::path& folder)
{
    return folder / "ulv-fotos.lock";
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DataFolderLock, ASecondStartIsRefusedWhileTheFirstRunsHoweverLong)
{
    test::TempDir dir;
    const fs::path data = dir / "ULV Fotos";
    auto first = lockDataFolder(data);
    ASSERT_TRUE(first);
    EXPECT_FALSE(lockDataFolder(data));

    // A program that has run for hours still holds its folder.
    fs::last_write_time(lockFileOf(data), fs::file_time_type::clock::now() - std::chrono::hours(6));
    EXPECT_FALSE(lockDataFolder(data));

    // Another data folder is another program's.
    EXPECT_TRUE(lockDataFolder(dir / "otra"));

    first.reset();
    EXPECT_TRUE(lockDataFolder(data));
}

TEST(DataFolderLock, ALockLeftByAProgramThatDiedIsTakenOver)
{
    test::TempDir dir;
    const fs::path data = dir.path();
    // A lock file as a program writes it, then its process gone without removing it.
    std::string written;
    {
        auto lock = lockDataFolder(data);
        ASSERT_TRUE(lock);
        written = contentOf(lockFileOf(data));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string ownPid = std::to_string(::getpid());
    ASSERT_EQ(written.rfind(ownPid + "\n", 0), 0u) << written;
    std::ofstream(lockFileOf(data), std::ios::binary | std::ios::trunc)
        << std::to_string(child) << written.substr(ownPid.size());

    EXPECT_TRUE(lockDataFolder(data));
}

} // namespace
} // namespace ulv::app
