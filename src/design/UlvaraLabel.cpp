/*
 * Paints text in two ways: elided text is drawn directly, the rest goes through QLabel with the
 * colour passed in its palette. Both resolve the colour at paint time.
 */
#include "design/UlvaraLabel.h"

#include <QPainter>

namespace ulv::design {

UlvaraLabel::UlvaraLabel(const QString& text, const QFont& font, const DynamicColor& color, QWidget* parent)
    : QLabel(parent), m_color(color)
{
    // Set before the text, so that the text is never taken for markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
}

void UlvaraLabel::setColor(const DynamicColor& color, double opacity)
{
    m_color = color;
    m_opacity = opacity;
    update();
}

void UlvaraLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    // Returning to Qt::ElideNone does not turn wrapping back on; the caller must ask again.
    setWordWrap(false);
    updateGeometry();
    update();
}

QColor UlvaraLabel::resolvedColor() const
{
    return m_color.resolve(this, m_opacity);
}

QSize UlvaraLabel::minimumSizeHint() const
{
    if (m_elide == Qt::ElideNone) {
        return QLabel::minimumSizeHint();
    }
    // Zero width lets a layout squeeze the label, which then elides.
    return {0, QLabel::minimumSizeHint().height()};
}

void UlvaraLabel::paintEvent(QPaintEvent* event)
{
    const QColor color = resolvedColor();
    if (m_elide != Qt::ElideNone) {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(color);
        const QRect area = contentsRect();
        painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), m_elide, area.width()));
        return;
    }
    // Setting the palette causes another repaint, so it happens only when the colour differs;
    // otherwise painting would repeat endlessly.
    if (palette().color(QPalette::WindowText) != color) {
        QPalette own = palette();
        own.setColor(QPalette::WindowText, color);
        setPalette(own);
    }
    QLabel::paintEvent(event);
}

} // namespace ulv::design
