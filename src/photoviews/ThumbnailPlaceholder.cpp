/*
 * Draws the symbol and optional caption that stand in for a picture, centred as one block.
 * paintThumbnailPlaceholder measures the wrapped caption first, because its height decides where
 * the symbol starts, then sets pen and brush and hands a box to one of the two symbol functions.
 * These draw in fractions of that box and rely on the pen and the empty brush set before. The
 * painter's state is saved and restored around it all, so callers get it back unchanged.
 */
#include "photoviews/ThumbnailPlaceholder.h"

#include "design/UlvaraPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace ulv {

namespace {

constexpr double kSymbolHeight = 22; // the title-2 text size
constexpr double kSpacing = 8;
constexpr int kCaptionPixels = 12;

// A framed landscape: a mountain and the sun inside a rounded rectangle.
void paintPhotoSymbol(QPainter& painter, const QRectF& box)
{
    // Positions follow the width and height of the box, while the corner and sun radii both follow
    // the height, which keeps them circular. In the 28.6 x 22 box used below, the sun's radius is
    // 1.98.
    const double w = box.width();
    const double h = box.height();
    painter.drawRoundedRect(box, h * 0.16, h * 0.16);
    // The path is left open, with both ends at the same height, so no base line is drawn. A brush
    // other than NoBrush would fill it.
    QPainterPath mountain;
    mountain.moveTo(box.left() + w * 0.14, box.bottom() - h * 0.2);
    mountain.lineTo(box.left() + w * 0.42, box.top() + h * 0.42);
    mountain.lineTo(box.left() + w * 0.62, box.top() + h * 0.64);
    mountain.lineTo(box.left() + w * 0.72, box.top() + h * 0.54);
    mountain.lineTo(box.right() - w * 0.14, box.bottom() - h * 0.2);
    painter.drawPath(mountain);
    painter.drawEllipse(QPointF(box.left() + w * 0.7, box.top() + h * 0.3), h * 0.09, h * 0.09);
}

// An external drive with a crossed badge at its lower right.
void paintMissingDriveSymbol(QPainter& painter, const QRectF& box)
{
    const double w = box.width();
    const double h = box.height();
    const QRectF drive(box.left(), box.top() + h * 0.28, w * 0.86, h * 0.5);
    painter.drawRoundedRect(drive, h * 0.12, h * 0.12);
    painter.drawLine(QPointF(drive.left() + w * 0.12, drive.center().y()),
                     QPointF(drive.left() + w * 0.3, drive.center().y()));
    // The centre lies 0.26 h from the right and bottom edges and the radius is 0.24 h, so the disc
    // ends 0.02 h inside the box. It overlaps the drive's corner and must be drawn after it to
    // cover the outline.
    const QPointF badge(box.right() - h * 0.26, box.bottom() - h * 0.26);
    const double r = h * 0.24;
    painter.save();
    painter.setBrush(painter.pen().color());
    painter.drawEllipse(badge, r, r);
    painter.restore();
    // A copy of the pen keeps its width and round caps; only the colour changes, to stand out on
    // the filled disc.
    QPen cross = painter.pen();
    cross.setColor(Qt::white);
    painter.save();
    painter.setPen(cross);
    // The arms end at 0.45 r on both axes, about 0.64 r from the centre, and so stay within the
    // disc.
    const double d = r * 0.45;
    painter.drawLine(badge + QPointF(-d, -d), badge + QPointF(d, d));
    painter.drawLine(badge + QPointF(-d, d), badge + QPointF(d, -d));
    painter.restore();
}

} // namespace

QString thumbnailPlaceholderCaption(bool missing)
{
    return missing ? QStringLiteral("Original no disponible") : QStringLiteral("Sin vista previa");
}

QColor thumbnailPlaceholderColor(const QWidget* widget)
{
    // Resolved at every call, so a caller that asks while painting follows a change of appearance.
    return design::UlvaraPalette::inkMuted.resolve(widget);
}

void paintThumbnailPlaceholder(QPainter& painter, const QRect& bounds, bool missing, bool large,
                               const QColor& color, const QString& ownCaption)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(kCaptionPixels);
    const QFontMetricsF metrics(font);
    const QString caption = ownCaption.isEmpty() ? thumbnailPlaceholderCaption(missing) : ownCaption;
    // This rectangle serves for measuring and for the caption's left edge and width; its top is
    // not used for drawing. The height of 1e6 leaves room for any number of wrapped lines. Bounds
    // 200 wide give 184 for the text, and bounds narrower than 16 give 0 instead of a negative
    // width.
    const QRectF captionArea(bounds.left() + kSpacing, 0, std::max(0.0, bounds.width() - 2 * kSpacing), 1e6);
    const double captionHeight =
        large ? metrics.boundingRect(captionArea, Qt::AlignHCenter | Qt::TextWordWrap, caption).height() : 0;
    // With a caption 15 high the block is 22 + 8 + 15 = 45 high; without one it is just the
    // symbol's 22.
    const double total = kSymbolHeight + (large ? kSpacing + captionHeight : 0);
    // QRect::center() names a whole pixel, and 0.5 moves to its middle. Bounds 101 high from 0
    // have their centre at 50 + 0.5, so a symbol alone starts at 39.5.
    const double top = bounds.center().y() + 0.5 - total / 2;
    const double symbolWidth = kSymbolHeight * 1.3;
    const QRectF symbol(bounds.center().x() + 0.5 - symbolWidth / 2, top, symbolWidth, kSymbolHeight);

    QPen pen(color);
    pen.setWidthF(1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (missing) {
        paintMissingDriveSymbol(painter, symbol);
    } else {
        paintPhotoSymbol(painter, symbol);
    }
    if (large) {
        painter.setFont(font);
        painter.setPen(color);
        // Font, width and wrapping must match those of the measurement above, or the lines would
        // break elsewhere and no longer fit captionHeight.
        painter.drawText(
            QRectF(captionArea.left(), top + kSymbolHeight + kSpacing, captionArea.width(), captionHeight),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
    }
    painter.restore();
}

} // namespace ulv
