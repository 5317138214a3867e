/*
 * Runs the program's real root view over a test's store, with alerts that record themselves and
 * answer at once. The constructor connects features, store and root view, then shows the window
 * and drains posted events; the destructor detaches from the store before the view goes. The free
 * functions search the application's top-level widgets by object name, so they work without a
 * window reference.
 */
#include "InboxWindow.h"

#include "StoreTestSupport.h"
#include "app/DetailRouter.h"
#include "design/SheetFrame.h"
#include "design/UlvaraLabel.h"
#include "inbox/views/ImportBrowser.h"
#include "support/EventLoop.h"
#include "timeline/views/TimelineScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <stdexcept>

namespace ulv::test {

int AnsweringAlerts::run(QWidget* /*parent*/, const app::Alert& alert)
{
    shown.push_back(alert);
    return 0;
}

// Calls `done` before returning, with the alert already in `shown`, so whatever the answer
// triggers can find it there. `done` must be callable: an empty function would throw.
void AnsweringAlerts::present(QWidget* /*parent*/, const app::Alert& alert, std::function<void(int)> done)
{
    shown.push_back(alert);
    done(0);
}

InboxWindow::InboxWindow(PhotoStore& store, QSize size)
    : m_store(store), m_features(store.dataDirectory()), m_screens(app::programScreens())
{
    m_features.activate(store);
    store.setDidConfirmOrganization([this](const ImportPlan& plan, const ChangeJournal& journal) {
        m_features.learnFromOrganization(plan, journal, m_store);
    });
    m_root = std::make_unique<app::RootView>(store, m_features, nullptr, m_screens, m_alerts);
    m_root->resize(size);
    m_root->show();
    if (!QTest::qWaitForWindowExposed(m_root.get())) {
        throw std::runtime_error("the window never showed");
    }
    settle();
}

InboxWindow::~InboxWindow()
{
    // The store outlives this window and its callback captures `this`, so it must be cleared here.
    m_store.setDidConfirmOrganization({});
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Open dialogs are rejected while the root view still exists, so handlers that run on
        // rejection can still reach it.
        if (auto* sheet = qobject_cast<QDialog*>(window); sheet != nullptr && sheet->isVisible()) {
            sheet->reject();
        }
    }
    m_root.reset();
}

TimelineScreen& InboxWindow::showTime()
{
    m_store.navigate(Destination::time);
    settle();
    auto* screen = dynamic_cast<TimelineScreen*>(m_root->router()->screen());
    if (screen == nullptr) {
        throw std::runtime_error("the Tiempo section shows no timeline screen");
    }
    return *screen;
}

ImportBrowser& InboxWindow::browser()
{
    auto* browser = m_root->findChild<ImportBrowser*>("import-browser");
    if (browser == nullptr) {
        throw std::runtime_error("no inbox browser in the window");
    }
    return *browser;
}

void InboxWindow::settle()
{
    runPostedEvents();
}

// Hidden sheets are skipped, so null also means closed. The first visible match ends the search,
// even if it is no SheetFrame, which gives null too.
design::SheetFrame* openSheet(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible()) {
            return dynamic_cast<design::SheetFrame*>(window);
        }
    }
    return nullptr;
}

QMessageBox* openBox(const QString& name)
{
    // A click opens its box once the button's press has played, later on a busy machine.
    QMessageBox* found = nullptr;
    // The wait's result is ignored: on a timeout `found` stays null, which `press` turns into an
    // exception.
    waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible()) {
                found = qobject_cast<QMessageBox*>(window);
                return true;
            }
        }
        return false;
    });
    return found;
}

void press(QMessageBox* box, const char* button)
{
    if (box == nullptr) {
        throw std::runtime_error("no message box to answer");
    }
    QTest::mouseClick(box->findChild<QAbstractButton*>(button), Qt::LeftButton);
}

std::vector<QString> labels(QWidget* parent, const QString& name)
{
    std::vector<QString> texts;
    for (auto* label : parent->findChildren<design::UlvaraLabel*>(name)) {
        texts.push_back(label->text());
    }
    return texts;
}

} // namespace ulv::test
