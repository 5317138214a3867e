#pragma once

// Drawing helpers shared by the timeline's widgets: palette roles resolved for a widget, capsules
// with a line of text, buttons drawn by a function, and the rounded clip of an embedded thumbnail.
// Main thread (painting).

#include "timeline/TimelineLayout.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QGraphicsEffect>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;
class QWidget;

namespace ulv {

// The palette colour of a role at the tint's opacity, as `widget` is shown.
QColor tintColor(const Tint& tint, const QWidget* widget);

// A capsule of `fill` holding one line of `text` in `font` and `textColor`, `hPadding` and
// `vPadding` around the text, no wider than `maxWidth` (the text is cut with an ellipsis).
QSizeF capsuleSize(const QString& text, const QFont& font, double hPadding, double vPadding,
                   double maxWidth = 1e9);
void paintCapsule(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                  const QColor& textColor, const QColor& fill, double hPadding);

// A flat button drawn by a function (none: an invisible click area over what its parent draws); its
// size is given (or set by the owner's geometry).
class DrawnButton : public QAbstractButton
{
public:
    using Painter = std::function<void(QPainter&, const DrawnButton&)>;
    DrawnButton(Painter paint, QSize size, QWidget* parent);
    QSize sizeHint() const override { return m_size; }
    void setSizeHint(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter m_paint;
    QSize m_size;
};

// Draws the widget it is set on (a thumbnail) through a rounded rectangle with continuous,
// antialiased corners, and then an optional overlay (badges over the photo). The result is kept
// and drawn again as it is until the widget's picture or the overlay changes.
class RoundedPreviewEffect : public QGraphicsEffect
{
public:
    using Overlay = std::function<void(QPainter&, const QRectF&)>;
    RoundedPreviewEffect(double radius, Overlay overlay, QObject* parent);
    // What the overlay shows changed.
    void overlayChanged();

protected:
    void draw(QPainter* painter) override;

private:
    double m_radius;
    Overlay m_overlay;
    QPixmap m_result;
    qint64 m_sourceKey = 0;
    bool m_overlayChanged = true;
};

} // namespace ulv
