/*
 * Maps a scale to its title, label pattern, precision and calendar unit, and moves between
 * neighbouring scales. Precision and stepping rely on the raw values running from 0, the coarsest,
 * to 5, the finest: precision casts the number, unit goes through precision, and coarser and finer
 * shift it by one within those limits. Stored integers should enter through effectiveScale,
 * because a plain cast would let values outside the range through.
 */
#include "timeline/TimeScale.h"

#include <algorithm>
#include <cmath>

namespace ulv {

std::optional<TimeScale> timeScaleFromRaw(int raw)
{
    if (raw < 0 || raw > 5) {
        return std::nullopt;
    }
    return static_cast<TimeScale>(raw);
}

TimeScale effectiveScale(int stored)
{
    return timeScaleFromRaw(stored).value_or(TimeScale::hours);
}

int rawValue(TimeScale scale)
{
    return static_cast<int>(scale);
}

std::string_view title(TimeScale scale)
{
    switch (scale) {
    case TimeScale::years:
        return "Años";
    case TimeScale::months:
        return "Meses";
    case TimeScale::weeks:
        return "Semanas";
    case TimeScale::days:
        return "Días";
    case TimeScale::hours:
        return "Horas";
    case TimeScale::minutes:
        return "Minutos";
    }
    return "";
}

std::string_view labelFormat(TimeScale scale)
{
    switch (scale) {
    case TimeScale::years:
        return "yyyy";
    case TimeScale::months:
        return "MMM";
    case TimeScale::weeks:
        // The single quotes make the word literal text; without them ICU would read its letters as
        // pattern fields.
        return "'Semana' w";
    case TimeScale::days:
        return "d MMM";
    case TimeScale::hours:
    case TimeScale::minutes:
        return "HH:mm";
    }
    return "";
}

DropPrecision precision(TimeScale scale)
{
    // The two enumerations list the same six levels in the same order.
    return static_cast<DropPrecision>(rawValue(scale));
}

CalendarUnit unit(TimeScale scale)
{
    return calendarComponent(precision(scale));
}

TimeScale coarser(TimeScale scale)
{
    return static_cast<TimeScale>(std::max(rawValue(scale) - 1, 0));
}

TimeScale finer(TimeScale scale)
{
    return static_cast<TimeScale>(std::min(rawValue(scale) + 1, 5));
}

TimeScale pinchedScale(TimeScale scale, double magnification)
{
    // Without this check zero and negative values would count as a pinch inwards, and positive
    // infinity as a spread.
    if (!std::isfinite(magnification) || magnification <= 0) {
        return scale;
    }
    if (magnification >= 1.2) {
        return finer(scale);
    }
    if (magnification <= 0.8) {
        return coarser(scale);
    }
    return scale;
}

} // namespace ulv
