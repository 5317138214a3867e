/*
 * Splits and merges Moments in the catalog and computes the texts shown beforehand. One function
 * puts photos in capture order and a split cuts that order, so a preview given the same list
 * agrees with the result. Both operations make their checks before the first write, so a refusal
 * leaves the catalog untouched. They work through pointers into the story vector, which is why the
 * steps that grow or shrink it come after the last use of those pointers. The confirm functions
 * run them inside the store's editCatalog, then mark the store changed.
 */
#include "library/MomentEditing.h"
#include "store/CountedNoun.h"

#include "catalog/StorySearch.h"
#include "library/LibraryTexts.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace ulv {
namespace {

// The pointer leads into catalog.stories and holds only until that vector grows or shrinks. The id
// of a story of another kind gives null as well.
Story* findMoment(Catalog& catalog, const Uuid& id)
{
    const auto found = std::find_if(catalog.stories.begin(), catalog.stories.end(), [&](const Story& story) {
        return story.id == id && story.kind == StoryKind::moment;
    });
    return found == catalog.stories.end() ? nullptr : &*found;
}

template <typename T> std::optional<T> earliest(const std::optional<T>& a, const std::optional<T>& b)
{
    // With one date missing the other wins; with both missing the result is empty.
    if (!a || !b) {
        return a ? a : b;
    }
    return std::min(*a, *b);
}

template <typename T> std::optional<T> latest(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a || !b) {
        return a ? a : b;
    }
    return std::max(*a, *b);
}

} // namespace

std::vector<const PhotoAsset*> momentPhotosInCaptureOrder(const Catalog& catalog, const Story& moment)
{
    const std::unordered_set<Uuid> own(moment.photos.begin(), moment.photos.end());
    struct Dated
    {
        const PhotoAsset* photo;
        std::optional<Date> date;
    };
    // Each date is worked out once here, not again in every comparison of the sort.
    std::vector<Dated> photos;
    for (const PhotoAsset& photo : catalog.assets) {
        if (own.contains(photo.id)) {
            photos.push_back(Dated{&photo, captureDate(photo)});
        }
    }
    std::stable_sort(photos.begin(), photos.end(), [](const Dated& a, const Dated& b) {
        // Two undated photos compare as equal, so the stable sort leaves them as they came.
        if (!a.date || !b.date) {
            return a.date.has_value() && !b.date.has_value();
        }
        return *a.date < *b.date;
    });
    std::vector<const PhotoAsset*> ordered;
    ordered.reserve(photos.size());
    for (const Dated& dated : photos) {
        ordered.push_back(dated.photo);
    }
    return ordered;
}

bool splitMoment(Catalog& catalog, const Uuid& momentID, std::int64_t count, const std::string& firstTitle,
                 const std::string& secondTitle)
{
    Story* moment = findMoment(catalog, momentID);
    if (moment == nullptr) {
        return false;
    }
    const std::vector<const PhotoAsset*> ordered = momentPhotosInCaptureOrder(catalog, *moment);
    const auto total = static_cast<std::int64_t>(ordered.size());
    // The total counts photos found in the catalog, so ids without an asset do not add to it.
    // Outside this range one part would be empty: of five photos, cuts 1 to 4 pass.
    if (count < 1 || count >= total) {
        return false;
    }
    const auto cut = static_cast<std::size_t>(count);

    // Both parts start as full copies, so notes and place carry over, the first keeps the old
    // start and the second the old end.
    Story first = *moment;
    Story second = *moment;
    second.id = Uuid::random();
    first.title = firstTitle;
    second.title = secondTitle;
    first.proposed = false;
    second.proposed = false;
    first.photos.clear();
    second.photos.clear();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        (i < cut ? first.photos : second.photos).push_back(ordered[i]->id);
    }
    // With five photos and a count of 2, ordered[1] ends the first part and ordered[2] starts the
    // second. An undated photo at the cut leaves the old date in place.
    if (const std::optional<Date> lastOfFirst = captureDate(*ordered[cut - 1])) {
        first.end = lastOfFirst;
    }
    if (const std::optional<Date> firstOfSecond = captureDate(*ordered[cut])) {
        second.start = firstOfSecond;
    }
    // The old cover may have gone to the second part; the first part then shows its earliest
    // photo.
    if (!first.coverID ||
        std::find(first.photos.begin(), first.photos.end(), *first.coverID) == first.photos.end()) {
        first.coverID = first.photos.front();
    }
    second.coverID = second.photos.front();

    const Uuid secondID = second.id;
    *moment = std::move(first);
    // Appending may reallocate the vector, so the moment pointer must not be used from here on.
    catalog.stories.push_back(std::move(second));
    for (Story& story : catalog.stories) {
        if (story.kind == StoryKind::event &&
            std::find(story.moments.begin(), story.moments.end(), momentID) != story.moments.end()) {
            story.moments.push_back(secondID);
        }
    }
    return true;
}

bool mergeMoments(Catalog& catalog, const Uuid& keptID, const Uuid& otherID)
{
    // Otherwise kept and other would be the same Story, and the erase at the end would remove it.
    if (keptID == otherID) {
        return false;
    }
    Story* kept = findMoment(catalog, keptID);
    const Story* other = findMoment(catalog, otherID);
    if (kept == nullptr || other == nullptr) {
        return false;
    }
    // The kept Moment's photos come first, then the other's new ones: A, B merged with B, C gives
    // A, B, C.
    std::unordered_set<Uuid> seen;
    std::vector<Uuid> photos;
    for (const std::vector<Uuid>* list : {&std::as_const(kept->photos), &other->photos}) {
        for (const Uuid& id : *list) {
            if (seen.insert(id).second) {
                photos.push_back(id);
            }
        }
    }
    kept->photos = std::move(photos);
    kept->start = earliest(kept->start, other->start);
    kept->end = latest(kept->end, other->end);
    kept->proposed = false;

    for (Story& story : catalog.stories) {
        if (story.kind != StoryKind::event ||
            std::find(story.moments.begin(), story.moments.end(), otherID) == story.moments.end()) {
            continue;
        }
        // The kept id takes the place of whichever of the two came first, so other, X, kept
        // becomes kept, X.
        std::vector<Uuid> moments;
        for (const Uuid& id : story.moments) {
            const Uuid& mapped = id == otherID ? keptID : id;
            if (std::find(moments.begin(), moments.end(), mapped) == moments.end()) {
                moments.push_back(mapped);
            }
        }
        story.moments = std::move(moments);
    }
    // This comes last because erasing shifts the stories behind it, and kept and other could then
    // point at the wrong ones.
    std::erase_if(catalog.stories, [&](const Story& story) { return story.id == otherID; });
    return true;
}

SplitPreview splitPreview(const std::vector<const PhotoAsset*>& orderedPhotos, int cut)
{
    SplitPreview preview;
    const auto total = static_cast<int>(orderedPhotos.size());
    preview.possible = total >= 2;
    // Five photos give 4, the largest cut splitMoment accepts. Two photos give 2, which it would
    // refuse, and there the slider is disabled.
    preview.sliderMaximum = std::max(total - 1, 2);
    preview.sliderEnabled = total != 2;
    if (!preview.possible) {
        return preview;
    }
    preview.partsLine = countedNoun(cut, "fotografía", "fotografías") + " en el primero · " +
                        countText(total - cut) + " en el segundo";
    // The last photo of the first part has index cut - 1; the clamp keeps the index inside the
    // list for a cut of 0 or one beyond the total.
    const int last = std::clamp(std::min(total - 1, cut - 1), 0, total - 1);
    preview.cutLine =
        "Corte después de " +
        displayDateOrNone(captureDate(*orderedPhotos[static_cast<std::size_t>(last)]), "HH:mm:ss");
    return preview;
}

bool canSplit(std::size_t photoCount, const std::string& firstTitle, const std::string& secondTitle)
{
    return photoCount >= 2 && !firstTitle.empty() && !secondTitle.empty();
}

std::string mergeExplanation(const Story& moment)
{
    return "Se conservará «" + moment.title + "» y sus relaciones con Eventos.";
}

std::vector<const Story*> mergeCandidates(const Catalog& catalog, const Story& moment)
{
    // The pointers lead into the catalog's own stories and hold only while that vector is
    // unchanged.
    std::vector<const Story*> candidates;
    for (const Story& story : catalog.stories) {
        if (story.kind == StoryKind::moment && story.id != moment.id) {
            candidates.push_back(&story);
        }
    }
    return candidates;
}

void confirmSplit(PhotoStore& store, const Uuid& momentID, int cut, const std::string& firstTitle,
                  const std::string& secondTitle)
{
    store.editCatalog(
        [&](Catalog& catalog) { splitMoment(catalog, momentID, cut, firstTitle, secondTitle); });
    store.markChanged();
}

void confirmMerge(PhotoStore& store, const Uuid& keptID, const Uuid& otherID)
{
    store.editCatalog([&](Catalog& catalog) { mergeMoments(catalog, keptID, otherID); });
    store.markChanged();
}

} // namespace ulv
