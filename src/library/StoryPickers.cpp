/*
 * Supplies the sheets that put photos or Moments into a story with their texts and lists, and
 * stores the ticked Moments. Ticks live in sets of ids owned by the caller, not in pointers, so
 * they do not depend on a list being rebuilt. The lists themselves are pointers to records and
 * must be fetched again when the catalog changes.
 */
#include "library/StoryPickers.h"
#include "store/CountedNoun.h"

#include "library/CatalogEdits.h"
#include "library/LibraryTexts.h"
#include "store/PhotoStore.h"

#include <algorithm>

namespace ulv {

std::string storyPickerCountLine(std::size_t photoCount)
{
    return countedNoun(static_cast<std::int64_t>(photoCount), "fotografía", "fotografías") +
           " · se crean asociaciones";
}

std::string addPhotosIntro(const Story& story)
{
    return "De tu carpeta a «" + story.title + "». Los archivos permanecen en su lugar.";
}

std::string chosenCountLine(std::size_t chosenCount)
{
    return countedNoun(static_cast<std::int64_t>(chosenCount), "seleccionada", "seleccionadas");
}

std::vector<const PhotoAsset*> addPhotosCandidates(PhotoStore& store, std::string_view query)
{
    std::vector<const PhotoAsset*> candidates = store.catalogPhotosMatching(query);
    // The store's match does the searching; hidden photos are removed here afterwards, which keeps
    // the order of the rest.
    std::erase_if(candidates, [](const PhotoAsset* photo) { return photo->personal.hidden; });
    return candidates;
}

void toggleChosen(std::unordered_set<Uuid>& chosen, const Uuid& photo)
{
    // erase returns the number of ids removed, so 0 means the photo was not chosen and has to be
    // added. Two taps on one photo restore the set.
    if (!chosen.erase(photo)) {
        chosen.insert(photo);
    }
}

std::vector<const Story*> pickerMoments(const Catalog& catalog)
{
    std::vector<const Story*> moments;
    for (const Story& story : catalog.stories) {
        if (story.kind == StoryKind::moment) {
            moments.push_back(&story);
        }
    }
    return moments;
}

std::string pickerMomentDate(const Story& moment)
{
    return displayDateOrNone(moment.start, "d 'de' MMMM 'de' yyyy");
}

void saveEventMoments(PhotoStore& store, const Uuid& eventID, const std::unordered_set<Uuid>& ticked)
{
    // The list is made from the set; sorted so that the same ticks always store the same list.
    std::vector<Uuid> moments(ticked.begin(), ticked.end());
    std::sort(moments.begin(), moments.end());
    // The whole list is replaced, not merged: unticked Moments drop out, and an empty set leaves
    // the Event with none.
    editStory(store, eventID, [&](Story& event) { event.moments = moments; });
}

} // namespace ulv
