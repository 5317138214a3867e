#pragma once

// A segmented picker: a row of titled segments of equal width in a rounded track, one of them chosen
// (drawn on the surface colour). Clicking a segment, or the arrow keys while it has the focus,
// chooses it. Main thread.

#include <QStringList>
#include <QWidget>

class QPainter;

namespace ulv::design {

// How the control is drawn: a bordered track 28 high over the panel colour, or a tinted track 24
// high whose chosen segment is raised by a shadow, with lines between the others.
enum class SegmentedLook
{
    bordered,
    raised
};

class UlvaraSegmentedControl : public QWidget
{
    Q_OBJECT

public:
    UlvaraSegmentedControl(const QStringList& titles, int width, QWidget* parent = nullptr,
                           SegmentedLook look = SegmentedLook::bordered);

    int currentIndex() const { return m_current; }
    // Chooses a segment without emitting activated().
    void setCurrentIndex(int index);
    const QStringList& titles() const { return m_titles; }
    // The rectangle of a segment, in the widget's coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    // The user chose a segment (also the one already chosen).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);
    void paintBordered(QPainter& painter);
    void paintRaised(QPainter& painter);

    QStringList m_titles;
    SegmentedLook m_look;
    int m_current = 0;
};

} // namespace ulv::design
