#pragma once

// What the inbox browser's grid shows: one section per group of the browser's model, headed by the
// group's title and count, with a tile per photo (thumbnail, file name, date status, selection mark
// and the magenta frame of the selected period). Dragging a tile carries the selection it belongs
// to, or the tile alone; dragging a header carries its whole group. Main thread.

#include "design/SectionedGrid.h"
#include "photoviews/CellThumbnails.h"

#include <QObject>

#include <filesystem>
#include <optional>

namespace ulv {

class InboxBrowserModel;
struct PhotoAsset;

class InboxGridSource : public QObject,
                        public design::SectionedGridModel,
                        public design::SectionedGridDelegate
{
public:
    // Installs itself on the grid; the grid repaints when a thumbnail arrives.
    InboxGridSource(InboxBrowserModel& model, design::SectionedGrid& grid);

    // Whether the groups show (not in the inbox scope without an inbox folder).
    void setShowsGroups(bool shows);
    // The model's groups changed: the grid lays out again.
    void reload();
    // The photo of an item, or null.
    const PhotoAsset* photoAt(design::GridItem item) const;
    // The file a tile reads: the inbox file in the inbox scope, else none (the library's file).
    std::optional<std::filesystem::path> sourceFile(const PhotoAsset& photo) const;
    CellThumbnails& thumbnails() { return m_thumbnails; }

    // ---- SectionedGridModel ----------------------------------------------------------------------
    int sectionCount() const override;
    int itemCount(int section) const override;
    QMimeData* dragData(design::GridItem item) const override;
    QMimeData* headerDragData(int section) const override;

    // ---- SectionedGridDelegate -------------------------------------------------------------------
    int cellHeight(int width) const override;
    void paintCell(QPainter& painter, const QRect& rect, design::GridItem item,
                   const design::CellState& state) override;
    QByteArray cellKey(design::GridItem item, const design::CellState& state) override;
    int headerHeight(int section, int width) const override;
    void paintHeader(QPainter& painter, const QRect& rect, int section, bool hovered) override;
    QString toolTip(design::GridItem item, QPoint position) const override;
    QString headerToolTip(int section) const override;

private:
    // Stops the loads of tiles that left the screen, once the grid has settled.
    void scheduleRetain();

    InboxBrowserModel& m_model;
    design::SectionedGrid& m_grid;
    CellThumbnails m_thumbnails;
    bool m_showsGroups = true;
    bool m_retainPosted = false;
};

} // namespace ulv
