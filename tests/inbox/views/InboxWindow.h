#pragma once

// The signed-in window's root view over a store, with the "Tiempo" screen and its inbox pane
// plugged in as the program plugs them, for the window tests and the screenshots.

#include "app/Alerts.h"
#include "app/RootView.h"
#include "screens/ScreenRegistry.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QString>

class QMessageBox;

#include <functional>
#include <memory>
#include <vector>

namespace ulv {
class ImportBrowser;
class TimelineScreen;
namespace design {
class SheetFrame;
}
} // namespace ulv

namespace ulv::test {

// Alerts answered at once with their first button, and remembered.
class AnsweringAlerts final : public app::AlertPresenter
{
public:
    std::vector<app::Alert> shown;
    int run(QWidget* parent, const app::Alert& alert) override;
    void present(QWidget* parent, const app::Alert& alert, std::function<void(int)> done) override;
};

class InboxWindow
{
public:
    // The store's feature library learns from every organisation, as the workspace host wires it.
    explicit InboxWindow(PhotoStore& store, QSize size = QSize(1320, 880));
    ~InboxWindow();

    PhotoStore& store() const { return m_store; }
    FeatureLibrary& features() { return m_features; }
    app::RootView& root() { return *m_root; }
    AnsweringAlerts& alerts() { return m_alerts; }

    // Shows "Tiempo"; its screen and the inbox browser in its lower pane.
    TimelineScreen& showTime();
    ImportBrowser& browser();

    // Lets what the last changes queued on the main thread happen (deferred shows, layouts, deferred
    // deletes), however slow the machine; it does not wait for background work: wait for its outcome.
    static void settle();

private:
    PhotoStore& m_store;
    FeatureLibrary m_features;
    screens::ScreenRegistry m_screens;
    AnsweringAlerts m_alerts;
    std::unique_ptr<app::RootView> m_root;
};

// The open sheet (a top-level window) with that object name, or null.
design::SheetFrame* openSheet(const QString& name);
// The open message box with that object name, waiting a while for it to open; null when none opens.
QMessageBox* openBox(const QString& name);
// Clicks the box's button of that object name; throws without a box.
void press(QMessageBox* box, const char* button);
// The texts of the labels of that object name below `parent`, in creation order.
std::vector<QString> labels(QWidget* parent, const QString& name);

} // namespace ulv::test
