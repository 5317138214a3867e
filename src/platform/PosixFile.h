#pragma once

// Small POSIX helpers shared by the file layer's own sources (AtomicFile, FileOperations).
// Failures throw std::system_error with the errno and the call's name and path.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace ulv::posix {

[[noreturn]] inline void throwErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Owns a file descriptor and closes it when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    int get() const { return m_fd; }

    // Closes now and reports the error, since a failed close can mean lost data.
    void close(const std::string& what)
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            throwErrno(errno, what);
        }
    }

private:
    int m_fd;
};

// Writes all of `data`, going on after short writes and interruptions.
inline void writeAll(int fd, std::string_view data, const std::string& what)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, what);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace ulv::posix
