#include "map/MapTiles.h"

#include "map/WebMercator.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ulv::map {

namespace {

constexpr int kStateZoom = 5; // states are drawn from this zoom step on

// The rings of the features that meet the tile, in tile pixels; points less than half a pixel from
// the last one kept are left out, which is what keeps the world's tiles fast.
QPainterPath featurePath(const MapFeature& feature, const QRectF& reach, QPointF origin, double scale)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (std::size_t r = 0; r < feature.rings.size(); ++r) {
        const QRectF& bounds = feature.ringBounds[r];
        // Rings that miss the tile, and islets smaller than a pixel, draw nothing worth the work.
        if (!bounds.intersects(reach) || (bounds.width() * scale < 1 && bounds.height() * scale < 1)) {
            continue;
        }
        const std::vector<QPointF>& ring = feature.rings[r];
        QPolygonF polygon;
        polygon.reserve(static_cast<qsizetype>(ring.size()));
        QPointF last(-1e9, -1e9);
        for (const QPointF& point : ring) {
            const QPointF pixel = (point - origin) * scale;
            if (std::abs(pixel.x() - last.x()) + std::abs(pixel.y() - last.y()) >= 0.5) {
                polygon.append(pixel);
                last = pixel;
            }
        }
        if (polygon.size() >= 3) {
            path.addPolygon(polygon);
            path.closeSubpath();
        }
    }
    return path;
}

void drawSatellite(QPainter& painter, const TileKey& key)
{
    const QImage& picture = BaseMap::satellitePicture();
    if (picture.isNull()) {
        return;
    }
    const double tiles = std::exp2(key.zoom);
    const double side = picture.width() / tiles;
    const QRectF source(key.x * side, key.y * side, side, side);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, kTileSize, kTileSize), picture, source);
}

} // namespace

MapColors MapColors::forAppearance(bool dark)
{
    if (dark) {
        return {QColor(0x1B, 0x22, 0x33), QColor(0x2E, 0x27, 0x3C), QColor(0x6C, 0x60, 0x84),
                QColor(0x4A, 0x41, 0x5C)};
    }
    return {QColor(0xD9, 0xE6, 0xF2), QColor(0xF7, 0xF4, 0xEE), QColor(0xA9, 0x9F, 0xBC),
            QColor(0xCF, 0xC8, 0xDA)};
}

QImage renderTile(const BaseMap& map, const TileKey& key)
{
    const MapColors colors = MapColors::forAppearance(key.dark);
    QImage image(static_cast<int>(kTileSize), static_cast<int>(kTileSize), QImage::Format_RGB32);
    image.fill(colors.sea);
    QPainter painter(&image);
    const double tiles = std::exp2(key.zoom);
    const QRectF tile(key.x / tiles, key.y / tiles, 1 / tiles, 1 / tiles);
    const double scale = kTileSize * tiles;
    if (key.satellite) {
        drawSatellite(painter, key);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // A border a little outside the tile still reaches into it with its width.
    const QRectF reach = tile.adjusted(-2 / scale, -2 / scale, 2 / scale, 2 / scale);
    const QColor countryBorder = key.satellite ? QColor(255, 255, 255, 150) : colors.countryBorder;
    const QColor stateBorder = key.satellite ? QColor(255, 255, 255, 80) : colors.stateBorder;
    for (const MapFeature& country : map.countries()) {
        if (!country.bounds.intersects(reach)) {
            continue;
        }
        const QPainterPath path = featurePath(country, reach, tile.topLeft(), scale);
        if (!key.satellite) {
            painter.fillPath(path, colors.land);
        }
        painter.strokePath(path, QPen(countryBorder, key.zoom >= kStateZoom ? 1.1 : 0.8));
    }
    if (key.zoom >= kStateZoom) {
        QPen pen(stateBorder, 0.7);
        for (const MapFeature& state : map.states()) {
            if (state.bounds.intersects(reach)) {
                painter.strokePath(featurePath(state, reach, tile.topLeft(), scale), pen);
            }
        }
    }
    return image;
}

} // namespace ulv::map
