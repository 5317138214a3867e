/*
 * Works out what the page of one story displays and carries out the page's actions. The deriving
 * functions depend on their arguments alone and keep nothing between calls. Some of them take a
 * list of visible photos that the caller has already filtered, while the rows of Moments go back
 * to the catalog and filter it here. The last three functions write to the store, either by
 * editing the story or by moving the navigation.
 */
#include "library/StoryPage.h"
#include "store/CountedNoun.h"

#include "library/CatalogEdits.h"
#include "library/LibraryTexts.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <unordered_set>

namespace ulv {

std::string storyKindHeading(StoryKind kind)
{
    return upperCased(kindTitle(kind));
}

std::optional<std::string> storyPeriodLine(const Story& story)
{
    if (story.kind == StoryKind::album) {
        return std::nullopt;
    }
    constexpr std::string_view kPattern = "d MMM yyyy · HH:mm";
    std::string line =
        displayDateOrNone(story.start, kPattern) + " — " + displayDateOrNone(story.end, kPattern);
    if (!story.place.empty()) {
        line += " · " + story.place;
    }
    return line;
}

const PhotoAsset* pageCover(std::span<const PhotoAsset* const> visible, const Story& story)
{
    // A cover that is set but absent from the visible photos is not an error: the search falls
    // through to the first visible photo.
    if (story.coverID) {
        const auto cover = std::find_if(visible.begin(), visible.end(),
                                        [&](const PhotoAsset* photo) { return photo->id == *story.coverID; });
        if (cover != visible.end()) {
            return *cover;
        }
    }
    return visible.empty() ? nullptr : visible.front();
}

std::vector<const Story*> eventMoments(const Catalog& catalog, const Story& event)
{
    // Walking the catalog against a set means that an id named twice still gives one row, and that
    // an id with no story in the catalog gives none.
    const std::unordered_set<Uuid> named(event.moments.begin(), event.moments.end());
    std::vector<const Story*> moments;
    for (const Story& story : catalog.stories) {
        if (named.contains(story.id)) {
            moments.push_back(&story);
        }
    }
    std::stable_sort(moments.begin(), moments.end(), [](const Story* a, const Story* b) {
        if (!a->start || !b->start) {
            return a->start.has_value() && !b->start.has_value();
        }
        // Ascending, the reverse of the story lists, because the page reads as a chronicle: starts
        // of day 9, none and day 5 come out as 5, 9, none.
        return *a->start < *b->start;
    });
    return moments;
}

std::vector<const PhotoAsset*> eventPhotos(std::span<const PhotoAsset* const> visible, const Story& event)
{
    const std::unordered_set<Uuid> own(event.photos.begin(), event.photos.end());
    std::vector<const PhotoAsset*> photos;
    // Walking the visible photos, not the Event's ids, keeps the order of the visible list and
    // drops ids that are not in it.
    for (const PhotoAsset* photo : visible) {
        if (own.contains(photo->id)) {
            photos.push_back(photo);
        }
    }
    return photos;
}

std::vector<const PhotoAsset*> momentRowPhotos(const Catalog& catalog, const Story& moment,
                                               std::string_view query)
{
    const std::unordered_set<Uuid> own(moment.photos.begin(), moment.photos.end());
    std::vector<const PhotoAsset*> photos;
    for (const PhotoAsset& photo : catalog.assets) {
        // The text search comes last, so it runs only for photos that belong to the Moment and are
        // not hidden.
        if (own.contains(photo.id) && !photo.personal.hidden && catalog.matchesSearch(photo, query)) {
            photos.push_back(&photo);
        }
    }
    return photos;
}

std::string momentRailLabel(const Story& moment)
{
    return upperCased(displayDateOrNone(moment.start, "d MMM"));
}

std::string pagePhotoCount(std::size_t visibleCount)
{
    return countedNoun(static_cast<std::int64_t>(visibleCount), "fotografía", "fotografías");
}

StoryMenu storyMenu(const Story& story, std::size_t visibleCount)
{
    StoryMenu menu;
    const bool moment = story.kind == StoryKind::moment;
    menu.split = moment;
    // A split needs a photo for each side: with one visible photo a Moment still has the entry,
    // but disabled.
    menu.splitEnabled = moment && visibleCount >= 2;
    menu.merge = moment;
    menu.ignore = moment && story.proposed;
    menu.removeTitle = "Quitar " + std::string(kindTitle(story.kind)) + "…";
    return menu;
}

std::string removalTitle(StoryKind kind)
{
    return "Quitar este " + std::string(kindTitleLowercase(kind));
}

void acceptProposal(PhotoStore& store, const Uuid& storyID)
{
    editStory(store, storyID, [](Story& story) { story.proposed = false; });
}

void showOnTimeline(PhotoStore& store, const Story& story)
{
    // Without a start there is no point to jump to, so the function leaves before touching the
    // store and the page stays as it is.
    if (!story.start) {
        return;
    }
    // The anchor is set and the story closed before the destination changes, so both are in place
    // when the timeline becomes the destination. The start is also read before any of these
    // setters runs.
    store.setTimeAnchor(*story.start);
    store.setStoryID(std::nullopt);
    store.setDestination(Destination::time);
}

void openMoment(PhotoStore& store, const Uuid& momentID)
{
    // The story is chosen before the destination, so the switch to Moments happens with the page's
    // id already set.
    store.setStoryID(momentID);
    store.setDestination(Destination::moments);
}

} // namespace ulv
