/*
 * Reports a window manager's close request that arrives while the window is blocked. Two filters
 * share m_blocked: the Qt event filter on the window sets and clears it, and the native filter,
 * which sees the application's raw X events, looks for the request only while it is set. The
 * callback is posted to the event loop, so the native event is handled first.
 */
#include "app/BlockedCloseWatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace ulv::app {
namespace {

// The atom of `name`, or 0 when the server does not answer.
std::uint32_t internedAtom(xcb_connection_t* connection, const char* name)
{
    // With the second argument at 0 the server creates an atom that does not exist yet.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // xcb allocates the reply with malloc, so it must be released with free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}

} // namespace

BlockedCloseWatch::BlockedCloseWatch(QWidget& window, std::function<void()> blockedClose)
    : QObject(&window), m_window(window), m_blockedClose(std::move(blockedClose))
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    m_protocols = internedAtom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = internedAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocols == 0 || m_deleteWindow == 0) {
        return;
    }
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_watching = true;
}

BlockedCloseWatch::~BlockedCloseWatch()
{
    // The native filter is installed only when m_watching is set, and the application object may
    // already be gone here.
    if (m_watching && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool BlockedCloseWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        if (event->type() == QEvent::WindowBlocked) {
            m_blocked = true;
        } else if (event->type() == QEvent::WindowUnblocked) {
            m_blocked = false;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool BlockedCloseWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_blocked || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent with SendEvent and is masked off: 161 becomes 33, the client
    // message code.
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    // internalWinId() reads the id without forcing a native window into being; 0 means there is
    // none yet.
    if (request->format == 32 && request->type == m_protocols && request->data.data32[0] == m_deleteWindow &&
        m_window.internalWinId() != 0 && request->window == m_window.internalWinId()) {
        // Qt goes on to drop it; the answer comes once this event is handled.
        QTimer::singleShot(0, this, [this] { m_blockedClose(); });
    }
    return false;
}

} // namespace ulv::app
