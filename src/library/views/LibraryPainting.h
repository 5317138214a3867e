#pragma once

// Drawing shared by the library's painted cells: the few symbols the icon set lacks, text with the
// soft shadow of tile badges, and the photo tile itself. Main thread (painting).

#include "catalog/CatalogRecords.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>

#include <string_view>

class QPainter;
class QWidget;

namespace ulv {

class CellThumbnails;

// Text in `color` over a soft black shadow (opacity 0.33, about 2 pixels around).
void drawShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                      const QColor& color);

// How a tile is drawn apart from its photo.
struct TileLook
{
    bool selected = false;
    bool hovered = false;
    bool current = false; // the keyboard's tile
};

// The photo tile: its thumbnail with corners of 15, the badge row, the favourite heart, the
// selection mark, the caption while hovered or selected, and the border.
void paintPhotoTile(QPainter& painter, const QRect& rect, const PhotoAsset& photo, const TileLook& look,
                    CellThumbnails& thumbnails, const QWidget* widget);
// What paintPhotoTile draws into a tile of `size` at `ratio` apart from the appearance, as a key
// that changes whenever the drawing would (see SectionedGridDelegate::cellKey).
QByteArray photoTileKey(QSize size, qreal ratio, const PhotoAsset& photo, const TileLook& look,
                        CellThumbnails& thumbnails);

} // namespace ulv
