/*
 * Measures and paints a small capsule label. The size hint and the painting use the same paddings,
 * icon side and font, so a badge given its hinted size shows its whole title. The colour is
 * resolved anew at each paint, so a repaint is enough to follow a change of appearance.
 */
#include "design/UlvaraBadge.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"

#include <QPainter>

#include <cmath>

namespace ulv::design {

namespace {

constexpr double kSpacing = 5.0;
constexpr double kHorizontalPadding = 9.0;
constexpr double kVerticalPadding = 5.0;
constexpr int kIconSide = 11;

} // namespace

UlvaraBadge::UlvaraBadge(const QString& title, std::optional<std::string> icon, bool accent, QWidget* parent)
    : QWidget(parent), m_title(title), m_icon(std::move(icon)), m_accent(accent),
      m_font(uiFont(10, QFont::Medium))
{
    // A layout may squeeze the badge from its hint down to minimumSizeHint, but does not stretch
    // it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void UlvaraBadge::setTitle(const QString& title)
{
    m_title = title;
    updateGeometry();
    update();
}

QColor UlvaraBadge::foreground() const
{
    return (m_accent ? UlvaraPalette::accent : UlvaraPalette::inkMuted).resolve(this);
}

// A title 40 pixels wide with an icon gives 40 + 18 + 11 + 5 = 74. Fractions round up, since a
// lost fraction would elide the title.
QSize UlvaraBadge::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    double width = metrics.horizontalAdvance(m_title) + 2 * kHorizontalPadding;
    if (m_icon) {
        width += kIconSide + kSpacing;
    }
    const double height = std::max(metrics.height(), static_cast<double>(kIconSide)) + 2 * kVerticalPadding;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize UlvaraBadge::minimumSizeHint() const
{
    // Leaves no room for the title: 18 pixels without an icon, 34 with one.
    return {static_cast<int>(2 * kHorizontalPadding + (m_icon ? kIconSide + kSpacing : 0)),
            sizeHint().height()};
}

void UlvaraBadge::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = foreground();
    const QRectF area(rect());
    // Half the height as radius makes both ends semicircles.
    const double radius = area.height() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(area, radius, radius);
    painter.fillPath(capsule, withOpacity(color, 0.08));

    QRectF content =
        area.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    if (m_icon) {
        drawSymbol(painter, *m_icon, QRectF(content.left(), content.top(), kIconSide, content.height()),
                   kIconSide, color);
        content.setLeft(content.left() + kIconSide + kSpacing);
    }
    painter.setFont(m_font);
    painter.setPen(color);
    const QFontMetricsF metrics(m_font);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_title, Qt::ElideRight, content.width()));
}

} // namespace ulv::design
