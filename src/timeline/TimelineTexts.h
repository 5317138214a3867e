#pragma once

// The texts of the timeline: card counts and accessible names, the header's title, breadcrumbs
// and badge, and the life strip's caption. Dates are shown through the shared
// display formatter (locale es_MX, UTC). Any thread.

#include "organizer/OrganizerRecords.h"
#include "platform/Date.h"
#include "store/StoreTypes.h"
#include "timeline/TimeBuckets.h"
#include "timeline/TimeScale.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace ulv {

// "Sin fotos", "1 fotografía", "5 fotografías".
std::string photoCountText(std::size_t count);
// What a screen reader says of a card: "Seleccionar marzo 2026, 5 fotografías".
std::string cardAccessibleName(Date start, DropPrecision precision, std::size_t count);
// "timeline-period-" and the whole seconds from 1970 to the start (negative before 1970).
std::string periodIdentifier(Date start);
// "+4" for a card of 5 photos; none below 2 photos.
std::optional<std::string> morePhotosBadge(std::size_t count);

// The header's title at a scale: a motto for years, else the anchor's year, month or day.
std::string headerTitle(TimeScale scale, Date anchor);

// One breadcrumb: the anchor's year, month, day or hour; it selects the period of that precision
// and shows the next finer scale.
struct Breadcrumb
{
    std::string text;
    DropPrecision precision;
    TimeScale scale;
};
std::array<Breadcrumb, 4> breadcrumbs(Date anchor);

// The header's badge: the marked range ("2 mar — 30 jun"), or else the age at the anchor
// (ageDescription) with the person icon, or else nothing.
struct HeaderBadge
{
    std::string text;
    bool personIcon = false;

    friend bool operator==(const HeaderBadge&, const HeaderBadge&) = default;
};
std::optional<HeaderBadge> headerBadge(const std::optional<DateSpan>& range,
                                       const std::optional<LifeProfile>& profile, Date anchor);

// "Desde 1980" with a life profile, none without.
std::optional<std::string> lifeSinceText(const std::optional<LifeProfile>& profile);

// The scale button's help ("Cambiar a días") and accessibility identifier ("timeline-scale-3").
std::string scaleHelpText(TimeScale scale);
std::string scaleIdentifier(TimeScale scale);

} // namespace ulv
