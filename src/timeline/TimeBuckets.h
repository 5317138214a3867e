#pragma once

// The periods of the timeline strip around the anchor, the years of the life timeline, a marked
// range of periods and the photos of each year, all in the application calendar (Gregorian, UTC,
// weeks from Monday with four days in the first week). Pure functions of their arguments; any
// thread.
//
// The photos of a bucket or a year are views into a DatedPhotoIndex: they stay valid as long as
// that index (or a copy of it) and the records it refers to do. The store's index refers to its
// catalog, so everything here is computed again after the catalog changes.

#include "catalog/CatalogRecords.h"
#include "catalog/DatedPhotoIndex.h"
#include "platform/Date.h"
#include "store/StoreTypes.h"
#include "timeline/TimeScale.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ulv {

// One period of the strip; its identity is its start.
struct TimeBucket
{
    Date start;
    Date end; // start plus one unit of the scale, excluded
    std::string label;
    std::span<const DatedPhotoIndex::Entry> photos; // start <= capture date < end, in date order

    std::size_t count() const { return photos.size(); }
};

// The first and the last second of a marked range of buckets.
struct DateSpan
{
    Date start;
    Date end; // the last second inside the range, not an exclusive end

    friend bool operator==(const DateSpan&, const DateSpan&) = default;
};

// Every year from the first year of the life to the later of the anchor's year and the latest
// photo year, ascending. The first year is the birth year with a life profile (photos taken before
// it belong to no year), otherwise the earlier of the anchor's year and the earliest photo year.
// An anchor before the birth year starts the list at the anchor's year, so the list always holds
// the anchor's year and is never empty.
std::vector<int> yearRange(Date anchor, const std::optional<LifeProfile>& profile,
                           const DatedPhotoIndex& photos);

// The first instants of the buckets of a scale around the anchor: one per year of `years`, the
// twelve months of the anchor's year, the four to six weeks (from Monday) that meet the anchor's
// month, the days of the anchor's month, the 24 hours of its day or the 60 minutes of its hour.
std::vector<Date> bucketStarts(TimeScale scale, Date anchor, std::span<const int> years);

// The buckets of bucketStarts with their ends, labels (the scale's pattern through the shared
// display formatter, locale es_MX) and photos.
std::vector<TimeBucket> timeBuckets(TimeScale scale, Date anchor, std::span<const int> years,
                                    const DatedPhotoIndex& photos);

// The position of the first bucket that holds the date; none when no bucket does.
std::optional<std::size_t> bucketIndexContaining(std::span<const TimeBucket> buckets, Date date);

// The range between two marked bucket indexes, in either order, each clamped to the list; none
// unless both are marked and the list has buckets.
std::optional<DateSpan> selectedRange(std::optional<int> rangeStart, std::optional<int> rangeEnd,
                                      std::span<const TimeBucket> buckets);

// The start of the period one unit (step -1 or +1) before or after the scale's period that holds
// the anchor; none when that would lie before 1 January of the first year in `years`. There is no
// upper limit.
std::optional<Date> steppedPeriodStart(TimeScale scale, Date anchor, int step, std::span<const int> years);

// 1 January 00:00 UTC of a year.
Date startOfYear(int year);
// The year of a date in the application calendar.
int yearOf(Date date);

// The dated photos grouped by capture year, each year's photos in date order.
std::map<int, std::span<const DatedPhotoIndex::Entry>> photosByCaptureYear(const DatedPhotoIndex& photos);

// The first Moment of the catalog order whose start lies in [start, end); Events, Albums and
// stories without a start never count.
const Story* firstMomentStarting(const std::vector<Story>& stories, Date start, Date end);

} // namespace ulv
