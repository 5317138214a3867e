/*
 * Paints one photo tile in layers and computes the key that tells whether such a painting is still
 * valid. `paintPhotoTile` goes from the thumbnail up through caption, badges and selection mark to
 * the border, so each later layer covers the earlier ones. `photoTileKey` has to name the inputs
 * those layers depend on: something new drawn from the photo or the look needs a matching entry
 * there, or a cached tile could go on showing the old state. Both take their badges from
 * `tileBadges` and their date from `tileCaptionDate`, which keeps the two sides in agreement.
 */
#include "library/views/LibraryPainting.h"

#include "design/DrawnSymbols.h"
#include "design/SectionedGrid.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "library/PhotoTileRules.h"
#include "photoviews/CellThumbnails.h"

#include <QPainter>
#include <QPainterPath>

namespace ulv {

using namespace design;

namespace {

constexpr double kTileRadius = 15;
const QColor kShadow(0, 0, 0, qRound(0.33 * 255));

// The symbol from the icon set with the badge shadow under it.
void drawShadowedSymbol(QPainter& painter, std::string_view name, const QRectF& box, int side,
                        const QColor& color)
{
    // Four faint copies, one pixel off in each direction, add up to a soft edge; the real symbol
    // must come last to lie on top of them.
    for (const QPointF offset : {QPointF(0, 1), QPointF(0, -1), QPointF(1, 0), QPointF(-1, 0)}) {
        drawSymbol(painter, name, box.translated(offset), side, QColor(0, 0, 0, 40));
    }
    drawSymbol(painter, name, box, side, color);
}

} // namespace

// Uses whatever font the painter has, so the caller sets it first. The extra copy two pixels down
// makes the shadow heavier below the text. The pen is left at `color`.
void drawShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                      const QColor& color)
{
    painter.setPen(QColor(0, 0, 0, 48));
    for (const QPointF offset :
         {QPointF(0, 1), QPointF(0, -1), QPointF(1, 0), QPointF(-1, 0), QPointF(0, 2)}) {
        painter.drawText(rect.translated(offset), flags, text);
    }
    painter.setPen(color);
    painter.drawText(rect, flags, text);
}

// The radius and the `false` passed to `pictureKey` are the same values `paintPhotoTile` passes to
// `paint`; change them in both places together.
QByteArray photoTileKey(QSize size, qreal ratio, const PhotoAsset& photo, const TileLook& look,
                        CellThumbnails& thumbnails)
{
    const auto& id = photo.id.bytes();
    CellKey key;
    key.add(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()))
        .add(thumbnails.pictureKey(size, kTileRadius, photo, false, ratio))
        .add(photo.state == AssetState::missing)
        .add(look.selected)
        .add(look.hovered)
        .add(look.current);
    // Name and date are drawn only in these two states, so a plain tile keeps its key when just
    // its caption would differ.
    if (look.hovered || look.selected) {
        key.add(photo.displayName()).add(tileCaptionDate(photo));
    }
    const TileBadges badges = tileBadges(photo);
    // Presence is added apart from the text, so a video with an empty label and a photo that is no
    // video get different keys.
    key.add(badges.video.has_value())
        .add(badges.video.value_or(std::string()))
        .add(badges.raw)
        .add(badges.edited)
        .add(badges.favorite);
    return key.take();
}

void paintPhotoTile(QPainter& painter, const QRect& rect, const PhotoAsset& photo, const TileLook& look,
                    CellThumbnails& thumbnails, const QWidget* widget)
{
    thumbnails.paint(painter, rect, kTileRadius, photo, false, widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // As a QRectF, `right()` and `bottom()` are the true edges, not one pixel short as with QRect;
    // the insets below count on that.
    const QRectF tile(rect);
    const QColor accent = UlvaraPalette::accent.resolve(widget);

    // The caption, under the badges, while hovered or selected; with badges its lines sit above their
    // row, so the two never overlap.
    const TileBadges badges = tileBadges(photo);
    const bool hasBadges = badges.video || badges.raw || badges.edited || badges.favorite;
    if (look.hovered || look.selected) {
        constexpr double kBadgeRow = 8 + 12;
        // Top margin 12, name 15, gap 3, date 12 and bottom margin 12 make 54, or 74 with badges.
        // On a tile 200 high with badges the band starts at 126, the date ends at 168 and the
        // badge row starts at 180. A very low tile caps the band at its own height.
        const double captionHeight =
            std::min(tile.height(), 12.0 + 15 + 3 + 12 + 12 + (hasBadges ? kBadgeRow : 0));
        const QRectF band(tile.left(), tile.bottom() - captionHeight, tile.width(), captionHeight);
        QLinearGradient fade(band.topLeft(), band.bottomLeft());
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, QColor(0, 0, 0, qRound(0.65 * 255)));
        // The clip keeps the fade inside the rounded corners; restoring drops it before the texts,
        // badges and border are drawn.
        painter.save();
        painter.setClipPath(continuousRoundedRect(tile, kTileRadius));
        painter.fillRect(band, fade);
        painter.restore();
        const QRectF lines = band.adjusted(12, 12, -12, -12);
        painter.setFont(uiFont(12, QFont::DemiBold));
        const QString name = painter.fontMetrics().elidedText(qtext(photo.displayName()), Qt::ElideRight,
                                                              static_cast<int>(lines.width()));
        painter.setPen(Qt::white);
        painter.drawText(QRectF(lines.left(), lines.top(), lines.width(), 15),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.setFont(uiFont(10));
        painter.setPen(QColor(255, 255, 255, qRound(0.85 * 255)));
        painter.drawText(QRectF(lines.left(), lines.top() + 18, lines.width(), 12),
                         Qt::AlignLeft | Qt::AlignVCenter, qtext(tileCaptionDate(photo)));
    }

    // The badge row at the bottom-leading corner and the heart at the bottom-trailing corner.
    if (hasBadges) {
        painter.setFont(uiFont(10, QFont::DemiBold));
        double x = tile.left() + 8;
        const double baseline = tile.bottom() - 8 - 12;
        // Draws at the running `x` and moves it on by the text's width plus a gap of 5: a text 20
        // wide at 8 puts the next badge at 33. The font must be set before, since the width is
        // measured with it.
        const auto badgeText = [&](const QString& text) {
            const double width = painter.fontMetrics().horizontalAdvance(text);
            drawShadowedText(painter, QRectF(x, baseline, width + 2, 12), Qt::AlignLeft | Qt::AlignVCenter,
                             text, Qt::white);
            x += width + 5;
        };
        if (badges.video) {
            drawShadowedSymbol(painter, "play.fill", QRectF(x, baseline, 11, 12), 10, Qt::white);
            x += 11 + 5;
            badgeText(qtext(*badges.video));
        }
        if (badges.raw) {
            badgeText(QStringLiteral("RAW"));
        }
        if (badges.edited) {
            // Last in the row from the left, so `x` needs no advance; the heart is placed from the
            // right edge instead.
            drawShadowedSymbol(painter, "slider.horizontal.3", QRectF(x, baseline, 12, 12), 12, Qt::white);
        }
        if (badges.favorite) {
            const QRectF heart(tile.right() - 9 - 13, tile.bottom() - 9 - 12, 13, 12);
            paintHeartSymbol(painter, heart.translated(0, 1), kShadow);
            paintHeartSymbol(painter, heart, Qt::white);
        }
    }

    if (look.selected) {
        const QRectF mark(tile.right() - 8 - 20, tile.top() + 8, 20, 20);
        paintCheckCircleSymbol(painter, mark.translated(0, 1), kShadow);
        paintCheckCircleSymbol(painter, mark, accent);
    }

    if (look.selected) {
        drawRoundedRectPicture(painter, rect, kTileRadius, Qt::transparent, accent, 3);
    } else {
        drawRoundedRectPicture(painter, rect, kTileRadius, Qt::transparent,
                               QColor(255, 255, 255, qRound(0.18 * 255)), 0.7);
    }
    // A selected tile already has the stronger 3-wide accent border, so the keyboard ring is left
    // out there.
    if (look.current && !look.selected) {
        drawRoundedRectPicture(painter, rect, kTileRadius, Qt::transparent, withOpacity(accent, 0.6), 2);
    }
}

} // namespace ulv
