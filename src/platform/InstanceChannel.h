#pragma once

// The channel between two programs started on one data folder: the program that holds the folder
// listens on a local socket named by the folder, and a second start asks it there to bring its
// window forward before it ends. The socket lies in the user's runtime folder and only its owner
// may connect.
//
// Threads: a listening channel lives and calls back on the thread that made it, which runs an event
// loop; askToRaise blocks its caller and needs no event loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <QString>

class QLocalServer;

namespace ulv {

class InstanceChannel
{
public:
    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // The socket's full path for a data folder: "ulv-fotos-<hash of the folder>.sock" in the user's
    // runtime folder.
    static QString socketPathFor(const std::filesystem::path& dataFolder);

    // Listens for the folder; `raise` runs for every request to bring the window forward. A socket a
    // crashed program left behind is replaced: only the holder of the folder's lock listens. False
    // when it cannot listen (the runtime folder cannot be written).
    bool listen(const std::filesystem::path& dataFolder, std::function<void()> raise);

    // Asks the program that listens for the folder to bring its window forward. True when it
    // answered within `timeout`; false when none listens or it did not answer.
    static bool askToRaise(const std::filesystem::path& dataFolder, std::chrono::milliseconds timeout);

private:
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_raise;
};

} // namespace ulv
