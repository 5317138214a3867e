// The channel a second start on a data folder uses to bring the first program's window forward:
// the request reaches the listening program, only the owner can connect, a socket left by a crash
// does not keep the next program from listening, one where another program listens is left alone,
// and idle connections neither stay open nor pile up.
#include "platform/InstanceChannel.h"

#include "support/ScopedVariable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

namespace ulv {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Connects to the socket at `path` as any program of the user could, sends `request` and reads the
// answer until the other side closes (at most 10 s).
std::string answerTo(const QByteArray& path, const std::string& request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(sizeof address.sun_path - 1, std::size_t(path.size())));
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[256];
        for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

// A connection to the socket at `path`, made as any program of the user could; -1 when refused.
int connectTo(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(sizeof address.sun_path - 1, std::size_t(path.size())));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket bound and listening at `path` that never accepts, as another program's would be.
int listenAt(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(sizeof address.sun_path - 1, std::size_t(path.size())));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openFiles()
{
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder) != nullptr) {
            ++count;
        }
        ::closedir(folder);
    }
    return count;
}

// Each test has a runtime folder of its own, as a session gives every user one.
class InstanceChannelTest : public ::testing::Test
{
protected:
    TempDir runtime;
    TempDir data;
    const test::ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.path().string()};

    InstanceChannelTest()
    {
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    // Asks from another thread, as a second program would, while this one serves its events.
    bool askWhileServing(const std::filesystem::path& folder)
    {
        auto asked =
            std::async(std::launch::async, [folder] { return InstanceChannel::askToRaise(folder, 10s); });
        while (asked.wait_for(0ms) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return asked.get();
    }

    // Runs `work` on another thread while this one serves its events, and returns its result.
    template <typename Work> auto whileServing(Work work)
    {
        auto done = std::async(std::launch::async, std::move(work));
        while (done.wait_for(0ms) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done.get();
    }

    QByteArray socketPath() const { return InstanceChannel::socketPathFor(data.path()).toLocal8Bit(); }
};

TEST_F(InstanceChannelTest, ASecondStartBringsTheListeningProgramForward)
{
    InstanceChannel channel;
    int raised = 0;
    ASSERT_TRUE(channel.listen(data.path(), [&] { ++raised; }));
    EXPECT_TRUE(askWhileServing(data.path()));
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(askWhileServing(data.path() / "." / ""));
    EXPECT_EQ(raised, 2);

    // Another folder has its own channel, where nobody listens.
    const TempDir other;
    EXPECT_FALSE(askWhileServing(other.path()));
    EXPECT_EQ(raised, 2);

    struct stat st
    {};
    ASSERT_EQ(::stat(InstanceChannel::socketPathFor(data.path()).toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may connect";
}

TEST_F(InstanceChannelTest, ASocketLeftByACrashIsReplaced)
{
    const QByteArray path = InstanceChannel::socketPathFor(data.path()).toLocal8Bit();
    {
        // Bound and never removed, as a killed program leaves it: nobody accepts there.
        const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(left, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(left);
    }
    EXPECT_FALSE(askWhileServing(data.path()));

    InstanceChannel channel;
    int raised = 0;
    ASSERT_TRUE(channel.listen(data.path(), [&] { ++raised; }));
    EXPECT_TRUE(askWhileServing(data.path()));
    EXPECT_EQ(raised, 1);
}

TEST_F(InstanceChannelTest, AnythingButTheRequestRaisesNothing)
{
    InstanceChannel channel;
    int raised = 0;
    ASSERT_TRUE(channel.listen(data.path(), [&] { ++raised; }));
    const std::string answers = whileServing([path = socketPath()] {
        return answerTo(path, "levanta\n") + answerTo(path, std::string(4096, 'x'));
    });
    EXPECT_EQ(answers, "");
    EXPECT_EQ(raised, 0);
}

TEST_F(InstanceChannelTest, AnIdleConnectionIsClosedAfterItsDeadline)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(data.path(), [] {}));
    // Connected and silent: the channel ends it (the read sees the end) long before the 10 s bound.
    const ssize_t got = whileServing([path = socketPath()] {
        const int fd = connectTo(path);
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        const ssize_t read = fd < 0 ? -2 : ::read(fd, &byte, 1);
        ::close(fd);
        return read;
    });
    EXPECT_EQ(got, 0) << "the idle connection was kept open";
}

TEST_F(InstanceChannelTest, ManyIdleConnectionsHoldFewFilesAndTheRequestIsStillAnswered)
{
    InstanceChannel channel;
    int raised = 0;
    ASSERT_TRUE(channel.listen(data.path(), [&] { ++raised; }));
    const int before = openFiles();
    constexpr int kIdle = 300;
    const std::vector<int> idle = whileServing([path = socketPath()] {
        std::vector<int> held;
        for (int i = 0; i < kIdle; ++i) {
            held.push_back(connectTo(path));
        }
        return held;
    });
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    // The request comes after all of them, and is taken after all of them.
    EXPECT_TRUE(askWhileServing(data.path()));
    EXPECT_EQ(raised, 1);
    // This test's own connections, plus at most the channel's share of them.
    EXPECT_LE(openFiles() - before, kIdle + InstanceChannel::kMostConnections);
    for (const int fd : idle) {
        ::close(fd);
    }
}

TEST_F(InstanceChannelTest, ASocketWhereAnotherProgramListensIsLeftAlone)
{
    InstanceChannel first;
    int firstRaised = 0;
    ASSERT_TRUE(first.listen(data.path(), [&] { ++firstRaised; }));
    {
        InstanceChannel second;
        int secondRaised = 0;
        EXPECT_FALSE(second.listen(data.path(), [&] { ++secondRaised; }));
        EXPECT_TRUE(askWhileServing(data.path()));
        EXPECT_EQ(firstRaised, 1);
        EXPECT_EQ(secondRaised, 0);
    }
    EXPECT_TRUE(askWhileServing(data.path())) << "the second channel removed the first one's socket";
    EXPECT_EQ(firstRaised, 2);
}

TEST_F(InstanceChannelTest, ClosingRemovesOnlyItsOwnSocket)
{
    const QByteArray path = socketPath();
    {
        InstanceChannel channel;
        ASSERT_TRUE(channel.listen(data.path(), [] {}));
    }
    struct stat st
    {};
    EXPECT_NE(::lstat(path.constData(), &st), 0) << "the socket outlived its channel";

    // Another program put its own socket at the path while this one listened.
    int other = -1;
    {
        InstanceChannel channel;
        ASSERT_TRUE(channel.listen(data.path(), [] {}));
        ASSERT_EQ(::unlink(path.constData()), 0);
        other = listenAt(path);
        ASSERT_GE(other, 0);
    }
    const int reached = connectTo(path);
    EXPECT_GE(reached, 0) << "closing removed the other program's socket";
    ::close(reached);
    ::close(other);
}

} // namespace
} // namespace ulv
