#pragma once

// A named pipe where the program expects one of its own files. Opening a pipe for reading waits for
// a writer, so a reader that does not check what it opens would hang the test for ever. The trap
// plays that writer after a grace period, which lets such a reader go on (it reads nothing), and
// counts the readers it had to release: a test asserts that count is 0.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ulv::test {

class FifoTrap
{
public:
    // Makes the pipe (and its folders) at `path`.
    explicit FifoTrap(std::filesystem::path path,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    // Readers that had opened the pipe and were released so far.
    int released() const;

private:
    void watch(std::chrono::milliseconds grace);

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    int m_released = 0;
    std::thread m_watcher;
};

} // namespace ulv::test
