#include "support/FifoTrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ulv::test {

FifoTrap::FifoTrap(std::filesystem::path path, std::chrono::milliseconds grace) : m_path(std::move(path))
{
    std::filesystem::create_directories(m_path.parent_path());
    if (::mkfifo(m_path.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo " + m_path.string());
    }
    m_watcher = std::thread([this, grace] { watch(grace); });
}

FifoTrap::~FifoTrap()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_watcher.join();
}

int FifoTrap::released() const
{
    const std::lock_guard lock(m_mutex);
    return m_released;
}

void FifoTrap::watch(std::chrono::milliseconds grace)
{
    std::unique_lock lock(m_mutex);
    if (m_stop.wait_for(lock, grace, [this] { return m_stopping; })) {
        return;
    }
    while (!m_stopping) {
        // A non-blocking open for writing succeeds exactly when a reader has the pipe open.
        // (The program may have replaced the pipe by a file of its own meanwhile.)
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat status
            {};
            if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
                ++m_released;
            }
            ::close(fd);
        }
        m_stop.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stopping; });
    }
}

} // namespace ulv::test
