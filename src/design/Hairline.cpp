/*
 * Fills each separator as a rectangle in the palette's hairline colour, looked up at every paint,
 * so neither widget stores a colour.
 */
#include "design/Hairline.h"

#include "design/UlvaraPalette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ulv::design {

Hairline::Hairline(double thickness, double opacity, QWidget* parent)
    : QWidget(parent), m_thickness(thickness), m_opacity(opacity)
{
    // Rounds up to whole pixels: a thickness of 0.5 gets a widget 1 high, 1.5 one 2 high, and
    // paintEvent fills only m_thickness of it.
    setFixedHeight(std::max(1, static_cast<int>(std::ceil(thickness))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), m_thickness),
                     withOpacity(UlvaraPalette::hairline(this), m_opacity));
}

Divider::Divider(int height, QWidget* parent) : QWidget(parent)
{
    setFixedSize(1, height);
}

void Divider::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::hairline(this));
}

} // namespace ulv::design
