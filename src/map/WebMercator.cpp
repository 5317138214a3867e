/*
 * Converts between degrees and fractions of the square world, and picks the view that shows a
 * given rectangle. Fractions do not depend on the zoom; worldSize() turns them into pixels.
 */
#include "map/WebMercator.h"

#include "map/MapBridge.h"

#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulv::map {

QPointF worldFraction(GeoPoint point)
{
    // Without the clamp, a pole would give a sine of 1 and an infinite logarithm.
    const double latitude = std::clamp(point.latitude, -kMaximumLatitude, kMaximumLatitude);
    const double sine = std::sin(latitude * std::numbers::pi / 180.0);
    const double y = 0.5 - std::log((1 + sine) / (1 - sine)) / (4 * std::numbers::pi);
    return {(point.longitude + 180.0) / 360.0, y};
}

GeoPoint geoPoint(QPointF fraction)
{
    // Wraps either way: 1.25 becomes 0.25 (90° west), and -0.25 becomes 0.75 (90° east).
    const double x = fraction.x() - std::floor(fraction.x());
    const double n = std::numbers::pi - 2 * std::numbers::pi * std::clamp(fraction.y(), 0.0, 1.0);
    return {180.0 / std::numbers::pi * std::atan(std::sinh(n)), x * 360.0 - 180.0};
}

double worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}

MapView viewFitting(const QRectF& fractions, QSizeF size, double margin, double maximumZoom)
{
    // The floor of 32 keeps the logarithms below finite when the margins use up the view.
    const double width = std::max(size.width() - 2 * margin, 32.0);
    const double height = std::max(size.height() - 2 * margin, 32.0);
    double zoom = maximumZoom;
    if (fractions.width() > 0 || fractions.height() > 0) {
        // A rectangle 0.25 wide in 1024 free pixels gives log2(1024 / 64), so zoom 4. The smaller
        // of the two zooms fits both directions.
        const double zx =
            fractions.width() > 0 ? std::log2(width / (fractions.width() * kTileSize)) : maximumZoom;
        const double zy =
            fractions.height() > 0 ? std::log2(height / (fractions.height() * kTileSize)) : maximumZoom;
        zoom = std::min({zx, zy, maximumZoom});
    }
    return {fractions.center(), std::clamp(zoom, double(kMinimumZoom), double(kMaximumZoom))};
}

// Longitudes are not wrapped, so a region across the antimeridian reaches below 0 or above 1 and
// stays one rectangle.
QRectF regionFractions(const MapRegion& region)
{
    const QPointF northWest = worldFraction({region.centre.latitude + region.latitudeSpan / 2,
                                             region.centre.longitude - region.longitudeSpan / 2});
    const QPointF southEast = worldFraction({region.centre.latitude - region.latitudeSpan / 2,
                                             region.centre.longitude + region.longitudeSpan / 2});
    return QRectF(northWest, southEast).normalized();
}

} // namespace ulv::map
