#pragma once

// Two small explanations of the inbox browser: the guide card at the top of its list, which says
// once how the inbox works until "Entendido" dismisses it, and the period legend above the list,
// which names the selected period, explains the magenta frame and counts the listed and selected
// photos. Main thread.

#include <QWidget>

namespace ulv::design {
class UlvaraBadge;
class UlvaraLabel;
} // namespace ulv::design

namespace ulv {

class InboxBrowserModel;
class PhotoStore;

class InboxGuideCard : public QWidget
{
public:
    InboxGuideCard(PhotoStore& store, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PeriodLegend : public QWidget
{
public:
    PeriodLegend(InboxBrowserModel& model, QWidget* parent = nullptr);

    void refresh();

    design::UlvaraLabel* hint() const { return m_hint; }
    design::UlvaraLabel* periodTitle() const { return m_title; }
    design::UlvaraLabel* explanation() const { return m_explanation; }
    design::UlvaraBadge* countBadge() const { return m_badge; }
    design::UlvaraLabel* selectionText() const { return m_selection; }

private:
    InboxBrowserModel& m_model;
    QWidget* m_swatch;
    design::UlvaraLabel* m_hint;
    design::UlvaraLabel* m_title;
    design::UlvaraLabel* m_explanation;
    design::UlvaraBadge* m_badge = nullptr;
    bool m_badgeAccent = false;
    design::UlvaraLabel* m_selection;
};

} // namespace ulv
