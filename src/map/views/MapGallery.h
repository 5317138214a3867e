#pragma once

// The map gallery's two bodies, a one-row strip and the shared grid, over the screen model's gallery
// photos: tiles with the photo, its name and capture date, the accent frame and check of the store
// selection and the play mark of videos. Clicks, double clicks, context menus and drags are turned
// into signals; the screen applies the model's rules. Main thread.

#include "design/SectionedGrid.h"
#include "map/MapScreenModel.h"

#include <QAbstractScrollArea>

#include <memory>

namespace ulv {
class CellThumbnails;
}

namespace ulv::map {

// Draws one tile: the thumbnail `thumbnailHeight` high on top, the texts under it.
void paintGalleryTile(QPainter& painter, const QRect& rect, double thumbnailHeight, const PhotoAsset& photo,
                      bool selected, CellThumbnails& thumbnails, const QWidget* widget);
// What a screen reader and the tooltip say of a tile.
QString galleryTileHelp(const PhotoAsset& photo);
QString galleryTileAccessibleText(const PhotoAsset& photo, bool selected);

// The photos' mime data for a drag: the payload as plain text.
QMimeData* galleryDragData(const MapScreenModel& model, const Uuid& id);

// A horizontal row of tiles that scrolls sideways; only the tiles on screen are painted.
class MapGalleryStrip : public QAbstractScrollArea
{
    Q_OBJECT

public:
    MapGalleryStrip(MapScreenModel& model, CellThumbnails& thumbnails, QWidget* parent = nullptr);

    // The photos changed: lays the row out again.
    void reload();
    // Scrolls the photo's tile to the middle.
    void scrollToPhoto(const Uuid& id);
    QRect tileRect(int index) const;
    double thumbnailHeight() const;
    double tileWidth() const;
    std::optional<int> tileAt(QPoint viewportPosition) const;

signals:
    void tileClicked(ulv::Uuid id, bool toggle);
    void tileDoubleClicked(ulv::Uuid id);
    void tileMenuRequested(ulv::Uuid id, QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();

    MapScreenModel& m_model;
    CellThumbnails& m_thumbnails;
    std::vector<const PhotoAsset*> m_photos;
    std::optional<int> m_pressed;
    QPoint m_pressPosition;
    bool m_dragged = false;
};

// The gallery as the shared grid: one section, columns of at least the tile size.
class MapGalleryGrid : public design::SectionedGrid,
                       private design::SectionedGridModel,
                       private design::SectionedGridDelegate
{
    Q_OBJECT

public:
    MapGalleryGrid(MapScreenModel& model, CellThumbnails& thumbnails, QWidget* parent = nullptr);

    void reload();
    const std::vector<const PhotoAsset*>& photos() const { return m_photos; }
    // The height the body is offered, which sets the thumbnails' height.
    void setOfferedHeight(double height);

private:
    int sectionCount() const override { return 1; }
    int itemCount(int) const override { return static_cast<int>(m_photos.size()); }
    QMimeData* dragData(design::GridItem item) const override;
    int cellHeight(int width) const override;
    void paintCell(QPainter& painter, const QRect& rect, design::GridItem item,
                   const design::CellState& state) override;
    QString toolTip(design::GridItem item, QPoint position) const override;
    QString accessibleText(design::GridItem item) const override;

    MapScreenModel& m_model;
    CellThumbnails& m_thumbnails;
    std::vector<const PhotoAsset*> m_photos;
    double m_offeredHeight = 250;
};

} // namespace ulv::map
