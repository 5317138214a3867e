#pragma once

// The horizontally scrolling row of period cards: one fixed-width column per bucket, cards as tall
// as the strip allows, centring of the anchor's card, the range layer that turns drags into a
// range of buckets in range mode, and the strip's keys (arrows, Escape), pinch (native zoom
// gestures) and Ctrl+wheel zoom. Main thread.

#include <QScrollArea>

#include <optional>
#include <vector>

namespace ulv {

class PeriodCard;
class TimelineModel;

class PeriodStrip : public QScrollArea
{
    Q_OBJECT

public:
    PeriodStrip(TimelineModel& model, QWidget* parent = nullptr);

    const std::vector<PeriodCard*>& cards() const { return m_cards; }
    // The transparent layer over the row while range mode is on; null otherwise.
    QWidget* rangeLayer() const { return m_rangeLayer; }
    QWidget* row() const { return m_row; }
    int cardHeight() const { return m_cardHeight; }

    // Puts the column of the anchor's bucket in the middle of the visible part, on the next turn of
    // the event loop (nothing when no bucket holds the anchor).
    void scrollToAnchor();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void layoutRow();
    void updateRangeLayer();
    bool handleGesture(QEvent* event);

    TimelineModel& m_model;
    QWidget* m_row;
    QWidget* m_rangeLayer = nullptr;
    std::vector<PeriodCard*> m_cards;
    int m_cardHeight = 0;
    bool m_shownOnce = false;
    // The magnification of the pinch under way (the gestures report steps from one event to the next).
    std::optional<double> m_pinch;
    // Ctrl+wheel turns not yet worth a step (one step per notch of 120).
    int m_zoomWheel = 0;
};

} // namespace ulv
