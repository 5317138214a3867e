// The private temporary folder's leftovers: what a killed program left is removed at the next
// start, while every file a living program of the user still holds, and everything that is not one
// of the program's own temporary files, stays.

#include "catalog/PrivateTemporary.h"
#include "platform/Uuid.h"
#include "support/OwnTemporaryFolder.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

namespace ulv {
namespace {

using test::readFile;
using test::writeFile;

class PrivateTemporaryLeftovers : public testing::Test
{
protected:
    test::TempDir dir;
    // A temporary folder of this test's own: the user's real one may hold files of running programs.
    const test::OwnTemporaryFolder temporary{dir / "tmp"};
    std::filesystem::path folder = privateTemporaryFolder();

    // A file as a killed program leaves it: written an hour ago, held by no one.
    std::filesystem::path leftover(const std::string& name, const std::string& bytes = "%PDF-1.4 a medias")
    {
        writeFile(folder / name, bytes);
        age(folder / name);
        return folder / name;
    }
    static void age(const std::filesystem::path& file)
    {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(PrivateTemporaryLeftovers, RemovesOnlyTheProgramsOwnFilesThatNoLivingProgramHolds)
{
    const std::string book = newPrivateTemporaryName(kBookPdfTemporary);
    const std::string render = newPrivateTemporaryName(kRestorationTemporary);
    leftover(book);
    leftover(render);

    // A book another program of the user is writing right now, for longer than a minute.
    const PrivateTemporaryFile held =
        PrivateTemporaryFile::create(folder / newPrivateTemporaryName(kBookPdfTemporary));
    age(held.path());
    // Made an instant ago: its lock may be about to be taken.
    const std::string fresh = newPrivateTemporaryName(kBookPdfTemporary);
    writeFile(folder / fresh, "");
    // Names the program does not make here.
    const std::string lowerCase = "ULV-Libro-" + [] {
        std::string id = Uuid::random().toString();
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
        return id;
    }() + ".pdf";
    leftover(lowerCase);
    leftover("ULV-Libro-borrador.pdf");
    leftover("notas.txt");
    // The copies to share, which the user hands on from their folder.
    const std::string shared = "ULV-Compartir-" + Uuid::random().toString();
    leftover(shared + "/1-playa.jpg");
    age(folder / shared);
    // A link and a pipe under the names of temporary files.
    writeFile(dir / "fuera.pdf", "del usuario");
    age(dir / "fuera.pdf");
    const std::string link = newPrivateTemporaryName(kBookPdfTemporary);
    std::filesystem::create_symlink(dir / "fuera.pdf", folder / link);
    const std::string pipe = newPrivateTemporaryName(kRestorationTemporary);
    ASSERT_EQ(::mkfifo((folder / pipe).c_str(), 0600), 0);
    age(folder / pipe);

    std::vector<std::string> removed = removeStalePrivateTemporaries();
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected{book, render};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);

    std::vector<std::string> kept{held.path().filename().string(),
                                  fresh,
                                  lowerCase,
                                  "ULV-Libro-borrador.pdf",
                                  "notas.txt",
                                  shared,
                                  link,
                                  pipe};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(readFile(folder / shared / "1-playa.jpg"), "%PDF-1.4 a medias");
    EXPECT_EQ(readFile(dir / "fuera.pdf"), "del usuario");
}

TEST_F(PrivateTemporaryLeftovers, AFileGoesWithItsHolderAndIsNeverAnotherUsers)
{
    {
        PrivateTemporaryFile file =
            PrivateTemporaryFile::create(folder / newPrivateTemporaryName(kBookPdfTemporary));
        file.write("%PDF-1.4");
        EXPECT_EQ(readFile(file.path()), "%PDF-1.4");
        struct stat info
        {};
        ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A name that is taken is never written over.
        EXPECT_THROW(PrivateTemporaryFile::create(file.path()), std::system_error);
    }
    EXPECT_TRUE(names().empty());

    const std::filesystem::path others = leftover(newPrivateTemporaryName(kBookPdfTemporary));
    if (::chown(others.c_str(), ::getuid() + 1, ::getgid()) != 0) {
        GTEST_SKIP() << "Handing a file to another user needs root";
    }
    age(others);
    EXPECT_TRUE(removeStalePrivateTemporaries().empty());
    EXPECT_TRUE(std::filesystem::exists(others));
}

// Whether some process holds the file's lock now.
bool lockedByAnother(const std::filesystem::path& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// Another program holds the file as the program does, then is killed: its file goes at the next
// clean-up, not before.
TEST_F(PrivateTemporaryLeftovers, TheFileOfAKilledProgramGoesAtTheNextStart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) {
        GTEST_SKIP() << "util-linux's flock is not installed";
    }
    const std::filesystem::path file = leftover(newPrivateTemporaryName(kBookPdfTemporary));
    // The shell becomes the sleeping holder, so killing it lets the lock go.
    QProcess holder;
    holder.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9<\"$0\" && flock -x 9 && echo held && exec sleep 600"),
                  QString::fromStdString(file.string())});
    ASSERT_TRUE(holder.waitForStarted());
    // The holder says when it has the lock (the bound only ends a failed run).
    ASSERT_TRUE(holder.waitForReadyRead(120000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));
    ASSERT_TRUE(lockedByAnother(file));
    age(file);

    EXPECT_TRUE(removeStalePrivateTemporaries().empty());
    EXPECT_TRUE(std::filesystem::exists(file));

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(removeStalePrivateTemporaries(), (std::vector<std::string>{file.filename().string()}));
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace ulv
