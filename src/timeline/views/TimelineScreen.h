#pragma once

// The "Tiempo" screen: the timeline pane (header, period strip, life strip) above the inbox pane,
// in a vertical split the user can drag. It owns the screen's model; the anchor, the scale and the
// selected period live in the store. Main thread.

#include "platform/Date.h"

#include <QWidget>

class QSplitter;

namespace ulv::screens {
class ScreenRegistry;
struct ScreenContext;
} // namespace ulv::screens

namespace ulv {

class FeatureLibrary;
class LifeStrip;
class PeriodStrip;
class PhotoStore;
class TimelineHeader;
class TimelineModel;

// The screen of the "Tiempo" section, for the window's router.
QWidget* makeTimelineScreen(const screens::ScreenContext& context, QWidget* parent);
// Puts the "Tiempo" screen into the registry.
void registerTimelineScreens(screens::ScreenRegistry& screens);

// The inbox pane and the story form for a new Moment over the marked dates ("Momento") come from
// the registry: without one (or without those entries) the pane is left empty and "Momento" is off.
class TimelineScreen : public QWidget
{
public:
    TimelineScreen(PhotoStore& store, QWidget* parent = nullptr, FeatureLibrary* features = nullptr,
                   const screens::ScreenRegistry* screens = nullptr);
    ~TimelineScreen() override;

    TimelineModel& model() const { return *m_model; }
    TimelineHeader* header() const { return m_header; }
    PeriodStrip* strip() const { return m_strip; }
    LifeStrip* lifeStrip() const { return m_lifeStrip; }
    QSplitter* split() const { return m_split; }
    QWidget* inboxPane() const { return m_inboxPane; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMomentForm();

    TimelineModel* m_model;
    FeatureLibrary* m_features;
    const screens::ScreenRegistry* m_screens;
    QSplitter* m_split;
    TimelineHeader* m_header;
    PeriodStrip* m_strip;
    LifeStrip* m_lifeStrip;
    QWidget* m_inboxPane;
    bool m_dividerPlaced = false;
};

} // namespace ulv
