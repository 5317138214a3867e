#pragma once

// The drawing primitives every component shares: rounded rectangles with continuous (smooth)
// corners, strokes drawn inside a shape's edge, and soft blurred shadows. Main thread (painting).

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>

class QBrush;
class QRect;
class QPainter;

namespace ulv::design {

// A rounded rectangle whose corners ease into the straight edges (curvature without a jump), with
// `radius` on every corner. The corner curves reach about 1.53 radii along each edge, so a radius
// too large for the rectangle is reduced to fit.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// Fills the continuous rounded rectangle.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush);
// Strokes the continuous rounded rectangle inside its edge: the path is inset by half the line
// width, with butt caps and miter joins.
void strokeRoundedRectInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color,
                             double lineWidth);

// Draws what `paint` draws into a rectangle of `rect`'s size (given to it at the origin, or at
// `rect` when drawn directly) from a picture kept under `key`, the size and the device's pixel
// ratio: the picture is painted once on transparent and copied after, which costs far less than
// filling and stroking paths when a grid draws many cells of one look. `key` must name everything
// `paint` draws from. Painters that rotate or scale, or stand between pixels, get `paint` directly.
void drawKeptPicture(QPainter& painter, const QRect& rect, const QString& key,
                     const std::function<void(QPainter&, const QRectF&)>& paint);

// Fills the continuous rounded rectangle `rect` with `fill` and strokes it inside its edge with
// `line` of `lineWidth` (none when 0), as fillRoundedRect and strokeRoundedRectInside would, from a
// picture kept by size, radius, colours and pixel ratio: grids draw many tiles of one look, and
// copying a picture costs far less than filling and stroking a path. Painters that rotate or scale
// draw the shape directly.
void drawRoundedRectPicture(QPainter& painter, const QRect& rect, double radius, const QColor& fill,
                            const QColor& line = QColor(), double lineWidth = 0);

// A shadow image of a rounded rectangle of `size`: the shape filled with `color`, blurred with a
// Gaussian of `blurRadius` (the radius is taken as twice the standard deviation). The image is
// larger than the shape by `shadowMargin(blurRadius)` on every side; draw it at the shape's
// top-left corner minus that margin, plus the shadow's offset. Cached by its arguments.
QImage roundedRectShadow(QSizeF size, double radius, const QColor& color, double blurRadius,
                         qreal devicePixelRatio = 1.0);
int shadowMargin(double blurRadius);

// Blurs an ARGB32 premultiplied image in place with a Gaussian of standard deviation `sigma`
// (approximated by three box blurs).
void gaussianBlur(QImage& image, double sigma);

} // namespace ulv::design
