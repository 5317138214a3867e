#pragma once

// Small value types of the photo store: the sidebar section, the photo filter, a pending
// assignment of photos to a story and the user's life profile. Plain values; any thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ulv {

// Drag payloads between the program's own views: a prefix and UUID texts joined by ",".
inline constexpr std::string_view kPhotoPayload = "ulv-photo:";     // photos of the catalog
inline constexpr std::string_view kStagingPayload = "ulv-staging:"; // files of the inbox folder
inline constexpr std::string_view kMomentPayload = "ulv-moment:";   // one Moment

// The ids of a payload's list: pieces split at ",", empty pieces and pieces that are not exactly a
// 36-character UUID text (either letter case, nothing trimmed) left out.
std::unordered_set<Uuid> payloadIDs(std::string_view list);

// The sidebar section. The raw value is the Spanish title the sidebar shows.
enum class Destination
{
    photos,
    time,
    moments,
    events,
    albums,
    favorites,
    people,
    places,
    files,
    books,
    restore,
};

inline constexpr std::array<Destination, 11> kAllDestinations = {
    Destination::photos, Destination::time,      Destination::moments, Destination::events,
    Destination::albums, Destination::favorites, Destination::people,  Destination::places,
    Destination::files,  Destination::books,     Destination::restore,
};

std::string_view title(Destination destination);
// Name of the icon drawn beside the title.
std::string_view symbol(Destination destination);
std::optional<Destination> destinationFromTitle(std::string_view title);
// The story kind of the three story sections, in the order of the sections.
std::optional<StoryKind> storyKindFor(Destination destination);

// The filter of the photo lists. The raw value is the Spanish title of the filter menu.
enum class PhotoFilter
{
    all,
    images,
    videos,
    raw,
    noDate,
    noGPS,
    duplicates,
    missing,
    damaged,
    hidden,
};

inline constexpr std::array<PhotoFilter, 10> kAllPhotoFilters = {
    PhotoFilter::all,     PhotoFilter::images, PhotoFilter::videos,     PhotoFilter::raw,
    PhotoFilter::noDate,  PhotoFilter::noGPS,  PhotoFilter::duplicates, PhotoFilter::missing,
    PhotoFilter::damaged, PhotoFilter::hidden,
};

std::string_view title(PhotoFilter filter);
std::optional<PhotoFilter> photoFilterFromTitle(std::string_view title);

// Photos waiting for the user's confirmation before they join a story, because some of them were
// taken outside the story's interval.
struct Assignment
{
    Uuid id = Uuid::random();
    std::unordered_set<Uuid> photos; // only photos of the catalog
    Uuid storyID;
    std::int64_t mismatchCount = 0; // at least 1

    friend bool operator==(const Assignment&, const Assignment&) = default;
};

// The user's date of birth, owned by the account; the store only hands it to the timeline.
struct LifeProfile
{
    Date birthday; // start of a day

    friend bool operator==(const LifeProfile&, const LifeProfile&) = default;
};

// The user's age at `date` in the application calendar: "Antes de tu nacimiento" before the
// birthday, else "<years> año(s)" followed by " · <months> mes(es)" when months remain.
std::string ageDescription(const LifeProfile& profile, Date date);

} // namespace ulv
