// Sections, filters, search and the visible photos; the story actions and drops on stories.
// Main thread only, like the rest of the store.

#include "store/PhotoStore.h"

#include "catalog/StorySearch.h"

#include <algorithm>
#include <numeric>

namespace ulv {
namespace {

// Answers only for the chosen filter. Section, hidden photos and search text are checked
// elsewhere, so `all` accepts every photo given to it. The set of duplicates is read only in the
// `duplicates` case, and callers using another filter may pass it empty.
bool passesFilter(const PhotoAsset& photo, PhotoFilter filter,
                  const std::unordered_set<std::string>& duplicates)
{
    switch (filter) {
    case PhotoFilter::all:
        return true;
    case PhotoFilter::images:
        return photo.kind != "video";
    case PhotoFilter::videos:
        return photo.kind == "video";
    case PhotoFilter::raw:
        return photo.kind == "RAW";
    case PhotoFilter::noDate:
        return !captureDate(photo);
    case PhotoFilter::noGPS:
        // One absent coordinate is enough: a photo with a latitude but no longitude counts as
        // having no position.
        return !photo.original.latitude || !photo.original.longitude;
    case PhotoFilter::duplicates:
        // Only the checksum is looked up, not the state. If two available copies share a checksum,
        // a missing photo with that same checksum passes too, although it did not count towards
        // the pair.
        return duplicates.contains(photo.sha256);
    case PhotoFilter::missing:
        return photo.state == AssetState::missing;
    case PhotoFilter::damaged:
        return photo.state == AssetState::damaged || photo.state == AssetState::unsupported;
    case PhotoFilter::hidden:
        return photo.personal.hidden;
    }
    // Reached only by a value outside the enumerators above; such a filter shows nothing.
    return false;
}

// Steps 3 to 5 of the visibility rule: section, hidden photos and the filter.
bool passesSectionAndFilter(const PhotoAsset& photo, Destination destination, PhotoFilter filter,
                            const std::unordered_set<std::string>& duplicates)
{
    // Favorites is the only section that narrows the photos here; every other destination lets
    // them through to the next checks.
    if (destination == Destination::favorites && !photo.personal.favorite) {
        return false;
    }
    // Hidden photos drop out under every filter except `hidden`, which has to let them reach
    // passesFilter. A hidden video is therefore absent under `videos` and present under `hidden`.
    if (filter != PhotoFilter::hidden && photo.personal.hidden) {
        return false;
    }
    return passesFilter(photo, filter, duplicates);
}

// Checksums shared by more than one available photo (hidden ones count).
std::unordered_set<std::string> duplicateChecksums(const std::vector<PhotoAsset>& assets)
{
    std::unordered_map<std::string, int> counts;
    for (const PhotoAsset& photo : assets) {
        // Photos without a checksum are skipped, otherwise they would all share the empty key and
        // be reported as copies of each other. One available and one missing copy give a count of
        // 1, which is not a duplicate.
        if (!photo.sha256.empty() && photo.state == AssetState::available) {
            ++counts[photo.sha256];
        }
    }
    std::unordered_set<std::string> duplicates;
    for (const auto& [checksum, count] : counts) {
        if (count > 1) {
            duplicates.insert(checksum);
        }
    }
    return duplicates;
}

} // namespace

// Decides for a single photo, testing story membership, then search text, then section and filter.
// visiblePhotos applies the same rule to the whole catalog, so a change to either must be made in
// both or they will disagree about what is visible.
bool matchesFilters(const PhotoAsset& photo, const std::unordered_set<Uuid>* allowedIDs,
                    const PhotoStore& store, const std::unordered_map<Uuid, std::string>& storyTitles,
                    const std::unordered_set<std::string>& duplicateChecksums)
{
    // A null pointer means no restriction by story, while an empty set rejects every photo.
    if (allowedIDs != nullptr && !allowedIDs->contains(photo.id)) {
        return false;
    }
    const auto titles = storyTitles.find(photo.id);
    // The view points into the caller's map, so no title is copied; a photo without an entry is
    // searched with empty title text.
    const std::string_view titlesText = titles == storyTitles.end() ? std::string_view() : titles->second;
    if (!store.catalog().matchesSearch(photo, store.query(), titlesText)) {
        return false;
    }
    return passesSectionAndFilter(photo, store.destination(), store.filter(), duplicateChecksums);
}

// ---- Visible photos ------------------------------------------------------------------------------

std::vector<const PhotoAsset*> PhotoStore::visiblePhotos()
{
    requireOwnThread();
    // Counting checksums walks the whole catalog, so it is done only when the filter will read the
    // result.
    const std::unordered_set<std::string> duplicates = m_library.filter() == PhotoFilter::duplicates
                                                           ? duplicateChecksums(m_catalog.assets)
                                                           : std::unordered_set<std::string>{};
    // The rule of matchesFilters, with the folded texts kept by the search cache instead of folding
    // every photo's text again for each query.
    const SearchQuery search(m_library.query());
    // An empty search needs no folded text, so the index is left as it is. The loop below tests
    // the same condition before reading the index; the two must stay paired, or it could read
    // texts that were not brought up to date.
    if (!search.matchesEverything()) {
        m_searchIndex.update(m_catalog, m_catalogRevision);
    }
    // No value means no story restriction; a value holding an empty set means a story without
    // photos, which shows nothing. An open story id that is no longer in the catalog gives no
    // value, so the view is not restricted.
    std::optional<std::unordered_set<Uuid>> allowed;
    if (const std::optional<Story> story = currentStory()) {
        allowed = m_catalog.storyPhotoIDs(*story);
    }
    std::vector<const PhotoAsset*> kept;
    std::vector<Date> dates;
    for (std::size_t i = 0; i < m_catalog.assets.size(); ++i) {
        const PhotoAsset& photo = m_catalog.assets[i];
        if (allowed && !allowed->contains(photo.id)) {
            continue;
        }
        // Folded texts are looked up by position in `assets`, not by photo id, so the index must
        // match the catalog's current order.
        if (!search.matchesEverything() && !search.matchesFoldedText(m_searchIndex.foldedText(i))) {
            continue;
        }
        if (passesSectionAndFilter(photo, m_library.destination(), m_library.filter(), duplicates)) {
            kept.push_back(&photo);
            // `dates` grows in step with `kept`, so one position describes the same photo in both.
            // The distant past stands in for a missing date and sorts after real ones.
            dates.push_back(captureDate(photo).value_or(Date::distantPast()));
        }
    }
    // Newest first, undated photos last, equal dates in catalog order: a stable sort by the date
    // read once per photo.
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Positions are sorted rather than the photos, which keeps the two vectors aligned. With dates
    // 1 March, none, 5 March, 1 March, the order becomes 2, 0, 3, 1.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return dates[a] > dates[b]; });
    std::vector<const PhotoAsset*> visible;
    visible.reserve(kept.size());
    for (const std::size_t position : order) {
        visible.push_back(kept[position]);
    }
    return visible;
}

// Returns the index for the current view, rebuilding it only when the view differs from the cached
// one. The result refers to catalog records, so callers must not keep it across a catalog change.
DatedPhotoIndex PhotoStore::cachedVisiblePhotos()
{
    requireOwnThread();
    // These four values are the whole cache key. Anything new that affects visiblePhotos must be
    // added here and to the stored entry, or a stale list would be returned. Catalog contents are
    // not compared.
    if (m_timelineIndexCache && m_timelineIndexCache->query == m_library.query() &&
        m_timelineIndexCache->filter == m_library.filter() &&
        m_timelineIndexCache->destination == m_library.destination() &&
        m_timelineIndexCache->storyID == m_stories.storyID()) {
        return m_timelineIndexCache->index;
    }
    // The index refers to the catalog's records: every catalog change drops it (discardTimelineIndex)
    // before the records can move or change.
    DatedPhotoIndex index = DatedPhotoIndex::referringTo(visiblePhotos());
    discardTimelineIndex();
    m_timelineIndexCache = TimelineIndexCache{m_library.query(), m_library.filter(), m_library.destination(),
                                              m_stories.storyID(), index};
    return index;
}

// Switches section and closes any open story or photo. The filter goes back to `all`, so one
// chosen in the previous section does not narrow the new one; the search query is left alone.
void PhotoStore::navigate(Destination destination)
{
    requireOwnThread();
    setDestination(destination);
    setStoryID(std::nullopt);
    setFocusedID(std::nullopt);
    // The selection survives a move to people, books or restore, and is emptied for every other
    // destination.
    if (destination != Destination::people && destination != Destination::books &&
        destination != Destination::restore) {
        setSelected({});
    }
    setFilter(PhotoFilter::all);
}

// The selection is replaced, not extended: afterwards it holds just this photo.
void PhotoStore::focusPhoto(const Uuid& id)
{
    requireOwnThread();
    setFocusedID(id);
    setSelected({id});
}

void PhotoStore::showPhotoDay(const PhotoAsset& photo)
{
    requireOwnThread();
    const std::optional<Date> date = captureDate(photo);
    // Without a capture date there is no day to go to, so the error is set and the current view
    // stays untouched.
    if (!date) {
        setError("Esta fotografía no tiene fecha de captura. Puedes asociarla a un Momento sin inventar su "
                 "fecha.");
        return;
    }
    setFocusedID(std::nullopt);
    setStoryID(std::nullopt);
    setDestination(Destination::time);
    setTimeAnchor(*date);
    saveInboxState();
}

// Returns a copy, so edits to it do not reach the catalog. No open story and an id that matches no
// story both give an empty result.
std::optional<Story> PhotoStore::currentStory() const
{
    requireOwnThread();
    const std::optional<Uuid>& id = m_stories.storyID();
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::find_if(m_catalog.stories.begin(), m_catalog.stories.end(),
                                    [&](const Story& story) { return story.id == *id; });
    return found == m_catalog.stories.end() ? std::nullopt : std::optional<Story>(*found);
}

std::optional<PhotoAsset> PhotoStore::focusedPhoto() const
{
    requireOwnThread();
    const std::optional<Uuid>& id = m_detail.focusedID();
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::find_if(m_catalog.assets.begin(), m_catalog.assets.end(),
                                    [&](const PhotoAsset& photo) { return photo.id == *id; });
    return found == m_catalog.assets.end() ? std::nullopt : std::optional<PhotoAsset>(*found);
}

// Demo mode is tested first and wins even when a root folder is set. The texts are shown to the
// user, in Spanish.
std::string PhotoStore::libraryName() const
{
    requireOwnThread();
    if (m_demo) {
        return "Fotografías de demostración";
    }
    if (!m_root) {
        return "Carpeta desconectada";
    }
    return m_root->filename().string();
}

// ---- Story actions -------------------------------------------------------------------------------

void PhotoStore::addStory(Story story)
{
    requireOwnThread();
    // Both values are copied out first because the story is moved into the catalog before they are
    // needed.
    const Uuid id = story.id;
    const StoryKind kind = story.kind;
    m_catalog.stories.push_back(std::move(story));
    catalogWasReplaced();
    setStoryID(id);
    // Opens the section that lists this kind of story; anything other than a moment or an event
    // goes to albums.
    setDestination(kind == StoryKind::moment  ? Destination::moments
                   : kind == StoryKind::event ? Destination::events
                                              : Destination::albums);
    setFocusedID(std::nullopt);
    markChanged();
}

void PhotoStore::dismissProposal(const Story& story)
{
    requireOwnThread();
    m_catalog.ignoredProposals.push_back(story.proposalKey());
    std::erase_if(m_catalog.stories, [&](const Story& other) { return other.id == story.id; });
    catalogWasReplaced();
    if (m_stories.storyID() == story.id) {
        setStoryID(std::nullopt);
    }
    markChanged();
}

void PhotoStore::deleteStory(const Uuid& id)
{
    requireOwnThread();
    // A proposed Moment that is deleted must not come back at the next rescan: remember its
    // proposal like a dismissal does.
    for (const Story& story : m_catalog.stories) {
        if (story.id == id && story.kind == StoryKind::moment && story.proposed) {
            const std::string key = story.proposalKey();
            // The key is added only once, so a proposal that was already ignored does not lengthen
            // the list.
            if (std::find(m_catalog.ignoredProposals.begin(), m_catalog.ignoredProposals.end(), key) ==
                m_catalog.ignoredProposals.end()) {
                m_catalog.ignoredProposals.push_back(key);
            }
        }
    }
    std::erase_if(m_catalog.stories, [&](const Story& story) { return story.id == id; });
    // Stories refer to moments by id, so the deleted id is removed from each of them to avoid
    // links to nothing.
    for (Story& story : m_catalog.stories) {
        std::erase(story.moments, id);
    }
    catalogWasReplaced();
    setStoryID(std::nullopt);
    markChanged();
}

// Adds the photos at once if all fit the story's range; otherwise it records a pending assignment
// and leaves the story unchanged.
void PhotoStore::assignPhotos(const std::unordered_set<Uuid>& ids, const Story& story)
{
    requireOwnThread();
    // Ids unknown to the catalog are dropped here, so neither the count nor the assignment
    // includes them. If nothing remains, the call has no effect.
    std::unordered_set<Uuid> kept;
    for (const PhotoAsset& photo : m_catalog.assets) {
        if (ids.contains(photo.id)) {
            kept.insert(photo.id);
        }
    }
    if (kept.empty()) {
        return;
    }
    // Counted before `kept` is moved into the assignment. With four known photos and one out of
    // range, the assignment carries all four and a count of 1.
    const std::size_t outside = m_catalog.photosOutsideStoryRange(kept, story).size();
    if (outside > 0) {
        setAssignment(
            Assignment{Uuid::random(), std::move(kept), story.id, static_cast<std::int64_t>(outside)});
        return;
    }
    applyAssignment(kept, story.id);
}

void PhotoStore::applyAssignment(const std::unordered_set<Uuid>& photos, const Uuid& storyID)
{
    requireOwnThread();
    // The story is looked up again by id because it must be edited inside the catalog; if it is
    // gone, nothing changes.
    const auto story = std::find_if(m_catalog.stories.begin(), m_catalog.stories.end(),
                                    [&](const Story& candidate) { return candidate.id == storyID; });
    if (story == m_catalog.stories.end()) {
        return;
    }
    // The union keeps the story's order and appends the new photos in id order, so that the result
    // does not depend on the order of a hash set.
    std::vector<Uuid> added(photos.begin(), photos.end());
    std::sort(added.begin(), added.end());
    // This snapshot need not grow during the loop, since ids coming from a set cannot repeat. A
    // story with C, A that receives A, B ends as C, A, B.
    const std::unordered_set<Uuid> present(story->photos.begin(), story->photos.end());
    for (const Uuid& id : added) {
        if (!present.contains(id)) {
            story->photos.push_back(id);
        }
    }
    // An existing cover is kept. Otherwise the lowest id of the request becomes the cover, even if
    // that photo was already in the story.
    if (!story->coverID && !added.empty()) {
        story->coverID = added.front();
    }
    catalogWasReplaced();
    markChanged();
}

// The payload's prefix tells what was dropped: photos go to any kind of story, moments only to an
// event. The result says whether the drop was accepted, not whether the catalog changed.
bool PhotoStore::handleStoryDrop(std::string_view payload, const Story& story)
{
    requireOwnThread();
    if (payload.starts_with(kPhotoPayload)) {
        const std::unordered_set<Uuid> ids = payloadIDs(payload.substr(kPhotoPayload.size()));
        assignPhotos(ids, story);
        // True as soon as the payload yields one id, even if assignPhotos finds none of them in
        // the catalog or leaves the assignment pending.
        return !ids.empty();
    }
    if (story.kind == StoryKind::event && payload.starts_with(kMomentPayload)) {
        const auto momentID = Uuid::fromString(payload.substr(kMomentPayload.size()));
        if (!momentID) {
            return false;
        }
        // The id must belong to a story of kind moment, so dropping an album or another event is
        // refused.
        const bool isMoment =
            std::any_of(m_catalog.stories.begin(), m_catalog.stories.end(), [&](const Story& other) {
                return other.id == *momentID && other.kind == StoryKind::moment;
            });
        if (!isMoment) {
            return false;
        }
        const auto event = std::find_if(m_catalog.stories.begin(), m_catalog.stories.end(),
                                        [&](const Story& other) { return other.id == story.id; });
        if (event == m_catalog.stories.end()) {
            return true;
        }
        // Dropping a moment the event already holds does not list it twice.
        if (std::find(event->moments.begin(), event->moments.end(), *momentID) == event->moments.end()) {
            event->moments.push_back(*momentID);
        }
        catalogWasReplaced();
        markChanged();
        return true;
    }
    return false;
}

} // namespace ulv
