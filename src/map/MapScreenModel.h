#pragma once

// The map screen without widgets: its state (toggles, the map selection, the fit and focus requests,
// the gallery's height, mode and keyboard cursor), the photos it shows, the texts and the rules that
// tie the map selection to the store's selection, and the gallery's click, key, drag, menu and action
// rules. The views draw from it and call it; the store keeps the map selection, the gallery height
// and the grid choice between visits (MapNavigation).
//
// Two selections meet here: the map selection (photos picked on the map; empty is the whole map)
// decides which photos the gallery lists, and the store's selection (tiles picked in the gallery) is
// always kept inside what the gallery can show.
//
// Main thread.

#include "map/MapRules.h"

#include <QObject>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ulv {
class PhotoStore;
}

namespace ulv::map {

// A chip under the gallery's header: "Mapa completo" first, then one per place name.
struct PlaceChip
{
    std::string name;
    int count = 0;
    bool selected = false;
    bool wholeMap = false;
    std::unordered_set<Uuid> ids; // the photos whose place is exactly the name
};

// An entry of a tile's context menu.
struct TileMenuItem
{
    std::string text;
    bool enabled = true;
};

// What the gallery's action bar may do now.
struct GalleryActions
{
    bool open = false;
    bool day = false;
    bool book = false;
    bool share = false;
    bool centre = false;
};

class MapScreenModel : public QObject
{
    Q_OBJECT

public:
    static constexpr double kDefaultGalleryHeight = 250.0;
    static constexpr double kMinimumGalleryHeight = 190.0;
    static constexpr double kCollapsedGalleryHeight = 50.0;
    static constexpr double kMapReserve = 172.0; // kept for the map and the handle
    static constexpr double kHeightStep = 40.0;

    // Starts from the screen's first values and restores the context kept on the store.
    explicit MapScreenModel(PhotoStore& store, QObject* parent = nullptr);

    PhotoStore& store() const { return m_store; }

    // ---- State ----
    bool periodOnly() const { return m_periodOnly; }
    void setPeriodOnly(bool on);
    bool satellite() const { return m_satellite; }
    void setSatellite(bool on);
    bool showRoute() const { return m_showRoute; }
    void setShowRoute(bool on);
    const std::unordered_set<Uuid>& mapSelection() const { return m_selection; }
    void setMapSelection(std::unordered_set<Uuid> selection);
    const Uuid& fitToken() const { return m_fit; }
    const Uuid& focusToken() const { return m_focus; }
    const std::unordered_set<Uuid>& focusIDs() const { return m_focusIDs; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool grid() const { return m_grid; }
    void setGrid(bool grid);
    double galleryHeight() const { return m_galleryHeight; }
    void setGalleryHeight(double height);
    double tileSize() const { return m_tileSize; }
    void setTileSize(double size);
    const std::optional<Uuid>& keyboardSelection() const { return m_keyboardSelection; }
    bool galleryFocused() const { return m_galleryFocused; }
    void setGalleryFocused(bool focused);
    bool sharing() const { return m_sharing; }
    void setSharing(bool sharing);

    // ---- What the screen shows ----
    // The mappable photos in the map's order; the records are the store's, valid until it changes
    // its catalog (this model follows at once).
    const std::vector<const PhotoAsset*>& mappable() const { return m_mappable; }
    std::vector<const PhotoAsset*> gallery() const;
    std::vector<const PhotoAsset*> selectedGallery() const;
    std::vector<PlaceChip> chips() const;
    std::string title() const;
    std::string dateRange() const;
    // "<n> fotos con coordenadas · explora un punto o elige un lugar abajo"
    std::string countLine() const;
    std::vector<GeoPoint> route() const { return routePoints(m_mappable); }
    bool periodAvailable() const;
    std::string periodHelp() const;
    bool routeAvailable() const { return route().size() >= 2; }

    // ---- Map actions ----
    void showAllLocations();
    // Selects the photos and frames them, even when they are already the selection.
    void showOnMap(std::unordered_set<Uuid> ids);

    // ---- The gallery's height ----
    // The height the gallery is shown at in a workspace `workspace` high.
    static double shownGalleryHeight(double requested, bool expanded, double workspace);
    void dragHandle(double translation, double workspace);
    void endHandleDrag() { m_dragHeight.reset(); }
    void resetGalleryHeight() { setGalleryHeight(kDefaultGalleryHeight); }
    void stepGalleryHeight(int direction, double workspace);

    // Tile sizes for a body offered `height`: the strip's thumbnails and tiles, the grid's thumbnails.
    static double stripThumbnailHeight(double height);
    static double stripTileWidth(double thumbnailHeight);
    static double gridThumbnailHeight(double height, double tileSize);

    // ---- The gallery ----
    void clickTile(const Uuid& id, bool toggle);
    void selectTileOnly(const Uuid& id);
    // False when there was nothing to move through.
    bool moveKeyboardSelection(int offset);
    // Whether the key was taken.
    bool openOnSpace();
    bool clearOnEscape();
    // "ulv-photo:" and the dragged photos' ids joined with ",".
    std::string dragPayload(const Uuid& id) const;
    void selectAll();
    void clearSelection();
    std::string selectAllText() const;
    std::string hintLeading() const;
    std::string hintTrailing() const;
    GalleryActions actions() const;
    void openPhoto(const Uuid& id);
    // The photo's day on the timeline ("Ver en Tiempo"); nothing for a photo without a date.
    void showPhotoDay(const Uuid& id);
    bool hasCaptureDate(const Uuid& id) const;
    // A tile's context menu, in order: "Abrir", "Ver en Tiempo" (while the photo has a date),
    // "Mostrar en el gestor de archivos".
    std::vector<TileMenuItem> tileMenu(const Uuid& id) const;
    void openSelected();
    void showSelectedDay();
    void openPhotoBooks();
    void startSharing() { setSharing(true); }
    void centreOnGallery();

signals:
    // Anything the views draw from changed.
    void changed();
    // A new fit or focus request, or new pins: the map updates.
    void mapInputsChanged();
    // The keyboard cursor moved to a photo: the strip scrolls to it.
    void keyboardSelectionMoved(ulv::Uuid id);

private:
    void restoreMapContext();
    void refreshMappable();
    void mapSelectionChanged();
    void newFitRequest();
    void newFocusRequest(std::unordered_set<Uuid> ids);
    void trimStoreSelection(const std::unordered_set<Uuid>& scope);
    const PhotoAsset* photo(const Uuid& id) const;
    std::unordered_set<Uuid> mappableIDs() const;

    PhotoStore& m_store;
    bool m_periodOnly = false;
    bool m_satellite = false;
    bool m_showRoute = false;
    std::unordered_set<Uuid> m_selection;
    Uuid m_fit = Uuid::random();
    Uuid m_focus = Uuid::random();
    std::unordered_set<Uuid> m_focusIDs;
    bool m_expanded = true;
    bool m_grid = false;
    double m_galleryHeight = kDefaultGalleryHeight;
    std::optional<double> m_dragHeight;
    double m_tileSize = 160.0;
    bool m_sharing = false;
    std::optional<Uuid> m_keyboardSelection;
    bool m_galleryFocused = false;
    std::vector<const PhotoAsset*> m_mappable;
    std::vector<Uuid> m_mappableOrder;
};

} // namespace ulv::map
