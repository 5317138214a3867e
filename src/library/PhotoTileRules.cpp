/*
 * Works out a photo tile's badges, texts, selection, drag payload and context menu from plain
 * values, and applies the menu's edits to the store. The first group returns new values and leaves
 * its arguments alone, so it needs no store. The edits each hand a small change to editPhoto or
 * editStory, and the two that concern a story first ask the store which one is open.
 */
#include "library/PhotoTileRules.h"

#include "catalog/StorySearch.h"
#include "library/CatalogEdits.h"
#include "library/LibraryTexts.h"
#include "store/PhotoStore.h"
#include "store/StoreTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace ulv {

std::string videoDurationText(const std::optional<double>& duration)
{
    constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // This test must come before the cast below, since converting NaN or a value outside the
    // integer's range is undefined.
    if (!duration || !std::isfinite(*duration) || *duration < 0 || *duration >= kLimit) {
        return "Vídeo";
    }
    // The cast drops the fraction, so 59.9 gives "0:59" and 60 gives "1:00". Under the limit the
    // text has at most 11 characters, well within the buffer.
    const auto seconds = static_cast<std::int64_t>(*duration);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

TileBadges tileBadges(const PhotoAsset& photo)
{
    TileBadges badges;
    if (photo.kind == "video") {
        badges.video = videoDurationText(photo.original.duration);
    }
    badges.raw = photo.kind == "RAW";
    badges.edited = !photo.personal.edits.isIdentity();
    badges.favorite = photo.personal.favorite;
    return badges;
}

std::string tileCaptionDate(const PhotoAsset& photo)
{
    return displayDateOrNone(captureDate(photo), "d MMM yyyy");
}

std::string tileHelpText(const PhotoAsset& photo)
{
    return photo.displayName() + " · " + displayDateOrNone(captureDate(photo), "d 'de' MMMM 'de' yyyy") +
           ". Doble clic para abrir; Ctrl + clic para seleccionar varias.";
}

std::unordered_set<Uuid> clickedSelection(const std::unordered_set<Uuid>& selection, const Uuid& photo,
                                          bool toggle)
{
    if (!toggle) {
        return {photo};
    }
    std::unordered_set<Uuid> changed = selection;
    // erase returns how many ids it removed, so 0 means the photo was not selected: from A, B,
    // toggling B leaves A and toggling C gives A, B, C.
    if (!changed.erase(photo)) {
        changed.insert(photo);
    }
    return changed;
}

std::unordered_set<Uuid> draggedPhotos(const std::unordered_set<Uuid>& selection, const Uuid& photo)
{
    if (selection.contains(photo)) {
        return selection;
    }
    return {photo};
}

std::string photoPayload(const std::unordered_set<Uuid>& ids)
{
    std::string payload(kPhotoPayload);
    bool first = true;
    // An unordered set has no fixed order, so the order of the ids in the payload means nothing.
    // An empty set gives the bare prefix.
    for (const Uuid& id : ids) {
        if (!first) {
            payload += ',';
        }
        first = false;
        payload += id.toString();
    }
    return payload;
}

TileMenu tileMenu(const PhotoAsset& photo, const Catalog& catalog, const std::optional<Story>& openStory)
{
    TileMenu menu;
    menu.favoriteTitle = photo.personal.favorite ? "Quitar de favoritos" : "Marcar como favorita";
    menu.stories.reserve(catalog.stories.size());
    for (const Story& story : catalog.stories) {
        // Ids and titles are copied, so the menu stays valid if the catalog changes while it is
        // open.
        menu.stories.emplace_back(story.id, story.title);
    }
    if (openStory) {
        menu.removeTitle = "Quitar de este " + std::string(kindTitleLowercase(openStory->kind));
    }
    menu.coverEnabled = openStory.has_value();
    menu.timelineEnabled = captureDate(photo).has_value();
    menu.finderEnabled = photo.state != AssetState::missing;
    menu.hiddenTitle = photo.personal.hidden ? "Mostrar en la fototeca" : "Ocultar de la fototeca";
    return menu;
}

void toggleFavorite(PhotoStore& store, const Uuid& photo)
{
    // The flip reads the asset being edited, not the copy the menu was built from.
    editPhoto(store, photo, [](PhotoAsset& asset) { asset.personal.favorite = !asset.personal.favorite; });
}

void toggleHidden(PhotoStore& store, const Uuid& photo)
{
    editPhoto(store, photo, [](PhotoAsset& asset) { asset.personal.hidden = !asset.personal.hidden; });
}

void removeFromStory(PhotoStore& store, const Uuid& photo)
{
    // This copy of the open story serves only for its id; the change is made to the Story that
    // editStory passes in.
    if (const std::optional<Story> open = store.currentStory()) {
        editStory(store, open->id, [&](Story& story) { std::erase(story.photos, photo); });
    }
}

void useAsCover(PhotoStore& store, const Uuid& photo)
{
    if (const std::optional<Story> open = store.currentStory()) {
        // Only the cover changes; the photo is not added to the story's own photos.
        editStory(store, open->id, [&](Story& story) { story.coverID = photo; });
    }
}

} // namespace ulv
