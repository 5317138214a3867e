// Online tiles against a small tile server on 127.0.0.1: nothing is asked while they are off, only
// the tiles the map shows are asked, with the program's User-Agent, the disk cache answers until the
// tile expires and stays within its size, requests for tiles panned away from are cancelled, a
// refusal stops all requests for a while, garbage or a server that never answers leave the offline
// tiles in place, and an answer too large or not of a tile's size is cut off and kept nowhere. The
// switch and the address live in the data folder.

#include "map/OnlineTiles.h"
#include "StoreTestSupport.h"
#include "TileServer.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QImage>
#include <QSettings>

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
    static bool settles(OnlineTiles& tiles)
    {
        return test::waitUntil([&] { return tiles.idle(); }, std::chrono::seconds(30));
    }
    // Every byte the cache folder holds.
    std::uintmax_t cacheBytes() const
    {
        std::uintmax_t total = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path())) {
            total += entry.is_regular_file() ? entry.file_size() : 0;
        }
        return total;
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
    ASSERT_TRUE(arrives(second, {6, 10, 20})); // from the disk
    ASSERT_TRUE(settles(second));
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
    ASSERT_TRUE(arrives(third, {6, 10, 20}));
    ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 2; }, std::chrono::seconds(30)));
}

TEST_F(OnlineTileTest, ARefusalStopsEveryRequestForAWhile)
{
    server.mode = test::TileServer::Mode::tooMany;
    OnlineTiles tiles(settings());
    tiles.tile({4, 1, 1});
    ASSERT_TRUE(test::waitUntil([&] { return tiles.backingOff(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(tiles.failing());
    server.mode = test::TileServer::Mode::png;
    for (int x = 0; x < 8; ++x) {
        EXPECT_TRUE(tiles.tile({4, x, 2}).isNull());
    }
    ASSERT_TRUE(settles(tiles));
    EXPECT_EQ(server.paths.size(), 1u);
}

TEST_F(OnlineTileTest, GarbageAndSilenceLeaveTheOfflineTilesInPlace)
{
    server.mode = test::TileServer::Mode::garbage;
    OnlineTiles tiles(settings());
    tiles.tile({3, 2, 2});
    ASSERT_TRUE(
        test::waitUntil([&] { return tiles.idle() && server.paths.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(tiles.failing());
    EXPECT_TRUE(tiles.tile({3, 2, 2}).isNull());
    EXPECT_TRUE(tiles.idle()); // not asked again at once
    EXPECT_FALSE(std::filesystem::exists(tiles.cacheFile({3, 2, 2})));

    // A server that never answers: the request times out, and nothing waits on it.
    server.mode = test::TileServer::Mode::hang;
    tiles.tile({3, 3, 3});
    ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(settles(tiles));
    EXPECT_TRUE(tiles.tile({3, 3, 3}).isNull());

    // A tile that arrives again ends the failure.
    server.mode = test::TileServer::Mode::png;
    ASSERT_TRUE(arrives(tiles, {3, 4, 4}));
    EXPECT_FALSE(tiles.failing());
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
    // Looked for on disk first, then asked for.
    ASSERT_TRUE(test::waitUntil([&] { return tiles.runningCount() == 2 && tiles.queuedCount() == 4; },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 2; }, std::chrono::seconds(30)));
    // The view moved on: only tile 5 is still shown.
    tiles.keepOnly({OnlineTileKey{7, 5, 9}.packed()});
    EXPECT_EQ(tiles.runningCount(), 1u);
    EXPECT_EQ(tiles.queuedCount(), 0u);
    ASSERT_TRUE(test::waitUntil([&] { return server.closedUnanswered >= 2 && server.paths.size() == 3; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(server.paths.back(), "/7/5/9.png");
}

// An answer is cut off as soon as it passes the limit, whether it says so in its length or keeps
// sending: neither the memory nor the time of the window goes into it.
TEST_F(OnlineTileTest, AnAnswerPastTheLimitIsCutOff)
{
    OnlineTileSettings patient = settings();
    patient.timeout = std::chrono::seconds(120);

    server.mode = test::TileServer::Mode::endless;
    OnlineTiles tiles(patient);
    tiles.tile({5, 1, 1});
    ASSERT_TRUE(
        test::waitUntil([&] { return server.endlessDone && tiles.idle(); }, std::chrono::seconds(60)));
    EXPECT_LT(server.endlessSent, qint64{16} << 20);
    EXPECT_TRUE(tiles.tile({5, 1, 1}).isNull());
    EXPECT_TRUE(tiles.failing());
    EXPECT_FALSE(std::filesystem::exists(tiles.cacheFile({5, 1, 1})));

    // A length beyond the limit is refused before the body, long before the request would time out.
    server.mode = test::TileServer::Mode::declaredHuge;
    tiles.tile({5, 2, 2});
    ASSERT_TRUE(test::waitUntil([&] { return server.closedUnanswered == 1 && tiles.idle(); },
                                std::chrono::seconds(60)));
    EXPECT_TRUE(tiles.tile({5, 2, 2}).isNull());
}

// Only a picture of a tile's size is a tile: another picture is neither drawn nor kept, and one left
// in the disk cache (by an older version) is thrown away and asked for again.
TEST_F(OnlineTileTest, APictureOfAnotherSizeIsKeptNowhere)
{
    server.mode = test::TileServer::Mode::wrongSize;
    {
        OnlineTiles tiles(settings());
        tiles.tile({4, 3, 3});
        ASSERT_TRUE(test::waitUntil([&] { return server.paths.size() == 1 && tiles.idle(); },
                                    std::chrono::seconds(30)));
        EXPECT_TRUE(tiles.tile({4, 3, 3}).isNull());
        EXPECT_TRUE(tiles.failing());
        EXPECT_FALSE(std::filesystem::exists(tiles.cacheFile({4, 3, 3})));
    }

    server.mode = test::TileServer::Mode::png;
    OnlineTiles tiles(settings());
    const std::filesystem::path kept = tiles.cacheFile({4, 5, 5});
    std::filesystem::create_directories(kept.parent_path());
    const QByteArray large = test::TileServer::png(512);
    std::ofstream(kept, std::ios::binary).write(large.constData(), large.size());
    std::ofstream(kept.string() + ".expires")
        << QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate).toStdString();
    ASSERT_TRUE(arrives(tiles, {4, 5, 5}));
    EXPECT_EQ(tiles.tile({4, 5, 5}).size(), QSize(256, 256));
    EXPECT_EQ(server.paths, (std::vector<std::string>{"/4/3/3.png", "/4/5/5.png"}));
    ASSERT_TRUE(settles(tiles));
    EXPECT_EQ(std::filesystem::file_size(kept), static_cast<std::uintmax_t>(test::TileServer::png().size()));
}

// The disk cache keeps within its size by letting the oldest answers go.
TEST_F(OnlineTileTest, TheDiskCacheStaysWithinItsSize)
{
    OnlineTileSettings small = settings();
    const std::uintmax_t oneTile = static_cast<std::uintmax_t>(test::TileServer::png().size()) + 32;
    small.cacheBytes = oneTile * 7 / 2;
    OnlineTiles tiles(small);
    for (int x = 0; x < 6; ++x) {
        ASSERT_TRUE(arrives(tiles, {9, x, 1}));
        ASSERT_TRUE(settles(tiles));
    }
    EXPECT_LE(cacheBytes(), small.cacheBytes);
    EXPECT_FALSE(std::filesystem::exists(tiles.cacheFile({9, 0, 1})));
    EXPECT_TRUE(std::filesystem::exists(tiles.cacheFile({9, 5, 1})));
    EXPECT_TRUE(std::filesystem::exists(tiles.cacheFile({9, 4, 1})));
}

// The switch and the address are the data folder's: what one folder chose never reaches another.
// An address chosen before they moved there is kept; the switch, shared then by every folder, is not.
TEST(OnlineTileSettingsFile, TheSwitchAndTheAddressLiveInTheDataFolder)
{
    test::TempDir data;
    test::TempDir other;
    const std::filesystem::path legacy = data.path() / "mapa.ini";
    {
        QSettings old(QString::fromStdString(legacy.string()), QSettings::IniFormat);
        old.setValue(QStringLiteral("teselas/activadas"), true);
        old.setValue(QStringLiteral("teselas/direccion"),
                     QStringLiteral("https://teselas.example/{z}/{x}/{y}.png"));
    }
    OnlineTileSettings first = OnlineTileSettings::load(data.path(), legacy);
    EXPECT_FALSE(first.enabled);
    EXPECT_EQ(first.urlTemplate, QStringLiteral("https://teselas.example/{z}/{x}/{y}.png"));

    first.enabled = true;
    first.urlTemplate = QStringLiteral("http://127.0.0.1:8080/{z}/{x}/{y}.png");
    first.save(data.path());
    const OnlineTileSettings again = OnlineTileSettings::load(data.path(), legacy);
    EXPECT_TRUE(again.enabled);
    EXPECT_EQ(again.urlTemplate, first.urlTemplate);

    const OnlineTileSettings elsewhere = OnlineTileSettings::load(other.path(), other.path() / "none.ini");
    EXPECT_FALSE(elsewhere.enabled);
    EXPECT_EQ(elsewhere.urlTemplate, OnlineTileSettings{}.urlTemplate);

    // A damaged file turns them off.
    std::ofstream(data.path() / kOnlineTileSettingsFile) << "{\"enabled\": tru";
    EXPECT_FALSE(OnlineTileSettings::load(data.path(), legacy).enabled);
}

} // namespace
} // namespace ulv::map
