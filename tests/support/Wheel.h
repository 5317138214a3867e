#pragma once

// The mouse wheel for widget tests (header-only: the core tests' library has no Widgets).

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace ulv::test {

// Turns the wheel one notch down over the middle of the widget.
inline void turnWheelDown(QWidget& widget)
{
    const QPointF local = QRectF(widget.rect()).center();
    QWheelEvent wheel(local, widget.mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

} // namespace ulv::test
