#include "design/UlvaraSymbolButton.h"

#include "design/Symbols.h"

#include <QPainter>

namespace ulv::design {

UlvaraSymbolButton::UlvaraSymbolButton(std::string symbol, int side, const DynamicColor& color, QSize frame,
                                       QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_side(side), m_color(color), m_frame(frame)
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize UlvaraSymbolButton::sizeHint() const
{
    return m_frame;
}

void UlvaraSymbolButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const double opacity = !isEnabled() ? 0.38 : (isDown() ? 0.6 : 1.0);
    drawSymbol(painter, m_symbol, QRectF(rect()), m_side, m_color.resolve(this, opacity));
}

} // namespace ulv::design
