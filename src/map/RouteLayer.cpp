#include "map/RouteLayer.h"

#include "map/WebMercator.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ulv::map {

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
    for (const std::vector<QPointF>& piece : routePieces(path, view)) {
        painter.drawPolyline(piece.data(), static_cast<int>(piece.size()));
    }
    return image;
}

} // namespace ulv::map
