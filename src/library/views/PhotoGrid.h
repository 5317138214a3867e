#pragma once

// `PhotoGrid`: photo tiles in sections, on the program's one sectioned grid. It serves the "Fotos"
// and "Favoritos" screens (a section per year, month or day) and the story pages (one section, or an
// Event's Moments). Each tile shows its photo with badges and the store's selection, and carries the
// tile's gestures: a click selects it (Ctrl + clic adds or removes it; the arrow keys select as a
// click does), a double click or Return opens it, dragging carries "ulv-photo:" with the photo or the whole
// selection, and its context menu changes the photo. Sections come with their header (painted; a clickable
// one reports headerClicked). Drops are taken only where the screen sets a drop handler.
//
// The photos are records of the store's catalog: the screen gives new sections after every catalog
// change, before the grid paints again. Main thread.

#include "catalog/CatalogRecords.h"
#include "design/SectionedGrid.h"

#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

class PhotoStore;
class CellThumbnails;

// A section's header: a title, then a count in muted text or a symbol, in one row.
struct PhotoSectionHeader
{
    QString title;
    QFont titleFont;
    std::optional<QString> count;      // "12", muted, 10 pixels medium
    std::optional<std::string> symbol; // after the title: "chevron.right" or "arrow.up.right"
    int symbolSide = 9;
    bool clickable = false;
    QString toolTip;
    int height = 24;
};

struct PhotoGridSection
{
    std::vector<const PhotoAsset*> photos;
    std::optional<PhotoSectionHeader> header;
    int indent = 0;        // room at the left of the section (an Event's time rail)
    int minimumHeight = 0; // of the whole section
    // Paints the room at the left, given the section's whole rectangle.
    std::function<void(QPainter&, const QRect&, const QWidget*)> paintRoom;
};

class PhotoGrid : public design::SectionedGrid,
                  public design::SectionedGridModel,
                  private design::SectionedGridDelegate
{
    Q_OBJECT

public:
    PhotoGrid(PhotoStore& store, QWidget* parent = nullptr);
    ~PhotoGrid() override;

    void setSections(std::vector<PhotoGridSection> sections);
    const std::vector<PhotoGridSection>& sections() const { return m_sections; }
    // The minimum width of a tile (its column).
    void setMinimumTileWidth(int width);

    // Takes the texts dropped on the grid; true when one was accepted. None: no drops.
    void setDropHandler(std::function<bool(const std::string& text)> handler);

    // The photo of an item.
    const PhotoAsset& photoAt(design::GridItem item) const;
    CellThumbnails& thumbnails() const { return *m_thumbnails; }

    // The model: the sections' photos, the "ulv-photo:" drag, drops through the drop handler.
    int sectionCount() const override;
    int itemCount(int section) const override;
    QMimeData* dragData(design::GridItem item) const override;
    bool acceptsDrop(const QMimeData* mime) const override;
    bool drop(std::optional<design::GridItem> target, const QMimeData* mime) override;

private:
    // Delegate.
    int cellHeight(int width) const override;
    void paintCell(QPainter& painter, const QRect& rect, design::GridItem item,
                   const design::CellState& state) override;
    QByteArray cellKey(design::GridItem item, const design::CellState& state) override;
    int headerHeight(int section, int width) const override;
    void paintHeader(QPainter& painter, const QRect& rect, int section, bool hovered) override;
    bool headerIsClickable(int section) const override;
    int sectionIndent(int section) const override;
    int sectionMinimumHeight(int section) const override;
    void paintSection(QPainter& painter, const QRect& rect, int section) override;
    QString toolTip(design::GridItem item, QPoint position) const override;
    QString headerToolTip(int section) const override;

    void click(design::GridItem item, bool toggle);
    void open(design::GridItem item);
    void showMenu(design::GridItem item, QPoint globalPosition);

    PhotoStore& m_store;
    CellThumbnails* m_thumbnails;
    std::vector<PhotoGridSection> m_sections;
    std::function<bool(const std::string&)> m_dropHandler;
};

} // namespace ulv
