// The channel a second start on a data folder uses to bring the first program's window forward:
// the request reaches the listening program, only the owner can connect, and a socket left by a
// crash does not keep the next program from listening.
#include "platform/InstanceChannel.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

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

// Each test has a runtime folder of its own, as a session gives every user one.
class InstanceChannelTest : public ::testing::Test
{
protected:
    TempDir runtime;
    TempDir data;
    QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");

    InstanceChannelTest()
    {
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        qputenv("XDG_RUNTIME_DIR", QByteArray(runtime.path().c_str()));
    }
    ~InstanceChannelTest() override { qputenv("XDG_RUNTIME_DIR", previousRuntime); }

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
    auto sent =
        std::async(std::launch::async, [path = InstanceChannel::socketPathFor(data.path()).toLocal8Bit()] {
            return answerTo(path, "levanta\n") + answerTo(path, std::string(4096, 'x'));
        });
    while (sent.wait_for(0ms) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(sent.get(), "");
    EXPECT_EQ(raised, 0);
}

} // namespace
} // namespace ulv
