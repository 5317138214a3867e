/*
 * Turns catalog records into what the map needs: an ordered list of photos, Spanish texts, a route
 * and a fingerprint. The functions keep no state of their own; those that need a capture date go
 * through one helper and the shared date cache, so a missing text and one that cannot be parsed
 * both count as undated. Coordinates likewise pass one range check before a photo is placed. A
 * route takes two steps: points are first put in capture order, then the legs between them are
 * filled in on the unit sphere.
 */
#include "map/MapRules.h"

#include "catalog/PhotoDateCache.h"
#include "platform/IcuDates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <set>

namespace ulv::map {

namespace {

std::optional<Date> captureDate(const PhotoAsset& photo)
{
    if (!photo.original.captureText) {
        return std::nullopt;
    }
    return PhotoDateCache::shared().parseCaptureDate(*photo.original.captureText);
}

constexpr double kRadians = std::numbers::pi / 180.0;

struct Vector3
{
    double x, y, z;
};

Vector3 toVector(GeoPoint point)
{
    const double lat = point.latitude * kRadians;
    const double lon = point.longitude * kRadians;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// Divides by the length first, so the vector need not be of unit length, only not zero. The clamp
// keeps a rounding result such as 1.0000000000000002 from making asin return NaN, and atan2 gives
// a longitude within -180...180.
GeoPoint toPoint(Vector3 v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {std::asin(std::clamp(v.z / length, -1.0, 1.0)) / kRadians, std::atan2(v.y, v.x) / kRadians};
}

} // namespace

std::optional<GeoPoint> photoLocation(const OriginalMetadata& original)
{
    if (!original.latitude || !original.longitude) {
        return std::nullopt;
    }
    const double latitude = *original.latitude;
    const double longitude = *original.longitude;
    // NaN would slip through the range tests, as both comparisons with it are false, so finiteness
    // is tested on its own.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90.0 ||
        std::abs(longitude) > 180.0) {
        return std::nullopt;
    }
    return GeoPoint{latitude, longitude};
}

bool isMappable(const PhotoAsset& photo, const PeriodFilter& filter)
{
    if (photo.personal.hidden || photo.state != AssetState::available || !photoLocation(photo.original)) {
        return false;
    }
    if (!filter.periodOnly) {
        return true;
    }
    if (!filter.period) {
        return false;
    }
    const std::optional<Date> date = captureDate(photo);
    // The period includes its start and excludes its end, so a photo on the boundary of two
    // adjoining periods passes in just one of them.
    return date && filter.period->start <= *date && *date < filter.period->end;
}

// The same rules are written out again in the sort in mappablePhotos; change both together, or a
// list sorted there will disagree with this comparison.
bool compareMapPhotos(const PhotoAsset& a, const PhotoAsset& b)
{
    const std::optional<Date> left = captureDate(a);
    const std::optional<Date> right = captureDate(b);
    if (left && right && *left != *right) {
        return *left > *right;
    }
    if (left.has_value() != right.has_value()) {
        return left.has_value();
    }
    return localizedStandardCompare(a.displayName(), b.displayName()) < 0;
}

std::vector<const PhotoAsset*> mappablePhotos(const std::vector<const PhotoAsset*>& candidates,
                                              const PeriodFilter& filter)
{
    // The dates and names are worked out once per photo, not once per comparison.
    struct Entry
    {
        const PhotoAsset* photo;
        std::optional<Date> date;
        std::string name;
    };
    std::vector<Entry> entries;
    entries.reserve(candidates.size());
    for (const PhotoAsset* photo : candidates) {
        if (isMappable(*photo, filter)) {
            entries.push_back({photo, captureDate(*photo), photo->displayName()});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.date && b.date && *a.date != *b.date) {
            return *a.date > *b.date;
        }
        if (a.date.has_value() != b.date.has_value()) {
            return a.date.has_value();
        }
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    std::vector<const PhotoAsset*> photos;
    photos.reserve(entries.size());
    for (const Entry& entry : entries) {
        photos.push_back(entry.photo);
    }
    return photos;
}

std::vector<std::string> mapPlaces(const std::vector<const PhotoAsset*>& photos)
{
    std::set<std::string> places;
    for (const PhotoAsset* photo : photos) {
        const std::string_view place = trimWhitespace(photo->personal.place);
        if (!place.empty()) {
            places.emplace(place);
        }
    }
    // std::string compares bytes, and UTF-8 byte order is code-point order.
    return {places.begin(), places.end()};
}

std::string selectionTitle(const std::vector<const PhotoAsset*>& gallery, bool wholeMap)
{
    if (wholeMap) {
        return "Tus fotos en el mapa";
    }
    // Photos without a place do not count against the title: one photo in Mérida and two without a
    // place still give "Mérida".
    std::set<std::string_view> places;
    for (const PhotoAsset* photo : gallery) {
        if (!photo->personal.place.empty()) {
            places.insert(photo->personal.place);
        }
    }
    return places.size() == 1 ? std::string(*places.begin()) : std::string("Ubicación seleccionada");
}

std::string selectionDateRange(const std::vector<const PhotoAsset*>& gallery)
{
    // Both are first set by the same photo, so testing earliest alone also covers latest.
    std::optional<Date> earliest;
    std::optional<Date> latest;
    for (const PhotoAsset* photo : gallery) {
        if (const std::optional<Date> date = captureDate(*photo)) {
            earliest = earliest ? std::min(*earliest, *date) : *date;
            latest = latest ? std::max(*latest, *date) : *date;
        }
    }
    if (!earliest) {
        return "Sin fecha de captura";
    }
    PhotoDateCache& dates = PhotoDateCache::shared();
    const AppCalendar calendar = appCalendar();
    // Compared by calendar day, so photos from the morning and evening of one day give one date,
    // not the same date twice.
    if (calendar.startOfDay(*earliest) == calendar.startOfDay(*latest)) {
        return dates.formatDisplayDate(*earliest, "d MMM yyyy");
    }
    return dates.formatDisplayDate(*earliest, "d MMM yyyy") + " \u2014 " +
           dates.formatDisplayDate(*latest, "d MMM yyyy");
}

std::string captureDateText(const PhotoAsset& photo)
{
    const std::optional<Date> date = captureDate(photo);
    return date ? PhotoDateCache::shared().formatDisplayDate(*date, "d MMM yyyy") : "Sin fecha de captura";
}

std::vector<GeoPoint> routePoints(const std::vector<const PhotoAsset*>& photos)
{
    std::vector<std::pair<Date, GeoPoint>> dated;
    for (const PhotoAsset* photo : photos) {
        const std::optional<GeoPoint> location = photoLocation(photo->original);
        const std::optional<Date> date = location ? captureDate(*photo) : std::nullopt;
        if (date) {
            dated.emplace_back(*date, *location);
        }
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GeoPoint> points;
    points.reserve(dated.size());
    for (const auto& entry : dated) {
        points.push_back(entry.second);
    }
    return points;
}

// Interpolates each leg on the sphere between its two ends. With 2 degrees allowed, a leg of 5
// degrees gives ceil(2.5) = 3 pieces, so two points are added, at one and two thirds of the way.
// `maxStepDegrees` must be above zero, as it divides the angle. The given points are copied
// unchanged, so they do not pick up rounding from the conversion.
std::vector<GeoPoint> greatCirclePath(const std::vector<GeoPoint>& points, double maxStepDegrees)
{
    std::vector<GeoPoint> path;
    path.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) {
            path.push_back(points[i]);
            continue;
        }
        const Vector3 a = toVector(points[i - 1]);
        const Vector3 b = toVector(points[i]);
        // Rounding can push the product of two nearly equal vectors past 1, where acos returns
        // NaN.
        const double dot = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
        const double angle = std::acos(dot);
        const int pieces = static_cast<int>(std::ceil(angle / (maxStepDegrees * kRadians)));
        const double sine = std::sin(angle);
        // Antipodal legs have no single great circle; they are drawn straight.
        if (pieces > 1 && sine > 1e-9) {
            for (int step = 1; step < pieces; ++step) {
                const double t = static_cast<double>(step) / pieces;
                const double wa = std::sin((1 - t) * angle) / sine;
                const double wb = std::sin(t * angle) / sine;
                path.push_back(toPoint({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z}));
            }
        }
        path.push_back(points[i]);
    }
    return path;
}

// Without a format or precision, to_chars picks the shortest text that round-trips and ignores the
// locale, so the decimal separator is a point; 32 characters hold any double in that form.
std::string shortestText(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Order counts: the same photos in another order give another text. A missing coordinate is
// written as 0, which does not arise for photos that passed photoLocation.
std::string pinFingerprint(const std::vector<const PhotoAsset*>& photos)
{
    std::string text;
    text.reserve(photos.size() * 72);
    for (const PhotoAsset* photo : photos) {
        if (!text.empty()) {
            text += ';';
        }
        text += photo->id.toString();
        text += '|';
        text += shortestText(photo->original.latitude.value_or(0.0));
        text += '|';
        text += shortestText(photo->original.longitude.value_or(0.0));
    }
    return text;
}

} // namespace ulv::map
