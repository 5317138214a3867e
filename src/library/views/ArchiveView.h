#pragma once

// `ArchiveView`: the "Archivo" screen, a mirror of the library folder: the visible photos grouped by
// the folder they sit in, one collapsible section per folder (closed at first, and kept open while
// its folder is listed), each photo a row with its thumbnail, file name, kind and capture date and
// the buttons that open it or show it in the file manager. It changes nothing in the catalog.
// Main thread.

#include "design/SectionedGrid.h"
#include "library/ArchiveGrouping.h"

#include <set>
#include <string>
#include <vector>

namespace ulv {

class PhotoStore;
class CellThumbnails;

namespace design {
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class ArchiveView : public design::SectionedGrid,
                    private design::SectionedGridModel,
                    private design::SectionedGridDelegate
{
public:
    explicit ArchiveView(PhotoStore& store, QWidget* parent = nullptr);
    ~ArchiveView() override;

    const std::vector<FolderGroup>& folders() const { return m_folders; }
    bool isExpanded(const std::string& folder) const { return m_expanded.contains(folder); }
    void setExpanded(const std::string& folder, bool expanded);

    // Where a row's buttons are, relative to the row.
    static QRect openButtonRect(QSize row);
    static QRect revealButtonRect(QSize row);

private:
    int sectionCount() const override;
    int itemCount(int section) const override;
    int cellHeight(int width) const override;
    void paintCell(QPainter& painter, const QRect& rect, design::GridItem item,
                   const design::CellState& state) override;
    int headerHeight(int section, int width) const override;
    void paintHeader(QPainter& painter, const QRect& rect, int section, bool hovered) override;
    bool headerIsClickable(int section) const override;
    void paintSection(QPainter& painter, const QRect& rect, int section) override;
    QString toolTip(design::GridItem item, QPoint position) const override;

    void rebuild();
    void scheduleRebuild();
    void rowClicked(design::GridItem item, QPoint position);
    const PhotoAsset& photoAt(design::GridItem item) const;

    PhotoStore& m_store;
    CellThumbnails* m_thumbnails;
    std::vector<FolderGroup> m_folders;
    std::set<std::string> m_expanded;
    bool m_rebuildPending = false;
    design::UlvaraLabel* m_location;
    design::UlvaraButton* m_revealButton;
};

} // namespace ulv
