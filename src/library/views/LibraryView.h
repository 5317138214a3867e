#pragma once

// `LibraryView`: the screen of "Fotos" and "Favoritos". A toolbar (the count, the grouping picker,
// the filter, the tile size and the library folder button; one row when it fits, else two), a
// hairline, and the visible photos in sections by year, month or day, or `EmptyPhotos` when there is
// none. A section header opens its period on the timeline. The tile size (150 to 310, 220 at first)
// and the grouping (by month at first) live as long as the screen. Main thread.

#include "library/LibraryGrouping.h"

#include <QWidget>

class QComboBox;
class QSlider;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace ulv {

class EmptyPhotos;
class PhotoGrid;
class PhotoStore;

namespace design {
class UlvaraSegmentedControl;
class UlvaraSymbolButton;
class UlvaraLabel;
} // namespace design

class LibraryView : public QWidget
{
public:
    static constexpr int kDefaultTileSize = 220;

    explicit LibraryView(PhotoStore& store, QWidget* parent = nullptr);

    LibraryGrouping grouping() const { return m_grouping; }
    void setGrouping(LibraryGrouping grouping);
    int tileSize() const { return m_tileSize; }
    void setTileSize(int size);

    PhotoGrid* grid() const { return m_grid; }
    const GroupedPhotos& grouped() const { return m_grouped; }
    // Whether the toolbar shows its one-row layout.
    bool wideToolbar() const { return m_wide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The visible photos again, their sections and the count; right away after a catalog change
    // (the grid refers to its records), otherwise once per turn of the event loop.
    void rebuild();
    void scheduleRebuild();
    void updateToolbarLayout();
    int wideToolbarWidth() const;
    void buildToolbar();
    void buildContent();
    void connectSignals();

    PhotoStore& m_store;
    LibraryGrouping m_grouping = LibraryGrouping::months;
    int m_tileSize = kDefaultTileSize;
    GroupedPhotos m_grouped;
    bool m_rebuildPending = false;
    bool m_wide = true;

    QWidget* m_toolbar;
    QVBoxLayout* m_toolbarRows;
    QHBoxLayout* m_firstRow;
    QHBoxLayout* m_secondRow;
    QWidget* m_count;
    design::UlvaraLabel* m_countText;
    design::UlvaraLabel* m_demoText;
    QWidget* m_divider;
    design::UlvaraSegmentedControl* m_groupingPicker;
    QComboBox* m_filterPicker;
    QWidget* m_tileSizeControl;
    QSlider* m_tileSlider;
    design::UlvaraSymbolButton* m_folderButton;
    QStackedWidget* m_content;
    EmptyPhotos* m_empty;
    PhotoGrid* m_grid;
    design::UlvaraLabel* m_duplicatesCaption;
};

} // namespace ulv
