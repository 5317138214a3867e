/*
 * Turns tints into colours, measures and paints one-line text capsules, runs the paint function of
 * a button, and caches the rounded picture of a thumbnail. A caller sizes a capsule with
 * capsuleSize() and paints it with paintCapsule(), giving both the same font and horizontal
 * padding so that the text fits. The effect keeps its finished pixmap with a snapshot of what the
 * thumbnail showed, and builds it again only when the snapshot differs or overlayChanged() was
 * called.
 */
#include "timeline/views/TimelinePainting.h"

#include "design/Shapes.h"
#include "design/UlvaraPalette.h"
#include "photoviews/PhotoThumbnail.h"
#include "photoviews/ThumbnailPlaceholder.h"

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
        // The hairline colour is a function of the widget that takes no opacity, so the opacity is
        // applied to its result.
        return design::withOpacity(design::UlvaraPalette::hairline(widget), tint.opacity);
    }
    return {};
}

QSizeF capsuleSize(const QString& text, const QFont& font, double hPadding, double vPadding, double maxWidth)
{
    const QFontMetricsF metrics(font);
    const double width = std::min(metrics.horizontalAdvance(text) + 2 * hPadding, maxWidth);
    // Rounding up keeps a fraction of a pixel from cutting the text: an advance of 40.2 with 8 of
    // padding on each side is 56.2, so 57 wide. The cap comes before the rounding, so a fractional
    // maxWidth can be passed by less than a pixel.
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
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Repaints the button when the pointer enters or leaves, so the paint function can draw a
    // hover state.
    setAttribute(Qt::WA_Hover);
}

void DrawnButton::setSizeHint(QSize size)
{
    m_size = size;
    updateGeometry();
}

void DrawnButton::paintEvent(QPaintEvent*)
{
    if (!m_paint) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_paint(painter, *this);
}

RoundedPreviewEffect::RoundedPreviewEffect(double radius, Overlay overlay, PhotoThumbnail* thumbnail)
    : QGraphicsEffect(thumbnail), m_radius(radius), m_overlay(std::move(overlay)), m_thumbnail(thumbnail)
{}

void RoundedPreviewEffect::overlayChanged()
{
    // The overlay's content is not part of Shown, so update() alone would copy the old pixmap
    // again.
    m_overlayChanged = true;
    update();
}

RoundedPreviewEffect::Shown RoundedPreviewEffect::shown() const
{
    // The cache key stands for the picture, so no pixels are compared.
    return {m_thumbnail->image().cacheKey(),
            m_thumbnail->photo().state == AssetState::missing,
            m_thumbnail->fit(),
            m_thumbnail->size(),
            m_thumbnail->devicePixelRatioF(),
            thumbnailPlaceholderColor(m_thumbnail).rgba()};
}

void RoundedPreviewEffect::draw(QPainter* painter)
{
    const Shown now = shown();
    if (m_overlayChanged || m_result.isNull() || m_shown != now) {
        // Asking for the source draws the thumbnail into a new pixmap and scales its picture, so
        // it is asked only when what it shows changed.
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &m_offset, QGraphicsEffect::NoPad);
        // The flag and the snapshot stay as they were, so the next paint tries again.
        if (source.isNull()) {
            return;
        }
        // Filling the shape with the picture as its brush keeps the corners antialiased, which a
        // clip path would not. The brush works in device pixels.
        const qreal ratio = source.devicePixelRatio();
        QPixmap picture = source;
        picture.setDevicePixelRatio(1);
        m_result = QPixmap(source.size());
        m_result.fill(Qt::transparent);
        QPainter result(&m_result);
        result.setRenderHint(QPainter::Antialiasing);
        result.setPen(Qt::NoPen);
        result.setBrush(picture);
        result.drawPath(design::continuousRoundedRect(QRectF(m_result.rect()), m_radius * ratio));
        if (m_overlay) {
            // The overlay draws in logical units: a source 400 pixels wide at ratio 2 gives it a
            // rectangle 200 wide.
            result.scale(ratio, ratio);
            m_overlay(result, QRectF(QPointF(0, 0), QSizeF(source.size()) / ratio));
        }
        result.end();
        m_result.setDevicePixelRatio(ratio);
        m_shown = now;
        m_overlayChanged = false;
    }
    painter->drawPixmap(m_offset, m_result);
}

} // namespace ulv
