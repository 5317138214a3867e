#pragma once

// The selected period of the timeline: the calendar year, month, week, day, hour or minute that
// holds a date, in the application calendar, with its Spanish title. A plain value; any thread.

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace ulv {

struct TimelinePeriod
{
    Date start;
    Date end; // first instant after the period
    DropPrecision precision = DropPrecision::day;

    // The period of the given precision that holds the date.
    TimelinePeriod(Date date, DropPrecision precision);

    // "2024", "marzo 2024", "Semana del 11 mar al 17 mar 2024", "17 de marzo de 2024",
    // "17 mar 2024 · 14:00", "17 mar 2024 · 14:05".
    std::string title() const;

    friend bool operator==(const TimelinePeriod&, const TimelinePeriod&) = default;
};

// The assets of the period, in their order: visible (not hidden), not missing, with a capture date
// d such that start <= d < end. No period gives no assets.
std::vector<PhotoAsset> photosInPeriod(const std::vector<PhotoAsset>& assets,
                                       const std::optional<TimelinePeriod>& period);

} // namespace ulv
