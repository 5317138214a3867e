#pragma once

// The six scales of the timeline, from years down to minutes: what one period of the strip spans,
// how it is labelled, the precision a selection or a drop takes at that scale, and the steps
// between scales (zoom buttons, pinch, exploring a card). Plain values; any thread.

#include "organizer/OrganizerRecords.h"
#include "platform/IcuDates.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

// The raw values are what the store keeps in timelineScale and saves in inbox-state.json.
enum class TimeScale
{
    years = 0,
    months = 1,
    weeks = 2,
    days = 3,
    hours = 4,
    minutes = 5,
};

// In raw order, which is also the order of the scale picker.
inline constexpr std::array<TimeScale, 6> kAllTimeScales = {
    TimeScale::years, TimeScale::months, TimeScale::weeks,
    TimeScale::days,  TimeScale::hours,  TimeScale::minutes,
};

// The scale of a raw value 0...5; none for every other integer.
std::optional<TimeScale> timeScaleFromRaw(int raw);
// The scale every timeline view works with: a stored value outside 0...5 counts as hours.
TimeScale effectiveScale(int stored);
int rawValue(TimeScale scale);

// "Años", "Meses", "Semanas", "Días", "Horas", "Minutos".
std::string_view title(TimeScale scale);
// The ICU pattern of a period's label: "yyyy", "MMM", "'Semana' w", "d MMM", "HH:mm", "HH:mm".
std::string_view labelFormat(TimeScale scale);
// The precision at the same position: year, month, week, day, hour, minute.
DropPrecision precision(TimeScale scale);
// The calendar unit one period spans.
CalendarUnit unit(TimeScale scale);

// One step coarser (minutes -> hours -> ... -> years); years stays years.
TimeScale coarser(TimeScale scale);
// One step finer (years -> months -> ... -> minutes); minutes stays minutes.
TimeScale finer(TimeScale scale);

// The scale after a pinch that ended with the given magnification: at least 1.2 (fingers spread)
// one step finer, at most 0.8 one step coarser, anything between and any magnification that is
// not a finite number above 0 leaves the scale.
TimeScale pinchedScale(TimeScale scale, double magnification);

} // namespace ulv
