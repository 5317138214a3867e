/*
 * Holds the state of the map screen and turns user actions into changes of the store and requests
 * to the map. Two selections work together: m_selection narrows the gallery to photos picked on
 * the map, while the store's selection marks tiles; when the first changes, the second is trimmed
 * to what the gallery can show. Store signals rebuild m_mappable, from which the gallery, chips
 * and texts are derived on demand. Observers hear `changed` for the screen and `mapInputsChanged`
 * for the map, with a new token when the map should move.
 */
#include "map/MapScreenModel.h"

#include "catalog/PhotoDateCache.h"
#include "store/CountedNoun.h"
#include "store/MapNavigation.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <unordered_map>

namespace ulv::map {

// The list is filled first because restoreMapContext looks the remembered photos up in it. The
// empty filter lets undated photos and any period through.
MapScreenModel::MapScreenModel(PhotoStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    m_mappable = mappablePhotos(m_store.catalogPhotosMatching(m_store.query()), {});
    for (const PhotoAsset* photo : m_mappable) {
        m_mappableOrder.push_back(photo->id);
    }
    connect(&m_store, &PhotoStore::catalogChanged, this, &MapScreenModel::refreshMappable);
    connect(&m_store, &PhotoStore::queryChanged, this, &MapScreenModel::refreshMappable);
    // While the filter is off, a new period cannot change the list, so only the toggle is
    // refreshed. With it on, the old selection belonged to the old period and is dropped, and the
    // map is framed anew.
    connect(&m_store, &PhotoStore::timelinePeriodChanged, this, [this] {
        if (!m_periodOnly) {
            emit changed(); // the "Periodo" toggle follows whether there is a period
            return;
        }
        refreshMappable();
        setMapSelection({});
        newFitRequest();
    });
    connect(&m_store, &PhotoStore::selectedChanged, this, &MapScreenModel::changed);
    restoreMapContext();
}

// ---- State ---------------------------------------------------------------------------------------

void MapScreenModel::setPeriodOnly(bool on)
{
    if (on == m_periodOnly) {
        return;
    }
    m_periodOnly = on;
    // Refreshed before the selection is cleared: clearing trims the store's selection against
    // m_mappableOrder, which must by then describe the new list.
    refreshMappable();
    setMapSelection({});
    newFitRequest();
}

void MapScreenModel::setSatellite(bool on)
{
    if (on != m_satellite) {
        m_satellite = on;
        emit changed();
        emit mapInputsChanged();
    }
}

void MapScreenModel::setShowRoute(bool on)
{
    if (on != m_showRoute) {
        m_showRoute = on;
        emit changed();
        emit mapInputsChanged();
    }
}

// Changes of m_selection go through here, so that the store's context and tile selection follow
// it. An equal set returns early and leaves the stored context as it was. The member is assigned
// first because mapSelectionChanged reads it.
void MapScreenModel::setMapSelection(std::unordered_set<Uuid> selection)
{
    if (selection == m_selection) {
        return;
    }
    m_selection = std::move(selection);
    mapSelectionChanged();
    emit changed();
}

void MapScreenModel::setExpanded(bool expanded)
{
    if (expanded != m_expanded) {
        m_expanded = expanded;
        emit changed();
    }
}

void MapScreenModel::setGrid(bool grid)
{
    if (grid != m_grid) {
        m_grid = grid;
        m_store.navigation<MapNavigation>().setGalleryGrid(grid);
        emit changed();
    }
}

void MapScreenModel::setGalleryHeight(double height)
{
    if (height != m_galleryHeight) {
        m_galleryHeight = height;
        m_store.navigation<MapNavigation>().setGalleryHeight(height);
        emit changed();
    }
}

void MapScreenModel::setTileSize(double size)
{
    size = std::clamp(size, 120.0, 240.0);
    if (size != m_tileSize) {
        m_tileSize = size;
        emit changed();
    }
}

void MapScreenModel::setGalleryFocused(bool focused)
{
    m_galleryFocused = focused;
}

void MapScreenModel::setSharing(bool sharing)
{
    if (sharing != m_sharing) {
        m_sharing = sharing;
        emit changed();
    }
}

// ---- Rules ---------------------------------------------------------------------------------------

void MapScreenModel::restoreMapContext()
{
    MapNavigation& navigation = m_store.navigation<MapNavigation>();
    setGalleryHeight(navigation.galleryHeight());
    setGrid(navigation.galleryGrid());
    std::unordered_set<Uuid> kept;
    for (const PhotoAsset* photo : m_mappable) {
        if (navigation.context().contains(photo->id)) {
            kept.insert(photo->id);
        }
    }
    // An empty result is no change: the stale context stays until the selection next changes.
    if (!kept.empty()) {
        setMapSelection(kept);
        newFocusRequest(std::move(kept));
    }
}

void MapScreenModel::refreshMappable()
{
    // Always taken anew: the records may have moved even when the order did not change.
    m_mappable = mappablePhotos(m_store.catalogPhotosMatching(m_store.query()),
                                {m_periodOnly, m_store.timelinePeriod()});
    std::vector<Uuid> order;
    order.reserve(m_mappable.size());
    for (const PhotoAsset* photo : m_mappable) {
        order.push_back(photo->id);
    }
    // The same IDs in the same order cannot have cost the map selection a photo, so trimming is
    // skipped; the map is still told, since coordinates may have changed.
    if (order == m_mappableOrder) {
        emit changed();
        emit mapInputsChanged();
        return;
    }
    m_mappableOrder = std::move(order);
    const std::unordered_set<Uuid> ids = mappableIDs();
    std::unordered_set<Uuid> kept;
    for (const Uuid& id : m_selection) {
        if (ids.contains(id)) {
            kept.insert(id);
        }
    }
    // If nothing is left, the empty set stands for the whole map and the gallery shows all
    // mappable photos again.
    setMapSelection(std::move(kept));
    std::unordered_set<Uuid> shown;
    for (const PhotoAsset* photo : gallery()) {
        shown.insert(photo->id);
    }
    // Needed besides the trimming in setMapSelection, which returns early when the map selection
    // did not change, for instance when it was empty all along.
    trimStoreSelection(shown);
    emit changed();
    emit mapInputsChanged();
}

// An empty selection means the whole map, so tiles are then trimmed to all mappable photos. A
// non-empty one also opens the gallery; clearing it does not close it.
void MapScreenModel::mapSelectionChanged()
{
    m_store.setMapContext(m_selection);
    trimStoreSelection(m_selection.empty() ? mappableIDs() : m_selection);
    if (!m_selection.empty()) {
        setExpanded(true);
    }
}

// Keeps the selected photos that lie in `scope`. The result is a subset, so equal sizes mean equal
// sets, and the store is then left alone.
void MapScreenModel::trimStoreSelection(const std::unordered_set<Uuid>& scope)
{
    std::unordered_set<Uuid> selected;
    for (const Uuid& id : m_store.selected()) {
        if (scope.contains(id)) {
            selected.insert(id);
        }
    }
    if (selected.size() != m_store.selected().size()) {
        m_store.setSelected(std::move(selected));
    }
}

// The random token marks a request as new even when nothing else changed, so the pins can be
// framed again after the person has panned away.
void MapScreenModel::newFitRequest()
{
    m_fit = Uuid::random();
    emit mapInputsChanged();
}

void MapScreenModel::newFocusRequest(std::unordered_set<Uuid> ids)
{
    // The IDs are set before the signal, so that whoever reads the inputs on it finds a token and
    // IDs that belong together.
    m_focusIDs = std::move(ids);
    m_focus = Uuid::random();
    emit mapInputsChanged();
}

std::unordered_set<Uuid> MapScreenModel::mappableIDs() const
{
    return {m_mappableOrder.begin(), m_mappableOrder.end()};
}

// Finds only photos the map shows; a hidden, unplaced or filtered one gives null. The pointer
// leads into the store's records, so it is not to be kept across a catalog change.
const PhotoAsset* MapScreenModel::photo(const Uuid& id) const
{
    const auto found =
        std::find_if(m_mappable.begin(), m_mappable.end(), [&](const PhotoAsset* p) { return p->id == id; });
    return found == m_mappable.end() ? nullptr : *found;
}

// ---- What the screen shows -----------------------------------------------------------------------

std::vector<const PhotoAsset*> MapScreenModel::gallery() const
{
    if (m_selection.empty()) {
        return m_mappable;
    }
    std::vector<const PhotoAsset*> photos;
    for (const PhotoAsset* photo : m_mappable) {
        if (m_selection.contains(photo->id)) {
            photos.push_back(photo);
        }
    }
    return photos;
}

std::vector<const PhotoAsset*> MapScreenModel::selectedGallery() const
{
    std::vector<const PhotoAsset*> photos;
    const std::unordered_set<Uuid>& selected = m_store.selected();
    if (selected.empty()) {
        return photos;
    }
    for (const PhotoAsset* photo : gallery()) {
        if (selected.contains(photo->id)) {
            photos.push_back(photo);
        }
    }
    return photos;
}

std::vector<PlaceChip> MapScreenModel::chips() const
{
    std::vector<PlaceChip> chips;
    chips.push_back({"Mapa completo", static_cast<int>(m_mappable.size()), m_selection.empty(), true, {}});
    std::unordered_map<std::string_view, std::unordered_set<Uuid>> byPlace;
    for (const PhotoAsset* photo : m_mappable) {
        byPlace[photo->personal.place].insert(photo->id);
    }
    for (std::string& name : mapPlaces(m_mappable)) {
        PlaceChip chip;
        if (const auto found = byPlace.find(name); found != byPlace.end()) {
            chip.ids = found->second;
        }
        chip.count = static_cast<int>(chip.ids.size());
        // A chip is lit only when the selection equals its photos exactly: two of a place's three
        // photos do not light it.
        chip.selected = !m_selection.empty() && m_selection == chip.ids;
        chip.name = std::move(name);
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::string MapScreenModel::title() const
{
    return selectionTitle(gallery(), m_selection.empty());
}

std::string MapScreenModel::dateRange() const
{
    return selectionDateRange(gallery());
}

std::string MapScreenModel::countLine() const
{
    return countedNoun(m_mappable.size(), "foto", "fotos") +
           " con coordenadas · explora un punto o elige un lugar abajo";
}

bool MapScreenModel::periodAvailable() const
{
    return m_store.timelinePeriod().has_value();
}

std::string MapScreenModel::periodHelp() const
{
    const std::optional<TimelinePeriod>& period = m_store.timelinePeriod();
    return period ? period->title() : "Elige primero un periodo en Tiempo";
}

// ---- Map actions ---------------------------------------------------------------------------------

void MapScreenModel::showAllLocations()
{
    setMapSelection({});
    newFitRequest();
}

// The focus request is sent even if these photos are already selected, so the map can return to
// them after being panned away.
void MapScreenModel::showOnMap(std::unordered_set<Uuid> ids)
{
    setMapSelection(ids);
    newFocusRequest(std::move(ids));
}

// ---- The gallery's height ------------------------------------------------------------------------

double MapScreenModel::shownGalleryHeight(double requested, bool expanded, double workspace)
{
    if (!expanded) {
        return kCollapsedGalleryHeight;
    }
    return std::min(std::max(requested, kMinimumGalleryHeight),
                    std::max(workspace - kMapReserve, kMinimumGalleryHeight));
}

// `translation` counts from the start of the drag, so it is applied to the height kept at the
// first call, not to the current one. From 300, -40 and then -60 give 340 and 360 if the limits
// allow, not 400; a negative translation enlarges the gallery. m_dragHeight has to be empty when a
// new drag begins.
void MapScreenModel::dragHandle(double translation, double workspace)
{
    const double limit = std::max(workspace - kMapReserve, kMinimumGalleryHeight);
    if (!m_dragHeight) {
        m_dragHeight = std::min(std::max(m_galleryHeight, kMinimumGalleryHeight), limit);
    }
    setGalleryHeight(std::min(std::max(*m_dragHeight - translation, kMinimumGalleryHeight), limit));
}

void MapScreenModel::stepGalleryHeight(int direction, double workspace)
{
    const double limit = std::max(workspace - kMapReserve, kMinimumGalleryHeight);
    setGalleryHeight(
        std::min(std::max(m_galleryHeight + direction * kHeightStep, kMinimumGalleryHeight), limit));
}

// A height of 200 leaves 166; one of 80 would leave 46 and is raised to 55.
double MapScreenModel::stripThumbnailHeight(double height)
{
    return std::max(height - 34.0, 55.0);
}

double MapScreenModel::stripTileWidth(double thumbnailHeight)
{
    return std::min(std::max(thumbnailHeight * 1.42, 128.0), 340.0);
}

double MapScreenModel::gridThumbnailHeight(double height, double tileSize)
{
    return std::max(std::min(height - 40.0, tileSize * 0.7), 55.0);
}

// ---- The gallery ---------------------------------------------------------------------------------

void MapScreenModel::clickTile(const Uuid& id, bool toggle)
{
    m_galleryFocused = true;
    std::unordered_set<Uuid> selected = m_store.selected();
    if (!toggle) {
        selected = {id};
    } else if (!selected.erase(id)) {
        selected.insert(id);
    }
    m_store.setSelected(std::move(selected));
}

void MapScreenModel::selectTileOnly(const Uuid& id)
{
    m_galleryFocused = true;
    m_store.setSelected({id});
}

bool MapScreenModel::moveKeyboardSelection(int offset)
{
    const std::vector<const PhotoAsset*> photos = gallery();
    if (photos.empty()) {
        return false;
    }
    const int count = static_cast<int>(photos.size());
    // With nothing in the gallery selected, the start lies just outside the list, so one step
    // forward lands on the first photo and one step back on the last.
    int start = offset > 0 ? -1 : count;
    const std::unordered_set<Uuid>& selected = m_store.selected();
    for (int i = 0; i < count; ++i) {
        if (selected.contains(photos[static_cast<std::size_t>(i)]->id)) {
            start = i;
            break;
        }
    }
    const int target = std::clamp(start + offset, 0, count - 1);
    const Uuid id = photos[static_cast<std::size_t>(target)]->id;
    m_store.setSelected({id});
    m_keyboardSelection = id;
    emit keyboardSelectionMoved(id);
    return true;
}

// Returns whether a photo was opened; with none or several selected it does nothing and says so,
// which lets the caller treat the key otherwise.
bool MapScreenModel::openOnSpace()
{
    const std::vector<const PhotoAsset*> selected = selectedGallery();
    if (selected.size() != 1) {
        return false;
    }
    m_store.focusPhoto(selected.front()->id);
    return true;
}

bool MapScreenModel::clearOnEscape()
{
    if (selectedGallery().empty()) {
        return false;
    }
    m_store.setSelected({});
    return true;
}

// Dragging a selected tile carries the store's whole selection, an unselected one just itself. The
// IDs follow the set's iteration order, which is unspecified, so a receiver must not rely on it.
std::string MapScreenModel::dragPayload(const Uuid& id) const
{
    std::string payload = "ulv-photo:";
    if (!m_store.selected().contains(id)) {
        return payload + id.toString();
    }
    bool first = true;
    for (const Uuid& selected : m_store.selected()) {
        if (!first) {
            payload += ',';
        }
        first = false;
        payload += selected.toString();
    }
    return payload;
}

void MapScreenModel::selectAll()
{
    std::unordered_set<Uuid> all;
    for (const PhotoAsset* photo : gallery()) {
        all.insert(photo->id);
    }
    m_galleryFocused = true;
    m_store.setSelected(std::move(all));
}

void MapScreenModel::clearSelection()
{
    m_store.setSelected({});
}

std::string MapScreenModel::selectAllText() const
{
    return "Seleccionar todas (" + std::to_string(gallery().size()) + ")";
}

std::string MapScreenModel::hintLeading() const
{
    const std::size_t count = selectedGallery().size();
    if (count == 0) {
        return "Clic: seleccionar · doble clic: abrir · Ctrl + clic: varias";
    }
    return countedNoun(count, "seleccionada", "seleccionadas") + " · espacio para abrir";
}

std::string MapScreenModel::hintTrailing() const
{
    return m_grid ? "Cuadrícula" : "Desliza para recorrer las fotos";
}

GalleryActions MapScreenModel::actions() const
{
    const std::vector<const PhotoAsset*> selected = selectedGallery();
    // One photo among videos is enough for the book and sharing; with nothing selected any_of is
    // false.
    const bool stills =
        std::any_of(selected.begin(), selected.end(), [](const PhotoAsset* p) { return p->kind != "video"; });
    GalleryActions actions;
    actions.open = selected.size() == 1;
    actions.day = selected.size() == 1 && hasCaptureDate(selected.front()->id);
    actions.book = stills;
    actions.share = stills;
    actions.centre = !gallery().empty();
    return actions;
}

std::vector<TileMenuItem> MapScreenModel::tileMenu(const Uuid& id) const
{
    return {
        {"Abrir", true}, {"Ver en Tiempo", hasCaptureDate(id)}, {"Mostrar en el gestor de archivos", true}};
}

// A text that cannot be parsed counts as no date, and so does an ID the map does not show.
bool MapScreenModel::hasCaptureDate(const Uuid& id) const
{
    const PhotoAsset* found = photo(id);
    return found && found->original.captureText &&
           PhotoDateCache::shared().parseCaptureDate(*found->original.captureText);
}

void MapScreenModel::openPhoto(const Uuid& id)
{
    m_store.focusPhoto(id);
}

void MapScreenModel::showPhotoDay(const Uuid& id)
{
    if (const PhotoAsset* found = photo(id)) {
        const PhotoAsset copy = *found; // the store may change its catalog meanwhile
        m_store.showPhotoDay(copy);
    }
}

void MapScreenModel::openSelected()
{
    const std::vector<const PhotoAsset*> selected = selectedGallery();
    if (!selected.empty()) {
        m_store.focusPhoto(selected.front()->id);
    }
}

void MapScreenModel::showSelectedDay()
{
    const std::vector<const PhotoAsset*> selected = selectedGallery();
    if (selected.empty()) {
        return;
    }
    // Copied because the store calls below may change the catalog the pointer leads into.
    const PhotoAsset photo = *selected.front();
    m_store.showPhotoDay(photo);
    m_store.setTimelineScale(3);
    if (photo.original.captureText) {
        if (const std::optional<Date> date =
                PhotoDateCache::shared().parseCaptureDate(*photo.original.captureText)) {
            m_store.selectTimelinePeriod(*date, DropPrecision::day);
        }
    }
}

void MapScreenModel::openPhotoBooks()
{
    m_store.navigate(Destination::books);
}

// Centres on the selected tiles, or on the whole gallery when none of its photos is selected.
void MapScreenModel::centreOnGallery()
{
    std::unordered_set<Uuid> ids;
    for (const PhotoAsset* photo : selectedGallery()) {
        ids.insert(photo->id);
    }
    if (ids.empty()) {
        for (const PhotoAsset* photo : gallery()) {
            ids.insert(photo->id);
        }
    }
    newFocusRequest(std::move(ids));
}

} // namespace ulv::map

#include "moc_MapScreenModel.cpp"
