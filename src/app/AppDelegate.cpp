/*
 * Decides whether the program may quit or its window may close, depending on the open store. Both
 * paths first refuse while the store is organizing or processing images, then have pending changes
 * written: quitting through prepareForClose with a later reply, closing through saveNow with an
 * immediate result.
 */
#include "app/AppDelegate.h"

#include "app/Alerts.h"
#include "store/PhotoStore.h"

#include <QPointer>
#include <QWidget>

namespace ulv::app {

AppDelegate::AppDelegate(AlertPresenter& alerts) : m_alerts(alerts) {}

void AppDelegate::didFinishLaunching(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

TerminateReply AppDelegate::shouldTerminate(QWidget* parent, const std::function<void(bool)>& reply)
{
    PhotoStore* store = WorkspaceLifecycle::shared().store();
    if (store == nullptr) {
        return TerminateReply::now;
    }
    if (store->organizing() || store->processingImages()) {
        m_alerts.run(parent, workInProgressAtQuitAlert());
        return TerminateReply::cancel;
    }
    // `reply` is captured by copy, because the caller's reference may be gone when the store
    // answers.
    store->prepareForClose([reply](bool mayQuit) { reply(mayQuit); });
    return TerminateReply::later;
}

bool refuseCloseWhileWorkRuns(PhotoStore* store, AlertPresenter& alerts, QWidget* parent)
{
    if (store == nullptr || !(store->organizing() || store->processingImages())) {
        return false;
    }
    alerts.run(parent, workInProgressAtCloseAlert());
    return true;
}

bool windowShouldClose(PhotoStore* store, AlertPresenter& alerts, QWidget* window)
{
    if (store == nullptr) {
        return true;
    }
    if (refuseCloseWhileWorkRuns(store, alerts, window)) {
        return false;
    }
    bool failed = false;
    // Watches only this save, so an earlier error does not count. The lambda refers to a local
    // variable and must be disconnected before returning.
    const QMetaObject::Connection watch =
        QObject::connect(store, &PhotoStore::errorChanged, store, [&failed] { failed = true; });
    store->saveNow();
    QObject::disconnect(watch);
    // A change that could not be written stays pending: keep the window, so it is not lost.
    return !(failed && store->needsSave());
}

} // namespace ulv::app
