#pragma once

// The header block of the timeline pane: the title of the anchor's stretch of time, the
// breadcrumbs, the range or age badge, the help and go-to-date buttons with their popovers, the
// scale control (zoom out, a button per scale, zoom in) and the range controls (range toggle and
// "Momento"). The controls share one row when it is wide enough; otherwise the range controls go
// below the scale control, right-aligned. Main thread.

#include "timeline/views/TimelinePainting.h"

#include <QWidget>

#include <array>
#include <functional>

class QVBoxLayout;

namespace ulv {

class GoToDatePopover;
class NavigationHelpPopover;
class TimelineModel;
namespace design {
class UlvaraBadge;
class UlvaraButton;
} // namespace design

// Zoom out, the six scale buttons and zoom in, on a rounded panel.
class ScaleControl : public QWidget
{
public:
    ScaleControl(TimelineModel& model, QWidget* parent);
    void refresh();
    DrawnButton* zoomOutButton() const { return m_zoomOut; }
    DrawnButton* zoomInButton() const { return m_zoomIn; }
    DrawnButton* scaleButton(int raw) const { return m_scales.at(static_cast<std::size_t>(raw)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineModel& m_model;
    DrawnButton* m_zoomOut;
    DrawnButton* m_zoomIn;
    std::array<DrawnButton*, 6> m_scales{};
};

class TimelineHeader : public QWidget
{
public:
    TimelineHeader(TimelineModel& model, QWidget* parent);

    QString title() const { return m_title; }
    const std::array<DrawnButton*, 4>& breadcrumbButtons() const { return m_crumbs; }
    // The badge shown now (range or age), or null.
    design::UlvaraBadge* visibleBadge() const;
    ScaleControl* scaleControl() const { return m_scaleControl; }
    DrawnButton* rangeToggle() const { return m_rangeToggle; }
    design::UlvaraButton* momentButton() const { return m_momentButton; }
    design::UlvaraButton* helpButton() const { return m_helpButton; }
    design::UlvaraButton* goToDateButton() const { return m_goToDateButton; }
    NavigationHelpPopover* navigationHelp() const { return m_navigationHelp; }
    GoToDatePopover* goToDate() const { return m_goToDate; }
    // The range controls sit below the scale control (the row is too narrow for both).
    bool controlsStacked() const;

    // What "Momento" does (the screen opens the Moment form).
    void setMomentAction(std::function<void()> action, bool available);

private:
    void buildTitleRow(QVBoxLayout* column);
    void buildControlsRow(QVBoxLayout* column);
    void connectSignals();
    void refresh();

    TimelineModel& m_model;
    QString m_title;
    QWidget* m_titleLabel;
    std::array<DrawnButton*, 4> m_crumbs{};
    design::UlvaraBadge* m_rangeBadge;
    design::UlvaraBadge* m_ageBadge;
    design::UlvaraButton* m_helpButton;
    design::UlvaraButton* m_goToDateButton;
    ScaleControl* m_scaleControl;
    DrawnButton* m_rangeToggle;
    design::UlvaraButton* m_momentButton;
    QWidget* m_controlsRow;
    NavigationHelpPopover* m_navigationHelp = nullptr;
    GoToDatePopover* m_goToDate = nullptr;
    std::function<void()> m_momentAction;
};

} // namespace ulv
