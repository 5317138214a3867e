/*
 * Lays out and paints a tile with two lines of text to its right. The size hint and the painting
 * build on the same metrics, fonts, spacings and shadow margins, so a change to one of them must
 * suit both. Painting starts from the tile's rectangle and places the text relative to it, so
 * whatever moves the tile moves the text too.
 */
#include "design/UlvaraBrand.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ulv::design {

namespace {

constexpr double kSpacing = 11.0;
constexpr double kLineSpacing = 3.0;
constexpr double kShadowRadius = 10.0;
constexpr double kShadowOffsetY = 4.0;
const QString kName = QStringLiteral("ULV Fotos");
const QString kMaker = QStringLiteral("ULVARA OS");

QFont nameFont(bool compact)
{
    return uiFont(brandMetrics(compact).nameSize, QFont::DemiBold);
}

QFont makerFont()
{
    return uiFont(8, QFont::DemiBold, 2.0);
}

} // namespace

BrandMetrics brandMetrics(bool compact)
{
    // The values follow the field order of BrandMetrics: symbol side, tile side, tile radius, name
    // size.
    return compact ? BrandMetrics{23, 40, 13, 17} : BrandMetrics{28, 48, 16, 22};
}

UlvaraBrand::UlvaraBrand(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QMargins UlvaraBrand::shadowMargins() const
{
    // Left, top, right, bottom. The bottom has the most room because the shadow is drawn 4 pixels
    // down; the text stands on the right, so no room is added there.
    return {8, 6, 0, 12};
}

QRectF UlvaraBrand::tileRect() const
{
    const QMargins margins = shadowMargins();
    const double side = brandMetrics(m_compact).tileSide;
    // Centres the tile, then shifts it by half the difference of the margins, here (6 - 12) / 2 =
    // -3. In a compact widget 58 pixels high this gives 9 - 3 = 6, exactly the top margin.
    const double top = (height() - side) / 2.0 + (margins.top() - margins.bottom()) / 2.0;
    return {static_cast<double>(margins.left()), top, side, side};
}

QSize UlvaraBrand::sizeHint() const
{
    const BrandMetrics metrics = brandMetrics(m_compact);
    const QFontMetricsF name(nameFont(m_compact));
    const QFontMetricsF maker(makerFont());
    const double textWidth = std::max(name.horizontalAdvance(kName), maker.horizontalAdvance(kMaker));
    const double textHeight = name.height() + kLineSpacing + maker.height();
    const QMargins margins = shadowMargins();
    const double width = margins.left() + metrics.tileSide + kSpacing + textWidth + margins.right();
    const double height = std::max(metrics.tileSide, textHeight) + margins.top() + margins.bottom();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize UlvaraBrand::minimumSizeHint() const
{
    return sizeHint();
}

void UlvaraBrand::paintEvent(QPaintEvent* /*event*/)
{
    const BrandMetrics metrics = brandMetrics(m_compact);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF tile = tileRect();
    const QImage shadow =
        roundedRectShadow(tile.size(), metrics.tileRadius, UlvaraPalette::accent.resolve(this, 0.2),
                          kShadowRadius, devicePixelRatioF());
    const double margin = shadowMargin(kShadowRadius);
    // The shadow image extends past the tile by the margin on each side, so it starts that much
    // further up and left, then drops by the offset.
    painter.drawImage(tile.topLeft() + QPointF(-margin, kShadowOffsetY - margin), shadow);
    fillRoundedRect(painter, tile, metrics.tileRadius, UlvaraPalette::brandGradient(tile));
    strokeRoundedRectInside(painter, tile, metrics.tileRadius, withOpacity(Qt::white, 0.35), 1.0);
    drawSymbol(painter, "camera.aperture", tile, metrics.symbolSide, Qt::white);

    const QFont name = nameFont(m_compact);
    const QFont maker = makerFont();
    const QFontMetricsF nameMetrics(name);
    const QFontMetricsF makerMetrics(maker);
    const double textHeight = nameMetrics.height() + kLineSpacing + makerMetrics.height();
    const double x = tile.right() + kSpacing;
    // The two lines are centred as one block on the tile, not on the widget, whose centre lies 3
    // pixels lower.
    double y = tile.center().y() - textHeight / 2.0;
    painter.setFont(name);
    painter.setPen(UlvaraPalette::ink.resolve(this));
    // Drawing at a point takes the baseline, so the ascent is added to the top of the line.
    painter.drawText(QPointF(x, y + nameMetrics.ascent()), kName);
    y += nameMetrics.height() + kLineSpacing;
    painter.setFont(maker);
    painter.setPen(UlvaraPalette::inkMuted.resolve(this));
    painter.drawText(QPointF(x, y + makerMetrics.ascent()), kMaker);
}

} // namespace ulv::design
