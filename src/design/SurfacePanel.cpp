/*
 * Paints the fill and then the optional hairline from the widget's current rectangle, so a resize
 * needs no stored geometry.
 */
#include "design/SurfacePanel.h"

#include "design/Shapes.h"
#include "design/UlvaraPalette.h"

#include <QPainter>

namespace ulv::design {

SurfacePanel::SurfacePanel(double radius, QWidget* parent, Edge edge)
    : QWidget(parent), m_radius(radius), m_edge(edge)
{}

void SurfacePanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, QRectF(rect()), m_radius, UlvaraPalette::surface.resolve(this));
    // The edge goes on after the fill, which would otherwise cover it.
    if (m_edge == Edge::hairline) {
        strokeRoundedRectInside(painter, QRectF(rect()), m_radius, UlvaraPalette::hairline(this), 1.0);
    }
}

} // namespace ulv::design
