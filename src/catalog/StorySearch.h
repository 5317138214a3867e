#pragma once

// Read-only questions about photos and stories: the capture-date orderings, free-text search and
// the pieces a caller needs to cache search work across many photos. The Catalog members declared
// in CatalogRecords.h (storyPhotoIDs, photosOutsideStoryRange, matchesSearch) live in StorySearch.cpp.
// Everything here keeps no state and may run on any thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulv {

// The capture date of a photo: its capture text through PhotoDateCache; none when absent or
// unparsable.
std::optional<Date> captureDate(const PhotoAsset& photo);

// Orderings for a stable sort; each says whether a comes before b.
// Newest first, undated photos last; ties by relative path, then by id: a total order.
bool catalogPhotoOrder(const PhotoAsset& a, const PhotoAsset& b);
// Earliest first; equal dates keep their input order. Meant for dated photos only; an undated one
// counts as the distant past, so it still sorts consistently.
bool chronologicalPhotoOrder(const PhotoAsset& a, const PhotoAsset& b);
// Newest first; undated photos last; equal dates keep their input order.
bool newestFirst(const PhotoAsset& a, const PhotoAsset& b);

enum class PhotoOrder
{
    catalog,
    chronological,
    newestFirst,
};

// The same orderings, reading each capture date once instead of twice per comparison.
// sortedPositions gives the permutation (positions into photos, in sorted order); sortPhotos
// applies it, moving each photo once. Both are stable.
std::vector<std::size_t> sortedPositions(std::span<const PhotoAsset> photos, PhotoOrder order);
void sortPhotos(std::vector<PhotoAsset>& photos, PhotoOrder order);

// Search, in the pieces a caller can cache: the searchable text of a photo changes only with the
// photo and its stories, so a caller may fold it once and test many queries against it.

// The titles of the stories each photo belongs to (story photo sets, so an Event's Moments count),
// in catalog order, joined by single spaces. Photos in no story are absent from the map.
std::unordered_map<Uuid, std::string> storyTitlesByPhoto(const Catalog& catalog);

// The fourteen searchable fields of a photo joined by single spaces, not yet folded.
std::string searchableText(const PhotoAsset& photo, std::string_view storyTitles);
// The same, folded for search.
std::string foldedSearchableText(const PhotoAsset& photo, std::string_view storyTitles);

// A search query, folded and split once.
class SearchQuery
{
public:
    explicit SearchQuery(std::string_view query);

    // A blank query, or one whose folding leaves no word, matches every photo.
    bool matchesEverything() const { return m_matchesEverything; }
    const std::vector<std::string>& words() const { return m_words; }
    // Whether a folded searchable text holds every word, anywhere and in any order.
    bool matchesFoldedText(std::string_view foldedText) const;

private:
    std::vector<std::string> m_words;
    bool m_matchesEverything = true;
};

} // namespace ulv
