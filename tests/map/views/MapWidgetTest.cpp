// The map widget with online tiles turned on against a tile server on 127.0.0.1: it asks for exactly
// the tiles it shows, draws them once they arrive, and draws its offline tiles where they fail.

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
}

} // namespace
} // namespace ulv::map
