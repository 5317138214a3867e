#include "timeline/views/TimelinePainting.h"

#include "app/design/Shapes.h"
#include "app/design/UlvaraPalette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace ulv {

using design::UlvaraPalette::accent;
using design::UlvaraPalette::inkMuted;
using design::UlvaraPalette::panel;
using design::UlvaraPalette::surface;
using design::UlvaraPalette::violet;

QColor tintColor(const Tint& tint, const QWidget* widget)
{
    switch (tint.role) {
    case PaletteRole::accent:
        return accent.resolve(widget, tint.opacity);
    case PaletteRole::surface:
        return surface.resolve(widget, tint.opacity);
    case PaletteRole::panel:
        return panel.resolve(widget, tint.opacity);
    case PaletteRole::inkMuted:
        return inkMuted.resolve(widget, tint.opacity);
    case PaletteRole::violet:
        return violet.resolve(widget, tint.opacity);
    case PaletteRole::hairline:
        return design::withOpacity(design::UlvaraPalette::hairline(widget), tint.opacity);
    }
    return {};
}

QSizeF capsuleSize(const QString& text, const QFont& font, double hPadding, double vPadding, double maxWidth)
{
    const QFontMetricsF metrics(font);
    const double width = std::min(metrics.horizontalAdvance(text) + 2 * hPadding, maxWidth);
    return {std::ceil(width), std::ceil(metrics.height() + 2 * vPadding)};
}

void paintCapsule(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                  const QColor& textColor, const QColor& fill, double hPadding)
{
    design::fillRoundedRect(painter, rect, rect.height() / 2, fill);
    painter.setFont(font);
    painter.setPen(textColor);
    const QRectF textRect = rect.adjusted(hPadding, 0, -hPadding, 0);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

DrawnButton::DrawnButton(Painter paint, QSize size, QWidget* parent)
    : QAbstractButton(parent), m_paint(std::move(paint)), m_size(size)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void DrawnButton::setSizeHint(QSize size)
{
    m_size = size;
    updateGeometry();
}

void DrawnButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_paint(painter, *this);
}

PaintedLayer::PaintedLayer(Painter paint, QWidget* parent) : QWidget(parent), m_paint(std::move(paint))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintedLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_paint(painter, *this);
}

RoundedClipEffect::RoundedClipEffect(double radius, QObject* parent)
    : QGraphicsEffect(parent), m_radius(radius)
{}

void RoundedClipEffect::draw(QPainter* painter)
{
    QPoint offset;
    QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) {
        return;
    }
    // Filling the shape with the picture as its brush keeps the corners antialiased, which a clip
    // path would not. The brush is scaled by hand, so the pixmap's own ratio must not count twice.
    const qreal ratio = pixmap.devicePixelRatio();
    pixmap.setDevicePixelRatio(1);
    const QRectF area(offset, QSizeF(pixmap.size()) / ratio);
    QBrush brush(pixmap);
    brush.setTransform(QTransform::fromTranslate(area.left(), area.top()).scale(1 / ratio, 1 / ratio));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawPath(design::continuousRoundedRect(area, m_radius));
    painter->restore();
}

} // namespace ulv
