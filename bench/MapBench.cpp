// The map: one frame of a pan over 500 pins, regrouping 100,000 photos at a zoom step, the route
// layer of 8,000 points drawn off the main thread, one offline tile, and an online tile's answer
// decoded (or refused from its header) on the tiles' disk thread.

#include "map/BaseMap.h"
#include "map/MapClusters.h"
#include "map/MapRules.h"
#include "map/MapTiles.h"
#include "map/RouteLayer.h"
#include "map/TileDiskCache.h"
#include "map/views/MapWidget.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace ulv;
using namespace ulv::map;

// Places spread like a traveller's photos: most around a few cities, some anywhere.
std::vector<GeoPoint> travelPoints(std::size_t count, unsigned seed)
{
    const GeoPoint cities[] = {{19.43, -99.13},  {20.97, -89.62}, {40.42, -3.70},   {35.68, 139.65},
                               {-33.87, 151.21}, {48.86, 2.35},   {-23.55, -46.63}, {34.05, -118.24}};
    std::mt19937 random(seed);
    std::normal_distribution<double> near(0.0, 0.6);
    std::uniform_real_distribution<double> latitude(-60, 70);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::vector<GeoPoint> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            points.push_back({latitude(random), longitude(random)});
        } else {
            const GeoPoint city = cities[random() % std::size(cities)];
            points.push_back({std::clamp(city.latitude + near(random), -85.0, 85.0),
                              std::clamp(city.longitude + near(random), -180.0, 180.0)});
        }
    }
    return points;
}

void BM_MapPanFrame500Pins(benchmark::State& state)
{
    MapWidget map;
    map.resize(1200, 640);
    std::vector<MapPin> pins;
    for (const GeoPoint& point : travelPoints(500, 1)) {
        pins.push_back({Uuid::random(), point, "foto.jpg", "1 may 2024"});
    }
    map.replacePins(pins);
    map.setView({worldFraction({20.0, -95.0}), 5.0});
    // The tiles of the panned-over area are drawn first, as they would be while the user looks.
    for (int step = 0; step < 40; ++step) {
        map.setView({worldFraction({20.0, -95.0 + step * 0.25}), 5.0});
        map.grabFrame();
        while (map.tiles().pendingCount() > 0) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    int step = 0;
    for (auto _ : state) {
        // One pan step: the view moves by a few pixels and the whole map is painted again.
        map.setView({worldFraction({20.0, -95.0 + (step++ % 40) * 0.25}), 5.0});
        benchmark::DoNotOptimize(map.grabFrame());
    }
}
BENCHMARK(BM_MapPanFrame500Pins)->Unit(benchmark::kMillisecond);

void BM_MapClusters100kZoomStep(benchmark::State& state)
{
    std::vector<QPointF> fractions;
    for (const GeoPoint& point : travelPoints(100000, 2)) {
        fractions.push_back(worldFraction(point));
    }
    const int zoom = static_cast<int>(state.range(0));
    // The area the map groups: a 1200 x 640 view over Mexico City, the densest place, and one view
    // around it (the whole world at the smallest zooms).
    const double side = worldSize(zoom);
    const QSizeF view(1200 / side, 640 / side);
    const QPointF centre = worldFraction({19.43, -99.13});
    const QRectF area(centre - QPointF(1.5 * view.width(), 1.5 * view.height()), 3 * view);
    std::size_t groups = 0;
    for (auto _ : state) {
        groups = clusterPins(fractions, zoom, kClusterRadius, area).size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_MapClusters100kZoomStep)->Arg(2)->Arg(6)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond);

// Years of photos in capture order: walks of a few hundred photos around a city, each ending with a
// flight to another city.
std::vector<GeoPoint> tripPoints(std::size_t count, unsigned seed)
{
    const std::vector<GeoPoint> cities = travelPoints(40, seed);
    std::mt19937 random(seed);
    std::normal_distribution<double> step(0.0, 0.02);
    std::vector<GeoPoint> points;
    GeoPoint at = cities[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 250 == 249) {
            at = cities[random() % cities.size()];
        }
        at = {std::clamp(at.latitude + step(random), -85.0, 85.0),
              std::clamp(at.longitude + step(random), -180.0, 180.0)};
        points.push_back(at);
    }
    return points;
}

void BM_MapRouteLayer8000Points(benchmark::State& state)
{
    const std::vector<GeoPoint> path = greatCirclePath(
        state.range(0) == 0 ? tripPoints(8000, 3) : travelPoints(8000, 3)); // 1: every leg a flight
    const RouteView view{worldFraction({20.0, -40.0}), 2.5, QSize(1200, 640), 2.0};
    for (auto _ : state) {
        // Drawn on a worker, as the map does; the main thread only waits here to time it.
        QImage layer =
            QtConcurrent::run([&] { return renderRoute(path, view, QColor(0xB1, 0x32, 0x91)); }).result();
        benchmark::DoNotOptimize(layer);
    }
    state.counters["points"] = static_cast<double>(path.size());
}
BENCHMARK(BM_MapRouteLayer8000Points)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MapOfflineTile(benchmark::State& state)
{
    const std::shared_ptr<const BaseMap> map = BaseMap::shipped();
    const int zoom = static_cast<int>(state.range(0));
    // Tiles over Mexico and Central America, the densest borders of the sample trips.
    const QPointF centre = worldFraction({20.0, -99.0}) * std::exp2(zoom);
    int step = 0;
    for (auto _ : state) {
        const int x = static_cast<int>(centre.x()) + step % 3 - 1;
        const int y = static_cast<int>(centre.y()) + (step / 3) % 3 - 1;
        ++step;
        benchmark::DoNotOptimize(renderTile(*map, {zoom, x, y, state.range(1) != 0, false}));
    }
}
BENCHMARK(BM_MapOfflineTile)
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({6, 0})
    ->Args({9, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond);

// Arg 0: a 256 x 256 PNG drawn like a street map; arg 1: a PNG of 13,800 x 13,800 pixels (all but
// blank, so a few tens of kilobytes), which must be refused from its header, not decoded.
void BM_MapTileAnswer(benchmark::State& state)
{
    const bool huge = state.range(0) != 0;
    QImage picture(huge ? QSize(13800, 13800) : QSize(256, 256),
                   huge ? QImage::Format_Mono : QImage::Format_RGB32);
    picture.fill(huge ? 0 : 0xfff2efe9);
    if (!huge) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        std::mt19937 random(7);
        for (int i = 0; i < 60; ++i) {
            painter.setPen(
                QPen(QColor::fromHsv(static_cast<int>(random() % 360), 60, 230), 1 + random() % 5));
            painter.drawLine(QPointF(random() % 256, random() % 256),
                             QPointF(random() % 256, random() % 256));
        }
    }
    QByteArray answer;
    QBuffer buffer(&answer);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeTile(answer));
    }
    state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_MapTileAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
