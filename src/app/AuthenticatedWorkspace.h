#pragma once

// The signed-in workspace: it owns the account's PhotoStore and FeatureLibrary for exactly as long
// as it is shown, shows the root view, registers the store as the process's open workspace, keeps
// the feature files those of the open library, shows a library the user chose on the timeline at
// its newest photo, and lets every confirmed organisation teach the learned placements. A store that
// holds its library's index read (the program's does) reads it once the workspace is first painted.
// Removing it (sign-out, closing the window) shuts the store down. Main thread.

#include "app/ProgramScreens.h"
#include "store/PhotoStore.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

namespace ulv {
class FeatureLibrary;
class UlvaraIdentity;
} // namespace ulv

namespace ulv::app {

class AlertPresenter;
class RootView;

class AuthenticatedWorkspace : public QWidget
{
public:
    // Makes the store, then the feature library, both on the account's data directory. `options`
    // are the store's (the program's defaults, with panels over this window and the index read held
    // until the first paint, when none given).
    AuthenticatedWorkspace(UlvaraIdentity* identity, const std::filesystem::path& directory,
                           LifeProfile profile, const ScreenRegistry& screens, AlertPresenter& alerts,
                           std::optional<PhotoStoreOptions> options = std::nullopt,
                           QWidget* parent = nullptr);
    ~AuthenticatedWorkspace() override;
    AuthenticatedWorkspace(const AuthenticatedWorkspace&) = delete;
    AuthenticatedWorkspace& operator=(const AuthenticatedWorkspace&) = delete;

    // Unregisters the workspace and shuts its store down now, and deletes the widget on the next turn
    // of the event loop: a sign-out may come from a menu of this very workspace, still running.
    void retire();

    PhotoStore& store() const { return *m_store; }
    FeatureLibrary& features() const { return *m_features; }
    RootView* root() const { return m_root; }

protected:
    // Watches the application's paint events until one paints this workspace.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void detach();
    // Activates the feature folder again when the library folder or the demonstration flag changed.
    void followLibrary();
    // Once a newly chosen library is read, the timeline leaves the place it showed before (another
    // library's, or the demonstration's) for the month of the newest photo; an empty one waits for
    // the scan that first finds photos.
    void placeTimelineOnceRead();

    std::unique_ptr<PhotoStore> m_store;
    std::unique_ptr<FeatureLibrary> m_features;
    RootView* m_root = nullptr;
    std::optional<std::filesystem::path> m_seenRoot;
    bool m_seenDemo = false;
    bool m_timelineToPlace = false;
    bool m_attached = false;
};

} // namespace ulv::app
