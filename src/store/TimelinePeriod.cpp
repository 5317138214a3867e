/*
 * Builds the calendar period around a date, titles it and picks the photos taken in it. The
 * constructor fixes both bounds, and title() and photosInPeriod() rely on the end being exclusive.
 */
#include "store/TimelinePeriod.h"

#include "catalog/PhotoDateCache.h"
#include "platform/IcuDates.h"

namespace ulv {

TimelinePeriod::TimelinePeriod(Date date, DropPrecision periodPrecision) : precision(periodPrecision)
{
    const AppCalendar calendar = appCalendar();
    const CalendarUnit unit = calendarComponent(periodPrecision);
    start = calendar.startOf(unit, date);
    // One calendar unit after the start, not a fixed length: February and March differ.
    end = calendar.adding(unit, 1, start);
}

std::string TimelinePeriod::title() const
{
    PhotoDateCache& dates = PhotoDateCache::shared();
    switch (precision) {
    case DropPrecision::year:
        return dates.formatDisplayDate(start, "yyyy");
    case DropPrecision::month:
        return dates.formatDisplayDate(start, "MMMM yyyy");
    case DropPrecision::week:
        return "Semana del " + dates.formatDisplayDate(start, "d MMM") + " al " +
               dates.formatDisplayDate(Date{end.seconds - 1}, "d MMM yyyy");
    case DropPrecision::day:
        return dates.formatDisplayDate(start, "d 'de' MMMM 'de' yyyy");
    case DropPrecision::hour:
        return dates.formatDisplayDate(start, "d MMM yyyy · HH:00");
    case DropPrecision::minute:
        return dates.formatDisplayDate(start, "d MMM yyyy · HH:mm");
    }
    return {};
}

std::vector<PhotoAsset> photosInPeriod(const std::vector<PhotoAsset>& assets,
                                       const std::optional<TimelinePeriod>& period)
{
    std::vector<PhotoAsset> inPeriod;
    if (!period) {
        return inPeriod;
    }
    for (const PhotoAsset& asset : assets) {
        if (asset.personal.hidden || asset.state == AssetState::missing) {
            continue;
        }
        const std::optional<Date> date = captureDateOf(asset.original.captureText);
        // A photo taken exactly at the end belongs to the next period, so neighbouring periods
        // never share one.
        if (date && period->start <= *date && *date < period->end) {
            inPeriod.push_back(asset);
        }
    }
    return inPeriod;
}

} // namespace ulv
