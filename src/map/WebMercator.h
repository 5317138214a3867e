#pragma once

// The Web-Mercator projection the map draws in: the world is a square of 256 x 2^zoom pixels, x
// growing east from the antimeridian and y growing south from about 85.05° north. Latitudes beyond
// the projection's edge are drawn at the edge. Any thread.

#include "map/MapBridge.h"

#include <QPointF>
#include <QRectF>

namespace ulv::map {

inline constexpr double kTileSize = 256.0;
inline constexpr double kMaximumLatitude = 85.0511287798066;
inline constexpr int kMinimumZoom = 1;
inline constexpr int kMaximumZoom = 18;

// The world point of a place as a fraction of the world's side (0 to 1 both ways).
QPointF worldFraction(GeoPoint point);
// The place of a world fraction; x wraps around the world.
GeoPoint geoPoint(QPointF fraction);
// The world's side in pixels at a zoom.
double worldSize(double zoom);

// The zoom and centre (world fractions) at which the fractions' rectangle fills a view of `size`
// pixels less `margin` on every side, at most `maximumZoom`.
struct MapView
{
    QPointF centre{0.5, 0.5};
    double zoom = 2.0;
    friend bool operator==(const MapView&, const MapView&) = default;
};
MapView viewFitting(const QRectF& fractions, QSizeF size, double margin, double maximumZoom);
// The rectangle of world fractions of a region (its span taken about its centre).
QRectF regionFractions(const MapRegion& region);

} // namespace ulv::map
