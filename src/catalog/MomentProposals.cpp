// Proposed Moments: runs of photos taken close together in time and place on one day.

#include "catalog/CatalogRecords.h"
#include "catalog/PhotoDateCache.h"
#include "catalog/StorySearch.h"
#include "platform/IcuDates.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ulv {
namespace {

// 45 minutes, measured between neighbouring photos and not over a whole group.
constexpr double kMaximumGapSeconds = 2700;
constexpr double kMaximumDistanceMetres = 2000;
// The diameter, because the haversine angle is doubled: atan2 below gives half the central angle.
constexpr double kEarthDiameterMetres = 12742000;
constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr std::size_t kMinimumGroupSize = 3;
constexpr std::string_view kTitlePrefix = "Momento del ";
constexpr std::string_view kTitleDateFormat = "d MMM yyyy";

// Keeps the parsed date beside the photo, so sorting and grouping need not parse it again. The
// pointer refers into Catalog::assets, which must not change while candidates are in use.
struct Candidate
{
    const PhotoAsset* photo;
    Date date;
};

// Great-circle distance by the haversine formula.
double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double phi1 = latitude1 * kDegreeToRadian;
    const double phi2 = latitude2 * kDegreeToRadian;
    const double lambda1 = longitude1 * kDegreeToRadian;
    const double lambda2 = longitude2 * kDegreeToRadian;
    const double sinHalfPhi = std::sin((phi1 - phi2) / 2);
    const double sinHalfLambda = std::sin((lambda1 - lambda2) / 2);
    const double a =
        sinHalfPhi * sinHalfPhi + std::cos(phi2) * std::cos(phi1) * sinHalfLambda * sinHalfLambda;
    // Rounding can push a slightly above 1 for nearly opposite points; the max keeps the square
    // root from becoming NaN.
    return std::atan2(std::sqrt(a), std::sqrt(std::max(1 - a, 0.0))) * kEarthDiameterMetres;
}

// Expects next to be no earlier than previous: the gap is signed, so a date out of order would
// pass the time test. A gap of exactly 2700 seconds still belongs.
bool belongsAfter(const Candidate& previous, const Candidate& next, const AppCalendar& calendar)
{
    if (calendar.startOfDay(previous.date) != calendar.startOfDay(next.date)) {
        return false;
    }
    if (next.date.seconds - previous.date.seconds > kMaximumGapSeconds) {
        return false;
    }
    const OriginalMetadata& a = previous.photo->original;
    const OriginalMetadata& b = next.photo->original;
    if (a.offset != b.offset) {
        return false;
    }
    // Without both positions, distance cannot separate the photos, and the day, gap and offset
    // tests already passed decide alone.
    if (!a.latitude || !a.longitude || !b.latitude || !b.longitude) {
        return true;
    }
    return distanceMetres(*a.latitude, *a.longitude, *b.latitude, *b.longitude) <= kMaximumDistanceMetres;
}

} // namespace

// Filters and sorts the photos, cuts them into runs, then turns each acceptable run into a
// proposed Story. Existing stories are left as they are, and new ones are added at the end.
void Catalog::proposeMoments()
{
    std::vector<Candidate> candidates;
    for (const PhotoAsset& photo : assets) {
        if (photo.state != AssetState::available || photo.personal.hidden) {
            continue;
        }
        if (const std::optional<Date> date = captureDate(photo)) {
            candidates.push_back({&photo, *date});
        }
    }
    // The stable sort keeps photos with equal dates in the order of assets, so the groups and
    // their covers do not vary between runs.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.date < b.date; });

    std::unordered_set<Uuid> covered;
    // Photos of every moment are blocked; those of moments not merely proposed are covered too.
    // Covered photos are left out before grouping, whereas a blocked one still takes part and then
    // rejects its whole group.
    std::unordered_set<Uuid> blocked;
    for (const Story& story : stories) {
        if (story.kind != StoryKind::moment) {
            continue;
        }
        blocked.insert(story.photos.begin(), story.photos.end());
        if (!story.proposed) {
            covered.insert(story.photos.begin(), story.photos.end());
        }
    }

    const AppCalendar calendar = appCalendar();
    std::vector<std::vector<Candidate>> groups;
    for (const Candidate& candidate : candidates) {
        if (covered.contains(candidate.photo->id)) {
            continue;
        }
        // Only the last photo of the last group is compared, so runs can chain: photos at 10:00,
        // 10:40 and 11:20 form one group although its ends are 80 minutes apart.
        if (!groups.empty() && belongsAfter(groups.back().back(), candidate, calendar)) {
            groups.back().push_back(candidate);
        } else {
            groups.push_back({candidate});
        }
    }

    const std::unordered_set<std::string> ignored(ignoredProposals.begin(), ignoredProposals.end());
    std::vector<Story> proposals;
    for (const std::vector<Candidate>& group : groups) {
        if (group.size() < kMinimumGroupSize) {
            continue;
        }
        if (std::any_of(group.begin(), group.end(),
                        [&blocked](const Candidate& c) { return blocked.contains(c.photo->id); })) {
            continue;
        }
        Story moment;
        moment.kind = StoryKind::moment;
        for (const Candidate& c : group) {
            moment.photos.push_back(c.photo->id);
        }
        // The key is asked for only once the kind and photos are filled in, and before the title
        // is formatted for a proposal that may be dropped.
        if (ignored.contains(moment.proposalKey())) {
            continue;
        }
        moment.title = std::string(kTitlePrefix) +
                       PhotoDateCache::shared().formatDisplayDate(group.front().date, kTitleDateFormat);
        // The group keeps the sorted order, so its front and back are the earliest and latest
        // dates.
        moment.start = group.front().date;
        moment.end = group.back().date;
        moment.coverID = group.front().photo->id;
        moment.proposed = true;
        proposals.push_back(std::move(moment));
    }
    // Appended only now: the candidates point into assets, and the blocked set was taken before.
    stories.insert(stories.end(), std::make_move_iterator(proposals.begin()),
                   std::make_move_iterator(proposals.end()));
}

} // namespace ulv
