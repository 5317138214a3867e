#pragma once

// The picture area of the detail screen: holds one widget (the large thumbnail) with 12 pixels of
// padding, scaled by the zoom and clipped to it. A double click toggles 1x and 2x (eased over
// 0.2 s), a pinch (touchpad gesture or touch screen) scales from the zoom it started at, both about
// the point shown at the centre; the wheel (with or without Ctrl) steps the zoom about the pointer,
// and dragging moves a zoomed picture. The zoom stays within 1x to 4x, and a zoomed picture always
// covers the padded area (at 1x it is centred).
//
// Main thread only.

#include <QPointF>
#include <QWidget>

#include <optional>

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
    // Sets the zoom keeping the picture's point under `anchor` (area coordinates) where it is.
    void zoomAbout(double zoom, QPointF anchor);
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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutContent();
    // The offset within what keeps the zoomed picture over the whole padded area.
    QPointF keptOffset(QPointF offset) const;

    QWidget* m_content = nullptr;
    double m_zoom = 1.0;
    // From the area's centre to the picture's centre.
    QPointF m_offset;
    std::optional<QPointF> m_dragFrom;
    double m_zoomAtPinchStart = 1.0;
    double m_nativeMagnification = 1.0;
    QVariantAnimation* m_animation;
};

} // namespace ulv
