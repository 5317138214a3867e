#include "map/RouteLayer.h"

#include "map/WebMercator.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ulv::map {

namespace {

// A point that lies within a third of a pixel of the line from the last point kept to the next one
// changes nothing drawn: the great circles' many short legs collapse into the few that bend.
std::vector<QPointF> dropStraightPoints(const std::vector<QPointF>& points)
{
    if (points.size() < 3) {
        return points;
    }
    std::vector<QPointF> kept;
    kept.reserve(points.size());
    kept.push_back(points.front());
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF a = kept.back();
        const QPointF b = points[i + 1];
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        const QPointF p = points[i] - a;
        const double distance =
            length > 0 ? std::abs(d.x() * p.y() - d.y() * p.x()) / length : std::hypot(p.x(), p.y());
        // Only points between the two ends are dropped, so that a line turning back keeps its tip.
        const double along = length > 0 ? (p.x() * d.x() + p.y() * d.y()) / (length * length) : 0;
        if (distance > 1.0 / 3 || along < 0 || along > 1) {
            kept.push_back(points[i]);
        }
    }
    kept.push_back(points.back());
    return kept;
}

constexpr std::size_t kStrokeChunk = 128; // points stroked at once

} // namespace

std::vector<std::vector<QPointF>> routePieces(const std::vector<GeoPoint>& path, const RouteView& view)
{
    std::vector<std::vector<QPointF>> pieces;
    const double scale = worldSize(view.zoom) * view.pixelRatio;
    const QPointF middle(view.size.width() * view.pixelRatio / 2.0,
                         view.size.height() * view.pixelRatio / 2.0);
    std::vector<QPointF> piece;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0 && std::abs(path[i].longitude - path[i - 1].longitude) > 180.0) {
            if (piece.size() >= 2) {
                pieces.push_back(std::move(piece));
            }
            piece.clear();
        }
        const QPointF device = (worldFraction(path[i]) - view.centre) * scale + middle;
        const QPointF snapped(std::round(device.x()), std::round(device.y()));
        if (piece.empty() || piece.back() != snapped) {
            piece.push_back(snapped);
        }
    }
    if (piece.size() >= 2) {
        pieces.push_back(std::move(piece));
    }
    for (std::vector<QPointF>& kept : pieces) {
        kept = dropStraightPoints(kept);
    }
    return pieces;
}

QImage renderRoute(const std::vector<GeoPoint>& path, const RouteView& view, QColor color, double width)
{
    const QSize device(static_cast<int>(std::ceil(view.size.width() * view.pixelRatio)),
                       static_cast<int>(std::ceil(view.size.height() * view.pixelRatio)));
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(view.pixelRatio);
    QPainter painter(&image);
    painter.scale(1 / view.pixelRatio, 1 / view.pixelRatio);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width * view.pixelRatio, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Stroked in short runs that share their end points: the stroker's cost grows much faster than
    // the length of one long self-crossing line, and the round caps hide the seams.
    for (const std::vector<QPointF>& piece : routePieces(path, view)) {
        for (std::size_t start = 0; start + 1 < piece.size(); start += kStrokeChunk) {
            const std::size_t count = std::min(kStrokeChunk + 1, piece.size() - start);
            painter.drawPolyline(piece.data() + start, static_cast<int>(count));
        }
    }
    return image;
}

} // namespace ulv::map
