/*
 * Draws one symbol whose opacity and colour are worked out at each paint from the button's
 * enabled, pressed and hovered state. Clicking and the pressed state come from QAbstractButton, so
 * the code here covers only size, focus and looks.
 */
#include "design/UlvaraSymbolButton.h"

#include "design/DrawnSymbols.h"

#include <QPainter>

namespace ulv::design {

UlvaraSymbolButton::UlvaraSymbolButton(std::string symbol, int side, const DynamicColor& color, QSize frame,
                                       QWidget* parent, SymbolButtonFeedback feedback)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_side(side), m_color(color), m_frame(frame),
      m_feedback(feedback)
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover); // repaints as the pointer comes and goes
    setFocusPolicy(Qt::TabFocus);
}

QSize UlvaraSymbolButton::sizeHint() const
{
    return m_frame;
}

void UlvaraSymbolButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const bool dims = m_feedback == SymbolButtonFeedback::dimWhilePressed && isDown();
    // A disabled button does not light up, even with the pointer over it.
    const bool lights = m_feedback == SymbolButtonFeedback::accentWhileHovered && underMouse() && isEnabled();
    // Disabled takes precedence over pressed, so the two opacities are not combined.
    painter.setOpacity(!isEnabled() ? 0.38 : (dims ? 0.6 : 1.0));
    const DynamicColor& color = lights ? UlvaraPalette::accent : m_color;
    paintNamedSymbol(painter, m_symbol, QRectF(rect()), m_side, color.resolve(this));
}

} // namespace ulv::design
