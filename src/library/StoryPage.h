#pragma once

// What the page of one open story derives from the store: its header lines, its cover, an Event's
// chronicle of Moments with their photos, the entries of its actions menu, and the page's own
// actions on the store (accepting a proposal, the jump to the timeline, opening a Moment).
// Pure functions unless they take the store (store's thread).

#include "catalog/CatalogRecords.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

class PhotoStore;

// "MOMENTO", "EVENTO", "ÁLBUM".
std::string storyKindHeading(StoryKind kind);

// "d MMM yyyy · HH:mm — d MMM yyyy · HH:mm · place", each missing date "Sin fecha de captura",
// the place only when not empty; none for an Album.
std::optional<std::string> storyPeriodLine(const Story& story);

// The visible photo that is the story's cover, else the first visible photo; null when none is.
const PhotoAsset* pageCover(std::span<const PhotoAsset* const> visible, const Story& story);

// The stories an Event names in its moments (whatever their kind), oldest start first, undated last,
// equal starts in catalog order.
std::vector<const Story*> eventMoments(const Catalog& catalog, const Story& event);

// The visible photos of the Event's own photos (not those that come only from its Moments).
std::vector<const PhotoAsset*> eventPhotos(std::span<const PhotoAsset* const> visible, const Story& event);

// The photos of a Moment row on an Event page: catalog photos of the Moment's own photos, catalog
// order, never hidden ones, matching the query; the photo filter plays no part.
std::vector<const PhotoAsset*> momentRowPhotos(const Catalog& catalog, const Story& moment,
                                               std::string_view query);

// The rail label of a Moment row: its start "d MMM" (or "Sin fecha de captura") in capitals.
std::string momentRailLabel(const Story& moment);

// "1 fotografía", "N fotografías".
std::string pagePhotoCount(std::size_t visibleCount);

// The actions menu of the page.
struct StoryMenu
{
    bool split = false;        // "Dividir…" (Moments)
    bool splitEnabled = false; // at least two visible photos
    bool merge = false;        // "Fusionar con otro Momento…" (Moments)
    bool ignore = false;       // "Ignorar propuesta" (proposed Moments)
    std::string removeTitle;   // "Quitar Momento…"
};
StoryMenu storyMenu(const Story& story, std::size_t visibleCount);

// The removal confirmation: "Quitar este momento".
std::string removalTitle(StoryKind kind);
inline constexpr std::string_view kRemovalMessage =
    "Se quitarán este grupo y sus asociaciones. Todas las fotografías y sus metadatos se conservan.";

// "Aceptar Momento": the catalog's story with this id stops being a proposal.
void acceptProposal(PhotoStore& store, const Uuid& storyID);
// "Ver en Tiempo →": the timeline's anchor becomes the story's start; the page closes on the timeline.
void showOnTimeline(PhotoStore& store, const Story& story);
// The title of a Moment row: that Moment's page, under "Momentos".
void openMoment(PhotoStore& store, const Uuid& momentID);

} // namespace ulv
