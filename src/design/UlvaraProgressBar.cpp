/*
 * Paints a rounded track and, over it, an accent fill as wide as the stored share of the track.
 * Setting the value clamps it and requests the repaint that reads it.
 */
#include "design/UlvaraProgressBar.h"

#include "design/UlvaraPalette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ulv::design {

UlvaraProgressBar::UlvaraProgressBar(int width, QWidget* parent) : QWidget(parent)
{
    setFixedSize(width, 6);
}

void UlvaraProgressBar::setValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    update();
}

void UlvaraProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const double radius = track.height() / 2.0;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, UlvaraPalette::inkMuted.resolve(this, 0.18));
    // Zero draws no fill. Above it, the fill is at least as wide as the track is high, which keeps
    // its ends round: at width 200, 0.01 gives 6 pixels, not 2.
    if (m_value > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(track.left(), track.top(),
                                   std::max(track.height(), track.width() * m_value), track.height()),
                            radius, radius);
        painter.fillPath(fill, UlvaraPalette::accent.resolve(this));
    }
}

} // namespace ulv::design
