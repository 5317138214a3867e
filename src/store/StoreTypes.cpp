/*
 * Turns the store's small enums into their Spanish titles and icon names, finds an enum value
 * again from its title, and reads id lists and ages. The reverse lookups run title() over the
 * arrays in the header, so a value missing from its array can't be found by title. Nothing here
 * keeps state; the age depends on the application calendar.
 */
#include "store/StoreTypes.h"

#include "platform/IcuDates.h"
#include "store/CountedNoun.h"

namespace ulv {

std::string_view title(Destination destination)
{
    switch (destination) {
    case Destination::photos:
        return "Fotos";
    case Destination::time:
        return "Tiempo";
    case Destination::moments:
        return "Momentos";
    case Destination::events:
        return "Eventos";
    case Destination::albums:
        return "Álbumes";
    case Destination::favorites:
        return "Favoritos";
    case Destination::people:
        return "Personas";
    case Destination::places:
        return "Mapa";
    case Destination::files:
        return "Archivo";
    case Destination::books:
        return "Fotolibros";
    case Destination::restore:
        return "Restaurar";
    }
    // Reached only by a value outside the enumerators, since each of them has a case above.
    return "";
}

std::string_view symbol(Destination destination)
{
    switch (destination) {
    case Destination::photos:
        return "photo.on.rectangle";
    case Destination::time:
        return "timeline.selection";
    case Destination::moments:
        return "square.stack.3d.up";
    case Destination::events:
    case Destination::books:
        return "book.closed";
    case Destination::albums:
        return "rectangle.stack";
    case Destination::favorites:
        return "heart";
    case Destination::people:
        return "person.2";
    case Destination::places:
        return "map";
    case Destination::files:
        return "folder";
    case Destination::restore:
        return "wand.and.rays";
    }
    return "";
}

// Compares the exact bytes, so letter case and accents must match. The first match wins, which is
// why two sections must not share a title.
std::optional<Destination> destinationFromTitle(std::string_view text)
{
    for (const Destination destination : kAllDestinations) {
        if (title(destination) == text) {
            return destination;
        }
    }
    return std::nullopt;
}

std::optional<StoryKind> storyKindFor(Destination destination)
{
    switch (destination) {
    case Destination::moments:
        return StoryKind::moment;
    case Destination::events:
        return StoryKind::event;
    case Destination::albums:
        return StoryKind::album;
    default:
        return std::nullopt;
    }
}

std::string_view title(PhotoFilter filter)
{
    switch (filter) {
    case PhotoFilter::all:
        return "Todas";
    case PhotoFilter::images:
        return "Fotografías";
    case PhotoFilter::videos:
        return "Vídeos";
    case PhotoFilter::raw:
        return "RAW";
    case PhotoFilter::noDate:
        return "Sin fecha";
    case PhotoFilter::noGPS:
        return "Sin GPS";
    case PhotoFilter::duplicates:
        return "Duplicados exactos";
    case PhotoFilter::missing:
        return "Faltantes";
    case PhotoFilter::damaged:
        return "Sin vista previa";
    case PhotoFilter::hidden:
        return "Ocultas";
    }
    return "";
}

std::optional<PhotoFilter> photoFilterFromTitle(std::string_view text)
{
    for (const PhotoFilter filter : kAllPhotoFilters) {
        if (title(filter) == text) {
            return filter;
        }
    }
    return std::nullopt;
}

std::unordered_set<Uuid> payloadIDs(std::string_view list)
{
    std::unordered_set<Uuid> ids;
    // For "A,,B" with A and B valid ids, the passes read A, an empty piece and B. A repeated id is
    // kept once.
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (const auto id = Uuid::fromString(list.substr(0, comma))) {
            ids.insert(*id);
        }
        // Without a comma, the substr above took the whole rest, and the empty view ends the loop.
        // The npos test is needed because npos + 1 wraps to 0 and would read the same piece
        // forever.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return ids;
}

std::string ageDescription(const LifeProfile& profile, Date date)
{
    if (date < profile.birthday) {
        return "Antes de tu nacimiento";
    }
    // Whole months from the birthday, as adding months counts them: 31 January plus one month is
    // the last day of February, so a month has passed on that day.
    const AppCalendar calendar = appCalendar();
    const DateComponents from = calendar.components(profile.birthday);
    const DateComponents to = calendar.components(date);
    // Counts calendar months without looking at the day, so it can be too high. Birthday 20 May
    // 1990 and date 10 March 2024 give 34 * 12 - 2 = 406; 406 months lead to 20 March, after the
    // date, so the loop goes down to 405: 33 years and 9 months.
    int months = (to.year - from.year) * 12 + (to.month - from.month);
    while (months > 0 && calendar.adding(CalendarUnit::month, months, profile.birthday) > date) {
        --months;
    }
    const int years = months / 12;
    const int restMonths = months % 12;
    std::string text = countedNoun(years, "año", "años");
    if (restMonths >= 1) {
        text += " · " + countedNoun(restMonths, "mes", "meses");
    }
    return text;
}

} // namespace ulv
