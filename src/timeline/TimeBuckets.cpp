/*
 * Turns a scale and an anchor date into the periods of the strip, and finds the photos that fall
 * in each of them. timeBuckets takes its starts from bucketStarts, then adds an end, a label and a
 * photo span to each; the list from yearRange feeds the years scale and also sets the lower limit
 * of steppedPeriodStart. Photo lists are spans over the sorted index, so grouping relies on its
 * date order. Periods are half-open, while a marked range ends on its last second.
 */
#include "timeline/TimeBuckets.h"

#include "catalog/PhotoDateCache.h"
#include "store/TimelinePeriod.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ulv {
namespace {

constexpr double kSecondsPerDay = 86400;

// `count` starts, each one unit after the one before.
std::vector<Date> consecutiveStarts(Date first, CalendarUnit step, int count)
{
    const AppCalendar calendar = appCalendar();
    std::vector<Date> starts;
    starts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Each start is counted from the first one, not from the one before, so an adjustment made
        // in one step cannot carry over into the next. With i at 0 the first start is the given
        // date itself.
        starts.push_back(calendar.adding(step, i, first));
    }
    return starts;
}

} // namespace

Date startOfYear(int year)
{
    return appCalendar().date(year, 1, 1);
}

int yearOf(Date date)
{
    return appCalendar().components(date).year;
}

std::vector<int> yearRange(Date anchor, const std::optional<LifeProfile>& profile,
                           const DatedPhotoIndex& photos)
{
    // The index is sorted by capture date, so its ends hold the earliest and the latest year.
    const std::span<const DatedPhotoIndex::Entry> entries = photos.entries();
    const int anchorYear = yearOf(anchor);
    int first = anchorYear;
    int last = anchorYear;
    if (!entries.empty()) {
        first = std::min(first, yearOf(entries.front().date));
        last = std::max(last, yearOf(entries.back().date));
    }
    // The profile replaces the photo-based first year instead of only lowering it. With a birth
    // year of 1990, a photo from 1985 and an anchor in 2024 the list starts at 1990; with an
    // anchor in 1980 it starts at 1980.
    if (profile) {
        // An anchor before the birth year (a photo dated before it, a date typed in) still needs its
        // own year in the list, or the years scale would show nothing around it.
        first = std::min(yearOf(profile->birthday), anchorYear);
    }
    std::vector<int> years;
    // On every path first is at most the anchor's year and last at least that year, so the
    // difference is never negative and the cast to an unsigned size cannot wrap.
    years.reserve(static_cast<std::size_t>(last - first + 1));
    for (int year = first; year <= last; ++year) {
        years.push_back(year);
    }
    return years;
}

std::vector<Date> bucketStarts(TimeScale scale, Date anchor, std::span<const int> years)
{
    // An infinite or NaN anchor has no place in the calendar. It gives an empty list at every
    // scale, even at years, where the anchor is not used otherwise.
    if (!std::isfinite(anchor.seconds)) {
        return {};
    }
    const AppCalendar calendar = appCalendar();
    switch (scale) {
    case TimeScale::years: {
        std::vector<Date> starts;
        starts.reserve(years.size());
        for (const int year : years) {
            starts.push_back(startOfYear(year));
        }
        return starts;
    }
    case TimeScale::months:
        return consecutiveStarts(calendar.startOf(CalendarUnit::year, anchor), CalendarUnit::month, 12);
    case TimeScale::weeks: {
        const Date monthStart = calendar.startOf(CalendarUnit::month, anchor);
        const Date monthEnd = calendar.adding(CalendarUnit::month, 1, monthStart);
        // The first week may begin in the month before. Six weeks are enough for the longest case:
        // a month of 31 days that starts on a Sunday needs 6 + 31 = 37 days from its Monday.
        std::vector<Date> starts = consecutiveStarts(calendar.startOf(CalendarUnit::weekOfYear, monthStart),
                                                     CalendarUnit::weekOfYear, 6);
        // Shorter months leave surplus weeks at the end. February 2021 starts on a Monday and has
        // 28 days, so of the six starts 1 and 8 March are dropped and four weeks remain.
        std::erase_if(starts, [&](Date start) { return start >= monthEnd; });
        return starts;
    }
    case TimeScale::days: {
        const Date monthStart = calendar.startOf(CalendarUnit::month, anchor);
        const Date monthEnd = calendar.adding(CalendarUnit::month, 1, monthStart);
        // Days in UTC all have 86400 seconds, so the length of the month gives its day count:
        // 2505600 seconds for February 2024 make 29. Rounding keeps a tiny floating-point error
        // from losing a day in the cast.
        const int days =
            static_cast<int>(std::lround((monthEnd.seconds - monthStart.seconds) / kSecondsPerDay));
        return consecutiveStarts(monthStart, CalendarUnit::day, days);
    }
    case TimeScale::hours:
        return consecutiveStarts(calendar.startOfDay(anchor), CalendarUnit::hour, 24);
    case TimeScale::minutes:
        return consecutiveStarts(calendar.startOf(CalendarUnit::hour, anchor), CalendarUnit::minute, 60);
    }
    return {};
}

std::vector<TimeBucket> timeBuckets(TimeScale scale, Date anchor, std::span<const int> years,
                                    const DatedPhotoIndex& photos)
{
    const AppCalendar calendar = appCalendar();
    PhotoDateCache& dates = PhotoDateCache::shared();
    const CalendarUnit step = unit(scale);
    const std::string_view format = labelFormat(scale);
    std::vector<TimeBucket> buckets;
    for (const Date start : bucketStarts(scale, anchor, years)) {
        TimeBucket& bucket = buckets.emplace_back();
        bucket.start = start;
        // The end is the first instant of the following period, so a photo taken exactly then is
        // counted there and not in both. At the weeks scale the first and last buckets can hold
        // photos from the neighbouring months.
        bucket.end = calendar.adding(step, 1, start);
        bucket.label = dates.formatDisplayDate(start, format);
        bucket.photos = photos.entriesInRange(bucket.start, bucket.end);
    }
    return buckets;
}

std::optional<std::size_t> bucketIndexContaining(std::span<const TimeBucket> buckets, Date date)
{
    const auto found = std::find_if(buckets.begin(), buckets.end(), [date](const TimeBucket& bucket) {
        return bucket.start <= date && date < bucket.end;
    });
    if (found == buckets.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - buckets.begin());
}

std::optional<DateSpan> selectedRange(std::optional<int> rangeStart, std::optional<int> rangeEnd,
                                      std::span<const TimeBucket> buckets)
{
    if (!rangeStart || !rangeEnd || buckets.empty()) {
        return std::nullopt;
    }
    const int last = static_cast<int>(buckets.size()) - 1;
    // The marks are put in order first and clamped afterwards. With seven buckets, marks at 9 and
    // -2 become 0 and 6, so both subscripts below are valid.
    const int low = std::clamp(std::min(*rangeStart, *rangeEnd), 0, last);
    const int high = std::clamp(std::max(*rangeStart, *rangeEnd), 0, last);
    // One second is taken off the exclusive end, so that a range over 3 to 5 March ends on 5 March
    // at 23:59:59 and not on the 6th.
    return DateSpan{buckets[static_cast<std::size_t>(low)].start,
                    Date{buckets[static_cast<std::size_t>(high)].end.seconds - 1}};
}

std::optional<Date> steppedPeriodStart(TimeScale scale, Date anchor, int step, std::span<const int> years)
{
    if (!std::isfinite(anchor.seconds)) {
        return std::nullopt;
    }
    // Stepping goes from the start of the period, not from the anchor, so the result is again a
    // period start: at the months scale, 17 May with step -1 gives 1 April.
    const Date periodStart = TimelinePeriod(anchor, precision(scale)).start;
    const Date candidate = appCalendar().adding(unit(scale), step, periodStart);
    // Without years the limit is the lowest double, which in effect switches it off. The limit is
    // compared with the first instant of the period, so a week that begins in December before the
    // first year is refused.
    const Date lower =
        years.empty() ? Date{std::numeric_limits<double>::lowest()} : startOfYear(years.front());
    // Only a step backwards can leave the life timeline; stepping on always moves on.
    if (step < 0 && candidate < lower) {
        return std::nullopt;
    }
    return candidate;
}

std::map<int, std::span<const DatedPhotoIndex::Entry>> photosByCaptureYear(const DatedPhotoIndex& photos)
{
    // The entries are in date order, so each year's photos are one run of them.
    std::map<int, std::span<const DatedPhotoIndex::Entry>> byYear;
    const std::span<const DatedPhotoIndex::Entry> entries = photos.entries();
    std::size_t first = 0;
    while (first < entries.size()) {
        const int year = yearOf(entries[first].date);
        // The run ends at the first entry of the following year or later. Taking at least first +
        // 1 makes every pass advance, so the loop must end. Photos from 2019, 2019 and 2021 give
        // the runs [0, 2) and [2, 3), and 2020 gets no key.
        const std::size_t end = std::max(photos.lowerBound(startOfYear(year + 1)), first + 1);
        byYear.emplace(year, entries.subspan(first, end - first));
        first = end;
    }
    return byYear;
}

// Returns a pointer into the given vector, so it must not be kept once that vector changes. The
// order of the vector decides, not the earliest start.
const Story* firstMomentStarting(const std::vector<Story>& stories, Date start, Date end)
{
    for (const Story& story : stories) {
        if (story.kind == StoryKind::moment && story.start && start <= *story.start && *story.start < end) {
            return &story;
        }
    }
    return nullptr;
}

} // namespace ulv
