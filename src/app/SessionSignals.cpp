/*
 * Carries a termination signal from an async handler to the Qt event loop, and on request shuts
 * the open store down before the program exits. The handler writes one byte per signal to a socket
 * pair; the notifier wakes the event loop, which drains the bytes and calls the callback. The pair
 * is at file scope because a signal handler receives no object pointer.
 */
#include "app/SessionSignals.h"

#include "store/PhotoStore.h"

#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ulv::app {

namespace {

constexpr std::array<int, 2> kSessionSignals = {SIGTERM, SIGHUP};

// The pipe's two ends: the handler writes to [0], the notifier reads [1].
std::array<int, 2> g_pipe = {-1, -1};
// The actions in force before installation, at the same index as kSessionSignals, for the
// destructor to put back.
std::array<struct sigaction, kSessionSignals.size()> g_previous{};

void onSignal(int number)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe already holds a request, so a lost byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

} // namespace

SessionSignals::SessionSignals(std::function<void(int)> received, QObject* parent)
    : QObject(parent), m_received(std::move(received))
{
    // The pair must exist before a handler can run. On failure m_notifier stays null and no
    // handler is installed, which the destructor takes as nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe.data()) != 0) {
        std::perror("ULV Fotos: no se pueden atender las señales de fin de sesión");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionSignals::readPipe);
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i) {
        struct sigaction action
        {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSessionSignals[i], &action, &g_previous[i]);
    }
}

SessionSignals::~SessionSignals()
{
    if (m_notifier == nullptr) {
        return;
    }
    // Handlers go back first, so no signal can write to an end that is being closed.
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i) {
        ::sigaction(kSessionSignals[i], &g_previous[i], nullptr);
    }
    delete m_notifier;
    for (int& end : g_pipe) {
        ::close(end);
        end = -1;
    }
}

void SessionSignals::readPipe()
{
    unsigned char byte = 0;
    // The socket is non-blocking, so read fails once it is empty and ends the loop; signals queued
    // together are delivered one by one.
    while (::read(g_pipe[1], &byte, 1) == 1) {
        if (m_received) {
            m_received(byte);
        }
    }
}

void endSession(const std::function<void(int exitCode)>& quit)
{
    PhotoStore* store = WorkspaceLifecycle::shared().store();
    if (store == nullptr) {
        quit(0);
        return;
    }
    // The callback holds its own copy of quit and a guarded pointer, because the store may be gone
    // when the write finishes.
    store->endSession([quit, guarded = QPointer<PhotoStore>(store)](bool saved) {
        if (!saved) {
            const std::string reason = guarded && guarded->error() ? *guarded->error() : std::string();
            std::fprintf(stderr, "ULV Fotos terminó sin guardar los últimos cambios: %s\n", reason.c_str());
        }
        quit(saved ? 0 : 1);
    });
}

} // namespace ulv::app
