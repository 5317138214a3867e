#pragma once

// The whole content of the main window while a user is signed in: the toolbar row, the image-job
// bar, the sidebar column beside the detail area, and the status footer, over the backdrop. It owns
// the window state the toolbar, sheets and alerts share, and sets the window's light or dark
// appearance (light at every start, whatever the desktop's setting). Main thread.

#include "app/ProgramScreens.h"

#include <QWidget>

namespace ulv {
class PhotoStore;
class FeatureLibrary;
} // namespace ulv

namespace ulv::design {
class UlvaraBackdrop;
class UlvaraGlass;
} // namespace ulv::design

namespace ulv {
class UlvaraIdentity;
}

namespace ulv::app {

class AlertPresenter;
class DetailRouter;
class OrganizationOverlay;
class RootSheets;
class Footer;
class ImageJobBar;
class RootViewState;
class Sidebar;
class Toolbar;

class RootView : public QWidget
{
public:
    RootView(PhotoStore& store, FeatureLibrary& features, UlvaraIdentity* identity,
             const ScreenRegistry& screens, AlertPresenter& alerts, QWidget* parent = nullptr);

    PhotoStore& store() const { return m_store; }
    RootViewState& state() const { return *m_state; }
    Toolbar* toolbar() const { return m_toolbar; }
    Sidebar* sidebar() const { return m_sidebar; }
    QWidget* sidebarColumn() const;
    DetailRouter* router() const { return m_router; }
    ImageJobBar* imageJobBar() const { return m_imageJobBar; }
    Footer* footer() const { return m_footer; }
    OrganizationOverlay* overlay() const { return m_overlay; }
    RootSheets* sheets() const { return m_sheets; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshSidebarColumn();

    PhotoStore& m_store;
    RootViewState* m_state;
    design::UlvaraBackdrop* m_backdrop;
    Toolbar* m_toolbar;
    ImageJobBar* m_imageJobBar;
    design::UlvaraGlass* m_sidebarColumn;
    Sidebar* m_sidebar;
    DetailRouter* m_router;
    Footer* m_footer;
    OrganizationOverlay* m_overlay;
    RootSheets* m_sheets;
};

} // namespace ulv::app
