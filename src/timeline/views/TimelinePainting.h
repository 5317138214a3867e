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
#include <optional>

class QPainter;
class QWidget;

namespace ulv {

class PhotoThumbnail;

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

// Draws the thumbnail it is set on through a rounded rectangle with continuous, antialiased
// corners, and then an optional overlay (badges over the photo). The result is kept at the
// device's pixels and copied as it is while what the thumbnail shows (its picture, photo state,
// fit, size, pixel ratio and placeholder colour) and the overlay stay the same: the thumbnail is
// not drawn again for a frame that only repaints the strip.
class RoundedPreviewEffect : public QGraphicsEffect
{
public:
    using Overlay = std::function<void(QPainter&, const QRectF&)>;
    RoundedPreviewEffect(double radius, Overlay overlay, PhotoThumbnail* thumbnail);
    // What the overlay shows changed.
    void overlayChanged();

protected:
    void draw(QPainter* painter) override;

private:
    // What the thumbnail shows, as far as its drawing depends on it.
    struct Shown
    {
        qint64 picture = 0;
        bool missing = false;
        bool fit = false;
        QSize size;
        qreal ratio = 1;
        QRgb placeholder = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shown() const;

    double m_radius;
    Overlay m_overlay;
    const PhotoThumbnail* m_thumbnail;
    QPixmap m_result;
    QPoint m_offset;
    std::optional<Shown> m_shown;
    bool m_overlayChanged = true;
};

} // namespace ulv
