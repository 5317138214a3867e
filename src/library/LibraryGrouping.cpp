/*
 * Splits the library's photos into sections by year, month or day and supplies the words and jumps
 * that go with them. Each photo gets a date key, the start of its period; photos are ordered by
 * descending key, and runs of equal keys become sections that refer to the photo list by position.
 * Titles are formatted from the same keys, so the special keys for undated photos and for the
 * ungrouped view have to be recognised there before any date formatting.
 */
#include "library/LibraryGrouping.h"
#include "store/CountedNoun.h"

#include "catalog/PhotoDateCache.h"
#include "catalog/StorySearch.h"
#include "library/LibraryTexts.h"
#include "platform/IcuDates.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <numeric>

namespace ulv {

std::string_view title(LibraryGrouping grouping)
{
    switch (grouping) {
    case LibraryGrouping::all:
        return "Todo";
    case LibraryGrouping::years:
        return "Años";
    case LibraryGrouping::months:
        return "Meses";
    case LibraryGrouping::days:
        return "Días";
    }
    return {};
}

CalendarUnit component(LibraryGrouping grouping)
{
    switch (grouping) {
    case LibraryGrouping::years:
        return CalendarUnit::year;
    case LibraryGrouping::months:
        return CalendarUnit::month;
    case LibraryGrouping::all:
    case LibraryGrouping::days:
        return CalendarUnit::day;
    }
    return CalendarUnit::day;
}

std::string_view headerFormat(LibraryGrouping grouping)
{
    switch (grouping) {
    case LibraryGrouping::years:
        return "yyyy";
    case LibraryGrouping::months:
        return "MMMM 'de' yyyy";
    case LibraryGrouping::all:
    case LibraryGrouping::days:
        return "d 'de' MMMM 'de' yyyy";
    }
    return {};
}

namespace {

// The period of the last key computed: visible photos come newest first, so most photos fall in
// the period of the photo before them and need no calendar work.
class PeriodKeys
{
public:
    explicit PeriodKeys(LibraryGrouping grouping) : m_grouping(grouping) {}

    // Returns the start of the photo's period, reusing the last one if the date falls inside it.
    // That makes the object stateful, though the cached period changes only the cost and not the
    // key.
    Date key(const PhotoAsset& photo)
    {
        // One constant key for all photos puts them into a single section and skips reading their
        // dates.
        if (m_grouping == LibraryGrouping::all) {
            return kDistantFuture;
        }
        const std::optional<Date> date = readCaptureDateOf(photo.original.captureText);
        if (!date) {
            // The earliest possible key sends undated photos behind the dated ones and gives them
            // a section of their own.
            return Date::distantPast();
        }
        // The end is exclusive. By month, a photo of 14 March caches 1 March to 1 April; one of 2
        // March reuses it, while one at midnight on 1 April starts a new period.
        if (!m_period || *date < m_period->start || *date >= m_period->end) {
            const CalendarUnit unit = component(m_grouping);
            const Date start = m_calendar.startOf(unit, *date);
            m_period = Period{start, m_calendar.adding(unit, 1, start)};
            // A calendar without this interval keys the photo by its own date.
            if (!(m_period->start <= *date && *date < m_period->end)) {
                m_period.reset();
                return *date;
            }
        }
        return m_period->start;
    }

private:
    struct Period
    {
        Date start;
        Date end;
    };
    LibraryGrouping m_grouping;
    AppCalendar m_calendar = appCalendar();
    std::optional<Period> m_period;
};

} // namespace

Date sectionKey(const PhotoAsset& photo, LibraryGrouping grouping)
{
    // A fresh object for one photo, so nothing is cached between calls; groupPhotos() shares one
    // over the whole list instead.
    return PeriodKeys(grouping).key(photo);
}

// Takes photos in any order and keeps the given order within a period. The result points to the
// caller's records, which must outlive it.
GroupedPhotos groupPhotos(std::span<const PhotoAsset* const> photos, LibraryGrouping grouping)
{
    PeriodKeys keys(grouping);
    std::vector<Date> photoKeys;
    photoKeys.reserve(photos.size());
    bool ordered = true;
    // The records lie far apart in memory and each capture text further still: reading them in
    // turn waits on memory twice a photo. Asking for the records and texts a few photos ahead lets
    // those reads overlap.
    constexpr std::size_t kRecordsAhead = 16;
    // The text distance is the shorter one: finding a text's address reads the record, which was
    // asked for eight photos earlier.
    constexpr std::size_t kTextsAhead = 8;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        // The bounds check comes first because the index expression reads the span, even though
        // the prefetch itself only gives the processor a hint.
        if (i + kRecordsAhead < photos.size()) {
            __builtin_prefetch(&photos[i + kRecordsAhead]->original.captureText);
        }
        if (i + kTextsAhead < photos.size()) {
            if (const std::optional<std::string>& text = photos[i + kTextsAhead]->original.captureText) {
                __builtin_prefetch(text->data());
            }
        }
        const PhotoAsset* photo = photos[i];
        photoKeys.push_back(keys.key(*photo));
        // Stays true while each key is at most the one before it. Keys of 2024, 2024, 2023 keep it
        // true; 2023 followed by 2024 clears it for good.
        ordered = ordered && (photoKeys.size() < 2 || photoKeys.back() <= photoKeys[photoKeys.size() - 2]);
    }

    GroupedPhotos grouped;
    grouped.photos.reserve(photos.size());
    std::vector<Date> orderedKeys;
    // Input already in descending order is copied as it is, without a sort.
    if (ordered) {
        grouped.photos.assign(photos.begin(), photos.end());
        orderedKeys = std::move(photoKeys);
    } else {
        std::vector<std::size_t> order(photos.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Positions are sorted rather than photos, so that photos and keys can be put in the same
        // order afterwards. Stability keeps photos with equal keys in their input order.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return photoKeys[a] > photoKeys[b]; });
        orderedKeys.reserve(photos.size());
        for (const std::size_t position : order) {
            grouped.photos.push_back(photos[position]);
            orderedKeys.push_back(photoKeys[position]);
        }
    }
    // Equal keys are adjacent by now, so comparing with the last section is enough. Keys 2024,
    // 2024, 2023 give a section at 0 with two photos and one at 2 with a single photo. An empty
    // input gives no sections.
    for (std::size_t i = 0; i < orderedKeys.size(); ++i) {
        if (grouped.sections.empty() || grouped.sections.back().key != orderedKeys[i]) {
            grouped.sections.push_back(PhotoSection{orderedKeys[i], i, 0});
        }
        ++grouped.sections.back().count;
    }
    return grouped;
}

std::string sectionTitle(Date key, LibraryGrouping grouping)
{
    // Must come before the formatting below, since the key is the distant future here and not a
    // date to show.
    if (grouping == LibraryGrouping::all) {
        return "Fotografías";
    }
    if (key == Date::distantPast()) {
        return std::string(kNoCaptureDateText);
    }
    return upperCasedFirst(PhotoDateCache::shared().formatDisplayDate(key, headerFormat(grouping)));
}

SectionHeader sectionHeader(const GroupedPhotos& grouped, const PhotoSection& section,
                            LibraryGrouping grouping)
{
    SectionHeader header;
    header.title = sectionTitle(section.key, grouping);
    header.count = static_cast<std::int64_t>(section.count);
    // The jump goes to the date of the section's first photo, not to the start of the period. It
    // stays empty for an empty section, in the ungrouped view and when that photo has no capture
    // date.
    if (grouping != LibraryGrouping::all && section.count > 0) {
        header.jumpDate = captureDate(*grouped.photos[section.begin]);
    }
    // The hint about the timeline is added only when there is a date to jump to, so the spoken
    // label agrees with what the header offers.
    header.accessibilityLabel = header.title + ", " + countedNoun(header.count, "fotografía", "fotografías") +
                                (header.jumpDate ? ". Ver en Tiempo" : "");
    return header;
}

std::optional<TimelineJump> timelineJump(LibraryGrouping grouping)
{
    switch (grouping) {
    case LibraryGrouping::years:
        return TimelineJump{0, DropPrecision::year};
    case LibraryGrouping::months:
        return TimelineJump{1, DropPrecision::month};
    case LibraryGrouping::days:
        return TimelineJump{3, DropPrecision::day};
    case LibraryGrouping::all:
        return std::nullopt;
    }
    return std::nullopt;
}

void selectPeriod(PhotoStore& store, LibraryGrouping grouping, Date date)
{
    // The ungrouped view has no matching timeline period, so the call returns before it navigates
    // anywhere.
    const std::optional<TimelineJump> jump = timelineJump(grouping);
    if (!jump) {
        return;
    }
    store.navigate(Destination::time);
    store.setTimelineScale(jump->timelineScale);
    store.selectTimelinePeriod(date, jump->precision);
}

std::string photoCountText(std::int64_t count)
{
    return countedNoun(count, "elemento", "elementos");
}

EmptyPhotosTexts emptyPhotosTexts(std::string_view query)
{
    // An empty query means there are no photos to show at all, so the text invites adding some;
    // otherwise it suggests what to search for.
    if (query.empty()) {
        return {"Aquí empieza tu historia",
                "Añade archivos a tu carpeta desde el gestor de archivos o elige otra "
                "carpeta."};
    }
    return {"Sin coincidencias", "Busca por fecha, cámara, lugar personal, personas o etiquetas."};
}

} // namespace ulv
