#pragma once

// The rules of the inbox browser that do not depend on its state: the group key of a photo at each
// grouping level and the order of the groups, the search text, the selection after a click and the
// drag payloads. Pure functions; any thread (dates go through PhotoDateCache).

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulv {

// Grouping levels of "Ver por": 0 year, 1 month (the default), 2 week, 3 day.
inline constexpr int kGroupByYear = 0;
inline constexpr int kGroupByMonth = 1;
inline constexpr int kGroupByWeek = 2;
inline constexpr int kGroupByDay = 3;
inline constexpr std::string_view kUndatedGroup = "Sin fecha";

// "2024", "2024 / marzo", "2024 / marzo / Semana 11", "2024 / marzo / Semana 11 / 15 viernes": the
// start of the year, month, Monday week or day that holds the capture date, formatted in es_MX and
// UTC (the week number is the es_MX formatter's own). "Sin fecha" without a usable capture date.
std::string groupKey(const PhotoAsset& photo, int level);
std::string groupKeyOfDate(Date captureDate, int level);

// The same keys for a whole list, worked out once per day of capture (most photos share days).
class GroupKeys
{
public:
    const std::string& key(const PhotoAsset& photo, int level);

private:
    std::unordered_map<std::int64_t, std::array<std::string, 4>> m_byDay;
    std::string m_undated{kUndatedGroup};
};

// Descending plain-text order: later years first, but month and weekday names and week numbers as
// text ("Sin fecha" before every key that starts with a digit).
bool compareGroupTitlesDescending(std::string_view a, std::string_view b);

// The file name, one space, then the personal title (an empty title leaves the space).
std::string searchText(const PhotoAsset& photo);

// Without toggle: just the photo. With toggle (Ctrl + clic): the photo joins or leaves the rest.
std::unordered_set<Uuid> selectionAfterClick(const std::unordered_set<Uuid>& selection, const Uuid& id,
                                             bool toggle);

// The text of a drag: "ulv-staging:" (inbox files) or "ulv-photo:" (catalog photos) and upper-case
// UUIDs joined by ",". A tile carries the whole selection when it is part of it, else only itself.
std::string tilePayload(const std::unordered_set<Uuid>& selection, const Uuid& id, bool inboxMode);
// A group carries all its photos in their order, whatever is selected.
std::string groupPayload(const std::vector<const PhotoAsset*>& photos, bool inboxMode);

} // namespace ulv
