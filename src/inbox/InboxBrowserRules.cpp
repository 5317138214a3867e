/*
 * Turns a photo's capture text into a group key by two routes: groupKey works it out directly,
 * while GroupKeys stores keys per capture day for use over a list. Both end in groupKeyOfDate,
 * which rounds the date down to a calendar unit and formats the result. The selection and payload
 * functions build new values and leave their arguments untouched. Tiles and groups share
 * joinedPayload, so both drags carry the same text format.
 */
#include "inbox/InboxBrowserRules.h"

#include "catalog/PhotoDateCache.h"
#include "platform/IcuDates.h"
#include "store/StoreTypes.h"

#include <cmath>

namespace ulv {
namespace {

struct LevelRule
{
    CalendarUnit unit;
    std::string_view pattern;
};

// The grouping level is the index, so the order must follow the kGroupBy constants. The quotes
// keep "Semana" literal; unquoted, its letters would be read as date fields.
constexpr std::array<LevelRule, 4> kLevels = {{
    {CalendarUnit::year, "yyyy"},
    {CalendarUnit::month, "yyyy / MMMM"},
    {CalendarUnit::weekOfYear, "yyyy / MMMM / 'Semana' w"},
    {CalendarUnit::day, "yyyy / MMMM / 'Semana' w / d EEEE"},
}};

// Keeps the index into the four-entry arrays valid: -1 becomes 0 and 7 becomes 3.
int clampedLevel(int level)
{
    return level < 0 ? 0 : level > 3 ? 3 : level;
}

std::string_view fileName(std::string_view relativePath)
{
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
}

std::string joinedPayload(bool inboxMode, const std::vector<Uuid>& ids)
{
    std::string text(inboxMode ? kStagingPayload : kPhotoPayload);
    bool first = true;
    for (const Uuid& id : ids) {
        if (!first) {
            text += ',';
        }
        first = false;
        text += id.toString();
    }
    return text;
}

} // namespace

// The start of the unit is formatted, not the capture date, so photos of one unit share one key.
// Saturday 2 March 2024 is in the week of Monday 26 February, so its week key falls under febrero
// while its month key says marzo.
std::string groupKeyOfDate(Date captureDate, int level)
{
    const LevelRule& rule = kLevels[static_cast<std::size_t>(clampedLevel(level))];
    const Date start = appCalendar().startOf(rule.unit, captureDate);
    return PhotoDateCache::shared().formatDisplayDate(start, rule.pattern);
}

std::string groupKey(const PhotoAsset& photo, int level)
{
    const std::optional<Date> date = captureDateOf(photo.original.captureText);
    return date ? groupKeyOfDate(*date, level) : std::string(kUndatedGroup);
}

// Fills the cache on demand, so calls on one object from several threads need a lock. The returned
// reference survives later insertions, because an unordered_map does not move its elements, but
// not the GroupKeys object itself.
const std::string& GroupKeys::key(const PhotoAsset& photo, int level)
{
    const std::optional<Date> date = captureDateOf(photo.original.captureText);
    // A non-finite value has no day number, and converting it to an integer would be undefined.
    if (!date || !std::isfinite(date->seconds)) {
        return m_undated;
    }
    // Every level's interval holds the whole day of the capture.
    const auto day = static_cast<std::int64_t>(std::floor(date->seconds / 86400.0));
    // The floor sends -1 second to day -1; truncation would merge it into day 0.
    std::string& key = m_byDay[day][static_cast<std::size_t>(clampedLevel(level))];
    // An empty string marks a level not yet formatted for this day.
    if (key.empty()) {
        key = groupKeyOfDate(*date, level);
    }
    return key;
}

bool compareGroupTitlesDescending(std::string_view a, std::string_view b)
{
    // UTF-8 bytes compare in code point order.
    return b < a;
}

std::string searchText(const PhotoAsset& photo)
{
    std::string text(fileName(photo.relativePath));
    text += ' ';
    text += photo.personal.title;
    return text;
}

std::unordered_set<Uuid> selectionAfterClick(const std::unordered_set<Uuid>& selection, const Uuid& id,
                                             bool toggle)
{
    if (!toggle) {
        return {id};
    }
    std::unordered_set<Uuid> next = selection;
    // A failed insert means the photo was already selected, so the toggle removes it.
    if (!next.insert(id).second) {
        next.erase(id);
    }
    return next;
}

std::string tilePayload(const std::unordered_set<Uuid>& selection, const Uuid& id, bool inboxMode)
{
    if (!selection.contains(id)) {
        return joinedPayload(inboxMode, {id});
    }
    // The UUIDs follow the set's iteration order, which is unspecified; groupPayload keeps the
    // order of its list.
    return joinedPayload(inboxMode, std::vector<Uuid>(selection.begin(), selection.end()));
}

// The pointers must not be null. An empty list gives the prefix alone.
std::string groupPayload(const std::vector<const PhotoAsset*>& photos, bool inboxMode)
{
    std::vector<Uuid> ids;
    ids.reserve(photos.size());
    for (const PhotoAsset* photo : photos) {
        ids.push_back(photo->id);
    }
    return joinedPayload(inboxMode, ids);
}

} // namespace ulv
