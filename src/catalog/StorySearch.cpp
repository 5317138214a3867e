/*
 * Sorts photos by capture date, works out which photos belong to which stories, and turns a photo
 * into one line of text that a query is tested against. Dates come from each photo's capture text,
 * with the distant past standing in for a missing one, so undated photos still have a place in an
 * ordering. For search, a photo's fields and the titles of its stories are joined, folded, and
 * checked for each word of a query folded the same way. Story titles can be gathered for the whole
 * catalog at once or for a single photo on demand; both routes must yield the same text, or a
 * cached search and a direct one would disagree.
 */
#include "catalog/StorySearch.h"

#include "catalog/PhotoDateCache.h"
#include "platform/IcuDates.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

namespace ulv {
namespace {

// MMMM writes the month's full name, so a photo can be found by typing its month.
constexpr std::string_view kSearchDateFormat = "d MMMM yyyy HH:mm";
// Put into the searchable text in place of a date, so typing these words finds undated photos.
constexpr std::string_view kNoCaptureDate = "Sin fecha de captura";

// Gives comparators a value for every photo: undated ones compare equal to each other and earlier
// than later real dates, which puts them last in a newest-first order and first in a chronological
// one.
Date dateOrDistantPast(const PhotoAsset& photo)
{
    return captureDate(photo).value_or(Date::distantPast());
}

// "2024/06/a.jpg" gives "a.jpg", and a path without a slash is returned whole. The result is a
// view into the argument and lives only as long as it does.
std::string_view fileName(std::string_view relativePath)
{
    const auto slash = relativePath.rfind('/');
    return slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
}

// Appends "%.5f°, %.5f°" without the C library's locale (a Spanish LC_NUMERIC would write decimal
// commas), or nothing when a coordinate is absent.
void appendCoordinates(std::string& text, const OriginalMetadata& original)
{
    // One coordinate alone adds nothing. With 40.4168 and -3.7038 the text gains "40.41680°,
    // -3.70380°".
    if (!original.latitude || !original.longitude) {
        return;
    }
    bool first = true;
    for (const double value : {*original.latitude, *original.longitude}) {
        if (!first) {
            text += ", ";
        }
        first = false;
        std::array<char, 64> digits{};
        const auto written =
            std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 5);
        text.append(digits.data(), written.ptr);
        text += "°";
    }
}

std::string_view textOrEmpty(const std::optional<std::string>& text)
{
    return text ? std::string_view(*text) : std::string_view();
}

void appendJoined(std::string& out, const std::vector<std::string>& texts)
{
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += texts[i];
    }
}

bool listsPhoto(const std::vector<Uuid>& photos, const Uuid& id)
{
    return std::find(photos.begin(), photos.end(), id) != photos.end();
}

// Whether the photo is in the story's photo set, without building the set.
bool storyContainsPhoto(const Catalog& catalog, const Story& story, const Uuid& id)
{
    if (listsPhoto(story.photos, id)) {
        return true;
    }
    if (story.kind != StoryKind::event) {
        return false;
    }
    return std::any_of(catalog.stories.begin(), catalog.stories.end(), [&](const Story& other) {
        return listsPhoto(story.moments, other.id) && listsPhoto(other.photos, id);
    });
}

// Catalog positions of the stories with each id; ids are unique in a sound catalog, but a listed
// id adds every story that carries it.
using StoriesById = std::unordered_map<Uuid, std::vector<std::size_t>>;

// Positions are pushed in rising order, so each id's list is in catalog order. They index this
// very vector and are stale once stories are added, removed or reordered.
StoriesById indexStories(const std::vector<Story>& stories)
{
    StoriesById byId;
    byId.reserve(stories.size());
    for (std::size_t i = 0; i < stories.size(); ++i) {
        byId[stories[i].id].push_back(i);
    }
    return byId;
}

// The photos of a story: its own, and for an Event those of its Moments (one level: the Moments'
// own lists of moments are not followed).
std::unordered_set<Uuid> photoSet(const std::vector<Story>& stories, const StoriesById& byId,
                                  const Story& story)
{
    std::unordered_set<Uuid> ids(story.photos.begin(), story.photos.end());
    if (story.kind == StoryKind::event) {
        // Positions in catalog order, each story once however often the event lists it.
        std::vector<std::size_t> positions;
        for (const Uuid& momentID : story.moments) {
            if (const auto found = byId.find(momentID); found != byId.end()) {
                positions.insert(positions.end(), found->second.begin(), found->second.end());
            }
        }
        // Sorting comes first because unique drops only neighbouring duplicates: an event listing
        // the moments at 5, 2 and 5 gives 2, 5, 5 and then 2, 5.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (const std::size_t position : positions) {
            ids.insert(stories[position].photos.begin(), stories[position].photos.end());
        }
    }
    return ids;
}

} // namespace

std::optional<Date> captureDate(const PhotoAsset& photo)
{
    return captureDateOf(photo.original.captureText);
}

// The catalog case of sortedPositions repeats this comparison on dates read beforehand, so a
// change to one must be made in the other.
bool catalogPhotoOrder(const PhotoAsset& a, const PhotoAsset& b)
{
    const Date dateA = dateOrDistantPast(a);
    const Date dateB = dateOrDistantPast(b);
    if (dateA != dateB) {
        return dateA > dateB;
    }
    if (a.relativePath != b.relativePath) {
        return a.relativePath < b.relativePath;
    }
    return a.id < b.id;
}

bool chronologicalPhotoOrder(const PhotoAsset& a, const PhotoAsset& b)
{
    return dateOrDistantPast(a) < dateOrDistantPast(b);
}

bool newestFirst(const PhotoAsset& a, const PhotoAsset& b)
{
    return dateOrDistantPast(a) > dateOrDistantPast(b);
}

std::vector<std::size_t> sortedPositions(std::span<const PhotoAsset> photos, PhotoOrder order)
{
    // dates[i] belongs to photos[i] in input order. The comparators below look up by position and
    // leave both arrays unmoved.
    std::vector<Date> dates;
    dates.reserve(photos.size());
    for (const PhotoAsset& photo : photos) {
        dates.push_back(dateOrDistantPast(photo));
    }
    std::vector<std::size_t> positions(photos.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    switch (order) {
    case PhotoOrder::catalog:
        std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            if (dates[a] != dates[b]) {
                return dates[a] > dates[b];
            }
            if (photos[a].relativePath != photos[b].relativePath) {
                return photos[a].relativePath < photos[b].relativePath;
            }
            return photos[a].id < photos[b].id;
        });
        break;
    // There is no tie-break here or in the next case: photos with equal dates keep their input
    // order only because the sort is stable.
    case PhotoOrder::chronological:
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; });
        break;
    case PhotoOrder::newestFirst:
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::size_t a, std::size_t b) { return dates[a] > dates[b]; });
        break;
    }
    return positions;
}

void sortPhotos(std::vector<PhotoAsset>& photos, PhotoOrder order)
{
    // The permutation is applied in place, cycle by cycle: records are large, and a library's
    // worth of them moved into a fresh array costs more than the sort itself.
    std::vector<std::size_t> positions = sortedPositions(photos, order);
    // positions[i] names the photo that belongs at i, and a slot is marked finished by setting
    // positions[i] to i. With positions 2, 0, 1, photo 0 is carried aside, photo 2 moves to slot
    // 0, photo 1 to slot 2, and the carried photo lands in slot 1. Later starts then find their
    // slots finished and skip them.
    for (std::size_t start = 0; start < positions.size(); ++start) {
        if (positions[start] == start) {
            continue;
        }
        PhotoAsset carried = std::move(photos[start]);
        std::size_t hole = start;
        // The hole's own source is still in place until it is moved out, and that source then
        // becomes the new hole. The cycle closes when the hole wants the photo carried from start.
        while (positions[hole] != start) {
            const std::size_t next = positions[hole];
            photos[hole] = std::move(photos[next]);
            positions[hole] = hole;
            hole = next;
        }
        photos[hole] = std::move(carried);
        positions[hole] = hole;
    }
}

std::unordered_set<Uuid> Catalog::storyPhotoIDs(const Story& story) const
{
    // Indexes every story for this one answer; storyTitlesByPhoto builds the index once and reuses
    // it for all stories.
    return photoSet(stories, indexStories(stories), story);
}

std::vector<PhotoAsset> Catalog::photosOutsideStoryRange(const std::unordered_set<Uuid>& photoIDs,
                                                         const Story& story) const
{
    std::vector<PhotoAsset> outside;
    // Albums, and stories missing either end of their range, have nothing to be outside of, so the
    // result is empty.
    if (story.kind == StoryKind::album || !story.start || !story.end) {
        return outside;
    }
    for (const PhotoAsset& photo : assets) {
        if (!photoIDs.contains(photo.id)) {
            continue;
        }
        const std::optional<Date> date = captureDate(photo);
        // Both ends count as inside, and a photo without a capture date is not reported.
        if (date && (*date < *story.start || *date > *story.end)) {
            outside.push_back(photo);
        }
    }
    return outside;
}

std::unordered_map<Uuid, std::string> storyTitlesByPhoto(const Catalog& catalog)
{
    const StoriesById byId = indexStories(catalog.stories);
    std::unordered_map<Uuid, std::string> titles;
    for (const Story& story : catalog.stories) {
        // Being a set, it yields each photo once per story, so a title isn't repeated when a photo
        // is in both an event and its moment.
        for (const Uuid& id : photoSet(catalog.stories, byId, story)) {
            auto [entry, inserted] = titles.try_emplace(id, story.title);
            // The first story's title starts the entry and later ones are appended: "Roma", then
            // "Roma Verano".
            if (!inserted) {
                entry->second += ' ';
                entry->second += story.title;
            }
        }
    }
    return titles;
}

// Absent fields still leave their space. The extra spaces are harmless because query words contain
// no whitespace, while the separators keep a word from matching across the end of one field and
// the start of the next.
std::string searchableText(const PhotoAsset& photo, std::string_view storyTitles)
{
    const OriginalMetadata& original = photo.original;
    const PersonalInfo& personal = photo.personal;
    std::string text;
    text.reserve(256);
    const auto add = [&text](std::string_view part) {
        text += part;
        text += ' ';
    };
    add(fileName(photo.relativePath));
    add(personal.title);
    add(personal.notes);
    add(personal.place);
    appendJoined(text, personal.tags);
    text += ' ';
    appendJoined(text, personal.people);
    text += ' ';
    add(textOrEmpty(original.make));
    add(textOrEmpty(original.model));
    add(textOrEmpty(original.lens));
    appendCoordinates(text, original);
    text += ' ';
    add(textOrEmpty(original.captureText));
    add(photo.kind);
    if (const std::optional<Date> date = captureDate(photo)) {
        PhotoDateCache::shared().appendDisplayDate(text, *date, kSearchDateFormat);
        text += ' ';
    } else {
        add(kNoCaptureDate);
    }
    text += storyTitles;
    return text;
}

std::string foldedSearchableText(const PhotoAsset& photo, std::string_view storyTitles)
{
    return foldForSearch(searchableText(photo, storyTitles));
}

SearchQuery::SearchQuery(std::string_view query)
{
    // Returning here leaves m_matchesEverything at its initial true, with no words.
    if (trimWhitespace(query).empty()) {
        return;
    }
    const std::string folded = foldForSearch(query);
    for (const std::string_view word : splitOnWhitespace(folded)) {
        // The word is copied into a string of its own, since the folded text it points into ends
        // with the constructor.
        m_words.emplace_back(word);
    }
    m_matchesEverything = m_words.empty();
}

bool SearchQuery::matchesFoldedText(std::string_view foldedText) const
{
    // Words match as substrings, so "mad" is found in "madrid". With no words the answer is true,
    // in line with matchesEverything.
    return std::all_of(m_words.begin(), m_words.end(), [foldedText](const std::string& word) {
        return foldedText.find(word) != std::string_view::npos;
    });
}

bool Catalog::matchesSearch(const PhotoAsset& photo, std::string_view query,
                            std::optional<std::string_view> storyTitles) const
{
    const SearchQuery search(query);
    if (search.matchesEverything()) {
        return true;
    }
    // Titles passed in are used as they are, even when empty; only their absence makes the loop
    // below gather them from the stories.
    if (storyTitles) {
        return search.matchesFoldedText(foldedSearchableText(photo, *storyTitles));
    }
    std::string titles;
    bool first = true;
    for (const Story& story : stories) {
        if (!storyContainsPhoto(*this, story, photo.id)) {
            continue;
        }
        // Tracked by a flag rather than by whether titles is empty, so a first story with an empty
        // title still gets its separator, just as in storyTitlesByPhoto.
        if (!first) {
            titles += ' ';
        }
        titles += story.title;
        first = false;
    }
    return search.matchesFoldedText(foldedSearchableText(photo, titles));
}

} // namespace ulv
