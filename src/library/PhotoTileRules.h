#pragma once

// What a photo tile shows and does, apart from drawing it: its badges, texts, the selection rule of
// a click, the drag payload and the entries and edits of its context menu. Pure functions of their
// arguments unless they take the store (store's thread).

#include "catalog/CatalogRecords.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ulv {

class PhotoStore;

// The badge row and the favourite mark.
struct TileBadges
{
    std::optional<std::string> video; // "Vídeo" or the duration "m:ss" (minutes without limit)
    bool raw = false;
    bool edited = false;   // the edits differ from the identity
    bool favorite = false; // the heart at the bottom-trailing corner
};
TileBadges tileBadges(const PhotoAsset& photo);

// "Vídeo" without a duration (or with one that is not a finite, non-negative number of seconds in
// the integer range), else whole minutes and the remaining whole seconds: 3725.9 gives "62:05".
std::string videoDurationText(const std::optional<double>& duration);

// The caption's date line ("d MMM yyyy" or "Sin fecha de captura").
std::string tileCaptionDate(const PhotoAsset& photo);
// The tooltip: name, date and how to open or select.
std::string tileHelpText(const PhotoAsset& photo);

// The selection after a single click: Ctrl held toggles the photo in the selection; any other click
// makes the selection exactly the photo.
std::unordered_set<Uuid> clickedSelection(const std::unordered_set<Uuid>& selection, const Uuid& photo,
                                          bool toggle);

// The ids a drag from the photo carries: the whole selection when the photo is in it, else the photo.
std::unordered_set<Uuid> draggedPhotos(const std::unordered_set<Uuid>& selection, const Uuid& photo);
// "ulv-photo:" and the ids, upper-case, joined by ",".
std::string photoPayload(const std::unordered_set<Uuid>& ids);

// The context menu of one photo; every entry acts on this photo only.
struct TileMenu
{
    std::string favoriteTitle;                         // "Marcar como favorita" / "Quitar de favoritos"
    std::vector<std::pair<Uuid, std::string>> stories; // "Añadir a…": every story, catalog order
    std::optional<std::string> removeTitle;            // "Quitar de este evento" while a story is open
    bool coverEnabled = false;                         // "Usar como portada": a story is open
    bool timelineEnabled = false;                      // "Ver en Tiempo": the photo has a capture date
    bool finderEnabled = false;                        // "Mostrar en el gestor de archivos": not missing
    std::string hiddenTitle;                           // "Ocultar de la fototeca" / "Mostrar en la fototeca"
};
TileMenu tileMenu(const PhotoAsset& photo, const Catalog& catalog, const std::optional<Story>& openStory);

// The menu's catalog edits, through the common edit path. Each does nothing when its photo or
// story left the catalog.
void toggleFavorite(PhotoStore& store, const Uuid& photo);
void toggleHidden(PhotoStore& store, const Uuid& photo);
// Every occurrence of the photo leaves the open story's own photos; its cover, Moments and dates stay.
void removeFromStory(PhotoStore& store, const Uuid& photo);
// The open story's cover becomes the photo; nothing without an open story.
void useAsCover(PhotoStore& store, const Uuid& photo);

} // namespace ulv
