#pragma once

// The story screens' lists and cards: which stories a list shows and in what order, the texts of
// the list, and what a card shows (its cover and caption) and carries when dragged. Pure functions
// unless they take the store (store's thread).

#include "catalog/CatalogRecords.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

class PhotoStore;

// The stories of the kind, in catalog order, kept when the query (as typed; empty keeps all) occurs
// in "title notes place", both folded without case and accents; then newest start first, undated
// last, equal starts in catalog order.
std::vector<const Story*> listedStories(const Catalog& catalog, StoryKind kind, std::string_view query);

struct StoryListTexts
{
    std::string_view heading;    // "Los fragmentos que importan"
    std::string_view subheading; // "Propuestas para revisar e historias creadas por ti."
    std::string newButton;       // "Nuevo Momento"
    std::string invitation;      // "Crea tu primer momento con el botón +."
};
StoryListTexts storyListTexts(StoryKind kind);

// The card's cover: the story's cover photo while it still belongs to the story (its photos, or for
// an Event those of its Moments too) and to the catalog; otherwise the first catalog photo that
// belongs to the story; null without one. Hidden and missing photos count like any other.
const PhotoAsset* storyCover(const Catalog& catalog, const Story& story);
// The covers of many stories, in their order, by the same rule; one index of the catalog serves
// them all instead of a walk over it per story.
std::vector<const PhotoAsset*> storyCovers(const Catalog& catalog, std::span<const Story* const> stories);

// "N fotografías" for an Album; "d MMM yyyy · N fotos" (or "Sin fecha de captura · N fotos") for a
// Moment or an Event, singular for one. N counts the ids of the story's photo set, in the catalog or not.
std::string storyCardCaption(const Catalog& catalog, const Story& story);

// What dragging a card carries: "ulv-moment:<id>" for a Moment, "ulv-story:<id>" otherwise.
std::string storyPayload(const Story& story);

// A drop on a story card or page: every text goes to the store's drop handling, also after one was
// accepted; true when at least one was.
bool dropOnStory(PhotoStore& store, const Story& story, const std::vector<std::string>& texts);

} // namespace ulv
