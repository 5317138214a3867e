#pragma once

// The channel between two programs started on one data folder: the program that holds the folder
// listens on a local socket named by the folder, and a second start asks it there to bring its
// window forward before it ends. The socket lies in the user's runtime folder and only its owner
// may connect.
//
// Any program of the user can connect, so the listener holds little for anyone: a connection gets
// kConnectionDeadline to send its request, and at most kMostConnections are open at once (a new one
// closes the oldest).
//
// Threads: a listening channel lives and calls back on the thread that made it, which runs an event
// loop; askToRaise blocks its caller and needs no event loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>

#include <QString>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace ulv {

class InstanceChannel
{
public:
    static constexpr std::chrono::milliseconds kConnectionDeadline{2000};
    static constexpr int kMostConnections = 8;

    InstanceChannel();
    // Stops listening and removes the socket, unless another program has put its own in its place.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // The socket's full path for a data folder: "ulv-fotos-<hash of the folder>.sock" in the user's
    // runtime folder.
    static QString socketPathFor(const std::filesystem::path& dataFolder);

    // Listens for the folder; `raise` runs for every request to bring the window forward. A socket a
    // crashed program left behind (nobody accepts on it) is replaced; one where another program
    // listens is left alone. False when it cannot listen: the runtime folder cannot be written, or
    // another program listens there.
    bool listen(const std::filesystem::path& dataFolder, std::function<void()> raise);

    // Asks the program that listens for the folder to bring its window forward. True when it
    // answered within `timeout`; false when none listens or it did not answer.
    static bool askToRaise(const std::filesystem::path& dataFolder, std::chrono::milliseconds timeout);

private:
    struct Connection;

    void acceptConnections();
    void readRequest(Connection& connection);
    void closeLateConnections();
    void close(Connection& connection);
    void stopListening();

    int m_socket = -1;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::unique_ptr<QSocketNotifier> m_accepting;
    std::unique_ptr<QTimer> m_deadlines;
    std::list<std::unique_ptr<Connection>> m_connections; // oldest first
    std::function<void()> m_raise;
};

} // namespace ulv
