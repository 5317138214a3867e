/*
 * Draws five symbols as vector shapes in proportion to their box and leaves other names to
 * drawSymbol. paintNamedSymbol centres a square of the requested side in the box and picks the
 * shape by name; the shape functions also take a box directly. Each shape saves the painter's
 * state and restores it at the end, so its pen, brush and antialiasing do not reach the caller's
 * later drawing.
 */
#include "design/DrawnSymbols.h"

#include "design/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ulv::design {
namespace {

// The largest square centred in `box`.
QRectF centredSquare(const QRectF& box)
{
    // A box of 30 by 20 at the origin gives a square of 20 starting at (5, 0).
    const double side = std::min(box.width(), box.height());
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

} // namespace

void paintHeartSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    const QRectF r = centredSquare(box);
    const double side = r.width();
    QPainterPath heart;
    // Two mirrored curves join the bottom tip to the notch a quarter of the way down. Their
    // control points lie up to a tenth of the side outside the square to swell the lobes, while
    // the curves stay inside.
    heart.moveTo(r.center().x(), r.bottom() - side * 0.08);
    heart.cubicTo(r.left() - side * 0.1, r.top() + side * 0.55, r.left() + side * 0.12, r.top() - side * 0.05,
                  r.center().x(), r.top() + side * 0.25);
    heart.cubicTo(r.right() - side * 0.12, r.top() - side * 0.05, r.right() + side * 0.1,
                  r.top() + side * 0.55, r.center().x(), r.bottom() - side * 0.08);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(heart, color);
    painter.restore();
}

void paintCheckCircleSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    const QRectF r = centredSquare(box);
    const double side = r.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(r);
    QPen check(Qt::white, side * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(check);
    // The check is an open path: with the disc's brush still set, drawPath would also fill the
    // angle between its strokes.
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + side * 0.28, r.top() + side * 0.52);
    path.lineTo(r.left() + side * 0.44, r.top() + side * 0.67);
    path.lineTo(r.left() + side * 0.73, r.top() + side * 0.36);
    painter.drawPath(path);
    painter.restore();
}

void paintCircleSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    const double side = std::min(box.width(), box.height());
    // Half of the stroke falls outside the ellipse, so the rectangle shrinks by half a line on
    // each edge: a side of 20 gives a line of 1.6 and an ellipse 18.4 across. Below a side of 15
    // the line stays at 1.2.
    const double line = std::max(1.2, side * 0.08);
    const QRectF r(box.center().x() - side / 2 + line / 2, box.center().y() - side / 2 + line / 2,
                   side - line, side - line);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(r);
    painter.restore();
}

void paintEllipsisSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    // With centres 2.2 dots apart the row spans 5.4 dots, which fits the width: a box of 24 by 24
    // gives dots of 4 and a row of 21.6.
    const double dot = std::min(box.width() / 6, box.height() / 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int i = -1; i <= 1; ++i) {
        painter.drawEllipse(QPointF(box.center().x() + i * dot * 2.2, box.center().y()), dot / 2, dot / 2);
    }
    painter.restore();
}

void paintArrowUpRightSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    const QRectF r = centredSquare(box);
    const double side = r.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max(1.2, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(r.left() + side * 0.2, r.bottom() - side * 0.2),
                     QPointF(r.right() - side * 0.2, r.top() + side * 0.2));
    QPainterPath head;
    // The head's corner is the shaft's upper end, and both arms run back from it by 0.42 of the
    // side.
    head.moveTo(r.left() + side * 0.38, r.top() + side * 0.2);
    head.lineTo(r.right() - side * 0.2, r.top() + side * 0.2);
    head.lineTo(r.right() - side * 0.2, r.bottom() - side * 0.38);
    painter.drawPath(head);
    painter.restore();
}

void paintNamedSymbol(QPainter& painter, std::string_view symbol, const QRectF& box, int side,
                      const QColor& color)
{
    // Dividing by 2.0 keeps the half pixel of an odd side.
    const QRectF square(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side);
    if (symbol == "heart.fill") {
        paintHeartSymbol(painter, square, color);
    } else if (symbol == "checkmark.circle.fill") {
        paintCheckCircleSymbol(painter, square, color);
    } else if (symbol == "circle") {
        paintCircleSymbol(painter, square, color);
    } else if (symbol == "ellipsis") {
        paintEllipsisSymbol(painter, square, color);
    } else if (symbol == "arrow.up.right") {
        paintArrowUpRightSymbol(painter, square, color);
    } else {
        drawSymbol(painter, symbol, box, side, color);
    }
}

} // namespace ulv::design
