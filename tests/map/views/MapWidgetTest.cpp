// The map widget with online tiles turned on against a tile server on 127.0.0.1: it asks for exactly
// the tiles it shows, draws them once they arrive, and draws its offline tiles where they fail,
// saying so and crediting what it drew. Without tiles: pins at the world's edge stand on the map.

#include "map/views/MapWidget.h"
#include "StoreTestSupport.h"
#include "TileServer.h"
#include "map/OnlineTiles.h"
#include "support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace ulv::map {
namespace {

class OnlineMap : public testing::Test
{
protected:
    test::TileServer server;
    test::TempDir cache;
    std::unique_ptr<OnlineTiles> tiles;
    MapWidget map;

    void SetUp() override
    {
        OnlineTileSettings settings;
        settings.enabled = true;
        settings.urlTemplate = server.urlTemplate();
        settings.cacheFolder = cache.path();
        settings.timeout = std::chrono::milliseconds(800);
        tiles = std::make_unique<OnlineTiles>(settings);
        map.setOnlineTiles(tiles.get());
        map.resize(700, 500);
        map.setView({worldFraction({40.4, -3.7}), 7.0}); // before the first paint asks for any tile
        map.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    }
    std::set<std::string> visiblePaths() const
    {
        std::set<std::string> paths;
        for (const TileKey& key : map.visibleTiles()) {
            paths.insert("/" + std::to_string(key.zoom) + "/" + std::to_string(key.x) + "/" +
                         std::to_string(key.y) + ".png");
        }
        return paths;
    }
    QColor centre() { return map.grabFrame().pixelColor(map.width() / 2 + 60, map.height() / 2 + 60); }
};

TEST_F(OnlineMap, AsksForExactlyTheTilesItShowsAndDrawsThem)
{
    const std::set<std::string> visible = visiblePaths();
    ASSERT_GE(visible.size(), 6u);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            map.grabFrame();
            return server.paths.size() >= visible.size() && tiles->idle();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(std::set<std::string>(server.paths.begin(), server.paths.end()), visible);
    EXPECT_EQ(server.paths.size(), visible.size()); // each once
    EXPECT_EQ(centre(), QColor(10, 200, 30));
    EXPECT_EQ(map.sources(), (MapSources{false, false, true}));
    EXPECT_FALSE(map.showsOnlineFailure());
}

TEST_F(OnlineMap, DrawsTheOfflineTilesWhereTheServerFails)
{
    server.mode = test::TileServer::Mode::garbage;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            map.grabFrame();
            return server.paths.size() >= visiblePaths().size() && tiles->idle() &&
                   map.tiles().pendingCount() == 0;
        },
        std::chrono::seconds(30)));
    const QColor offline = centre();
    EXPECT_NE(offline, QColor(10, 200, 30));
    EXPECT_EQ(offline, MapColors::forAppearance(false).land); // inland Spain
    // It says that the online tiles cannot be loaded, and credits the offline map it drew.
    EXPECT_TRUE(map.showsOnlineFailure());
    EXPECT_EQ(map.sources(), (MapSources{true, false, false}));

    // Turned off, it is the offline map without a word of failure.
    tiles->setEnabled(false);
    map.grabFrame();
    EXPECT_FALSE(map.showsOnlineFailure());
}

// A pin at the world's edge (a latitude beyond the projection's, longitude ±180) stands inside the
// map at any zoom, where a click reaches it.
struct EdgeCase
{
    const char* name;
    GeoPoint point;
    double zoom;
};

class EdgePins : public testing::TestWithParam<EdgeCase>
{};

TEST_P(EdgePins, StandInsideTheMap)
{
    MapWidget map;
    map.resize(700, 500);
    const Uuid id = Uuid::random();
    map.replacePins({MapPin{id, GetParam().point, "polo.jpg", "Sin fecha de captura"}});
    map.setView({worldFraction(GetParam().point), GetParam().zoom});
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    const double side = worldSize(map.view().zoom);
    const QRectF world(QPointF(map.width() / 2.0, map.height() / 2.0) - map.view().centre * side,
                       QSizeF(side, side));
    const QRectF shown = world.intersected(QRectF(map.rect()));
    ASSERT_EQ(map.groups().size(), 1u);
    const QRectF marker = map.groupRect(map.groups()[0]);
    EXPECT_TRUE(shown.contains(marker)) << marker.x() << "," << marker.y() << " in " << shown.x() << ","
                                        << shown.y() << " " << shown.width() << "x" << shown.height();
    std::optional<Uuid> clicked;
    QObject::connect(&map, &MapWidget::pinClicked, [&](const Uuid& pin) { clicked = pin; });
    QTest::mouseClick(&map, Qt::LeftButton, {},
                      (map.groupPosition(map.groups()[0]) - QPointF(0, 17)).toPoint());
    EXPECT_EQ(clicked, id);
}

INSTANTIATE_TEST_SUITE_P(Map, EdgePins,
                         testing::Values(EdgeCase{"northPole", {90, 0}, 1},
                                         EdgeCase{"northPoleClose", {90, 10}, 5},
                                         EdgeCase{"southPoleAntimeridian", {-90, 180}, 1},
                                         EdgeCase{"westEdge", {0, -180}, 3},
                                         EdgeCase{"farNorthWest", {89.9, -179.99}, 2}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace ulv::map
