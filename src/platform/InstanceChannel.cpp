/*
 * Exchanges one short line over a Unix domain socket whose path is derived from a data folder.
 * After listen() has bound the path, a socket notifier and a timer drive the work from the event
 * loop: acceptConnections() appends to m_connections, readRequest() gathers bytes up to a newline,
 * runs the callback and answers, and closeLateConnections() drops whoever ran out of time. Those
 * paths end in close(), which destroys the Connection, so its reference is dead afterwards.
 * askToRaise() is the blocking other end and works with a socket of its own and one deadline.
 */
#include "platform/InstanceChannel.h"

#include "platform/Logging.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace ulv {

namespace {

using Clock = std::chrono::steady_clock;

// The newline ends the message on a stream socket, where one send may arrive in several pieces.
// Both sides leave out the array's final NUL by sending sizeof - 1 bytes.
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "raised\n";
// A request is one short line; anything longer is not ours.
constexpr std::size_t kLongestRequest = 16;

// Empty when the path is empty or does not fit in sun_path with its terminating NUL. A path cut
// short would name a different socket, so it is refused instead.
std::optional<sockaddr_un> addressOf(const std::string& path)
{
    // Zeroed as a whole, which supplies the NUL after the bytes copied below.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

int newSocket()
{
    // Close-on-exec keeps a child program from holding the socket open after this one ends.
    // Non-blocking lets the event loop side read until EAGAIN, and makes the asking side wait in
    // poll with its deadline.
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Waits until `fd` is ready for `events` or `deadline` has passed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Rounded up, so that a remainder of 0.3 ms still waits 1 ms instead of counting as run
        // out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        // Also the case for a hang-up or an error on the socket, which poll reports unasked; the
        // caller learns which from its recv.
        if (ready > 0) {
            return true;
        }
        // An interrupted or timed-out poll goes round again and computes the time left anew, so
        // signals do not stretch the wait.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

enum class Listener
{
    none,  // nothing at the path, or a socket nobody accepts on
    live,  // a program accepts connections there
    other, // something that is not a socket
};

// Decides whether listen() may remove what lies at the path: `none` is the one answer that lets it
// unlink. The probe is a real connection, which a live listener sees closed again without a
// request.
Listener listenerAt(const std::string& path, const sockaddr_un& address)
{
    struct stat status
    {};
    // lstat looks at the entry itself, so a symbolic link counts as `other` even when it leads to
    // a socket.
    if (::lstat(path.c_str(), &status) != 0) {
        return Listener::none;
    }
    if (!S_ISSOCK(status.st_mode)) {
        return Listener::other;
    }
    const int probe = newSocket();
    // Without a probe nothing is known about the socket, so it is taken for live and stays.
    if (probe < 0) {
        return Listener::live;
    }
    // Without waiting: a listener whose queue is full is still live (EAGAIN).
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept before the close below, which may overwrite errno.
    const int error = errno;
    ::close(probe);
    // A refused connection alone proves that nobody listens. Other failures leave the question
    // open and count as live.
    return connected != 0 && error == ECONNREFUSED ? Listener::none : Listener::live;
}

} // namespace

// One accepted client, from acceptConnections() until close() or the destructor. The descriptor
// and the notifier are released there by hand, since this struct has no destructor that would do
// it.
struct InstanceChannel::Connection
{
    int fd = -1;
    Clock::time_point deadline;
    std::string received;
    QSocketNotifier* readable = nullptr;
};

InstanceChannel::InstanceChannel() = default;

// Deletes the notifiers directly, where close() defers it, so nothing is left waiting for a later
// turn of the event loop. stopListening() does not touch accepted connections, hence the loop
// here.
InstanceChannel::~InstanceChannel()
{
    for (const std::unique_ptr<Connection>& connection : m_connections) {
        ::close(connection->fd);
        delete connection->readable;
    }
    m_connections.clear();
    stopListening();
}

QString InstanceChannel::socketPathFor(const std::filesystem::path& dataFolder)
{
    std::error_code error;
    // Resolves links and relative parts, so that different spellings of one folder give the same
    // socket name in both programs. The folder need not exist in full.
    std::filesystem::path folder = std::filesystem::weakly_canonical(dataFolder, error);
    if (error) {
        folder = dataFolder.lexically_normal();
    }
    // 24 hex digits, 96 bits of the hash, keep the name short whatever the folder's length,
    // because the whole path has to fit in sun_path.
    const std::string hash = sha256Hex(folder.string()).substr(0, 24);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath();
    }
    return QDir(runtime).filePath(QStringLiteral("ulv-fotos-%1.sock").arg(QString::fromLatin1(hash)));
}

bool InstanceChannel::listen(const std::filesystem::path& dataFolder, std::function<void()> raise)
{
    // Ends an earlier listening first, so a second call moves the channel to the new folder.
    stopListening();
    m_raise = std::move(raise);
    const std::string path = socketPathFor(dataFolder).toStdString();
    const std::optional<sockaddr_un> address = addressOf(path);
    const int listening = newSocket();
    if (!address || listening < 0) {
        qCWarning(platformLog) << "No channel for a second start: no socket at" << path.c_str();
        if (listening >= 0) {
            ::close(listening);
        }
        return false;
    }
    // Linux gives the bound file the socket's own mode: only the owner may connect.
    ::fchmod(listening, S_IRUSR | S_IWUSR);
    const auto bind = [&] {
        return ::bind(listening, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    };
    bool bound = bind();
    // Only a taken path is worth a second attempt; other bind errors go straight to the warning.
    if (!bound && errno == EADDRINUSE) {
        // A socket a crashed program left behind goes; a program that still accepts there keeps it.
        const Listener found = listenerAt(path, *address);
        if (found == Listener::none) {
            ::unlink(path.c_str());
            bound = bind();
        } else {
            // The probe has changed errno, so it is set again for the warning below to give the
            // real cause.
            errno = found == Listener::live ? EADDRINUSE : EEXIST;
        }
    }
    struct stat status
    {};
    // The order matters: listen needs the bound socket, and lstat then records the file just
    // created, whose device and inode stopListening() compares.
    if (!bound || ::listen(listening, SOMAXCONN) != 0 || ::lstat(path.c_str(), &status) != 0) {
        qCWarning(platformLog) << "No channel for a second start:" << std::strerror(errno);
        ::close(listening);
        return false;
    }
    // Members are set once nothing can fail any more, so m_socket >= 0 means a complete channel
    // with both its notifier and its timer.
    m_socket = listening;
    m_path = path;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_deadlines = std::make_unique<QTimer>();
    // One timer serves all connections: it is set for the oldest and started again by
    // closeLateConnections() for the next.
    m_deadlines->setSingleShot(true);
    QObject::connect(m_deadlines.get(), &QTimer::timeout, m_deadlines.get(),
                     [this] { closeLateConnections(); });
    m_accepting = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    QObject::connect(m_accepting.get(), &QSocketNotifier::activated, m_accepting.get(),
                     [this] { acceptConnections(); });
    return true;
}

void InstanceChannel::stopListening()
{
    if (m_socket < 0) {
        return;
    }
    // The notifier goes before its descriptor is closed, as the number may be given to another
    // file at once.
    m_accepting.reset();
    m_deadlines.reset();
    ::close(m_socket);
    m_socket = -1;
    // Only our own socket: another program may have put its own at the path since.
    struct stat status
    {};
    // Device and inode together identify the file, where the path alone could by now name another
    // program's socket.
    if (::lstat(m_path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode) {
        ::unlink(m_path.c_str());
    }
}

void InstanceChannel::acceptConnections()
{
    // A bounded number per turn of the event loop, so that the requests of those taken are read
    // before a flood of later connections pushes them out.
    for (int taken = 0; taken < kMostConnections; ++taken) {
        const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Usually EAGAIN, an empty queue. After kMostConnections rounds the notifier fires again
        // for those still waiting.
        if (fd < 0) {
            return;
        }
        if (static_cast<int>(m_connections.size()) >= kMostConnections) {
            // The front is the oldest, because new connections join at the back.
            close(*m_connections.front());
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->deadline = Clock::now() + kConnectionDeadline;
        // The list holds pointers, so this reference and the one in the lambda stay good while
        // other connections come and go.
        Connection& added = *m_connections.emplace_back(std::move(connection));
        added.readable = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(added.readable, &QSocketNotifier::activated, added.readable,
                         [this, &added] { readRequest(added); });
        // The first of an empty list starts the timer; later ones run out after it and are reached
        // in turn. This stands before readRequest(), which may already destroy `added`.
        if (m_connections.size() == 1) {
            m_deadlines->start(kConnectionDeadline);
        }
        // The request usually came with the connection.
        readRequest(added);
    }
}

// Reads until the socket has no more to give, the line is complete or the connection ends. Every
// path that calls close() returns at once, because `connection` no longer exists then.
void InstanceChannel::readRequest(Connection& connection)
{
    char buffer[kLongestRequest + 1];
    for (;;) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.received.append(buffer, static_cast<std::size_t>(got));
            const std::size_t end = connection.received.find('\n');
            if (end != std::string::npos) {
                // Compares the first line with its newline, so "raise\n" matches and "raise it\n"
                // does not; bytes after the newline are ignored. Another line is closed without an
                // answer.
                if (connection.received.compare(0, end + 1, kRaiseRequest) == 0) {
                    if (m_raise) {
                        // Runs before the answer is sent, so the asking side hears "raised" after
                        // the callback has returned.
                        m_raise();
                    }
                    ::send(connection.fd, kRaiseAnswer, sizeof kRaiseAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                close(connection);
                return;
            }
            // Sixteen bytes without a newline may still wait for more, the seventeenth ends the
            // connection. This bounds what one client can make the program store.
            if (connection.received.size() > kLongestRequest) {
                close(connection);
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest comes later, or the deadline closes it
        }
        // Closed by the other side, or failed.
        close(connection);
        return;
    }
}

void InstanceChannel::closeLateConnections()
{
    const Clock::time_point now = Clock::now();
    // All deadlines are the accept time plus the same span, so the list is sorted by them and the
    // loop may stop at the first that is still in time.
    while (!m_connections.empty() && m_connections.front()->deadline <= now) {
        close(*m_connections.front());
    }
    if (!m_connections.empty()) {
        // All have the same time: the oldest is the next to run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_connections.front()->deadline - now);
        // With an empty list the timer stays off until the next connection is accepted. If it
        // fires early, nothing is closed and the rest of the time is set here.
        m_deadlines->start(left);
    }
}

void InstanceChannel::close(Connection& connection)
{
    // Possibly called from the notifier's own signal: it goes once that has returned.
    connection.readable->setEnabled(false);
    connection.readable->disconnect();
    connection.readable->deleteLater();
    ::close(connection.fd);
    // Destroys the Connection, and with it the reference passed in, so this comes last.
    m_connections.remove_if(
        [&](const std::unique_ptr<Connection>& held) { return held.get() == &connection; });
}

bool InstanceChannel::askToRaise(const std::filesystem::path& dataFolder, std::chrono::milliseconds timeout)
{
    // One deadline covers connecting and waiting for the answer together.
    const Clock::time_point deadline = Clock::now() + timeout;
    const std::optional<sockaddr_un> address = addressOf(socketPathFor(dataFolder).toStdString());
    const int fd = newSocket();
    if (!address || fd < 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    // A lambda, so that each early return still passes the one close of `fd` below.
    const auto ask = [&] {
        while (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            // EAGAIN: the listener's queue is full for now.
            if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline) {
                // No socket at the path or a refused connection ends here at once; only a full
                // queue or a signal is tried again, every 10 ms.
                return false;
            }
            ::poll(nullptr, 0, 10);
        }
        // A partial send counts as failure, since the listener would wait for a newline that does
        // not come.
        if (::send(fd, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(sizeof kRaiseRequest - 1)) {
            return false;
        }
        std::string answer;
        char buffer[kLongestRequest];
        // Stops at a newline or once more than 16 bytes have come, so a program that sends other
        // things cannot keep the loop going.
        while (answer.find('\n') == std::string::npos && answer.size() <= kLongestRequest) {
            if (!waitFor(fd, POLLIN, deadline)) {
                return false;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the other side closed without answering, as the listener does for a late
            // or displaced connection.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                return false;
            }
            // After EINTR or EAGAIN `got` is -1 and becomes 0 here: nothing is appended and the
            // loop waits again.
            answer.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
        return answer == kRaiseAnswer;
    };
    const bool raised = ask();
    ::close(fd);
    return raised;
}

} // namespace ulv
