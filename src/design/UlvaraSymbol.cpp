/*
 * Keeps a symbol's name, size, colour and opacity and passes them to paintNamedSymbol at each
 * paint. The setters store new values and request a repaint. The colour is resolved while
 * painting, so a repaint after an appearance change uses the other value.
 */
#include "design/UlvaraSymbol.h"

#include "design/DrawnSymbols.h"

#include <QPainter>

namespace ulv::design {

UlvaraSymbol::UlvaraSymbol(std::string name, int side, const DynamicColor& color, QSize frame,
                           QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_side(side), m_color(color)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UlvaraSymbol::setName(std::string name)
{
    m_name = std::move(name);
    update();
}

void UlvaraSymbol::setColor(const DynamicColor& color, double opacity)
{
    m_color = color;
    m_opacity = opacity;
    update();
}

void UlvaraSymbol::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintNamedSymbol(painter, m_name, QRectF(rect()), m_side, m_color.resolve(this, m_opacity));
}

} // namespace ulv::design
