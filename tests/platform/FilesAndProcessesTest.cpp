/*
 * Checks hashing, file replacement, folder creation, UTF-8 repair, child processes and directory
 * listing against the real system, with scratch files in a TempDir and programs such as /bin/sh.
 * Failures arrive in two ways that callers must tell apart. Hashing, atomic writing and folder
 * creation throw std::system_error, while runProcess reports an outcome and the file system calls
 * return an error that is false on success.
 */
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "platform/Utf8.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

namespace ulv {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(Sha256, KnownDigestsAndFiles)
{
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    TempDir dir;
    writeFile(dir / "empty", "");
    EXPECT_EQ(sha256OfFile(dir / "empty"), sha256Hex(""));
    // Larger than one read chunk, with a remainder.
    std::string big((1 << 20) * 2 + 12345, 'x');
    // The byte written at 4097 * k is k mod 256, and the places drift against any power-of-two
    // boundary. The second MiB gets its first mark at offset 256, not 0, so a chunk hashed twice
    // or out of order changes the digest.
    for (std::size_t i = 0; i < big.size(); i += 4097) {
        big[i] = static_cast<char>(i);
    }
    writeFile(dir / "big", big);
    EXPECT_EQ(sha256OfFile(dir / "big"), sha256Hex(big));
    EXPECT_THROW((void)sha256OfFile(dir / "missing"), std::system_error);
    EXPECT_THROW((void)sha256OfFile(dir.path()), std::system_error);
}

TEST(AtomicFile, ReplacesWholeAndSetsMode)
{
    TempDir dir;
    const auto path = dir / "a.json";
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second", 0644);
    EXPECT_EQ(readFile(path), "second");
    struct stat st
    {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions given
    // to the second write.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_THROW(writeFileAtomically(dir / "no/such/folder/a.json", "x"), std::system_error);
    EXPECT_EQ(readDataFile(path, 6), "second");
}

TEST(AtomicFile, CreateDirectoriesMakesPrivateFolders)
{
    TempDir dir;
    createDirectories(dir / "a/b/c");
    struct stat st
    {};
    // Looks at a/b, a parent made on the way, because the parents must be private too.
    ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    writeFile(dir / "file", "x");
    EXPECT_THROW(createDirectories(dir / "file/sub"), std::system_error);
}

TEST(Utf8, ValidationAndRepair)
{
    EXPECT_TRUE(isValidUtf8("México 😀"));
    // In order: a lead byte cut short, a lead byte before an ordinary character, a three-byte
    // sequence missing its end, a value above U+10FFFF, an overlong slash and a UTF-16 surrogate.
    for (const char* bad : {"\xc3", "\xc3\x28", "\xe2\x82", "\xf5\x80\x80\x80", "\xc0\xaf", "\xed\xa0\x80"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
        EXPECT_TRUE(isValidUtf8(toValidUtf8(bad)));
    }
    // The literal is split because b is a hex digit and would be read into the \xff escape. EF BF
    // BD is U+FFFD in UTF-8.
    EXPECT_EQ(toValidUtf8("a\xff"
                          "b"),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(utf8Length("año"), 3u);
}

TEST(ChildProcess, CollectsOutputAndStatusWithoutAShell)
{
    ProcessRequest request;
    request.program = "/bin/echo";
    request.args = {"$HOME", "a b;", "`true`"};
    const auto result = runProcess(request);
    EXPECT_EQ(result.outcome, ProcessOutcome::exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "$HOME a b; `true`\n");

    request.program = "/bin/sh";
    request.args = {"-c", "echo out; echo err >&2; exit 3"};
    request.captureStandardError = true;
    const auto failed = runProcess(request);
    EXPECT_EQ(failed.exitStatus, 3);
    EXPECT_EQ(failed.standardOutput, "out\n");
    EXPECT_EQ(failed.standardError, "err\n");

    request.program = "/no/such/program";
    EXPECT_EQ(runProcess(request).outcome, ProcessOutcome::failedToStart);
}

TEST(ChildProcess, KillsOnTimeLimitAndOnCancellation)
{
    ProcessRequest request;
    request.program = "/bin/sh";
    // The child leaves a grandchild holding the pipe: the kill must reach the whole group.
    request.args = {"-c", "sleep 30 & sleep 30"};
    // Both sleeps inherit the output pipe, so waiting for its end would take 30 seconds if one
    // survived. The 5 second bound below catches that.
    request.timeLimit = std::chrono::milliseconds(200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runProcess(request).outcome, ProcessOutcome::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Zero has to mean no limit, or the run would end as timedOut before the token is cancelled at
    // about 150 ms.
    request.timeLimit = std::chrono::milliseconds(0);
    CancellationToken token;
    request.cancellation = token;
    std::thread canceller([token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        token.cancel();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(runProcess(request).outcome, ProcessOutcome::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    canceller.join();
}

TEST(FileSystem, ListsEntriesWithTheirTypesAndStatsLinksThemselves)
{
    TempDir dir;
    writeFile(dir / "f.jpg", "abc");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "f.jpg", dir / "link.jpg");
    std::vector<DirectoryEntry> entries;
    ASSERT_FALSE(realFileSystem().listDirectory(dir.path(), entries));
    std::map<std::string, DirectoryEntry::Type> types;
    // The map makes the checks independent of listing order. Its size is checked first because
    // operator[] below adds an entry for an absent name.
    for (const auto& e : entries) {
        types[e.name] = e.type;
    }
    EXPECT_EQ(types.size(), 3u);
    EXPECT_EQ(types["f.jpg"], DirectoryEntry::Type::regular);
    EXPECT_EQ(types["sub"], DirectoryEntry::Type::directory);
    EXPECT_EQ(types["link.jpg"], DirectoryEntry::Type::symlink);

    FileStatus link;
    FileStatus target;
    ASSERT_FALSE(realFileSystem().linkStatus(dir / "link.jpg", link));
    ASSERT_FALSE(realFileSystem().status(dir / "link.jpg", target));
    EXPECT_TRUE(link.isSymlink());
    EXPECT_TRUE(target.isRegular());
    EXPECT_EQ(target.size, 3);
    EXPECT_TRUE(realFileSystem().listDirectory(dir / "missing", entries));
}

} // namespace
} // namespace ulv
