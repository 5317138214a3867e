#pragma once

// The window manager's close of a window that a sheet or an alert blocks. Qt delivers no close
// event to a window that a modal one blocks (only the program's own close() passes), so the request
// would go without a word: this watch sees it on its way in and calls `blockedClose` on the next
// turn. On X11, where the window manager asks with a WM_DELETE_WINDOW message; on other platforms
// it watches nothing. Main thread.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace ulv::app {

class BlockedCloseWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    // Watches `window` (a top-level widget) while this object lives.
    BlockedCloseWatch(QWidget& window, std::function<void()> blockedClose);
    ~BlockedCloseWatch() override;
    BlockedCloseWatch(const BlockedCloseWatch&) = delete;
    BlockedCloseWatch& operator=(const BlockedCloseWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& m_window;
    std::function<void()> m_blockedClose;
    // Whether a modal window blocks the window now, as Qt tells it.
    bool m_blocked = false;
    bool m_watching = false;
    // The X atoms of the window manager's close request.
    std::uint32_t m_protocols = 0;
    std::uint32_t m_deleteWindow = 0;
};

} // namespace ulv::app
