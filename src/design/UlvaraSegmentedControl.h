#pragma once

// A segmented picker: a row of titled segments in a rounded track, one of them chosen (drawn on the
// surface colour). Clicking a segment, or the arrow keys while it has the focus, chooses it. Main
// thread.

#include <QStringList>
#include <QWidget>

namespace ulv::design {

class UlvaraSegmentedControl : public QWidget
{
    Q_OBJECT

public:
    UlvaraSegmentedControl(const QStringList& titles, int width, QWidget* parent = nullptr);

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

    QStringList m_titles;
    int m_current = 0;
};

} // namespace ulv::design
