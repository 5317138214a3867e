#pragma once

// The sections of the photo grid: the visible photos grouped by capture year, month or day (or all
// in one section), the header of each section and the jump from a section to its period on the
// timeline. Sections are derived again on every redraw; nothing here is stored.
//
// Grouping is a plain function of its input and may run on any thread; selectPeriod and the other
// functions taking a PhotoStore run on the store's thread.

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Date.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

class PhotoStore;

// The grouping choice; its raw value is the Spanish title of the picker segment.
enum class LibraryGrouping
{
    all,
    years,
    months,
    days,
};

inline constexpr std::array<LibraryGrouping, 4> kAllLibraryGroupings = {
    LibraryGrouping::all, LibraryGrouping::years, LibraryGrouping::months, LibraryGrouping::days};

// "Todo", "Años", "Meses", "Días".
std::string_view title(LibraryGrouping grouping);
// The calendar unit of a section ("all" has the day's, never used: it makes one section).
CalendarUnit component(LibraryGrouping grouping);
// "yyyy", "MMMM 'de' yyyy", "d 'de' MMMM 'de' yyyy".
std::string_view headerFormat(LibraryGrouping grouping);

// The key of the one section of "all".
inline constexpr Date kDistantFuture{63113904000.0};

// The section key of a photo: the distant future under "all"; the distant past without a capture
// date that parses; otherwise the start of the calendar year, month or day holding the capture date.
Date sectionKey(const PhotoAsset& photo, LibraryGrouping grouping);

struct PhotoSection
{
    Date key;
    std::size_t begin = 0; // position of its first photo in GroupedPhotos::photos
    std::size_t count = 0;
};

// The photos reordered section by section (each section keeping the input order) and the sections,
// latest key first, so the undated section comes last.
struct GroupedPhotos
{
    std::vector<const PhotoAsset*> photos;
    std::vector<PhotoSection> sections;

    std::span<const PhotoAsset* const> photosOf(const PhotoSection& section) const
    {
        return std::span<const PhotoAsset* const>(photos).subspan(section.begin, section.count);
    }
};

// Input in the visible photos' order (newest first, undated last) costs one calendar computation
// per section; any other order is grouped just as well, with a sort.
GroupedPhotos groupPhotos(std::span<const PhotoAsset* const> photos, LibraryGrouping grouping);

// What a section header shows and does.
struct SectionHeader
{
    std::string title;              // first character upper-cased
    std::int64_t count = 0;         // photos of the section
    std::optional<Date> jumpDate;   // set when the header is a button: its newest photo's capture date
    std::string accessibilityLabel; // "Marzo de 2024, 3 fotografías. Ver en Tiempo"
};

SectionHeader sectionHeader(const GroupedPhotos& grouped, const PhotoSection& section,
                            LibraryGrouping grouping);

// The header title: "Fotografías" under "all", "Sin fecha de captura" for the distant past, else the
// key in the grouping's header format with its first character upper-cased.
std::string sectionTitle(Date key, LibraryGrouping grouping);

// The timeline scale and period precision that a section of the grouping opens; none for "all".
struct TimelineJump
{
    int timelineScale = 0; // years 0, months 1, days 3
    DropPrecision precision = DropPrecision::day;
};
std::optional<TimelineJump> timelineJump(LibraryGrouping grouping);

// The header button: the timeline, at the grouping's scale, with the period of that precision
// holding `date` selected. Does nothing under "all".
void selectPeriod(PhotoStore& store, LibraryGrouping grouping, Date date);

// "1 elemento", else "%lld elementos".
std::string photoCountText(std::int64_t count);

// The texts of the empty grid: no query (as typed) and an empty library, or a search without match.
struct EmptyPhotosTexts
{
    std::string_view title;
    std::string_view hint;
};
EmptyPhotosTexts emptyPhotosTexts(std::string_view query);

} // namespace ulv
