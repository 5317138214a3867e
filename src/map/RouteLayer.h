#pragma once

// The capture-date route drawn into a picture of the view, off the main thread: an antialiased,
// round-capped line through thousands of points takes seconds when every point is stroked, so the
// points are first snapped to the device pixel grid with repeats dropped, and the line is split
// where it crosses the antimeridian instead of running across the whole world. The picture is drawn
// opaque; the view lays it over the map at 0.75 opacity, so crossings do not darken. Any thread.

#include "map/MapRules.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

#include <vector>

namespace ulv::map {

struct RouteView
{
    QPointF centre; // world fraction at the view's centre
    double zoom = 2.0;
    QSize size; // logical pixels
    double pixelRatio = 1.0;
};

// The route's pieces in device pixels of the view, snapped, without repeats or points on a straight
// run, split at the antimeridian.
std::vector<std::vector<QPointF>> routePieces(const std::vector<GeoPoint>& path, const RouteView& view);

// The route drawn `width` logical pixels wide in `color` on a transparent picture of the view.
QImage renderRoute(const std::vector<GeoPoint>& path, const RouteView& view, QColor color,
                   double width = 3.0);

} // namespace ulv::map
