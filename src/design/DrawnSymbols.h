#pragma once

// The few symbols the icon set lacks, drawn with the painter, and the one call that draws any symbol
// by name, drawn or from the icon set. Main thread (painting).

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace ulv::design {

// A filled heart, a filled circle with a white check, a circle outline, three dots in a row, and an
// arrow pointing up and to the right, each fitted into `box`.
void paintHeartSymbol(QPainter& painter, const QRectF& box, const QColor& color);
void paintCheckCircleSymbol(QPainter& painter, const QRectF& box, const QColor& color);
void paintCircleSymbol(QPainter& painter, const QRectF& box, const QColor& color);
void paintEllipsisSymbol(QPainter& painter, const QRectF& box, const QColor& color);
void paintArrowUpRightSymbol(QPainter& painter, const QRectF& box, const QColor& color);

// Draws the symbol `side` pixels square, centred in `box`: one of the drawn ones above by its name
// ("heart.fill", "checkmark.circle.fill", "circle", "ellipsis", "arrow.up.right"), else the icon.
void paintNamedSymbol(QPainter& painter, std::string_view symbol, const QRectF& box, int side,
                      const QColor& color);

} // namespace ulv::design
