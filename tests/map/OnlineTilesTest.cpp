// Online tiles against a small tile server on 127.0.0.1: nothing is asked while they are off, only
// the tiles the map shows are asked, with the program's User-Agent, the disk cache answers until the
// tile expires, requests for tiles panned away from are cancelled, a refusal stops all requests for
// a while, and garbage or a server that never answers leave the offline tiles in place.

#include "map/OnlineTiles.h"
#include "StoreTestSupport.h"
#include "TileServer.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ulv::map {
namespace {

class OnlineTileTest : public testing::Test
{
protected:
    test::TileServer server;
    test::TempDir cache;

    OnlineTileSettings settings(bool enabled = true)
    {
        OnlineTileSettings result;
        result.enabled = enabled;
        result.urlTemplate = server.urlTemplate();
        result.userAgent = QStringLiteral("ULV-Fotos/prueba");
        result.cacheFolder = cache.path();
        result.timeout = std::chrono::milliseconds(800);
        return result;
    }
    // Asks until the tile arrives.
    static bool arrives(OnlineTiles& tiles, OnlineTileKey key)
    {
        return test::waitUntil([&] { return !tiles.tile(key).isNull(); }, std::chrono::seconds(30));
    }
};

TEST_F(OnlineTileTest, NothingIsAskedWhileOffAndOnlyTheTilesShownOnceOn)
{
    OnlineTiles tiles(settings(false));
    for (int x = 0; x < 4; ++x) {
        EXPECT_TRUE(tiles.tile({2, x, 1}).isNull());
    }
    EXPECT_EQ(tiles.queuedCount() + tiles.runningCount(), 0u);
    tiles.setEnabled(true);
    ASSERT_TRUE(arrives(tiles, {5, 7, 14}));
    // The request made while on is the only one the server saw.
    EXPECT_EQ(server.paths, std::vector<std::string>{"/5/7/14.png"});
    EXPECT_EQ(server.agents, std::vector<std::string>{"ULV-Fotos/prueba"});
    EXPECT_EQ(tiles.tile({5, 7, 14}).pixelColor(3, 3), QColor(10, 200, 30));
}

TEST_F(OnlineTileTest, TheDiskCacheAnswersUntilTheTileExpires)
{
    {
        OnlineTiles first(settings());
        ASSERT_TRUE(arrives(first, {6, 10, 20}));
    }
    OnlineTiles second(settings());
    EXPECT_FALSE(second.tile({6, 10, 20}).isNull()); // from the disk, at once
    EXPECT_EQ(server.paths.size(), 1u);
    // Kept for at least seven days although the server said a minute.
    std::ifstream expiresFile(second.cacheFile({6, 10, 20}).string() + ".expires");
    std::string expires;
    expiresFile >> expires;
    EXPECT_GT(QDateTime::fromString(QString::fromStdString(expires), Qt::ISODate),
              QDateTime::currentDateTimeUtc().addDays(6));

    // Once expired it shows while it is asked for again.
    std::ofstream(second.cacheFile({6, 10, 20}).string() + ".expires") << "2001-01-01T00:00:00Z";
    OnlineTiles third(settings());
    EXPECT_FALSE(third.tile({6, 10, 20}).isNull());
    ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 2; }, std::chrono::seconds(30)));
}

TEST_F(OnlineTileTest, ARefusalStopsEveryRequestForAWhile)
{
    server.mode = test::TileServer::Mode::tooMany;
    OnlineTiles tiles(settings());
    tiles.tile({4, 1, 1});
    ASSERT_TRUE(test::waitUntil([&] { return tiles.backingOff(); }, std::chrono::seconds(30)));
    server.mode = test::TileServer::Mode::png;
    for (int x = 0; x < 8; ++x) {
        EXPECT_TRUE(tiles.tile({4, x, 2}).isNull());
    }
    EXPECT_EQ(tiles.queuedCount() + tiles.runningCount(), 0u);
    EXPECT_EQ(server.paths.size(), 1u);
}

TEST_F(OnlineTileTest, GarbageAndSilenceLeaveTheOfflineTilesInPlace)
{
    server.mode = test::TileServer::Mode::garbage;
    OnlineTiles tiles(settings());
    tiles.tile({3, 2, 2});
    ASSERT_TRUE(test::waitUntil([&] { return tiles.runningCount() == 0 && server.paths.size() == 1; },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(tiles.tile({3, 2, 2}).isNull());
    EXPECT_EQ(tiles.queuedCount() + tiles.runningCount(), 0u); // not asked again at once
    EXPECT_FALSE(std::filesystem::exists(tiles.cacheFile({3, 2, 2})));

    // A server that never answers: the request times out, and nothing waits on it.
    server.mode = test::TileServer::Mode::hang;
    tiles.tile({3, 3, 3});
    ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return tiles.runningCount() == 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(tiles.tile({3, 3, 3}).isNull());
}

TEST_F(OnlineTileTest, TilesPannedAwayFromAreCancelled)
{
    server.mode = test::TileServer::Mode::hang;
    OnlineTileSettings slow = settings();
    slow.timeout = std::chrono::seconds(60);
    slow.parallel = 2;
    OnlineTiles tiles(slow);
    for (int x = 0; x < 6; ++x) {
        tiles.tile({7, x, 9});
    }
    EXPECT_EQ(tiles.runningCount(), 2u);
    EXPECT_EQ(tiles.queuedCount(), 4u);
    ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 2; }, std::chrono::seconds(30)));
    // The view moved on: only tile 5 is still shown.
    tiles.keepOnly({OnlineTileKey{7, 5, 9}.packed()});
    EXPECT_EQ(tiles.runningCount(), 1u);
    EXPECT_EQ(tiles.queuedCount(), 0u);
    ASSERT_TRUE(test::waitUntil([&] { return server.closedUnanswered >= 2 && server.paths.size() == 3; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(server.paths.back(), "/7/5/9.png");
}

} // namespace
} // namespace ulv::map
