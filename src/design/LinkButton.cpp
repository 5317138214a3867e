/*
 * Draws a link-like button by hand: sizeHint reserves room for the symbol, gap and text, and
 * paintEvent sets them out from the left with the same symbolSide and kSymbolGap. Both functions
 * have to change together, or the text is cut.
 */
#include "design/LinkButton.h"

#include "design/Symbols.h"
#include "design/UlvaraPalette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ulv::design {
namespace {

constexpr int kSymbolGap = 4;

} // namespace

LinkButton::LinkButton(const QString& text, const QFont& font, QWidget* parent, LinkFeedback feedback,
                       std::optional<std::string> symbol)
    : QAbstractButton(parent), m_feedback(feedback), m_symbol(std::move(symbol))
{
    setText(text);
    setAccessibleName(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover); // repaints as the pointer comes and goes
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int LinkButton::symbolSide() const
{
    return static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
}

QSize LinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // With a line height of 15.2 and a text 50.3 wide, the symbol takes 16 + 4 = 20, so the hint
    // is 20 + 51 + 2 = 73 wide and 16 + 4 = 20 high.
    const int symbol = m_symbol ? symbolSide() + kSymbolGap : 0;
    return {symbol + static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
            static_cast<int>(std::ceil(metrics.height())) + 4};
}

void LinkButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dims = m_feedback == LinkFeedback::dimWhilePressed && isDown();
    // Disabled wins over pressed, so the two opacities are not multiplied.
    painter.setOpacity(!isEnabled() ? 0.38 : (dims ? 0.6 : 1.0));
    const QColor color = UlvaraPalette::accent.resolve(this);
    // The underlined link starts at its left edge; the dimming one keeps a pixel before its symbol.
    int left = m_feedback == LinkFeedback::underlineWhileHovered && !m_symbol ? 0 : 1;
    if (m_symbol) {
        const int side = symbolSide();
        drawSymbol(painter, *m_symbol, QRectF(left, 0, side, height()), side, color);
        left += side + kSymbolGap;
    }
    QFont font = this->font();
    // The underline follows underMouse at paint time and relies on the repaints that WA_Hover
    // causes.
    font.setUnderline(m_feedback == LinkFeedback::underlineWhileHovered && underMouse());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace ulv::design
