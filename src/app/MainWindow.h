#pragma once

// The program's one window, titled "ULV Fotos": the launch gate while the identity has no account or
// no life profile, the signed-in workspace once both exist (made anew after every sign-in, removed at
// sign-out), and the menus "Archivo" (sign-out, quit) and "Ayuda" (About). Closing it passes the
// close guard and then the quit decision: closing the window quits the program. Quitting ("Salir",
// Ctrl+Q) passes the quit decision only. While a sheet or an alert blocks the window, Qt gives it no
// close event; the window manager's close still reaches it (BlockedCloseWatch): the guard's answer
// while work runs, otherwise what is in front closes and then the window. Main thread.

#include "app/ProgramScreens.h"
#include "store/PhotoStore.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenuBar;
class QVBoxLayout;

namespace ulv {
class UlvaraIdentity;
}

namespace ulv::app {

class AlertPresenter;
class AppDelegate;
class AuthenticatedWorkspace;

// The object name of the quit action ("Salir", Ctrl+Q).
inline constexpr const char* kQuitActionName = "action-quit";

// Makes the view shown before sign-in.
using GateFactory = std::function<QWidget*(UlvaraIdentity& identity, QWidget* parent)>;

class MainWindow : public QWidget
{
public:
    MainWindow(UlvaraIdentity& identity, const ScreenRegistry& screens, AlertPresenter& alerts,
               AppDelegate& delegate, GateFactory gate,
               std::optional<PhotoStoreOptions> workspaceOptions = std::nullopt);
    ~MainWindow() override;

    AuthenticatedWorkspace* workspace() const { return m_workspace; }
    QWidget* gate() const { return m_gate; }
    QAction* signOutAction() const { return m_signOut; }
    QAction* aboutAction() const { return m_about; }
    QAction* quitAction() const { return m_quit; }

    static constexpr QSize kDefaultSize{1320, 880};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // "Salir" and Ctrl+Q: the quit decision alone, then the window closes when it allows.
    void quit();
    // The window manager's close while a sheet or an alert blocks the window: the guard's alert while
    // work runs, over the sheet or alert in front. Otherwise what is in front closes as its own close
    // would close it, the topmost first, and then the window as any close of it; one that stays (it
    // asks or tells first) keeps the window.
    void answerBlockedClose();
    // Asks AppDelegate::shouldTerminate; true when the program may quit now (the close is then
    // approved), false when it may not or the answer comes later (a later yes closes the window).
    bool decideQuit();
    void rebuildContent();
    void refreshCommands();

    UlvaraIdentity& m_identity;
    const ScreenRegistry& m_screens;
    AlertPresenter& m_alerts;
    AppDelegate& m_delegate;
    GateFactory m_gateFactory;
    std::optional<PhotoStoreOptions> m_workspaceOptions;
    QVBoxLayout* m_layout;
    QMenuBar* m_menus;
    QAction* m_signOut;
    QAction* m_about;
    QAction* m_quit;
    AuthenticatedWorkspace* m_workspace = nullptr;
    QWidget* m_gate = nullptr;
    std::optional<bool> m_signedIn;
    bool m_quitApproved = false;
    bool m_quitPending = false;
    // The guard's alert is up: another close while it shows gets no second one.
    bool m_answeringClose = false;
};

} // namespace ulv::app
