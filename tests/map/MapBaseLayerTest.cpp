// The offline base layer: the shipped borders read whole with Spanish country names, a damaged
// resource read as an empty layer, tiles drawn on workers into a bounded cache, and the route's
// pieces snapped, without repeats and split at the antimeridian.

#include "StoreTestSupport.h"
#include "map/BaseMap.h"
#include "map/MapTiles.h"
#include "map/RouteLayer.h"
#include "map/TileLayer.h"
#include "map/WebMercator.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ulv::map {
namespace {

// Loads the border data, whole or deliberately damaged, and checks what comes of it: the feature
// lists, the drawn tiles with their cache, and the route laid over them. Content is tested on the
// shipped resource, while exact geometry uses a tiny layer written in the same format. Points
// start as latitude and longitude, become fractions of the world through worldFraction and are
// then scaled to tiles or pixels. This lookup compares names byte for byte and returns a pointer
// into the caller's vector, or null, so the map must outlive the result.
const MapFeature* find(const std::vector<MapFeature>& features, std::string_view name)
{
    for (const MapFeature& feature : features) {
        if (feature.name == name) {
            return &feature;
        }
    }
    return nullptr;
}

TEST(BaseMapData, TheShippedBordersHaveCountriesInSpanishAndStates)
{
    const std::shared_ptr<const BaseMap> map = BaseMap::shipped();
    EXPECT_TRUE(map->error().isEmpty()) << map->error().toStdString();
    EXPECT_GT(map->countries().size(), 200u);
    EXPECT_GT(map->states().size(), 4000u);
    for (const char* name : {"México", "Estados Unidos", "Alemania", "Japón", "España"}) {
        EXPECT_NE(find(map->countries(), name), nullptr) << name;
    }
    const MapFeature* yucatan = find(map->states(), "Yucatán");
    ASSERT_NE(yucatan, nullptr);
    EXPECT_EQ(yucatan->code, "MX");
    EXPECT_TRUE(yucatan->bounds.contains(worldFraction({20.97, -89.62}))); // Mérida
    EXPECT_FALSE(BaseMap::satellitePicture().isNull());
}

// Builds one broken copy of the resource per kind. The first three spoil the compressed bytes, so
// unpacking fails; the others are packed again correctly, so the reader itself has to notice the
// fault. A kind that matches no branch, such as huge_count, falls through to the last block.
QByteArray damaged(const std::string& kind)
{
    QFile file(QStringLiteral(":/ulv/map/borders.bin"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    if (kind == "empty") {
        return {};
    }
    if (kind == "garbage") {
        return QByteArray(4096, '\x5a');
    }
    if (kind == "truncated_stream") {
        return whole.left(whole.size() / 2);
    }
    QByteArray plain = qUncompress(whole);
    if (kind == "truncated_content") {
        return qCompress(plain.left(plain.size() - 100));
    }
    if (kind == "wrong_magic") {
        plain[0] = 'X';
        return qCompress(plain);
    }
    // A country count that the file could never hold.
    plain[8] = '\xff';
    // The count follows the eight-byte magic in little-endian order: FF FF FF 7F reads as
    // 2147483647.
    plain[9] = '\xff';
    plain[10] = '\xff';
    plain[11] = '\x7f';
    return qCompress(plain);
}

class DamagedBorders : public testing::TestWithParam<std::string>
{};

// A failed load still gives a map object, with the reason in error. Both lists must be empty, so
// that no half-read country is left behind.
TEST_P(DamagedBorders, GiveAnEmptyLayerAndSaySo)
{
    const std::shared_ptr<const BaseMap> map = BaseMap::fromData(damaged(GetParam()));
    EXPECT_FALSE(map->error().isEmpty());
    EXPECT_TRUE(map->countries().empty());
    EXPECT_TRUE(map->states().empty());
    // The map still draws: sea only.
    const QImage tile = renderTile(*map, {2, 1, 1, false, false});
    EXPECT_EQ(tile.pixelColor(128, 128), MapColors::forAppearance(false).sea);
}

INSTANTIATE_TEST_SUITE_P(Map, DamagedBorders,
                         testing::Values("empty", "garbage", "truncated_stream", "truncated_content",
                                         "wrong_magic", "huge_count"));

// Scales the world fraction by the 2^zoom tiles per side and truncates. Longitude 12 is 192/360 =
// 0.533 of the world, so at zoom 4 it falls at 8.53, in column 8.
TileKey tileAt(GeoPoint point, int zoom, bool satellite = false)
{
    const QPointF pixel = worldFraction(point) * std::exp2(zoom);
    return {zoom, static_cast<int>(pixel.x()), static_cast<int>(pixel.y()), satellite, false};
}

// Takes the world pixel modulo the tile size, so the caller must pass the tile that holds the
// point at this zoom; a wrong tile would be sampled unnoticed. Longitude 12 at zoom 4 is world
// pixel 2184.5, column 136 of its tile.
QColor colorAt(const QImage& tile, GeoPoint point, int zoom)
{
    const QPointF pixel = worldFraction(point) * worldSize(zoom);
    return tile.pixelColor(static_cast<int>(std::fmod(pixel.x(), kTileSize)),
                           static_cast<int>(std::fmod(pixel.y(), kTileSize)));
}

TEST(BaseMapTiles, LandSeaAndSatelliteAreWhereTheyBelong)
{
    const BaseMap& map = *BaseMap::shipped();
    const MapColors colors = MapColors::forAppearance(false);
    const GeoPoint sahara{23.0, 12.0};
    const GeoPoint atlantic{30.0, -40.0};
    EXPECT_EQ(colorAt(renderTile(map, tileAt(sahara, 4)), sahara, 4), colors.land);
    EXPECT_EQ(colorAt(renderTile(map, tileAt(atlantic, 4)), atlantic, 4), colors.sea);
    // The satellite picture: the Sahara is sandy, redder than blue; the ocean bluer than red.
    const QColor sand = colorAt(renderTile(map, tileAt(sahara, 4, true)), sahara, 4);
    const QColor ocean = colorAt(renderTile(map, tileAt(atlantic, 4, true)), atlantic, 4);
    EXPECT_GT(sand.red(), sand.blue());
    EXPECT_GT(ocean.blue(), ocean.red());
}

// A layer written in the resource's format: one square country with one square state inside it.
QByteArray squareLayer()
{
    QByteArray data("ULVMAP1\n");
    // Copies the value's own bytes, so the argument's type decides the width and the calls fix it
    // with a cast. The byte order is the machine's.
    auto number = [&](auto value) { data.append(reinterpret_cast<const char*>(&value), sizeof value); };
    // Zigzag keeps small negative steps short: n becomes 2n and -n becomes 2n - 1. The low seven
    // bits go out first, with the top bit set while more follow, so 20000 becomes 40000 and is
    // written as C0 B8 02.
    auto varint = [&](std::int64_t value) {
        auto zigzag = static_cast<std::uint64_t>((value << 1) ^ (value >> 63));
        while (zigzag >= 0x80) {
            data.append(static_cast<char>((zigzag & 0x7F) | 0x80));
            zigzag >>= 7;
        }
        data.append(static_cast<char>(zigzag));
    };
    auto square = [&](const char* name, int west, int south, int side) { // in thousandths of a degree
        number(std::uint8_t(2));
        data.append("MX");
        number(static_cast<std::uint16_t>(std::strlen(name)));
        data.append(name);
        number(std::int32_t(west + side / 2));
        number(std::int32_t(south + side / 2));
        number(std::uint32_t(1));
        number(std::uint32_t(4));
        // The first pair is absolute and the rest are steps from the point before: east, north,
        // then west by one side, without repeating the start. The comma operator guarantees
        // left-to-right order, which the byte sequence depends on.
        varint(west), varint(south), varint(side), varint(0), varint(0), varint(side), varint(-side),
            varint(0);
    };
    number(std::uint32_t(1));
    square("Inglés", -110000, 15000, 20000);
    number(std::uint32_t(1));
    square("Estado", -102000, 21000, 2000);
    return qCompress(data);
}

TEST(BaseMapTiles, StateBordersAppearFromTheRegionalZoomOnAndCountriesSpeakSpanish)
{
    const std::shared_ptr<const BaseMap> map = BaseMap::fromData(squareLayer());
    ASSERT_TRUE(map->error().isEmpty()) << map->error().toStdString();
    ASSERT_EQ(map->countries().size(), 1u);
    EXPECT_EQ(map->countries()[0].name, "México"); // the English name gives way to ICU's
    EXPECT_EQ(map->states()[0].name, "Estado");
    const MapColors colors = MapColors::forAppearance(false);
    const GeoPoint edge{21.5, -102.0}; // on the state's western side
    // The state lies inside the country square (longitudes -110 to -90, latitudes 15 to 35), so
    // there is land on both sides of this edge and a differing pixel has to come from the border
    // line.
    for (const int zoom : {3, 4, 5, 7}) {
        const QImage tile = renderTile(*map, tileAt(edge, zoom));
        bool border = false;
        const QPointF pixel = worldFraction(edge) * worldSize(zoom);
        const int x = static_cast<int>(std::fmod(pixel.x(), kTileSize));
        const int y = static_cast<int>(std::fmod(pixel.y(), kTileSize));
        for (int dy = -4; dy <= 4; ++dy) { // the border is dashed
            // A single pixel could fall between two dashes, so nine rows are tried and one hit is
            // enough.
            border = border || tile.pixelColor(x, std::clamp(y + dy, 0, 255)) != colors.land;
        }
        EXPECT_EQ(border, zoom >= 5) << zoom;
    }
}

TEST(BaseMapTiles, TilesAreDrawnOnWorkersAndKeptInABoundedCache)
{
    TileLayer layer(BaseMap::shipped());
    const TileKey key{3, 1, 3, false, false};
    EXPECT_TRUE(layer.tile(key).isNull());
    EXPECT_TRUE(layer.tile(key).isNull()); // asked twice, drawn once
    EXPECT_EQ(layer.pendingCount(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return !layer.cached(key).isNull(); }, std::chrono::seconds(60)));
    EXPECT_EQ(layer.pendingCount(), 0u);
    EXPECT_EQ(layer.tile(key).size(), QSize(256, 256));

    // Tiles the view left are dropped before they are drawn.
    std::unordered_set<TileKey> wanted;
    for (int x = 0; x < 32; ++x) {
        const TileKey far{5, x, 12, false, false};
        layer.tile(far);
        if (x < 2) {
            wanted.insert(far);
        }
    }
    layer.keepOnly(wanted);
    EXPECT_LE(layer.pendingCount(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return layer.pendingCount() == 0; }, std::chrono::seconds(60)));

    // However many tiles are drawn, the cache keeps at most its budget.
    for (int x = 0; x < 400; ++x) {
        layer.tile({9, x, 200, false, false});
    }
    ASSERT_TRUE(test::waitUntil([&] { return layer.pendingCount() == 0; }, std::chrono::seconds(120)));
    // A 256 by 256 tile at four bytes a pixel takes 256 KiB, so the count times 256 is the cache
    // size in KiB.
    EXPECT_LE(layer.cachedCount() * 256, TileLayer::kCacheKiB);
}

TEST(MapRouteLayer, PiecesAreSnappedWithoutRepeatsAndSplitAtTheAntimeridian)
{
    // At zoom 2 the world is 1024 units wide, as wide as the view, and the ratio of 2 makes that
    // 2048 image pixels. The antimeridian is the centre and lands on column 1024.
    const RouteView view{worldFraction({0, 180}), 2, QSize(1024, 1024), 2.0};
    // A ten-thousandth of a degree is about 0.0006 image pixels here, so the second point rounds
    // onto the first; the last three likewise share one pixel. The split falls between 179.9 and
    // -179.9.
    const std::vector<GeoPoint> path = {{10, 170},  {10.0001, 170.0001}, {10, 179.9},     {10, -179.9},
                                        {10, -170}, {10, -170},          {10.00001, -170}};
    const std::vector<std::vector<QPointF>> pieces = routePieces(path, view);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 2u); // the near repeat snapped onto its neighbour
    EXPECT_EQ(pieces[1].size(), 2u);
    for (const auto& piece : pieces) {
        for (const QPointF& point : piece) {
            EXPECT_EQ(point.x(), std::round(point.x()));
            EXPECT_EQ(point.y(), std::round(point.y()));
        }
    }
    // The picture holds the line and nothing across the world between the pieces.
    const QImage image = renderRoute(path, view, Qt::red);
    EXPECT_EQ(image.size(), QSize(2048, 2048));
    const QPointF start = pieces[0].front();
    EXPECT_GT(image.pixelColor(start.toPoint()).alpha(), 0);
    EXPECT_EQ(image.pixelColor(1024, static_cast<int>(start.y())).alpha(), 255) << "the join at the edge";
    // The route starts near column 967, so column 200 would be coloured only by a line joining the
    // pieces the long way round.
    EXPECT_EQ(image.pixelColor(200, static_cast<int>(start.y())).alpha(), 0);
}

} // namespace
} // namespace ulv::map
