#pragma once

// The map screen of the sidebar's "Mapa": a header with the title, the count and the map's switches;
// the map over a resizable gallery panel (its header with the title, count, dates, action bar and
// collapse button; the place chips and the view controls; the strip or grid; the hint row); and a
// footer. The screen's rules are MapScreenModel's; the map is told what to do through MapBridge.
// Main thread.

#include "map/MapBridge.h"
#include "map/MapScreenModel.h"
#include "map/OnlineTiles.h"
#include "screens/ScreenRegistry.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace ulv {
class CellThumbnails;
namespace design {
class UlvaraButton;
class UlvaraLabel;
class UlvaraSegmentedControl;
} // namespace design
} // namespace ulv

namespace ulv::map {

class MapWidget;
class MapGalleryStrip;
class MapGalleryGrid;
class GalleryPanel;
class GalleryResizeHandle;

class PhotoMapView : public QWidget
{
    Q_OBJECT

public:
    // `online`: the online tiles' settings; none reads those of the store's data folder (tests pass
    // their own). Turning them on or off, or a new address, is kept in that folder.
    PhotoMapView(PhotoStore& store, const screens::ScreenRegistry* screens, QWidget* parent = nullptr,
                 std::optional<OnlineTileSettings> online = std::nullopt);
    ~PhotoMapView() override;

    MapScreenModel& model() { return *m_model; }
    MapWidget& map() { return *m_map; }
    MapBridge& bridge() { return m_bridge; }
    MapGalleryStrip& strip() { return *m_strip; }
    MapGalleryGrid& grid() { return *m_grid; }
    QWidget& gallery();
    // Carries out the changes waiting for the next turn of the event loop (tests and screenshots).
    void refreshNow();
    // The workspace's height and the gallery's shown height.
    int workspaceHeight() const;
    int shownGalleryHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader(OnlineTileSettings online);
    QWidget* buildWorkspace();
    QWidget* buildGallery();
    QWidget* buildFooter();
    void scheduleRefresh();
    void refresh();
    void refreshChips();
    void updateMap();
    void layoutWorkspace();
    void showTileMenu(const Uuid& id, QPoint globalPosition);
    void openSharing();
    void saveOnlineSettings();
    void fitActionBar();

    std::unique_ptr<MapScreenModel> m_model;
    const screens::ScreenRegistry* m_screens;
    std::unique_ptr<CellThumbnails> m_thumbnails;
    MapWidget* m_map = nullptr;
    OnlineTiles* m_onlineTiles = nullptr;
    MapBridge m_bridge;
    QTimer m_refresh;

    design::UlvaraLabel* m_count = nullptr;
    design::UlvaraButton* m_period = nullptr;
    design::UlvaraButton* m_route = nullptr;
    design::UlvaraButton* m_satellite = nullptr;
    design::UlvaraButton* m_online = nullptr;
    QWidget* m_workspace = nullptr;
    QWidget* m_empty = nullptr;
    design::UlvaraLabel* m_emptyText = nullptr;
    GalleryResizeHandle* m_handle = nullptr;
    GalleryPanel* m_gallery = nullptr;
    design::UlvaraLabel* m_title = nullptr;
    design::UlvaraLabel* m_badge = nullptr;
    design::UlvaraLabel* m_dates = nullptr;
    QWidget* m_actionBar = nullptr;
    std::vector<design::UlvaraButton*> m_actions;
    bool m_compactActions = false;
    design::UlvaraButton* m_collapse = nullptr;
    QWidget* m_controls = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    design::UlvaraSegmentedControl* m_mode = nullptr;
    QSlider* m_tileSize = nullptr;
    QToolButton* m_selectMenu = nullptr;
    QStackedWidget* m_body = nullptr;
    design::UlvaraLabel* m_emptyGallery = nullptr;
    MapGalleryStrip* m_strip = nullptr;
    MapGalleryGrid* m_grid = nullptr;
    QWidget* m_hints = nullptr;
    design::UlvaraLabel* m_hintLeading = nullptr;
    design::UlvaraLabel* m_hintTrailing = nullptr;
    design::UlvaraLabel* m_routeNote = nullptr;
    design::UlvaraLabel* m_mapSource = nullptr;
    bool m_sharingOpen = false;
};

void registerMapScreens(screens::ScreenRegistry& screens);

} // namespace ulv::map
