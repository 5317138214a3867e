#pragma once

// The application's answers to the desktop: the window comes to the front at launch, closing the one
// window quits, and quitting is guarded so that no running organisation or image job is cut off and
// no pending catalog change is lost. The open store is found only through WorkspaceLifecycle. Main
// thread.

#include <functional>

class QWidget;

namespace ulv {
class PhotoStore;
}

namespace ulv::app {

class AlertPresenter;

enum class TerminateReply
{
    cancel,
    now,
    later, // the answer comes through the reply callback
};

class AppDelegate
{
public:
    explicit AppDelegate(AlertPresenter& alerts);

    // Shows the window at the front.
    void didFinishLaunching(QWidget* window);
    static constexpr bool shouldTerminateAfterLastWindowClosed() { return true; }
    // The quit decision: no store, quit now; work running, the alert and cancel; otherwise the store
    // writes what is pending and `reply` says (later) whether the program may quit.
    TerminateReply shouldTerminate(QWidget* parent, const std::function<void(bool mayQuit)>& reply);

private:
    AlertPresenter& m_alerts;
};

// The window-close guard: refused with an alert while work runs; otherwise a pending catalog change
// is written first, and a failed write keeps the window open (the store's error alert then shows
// why). No store: the window may close.
bool windowShouldClose(PhotoStore* store, AlertPresenter& alerts, QWidget* window);

// The guard's answer while an organisation, a restore or an image job runs: its alert over `parent`,
// and true (the window stays). Otherwise false, and nothing is said.
bool refuseCloseWhileWorkRuns(PhotoStore* store, AlertPresenter& alerts, QWidget* parent);

} // namespace ulv::app
