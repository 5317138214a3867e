#include "app/MainWindow.h"

#include "account/UlvaraIdentity.h"
#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "app/AuthenticatedWorkspace.h"
#include "app/BlockedCloseWatch.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

namespace ulv::app {

using namespace ulv::design;

MainWindow::MainWindow(UlvaraIdentity& identity, const ScreenRegistry& screens, AlertPresenter& alerts,
                       AppDelegate& delegate, GateFactory gate,
                       std::optional<PhotoStoreOptions> workspaceOptions)
    : m_identity(identity), m_screens(screens), m_alerts(alerts), m_delegate(delegate),
      m_gateFactory(std::move(gate)), m_workspaceOptions(std::move(workspaceOptions)),
      m_layout(new QVBoxLayout(this)), m_menus(new QMenuBar(this))
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("ULV Fotos"));
    resize(kDefaultSize);
    applyAppearance(this, Appearance::light);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setMenuBar(m_menus);

    QMenu* file = m_menus->addMenu(QStringLiteral("Archivo"));
    m_signOut =
        file->addAction(QStringLiteral("Cerrar sesión de Ulvara ID"), this, [this] { m_identity.signOut(); });
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("Salir"), this, &MainWindow::quit);
    // The sheets take this action too (RootSheets), so Ctrl+Q reaches the quit decision over them.
    m_quit->setObjectName(QString::fromLatin1(kQuitActionName));
    // Desktops without a platform theme give the standard quit key no binding: Ctrl+Q always.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) {
        quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    m_quit->setShortcuts(quitKeys);
    QMenu* help = m_menus->addMenu(QStringLiteral("Ayuda"));
    m_about = help->addAction(QStringLiteral("Acerca de ULV Fotos"), this,
                              [this] { m_alerts.run(this, aboutAlert()); });

    new BlockedCloseWatch(*this, [this] { answerBlockedClose(); });

    connect(&identity, &UlvaraIdentity::accountChanged, this, &MainWindow::rebuildContent);
    connect(&identity, &UlvaraIdentity::profileChanged, this, &MainWindow::rebuildContent);
    rebuildContent();
}

MainWindow::~MainWindow()
{
    delete m_workspace;
}

void MainWindow::rebuildContent()
{
    refreshCommands();
    const bool signedIn = m_identity.account().has_value() && m_identity.profile().has_value();
    if (m_signedIn == signedIn) {
        return;
    }
    m_signedIn = signedIn;
    // Every workspace starts light, and the gate is always light.
    applyAppearance(this, Appearance::light);
    // The two cases replace each other whole: a sign-in always gets a new workspace. The one going
    // away may be running the very action that signed in or out, so it is deleted afterwards.
    if (m_workspace != nullptr) {
        m_layout->removeWidget(m_workspace);
        m_workspace->retire();
        m_workspace = nullptr;
    }
    if (m_gate != nullptr) {
        m_layout->removeWidget(m_gate);
        m_gate->hide();
        m_gate->deleteLater();
        m_gate = nullptr;
    }
    if (signedIn) {
        m_workspace =
            new AuthenticatedWorkspace(&m_identity, m_identity.accountDirectory(), *m_identity.profile(),
                                       m_screens, m_alerts, m_workspaceOptions, this);
        m_layout->addWidget(m_workspace);
    } else {
        m_gate = m_gateFactory(m_identity, this);
        m_layout->addWidget(m_gate);
    }
}

void MainWindow::refreshCommands()
{
    m_signOut->setEnabled(m_identity.account().has_value());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_quitApproved) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_quitPending || m_answeringClose) {
        return;
    }
    PhotoStore* store = m_workspace != nullptr ? &m_workspace->store() : nullptr;
    {
        const QScopedValueRollback answering(m_answeringClose, true);
        if (!windowShouldClose(store, m_alerts, this)) {
            return;
        }
    }
    // Closing the one window quits the program: the quit decision follows.
    if (decideQuit()) {
        event->accept();
    }
}

void MainWindow::answerBlockedClose()
{
    if (m_quitPending || m_answeringClose || m_workspace == nullptr) {
        return;
    }
    {
        const QScopedValueRollback answering(m_answeringClose, true);
        QWidget* front = QApplication::activeModalWidget();
        if (refuseCloseWhileWorkRuns(&m_workspace->store(), m_alerts, front != nullptr ? front : this)) {
            return;
        }
    }
    // A sheet's close is its cancel: an edit in it is dropped, a question gets its cancel answer.
    while (QWidget* front = QApplication::activeModalWidget()) {
        if (!front->close() || QApplication::activeModalWidget() == front) {
            return;
        }
    }
    close();
}

void MainWindow::quit()
{
    // Quitting asks only the quit decision, whose alert speaks of quitting, not of the window.
    if (!m_quitPending && decideQuit()) {
        close();
    }
}

bool MainWindow::decideQuit()
{
    QPointer<MainWindow> self(this);
    const auto quit = [self] {
        if (self) {
            self->m_quitApproved = true;
            self->close();
        }
    };
    m_quitPending = true;
    const TerminateReply reply = m_delegate.shouldTerminate(this, [self, quit](bool mayQuit) {
        if (!self) {
            return;
        }
        self->m_quitPending = false;
        if (mayQuit) {
            // Not from inside the close event or the menu command that asked.
            QTimer::singleShot(0, self, quit);
        }
    });
    if (reply != TerminateReply::later) {
        m_quitPending = false;
    }
    m_quitApproved = reply == TerminateReply::now;
    return m_quitApproved;
}

} // namespace ulv::app
