#pragma once

// Which photos the map shows and in which order, and the texts derived from a choice on the map: the
// place chips, the gallery's title and date span, the capture-date route and the pins' fingerprint.
// Pure functions over catalog records; any thread.
//
// Coordinates: a photo is placed only with both a latitude and a longitude that are finite and
// inside -90...90 and -180...180 (the bounds included). Latitude 0 with longitude 0 is placed like
// any other point: it is a real place in the Gulf of Guinea, and a camera that wrote it wrote it on
// purpose more often than not; a reader that cannot tell leaves the fields absent instead.

#include "catalog/CatalogRecords.h"
#include "store/TimelinePeriod.h"

#include <optional>
#include <string>
#include <vector>

namespace ulv::map {

struct GeoPoint
{
    double latitude = 0.0;
    double longitude = 0.0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// The photo's coordinates when both are present, finite and in range.
std::optional<GeoPoint> photoLocation(const OriginalMetadata& original);

// The period filter of the screen: with `periodOnly` only photos captured in `period` pass, and none
// pass without a period.
struct PeriodFilter
{
    bool periodOnly = false;
    std::optional<TimelinePeriod> period;
};

// Whether the map shows a photo that the window's search already accepted: not hidden, available,
// placed, and inside the period when the filter asks for one.
bool isMappable(const PhotoAsset& photo, const PeriodFilter& filter);

// Newest capture first, dated before undated, then display names in the person's order.
bool compareMapPhotos(const PhotoAsset& a, const PhotoAsset& b);

// The mappable photos among `candidates`, in the map's order.
std::vector<const PhotoAsset*> mappablePhotos(const std::vector<const PhotoAsset*>& candidates,
                                              const PeriodFilter& filter);

// The place texts of the photos, trimmed, without empty ones and repeats, in code-point order.
std::vector<std::string> mapPlaces(const std::vector<const PhotoAsset*>& photos);

// "Tus fotos en el mapa" for the whole map; the one place of the gallery when its photos name exactly
// one; else "Ubicación seleccionada".
std::string selectionTitle(const std::vector<const PhotoAsset*>& gallery, bool wholeMap);

// "d MMM yyyy", two such dates joined by " — ", or "Sin fecha de captura".
std::string selectionDateRange(const std::vector<const PhotoAsset*>& gallery);

// The capture date as the pins and tiles show it, or "Sin fecha de captura".
std::string captureDateText(const PhotoAsset& photo);

// The dated, placed photos' points, earliest capture first (a stable order among equal dates).
std::vector<GeoPoint> routePoints(const std::vector<const PhotoAsset*>& photos);

// The route between the points along great circles: each leg is divided so that no piece spans more
// than `maxStepDegrees` of arc. Longitudes stay in -180...180; a leg that crosses the antimeridian
// jumps there, which the drawing splits.
std::vector<GeoPoint> greatCirclePath(const std::vector<GeoPoint>& points, double maxStepDegrees = 2.0);

// "<ID>|<latitude>|<longitude>" per photo joined by ";", each number in its shortest exact text.
std::string pinFingerprint(const std::vector<const PhotoAsset*>& photos);

// The shortest decimal text that reads back as the same double.
std::string shortestText(double value);

} // namespace ulv::map
