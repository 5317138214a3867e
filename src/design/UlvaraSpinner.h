#pragma once

// An indeterminate progress indicator: a turning arc in the accent colour. It animates only while it
// is visible. Sizes in pixels: mini 10, small 16, regular 28. Main thread.

#include <QWidget>

class QVariantAnimation;

namespace ulv::design {

class UlvaraSpinner : public QWidget
{
public:
    explicit UlvaraSpinner(int side, QWidget* parent = nullptr);

    bool animating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_turn;
    double m_angle = 0;
};

} // namespace ulv::design
