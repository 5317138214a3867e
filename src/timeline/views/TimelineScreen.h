#pragma once

// The "Tiempo" screen: the timeline pane (header, period strip, life strip) above the inbox pane,
// in a vertical split the user can drag. It owns the screen's model; the anchor, the scale and the
// selected period live in the store. Main thread.

#include "platform/Date.h"

#include <QWidget>

class QDialog;
class QSplitter;

namespace ulv::app {
struct ScreenContext;
}

namespace ulv {

class FeatureLibrary;
class LifeStrip;
class PeriodStrip;
class PhotoStore;
class TimelineHeader;
class TimelineModel;

// The screens this one embeds, each made by its own part of the program: the inbox browser (its
// learned suggestions need the feature library; without one they are left out) and the story form
// (until it exists "Momento" is disabled).
QWidget* makeInboxPane(PhotoStore& store, FeatureLibrary* features, QWidget* parent);
bool hasMomentForm();
QDialog* makeMomentForm(PhotoStore& store, Date start, Date end, QWidget* parent);

// The screen of the "Tiempo" section, for the window's router.
QWidget* makeTimelineScreen(const app::ScreenContext& context, QWidget* parent);

class TimelineScreen : public QWidget
{
public:
    TimelineScreen(PhotoStore& store, QWidget* parent = nullptr, FeatureLibrary* features = nullptr);
    ~TimelineScreen() override;

    TimelineModel& model() const { return *m_model; }
    TimelineHeader* header() const { return m_header; }
    PeriodStrip* strip() const { return m_strip; }
    LifeStrip* lifeStrip() const { return m_lifeStrip; }
    QSplitter* split() const { return m_split; }
    QWidget* inboxPane() const { return m_inboxPane; }

private:
    void openMomentForm();

    TimelineModel* m_model;
    QSplitter* m_split;
    TimelineHeader* m_header;
    PeriodStrip* m_strip;
    LifeStrip* m_lifeStrip;
    QWidget* m_inboxPane;
};

} // namespace ulv
