/*
 * Draws the panel through a free function that works with any painter, and wraps it in a widget
 * that fills itself with it. The transparency setting is read at each paint, so a change shows at
 * the next repaint.
 */
#include "design/UlvaraGlass.h"

#include "design/Accessibility.h"
#include "design/Shapes.h"
#include "design/UlvaraPalette.h"

#include <QPainter>

namespace ulv::design {

void paintGlass(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget)
{
    // The painter is the caller's, so its pen, brush and hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (accessibility().reduceTransparency) {
        fillRoundedRect(painter, rect, radius, UlvaraPalette::surface.resolve(widget));
        strokeRoundedRectInside(painter, rect, radius, UlvaraPalette::hairline(widget), 1.0);
    } else {
        fillRoundedRect(painter, rect, radius, UlvaraPalette::surface.resolve(widget, kGlassFillOpacity));
        strokeRoundedRectInside(painter, rect, radius, withOpacity(Qt::white, 0.55), 1.0);
    }
    painter.restore();
}

UlvaraGlass::UlvaraGlass(double radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

void UlvaraGlass::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintGlass(painter, QRectF(rect()), m_radius, this);
}

} // namespace ulv::design
