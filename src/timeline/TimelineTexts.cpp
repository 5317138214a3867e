/*
 * Turns counts, dates and scales into the Spanish texts and the widget identifiers of the
 * timeline. The functions keep no state, and their date patterns go through one local helper to
 * the shared formatter. Those that return an optional give nullopt when there is nothing to show.
 */
#include "timeline/TimelineTexts.h"

#include "catalog/PhotoDateCache.h"
#include "store/CountedNoun.h"
#include "store/TimelinePeriod.h"

#include <cmath>
#include <cstdint>

namespace ulv {
namespace {

std::string format(Date date, std::string_view pattern)
{
    return PhotoDateCache::shared().formatDisplayDate(date, pattern);
}

} // namespace

std::string photoCountText(std::size_t count)
{
    if (count == 0) {
        return "Sin fotos";
    }
    return countedNoun(static_cast<std::int64_t>(count), "fotografía", "fotografías");
}

std::string cardAccessibleName(Date start, DropPrecision precision, std::size_t count)
{
    // A count of zero goes through countedNoun here too, so it does not read "Sin fotos" as in
    // photoCountText.
    return "Seleccionar " + TimelinePeriod(start, precision).title() + ", " +
           countedNoun(static_cast<std::int64_t>(count), "fotografía", "fotografías");
}

std::string periodIdentifier(Date start)
{
    // trunc drops the fraction towards zero, so -1.5 gives "timeline-period--1"; starts within the
    // same whole second share an identifier.
    return "timeline-period-" + std::to_string(static_cast<std::int64_t>(std::trunc(start.toUnix())));
}

std::optional<std::string> morePhotosBadge(std::size_t count)
{
    // This test also keeps the unsigned count - 1 below from wrapping round at zero.
    if (count < 2) {
        return std::nullopt;
    }
    return "+" + std::to_string(count - 1);
}

std::string headerTitle(TimeScale scale, Date anchor)
{
    switch (scale) {
    case TimeScale::years:
        return "Cada etapa, una historia.";
    case TimeScale::months:
        return format(anchor, "yyyy");
    case TimeScale::weeks:
    case TimeScale::days:
        return format(anchor, "MMMM yyyy");
    case TimeScale::hours:
    case TimeScale::minutes:
        // The quotes keep "de" as plain text; a bare d in the pattern is the day.
        return format(anchor, "d 'de' MMMM 'de' yyyy");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::array<Breadcrumb, 4> breadcrumbs(Date anchor)
{
    // The month leads to days, passing over weeks, and no breadcrumb leads back to years.
    return {{
        {format(anchor, "yyyy"), DropPrecision::year, TimeScale::months},
        {format(anchor, "MMMM"), DropPrecision::month, TimeScale::days},
        {format(anchor, "d"), DropPrecision::day, TimeScale::hours},
        {format(anchor, "HH:mm"), DropPrecision::hour, TimeScale::minutes},
    }};
}

std::optional<HeaderBadge> headerBadge(const std::optional<DateSpan>& range,
                                       const std::optional<LifeProfile>& profile, Date anchor)
{
    if (range) {
        return HeaderBadge{format(range->start, "d MMM") + " \u2014 " + format(range->end, "d MMM"), false};
    }
    if (profile) {
        return HeaderBadge{ageDescription(*profile, anchor), true};
    }
    return std::nullopt;
}

std::optional<std::string> lifeSinceText(const std::optional<LifeProfile>& profile)
{
    if (!profile) {
        return std::nullopt;
    }
    return "Desde " + format(profile->birthday, "yyyy");
}

std::string scaleHelpText(TimeScale scale)
{
    // Every title starts with an ASCII capital and has no other capital.
    std::string lower(title(scale));
    // For 'D' this is 68 - 65 + 97 = 100, which is 'd'. Later bytes, such as those of an accented
    // letter, stay as they are.
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
    return "Cambiar a " + lower;
}

std::string scaleIdentifier(TimeScale scale)
{
    return "timeline-scale-" + std::to_string(rawValue(scale));
}

} // namespace ulv
