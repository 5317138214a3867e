/*
 * Draws a faint ring with an accent arc whose angle comes from an endlessly repeating animation.
 * Each animation step stores the angle and requests a repaint. Showing the widget starts the
 * animation and hiding it stops it.
 */
#include "design/UlvaraSpinner.h"

#include "design/UlvaraPalette.h"

#include <QPainter>
#include <QVariantAnimation>

namespace ulv::design {

UlvaraSpinner::UlvaraSpinner(int side, QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    // -1 repeats without end, one turn every 900 milliseconds until stop is called.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

bool UlvaraSpinner::animating() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void UlvaraSpinner::showEvent(QShowEvent* /*event*/)
{
    m_turn->start();
}

void UlvaraSpinner::hideEvent(QHideEvent* /*event*/)
{
    m_turn->stop();
}

void UlvaraSpinner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = std::max(1.5, width() / 9.0);
    // A pen straddles the outline it follows, so the ring is inset to keep the stroke inside the
    // widget.
    const QRectF ring = QRectF(rect()).adjusted(line, line, -line, -line);
    painter.setPen(QPen(UlvaraPalette::inkMuted.resolve(this, 0.18), line));
    painter.drawEllipse(ring);
    QPen arc(UlvaraPalette::accent.resolve(this), line);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the arc turn clockwise.
    painter.drawArc(ring, static_cast<int>(-m_angle * 16), 100 * 16);
}

} // namespace ulv::design
