#pragma once

// One line of text drawn from a kept layout. Laying a line out (shaping it, measuring it to cut it
// with an ellipsis) costs far more than drawing its glyphs, and grids draw the same names and
// dates frame after frame. Main thread (painting).

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace ulv::design {

// Draws `text` on one line in `font` and the painter's pen, placed in `rect` by `alignment`
// (horizontal and vertical) and cut with an ellipsis as `elide` says when it is wider than the
// rectangle, as QPainter::drawText with Qt::TextSingleLine would. The laid-out line is kept by font,
// text, width and elision (a few thousand lines at most).
void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                  Qt::TextElideMode elide = Qt::ElideRight,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

} // namespace ulv::design
