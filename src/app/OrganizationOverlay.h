#pragma once

// The layer that covers the whole main window while files are organised or restored, and while the
// last catalog save runs before quitting: a dimmed layer that takes every click, with a card that
// says what happens, shows the progress and, during an organisation, offers to stop it and recover
// the files already moved. Main thread.

#include "app/ShellModels.h"

#include <QWidget>

namespace ulv {
class PhotoStore;
}

namespace ulv::design {
class UlvaraButton;
class UlvaraLabel;
class UlvaraProgressBar;
class UlvaraSpinner;
} // namespace ulv::design

namespace ulv::app {

class OrganizationOverlay : public QWidget
{
public:
    explicit OrganizationOverlay(PhotoStore& store, QWidget* parent);

    const OverlayState& current() const { return m_current; }
    design::UlvaraButton* stopButton() const { return m_stop; }
    double progress() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PhotoStore& m_store;
    OverlayState m_current{};
    QWidget* m_card;
    design::UlvaraLabel* m_title;
    design::UlvaraProgressBar* m_bar;
    design::UlvaraSpinner* m_spinner;
    design::UlvaraLabel* m_caption;
    design::UlvaraButton* m_stop;
};

} // namespace ulv::app
