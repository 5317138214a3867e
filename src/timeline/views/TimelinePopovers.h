#pragma once

// The two popovers of the timeline header: the navigation help, and the go-to-date calendar bound
// to the anchor with its "Ver día" button. Each is a popup frame shown under the button that opens
// it. Main thread.

#include <QFrame>

class QCalendarWidget;

namespace ulv {

class TimelineModel;
namespace design {
class UlvaraButton;
}

// A popup panel in the canvas colour with a hairline edge, shown under a widget.
class TimelinePopover : public QFrame
{
public:
    explicit TimelinePopover(QWidget* parent);
    // Shows the popover below `anchor`, its right edge under the anchor's right edge, kept on screen.
    void showBelow(const QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class NavigationHelpPopover : public TimelinePopover
{
public:
    explicit NavigationHelpPopover(QWidget* parent);
};

class GoToDatePopover : public TimelinePopover
{
public:
    GoToDatePopover(TimelineModel& model, QWidget* parent);

    QCalendarWidget* calendar() const { return m_calendar; }
    design::UlvaraButton* showDayButton() const { return m_showDay; }

private:
    void showAnchor();

    TimelineModel& m_model;
    QCalendarWidget* m_calendar;
    design::UlvaraButton* m_showDay;
};

} // namespace ulv
