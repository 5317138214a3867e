#pragma once

// The restoration screen's canvas: the picture fitted and centred on a rounded panel; while the brush
// is on, the strokes drawn over it and the drags that paint new ones. Without a picture it shows
// "Elige una fotografía" or, while the first preview of a photo is made, "Preparando fotografía…".
//
// Main thread.

#include "store/FeatureRecords.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace ulv::design {
class UlvaraSpinner;
}

namespace ulv::restoration {

class RestorationCanvas : public QWidget
{
public:
    enum class Content
    {
        noPhoto,
        preparing,
        picture,
    };

    explicit RestorationCanvas(QWidget* parent = nullptr);

    void setContent(Content content, const QImage& picture = {});
    // The brush: on or off, the finished strokes, the one being drawn and its radius.
    void setBrush(bool painting, const std::vector<HealingStroke>& strokes,
                  const std::vector<BrushPoint>& stroke, double radius);

    // Where the picture stands in the canvas.
    QRectF fittedPicture() const;
    Content content() const { return m_content; }
    const QImage& picture() const { return m_picture; }

    // Told each drag location while painting (the press included), in canvas coordinates, and the
    // end of the drag.
    void onDrag(std::function<void(QPointF)> dragged, std::function<void()> ended);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintStroke(QPainter& painter, const std::vector<BrushPoint>& points, double radius,
                     const QRectF& fitted) const;
    void paintEmpty(QPainter& painter);

    Content m_content = Content::noPhoto;
    QImage m_picture;
    bool m_painting = false;
    bool m_dragging = false;
    std::vector<HealingStroke> m_strokes;
    std::vector<BrushPoint> m_stroke;
    double m_radius = 0;
    std::function<void(QPointF)> m_dragged;
    std::function<void()> m_dragEnded;
    design::UlvaraSpinner* m_spinner;
};

} // namespace ulv::restoration
