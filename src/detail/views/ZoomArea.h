#pragma once

// The picture area of the detail screen: holds one widget (the large thumbnail) with 12 pixels of
// padding, scaled by the zoom about the area's centre and clipped to it. A double click toggles 1x
// and 2x (eased over 0.2 s), a pinch (touchpad gesture or touch screen) scales from the zoom it
// started at, Ctrl with the wheel steps the zoom; the zoom stays within 1x to 4x.
//
// Main thread only.

#include <QWidget>

class QVariantAnimation;

namespace ulv {

class ZoomArea : public QWidget
{
    Q_OBJECT

public:
    explicit ZoomArea(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    double zoom() const { return m_zoom; }
    // Sets the zoom at once (kept within 1x to 4x).
    void setZoom(double zoom);
    // Eases to 2x from exactly 1x, otherwise to 1x.
    void toggleZoom();
    // A pinch: begin, then the gesture's total magnification so far, then end.
    void beginPinch();
    void pinch(double magnification);

signals:
    void zoomChanged(double zoom);

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutContent();

    QWidget* m_content = nullptr;
    double m_zoom = 1.0;
    double m_zoomAtPinchStart = 1.0;
    double m_nativeMagnification = 1.0;
    QVariantAnimation* m_animation;
};

} // namespace ulv
