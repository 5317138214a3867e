// Which photos the map places and in which order, the texts of a choice on the map, and the texts
// that name what the map drew.

#include "map/MapRules.h"
#include "MapTestSupport.h"
#include "map/MapSources.h"
#include "platform/IcuDates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ulv::map {
namespace {

using test::placedPhoto;
using test::pointers;

// Checks the rules behind the map on photos built in memory: which are placed, how they are
// sorted, what texts describe a selection, how the route runs and when the pins count as changed.
// The functions that work on several photos take pointers, so each test keeps its photos in a
// local vector that outlives the call. Rules with many variants run as tables, where a row's name
// becomes the name of its test. The expected texts are Spanish and compared exactly.
struct CoordinateCase
{
    const char* name;
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool placed;
};

class Coordinates : public testing::TestWithParam<CoordinateCase>
{};

// The empty filter has no period switched on, so isMappable has to agree with photoLocation on the
// location alone.
TEST_P(Coordinates, ArePlacedOnlyWhenBothAreFiniteAndInRange)
{
    const CoordinateCase& c = GetParam();
    const PhotoAsset photo = placedPhoto("a.jpg", c.latitude, c.longitude);
    EXPECT_EQ(photoLocation(photo.original).has_value(), c.placed);
    EXPECT_EQ(isMappable(photo, {}), c.placed);
}

// Ordered comparisons with NaN are false, so a check for too small or too large would let it pass;
// it has to be ruled out separately.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The limits themselves are valid: 90 and -180 are placed, 90.0001 and -180.0001 are not. Zero is
// a real coordinate, so a missing value is told by the empty optional and not by 0.
INSTANTIATE_TEST_SUITE_P(Map, Coordinates,
                         testing::Values(CoordinateCase{"corners", 90.0, -180.0, true},
                                         CoordinateCase{"south_east", -90.0, 180.0, true},
                                         CoordinateCase{"null_island_is_a_place", 0.0, 0.0, true},
                                         CoordinateCase{"latitude_past_the_pole", 90.0001, 10.0, false},
                                         CoordinateCase{"longitude_past_the_antimeridian", 10.0, -180.0001,
                                                        false},
                                         CoordinateCase{"only_a_latitude", 19.4, std::nullopt, false},
                                         CoordinateCase{"only_a_longitude", std::nullopt, -99.1, false},
                                         CoordinateCase{"nan_latitude", kNaN, 10.0, false},
                                         CoordinateCase{"nan_longitude", 10.0, kNaN, false},
                                         CoordinateCase{"infinite", kInfinity, 10.0, false},
                                         CoordinateCase{"minus_infinite", 10.0, -kInfinity, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MapPhotos, HiddenAndUnavailablePhotosAreNeverPlaced)
{
    // The coordinates are valid throughout this test, so the state or the hidden flag alone keeps
    // a photo off the map.
    for (const AssetState state : {AssetState::missing, AssetState::damaged, AssetState::unsupported}) {
        PhotoAsset photo = placedPhoto("a.jpg", 19.4, -99.1);
        photo.state = state;
        EXPECT_FALSE(isMappable(photo, {}));
    }
    PhotoAsset hidden = placedPhoto("a.jpg", 19.4, -99.1);
    hidden.personal.hidden = true;
    EXPECT_FALSE(isMappable(hidden, {}));
    PhotoAsset video = placedPhoto("a.mov", 19.4, -99.1);
    video.kind = "video";
    EXPECT_TRUE(isMappable(video, {}));
}

TEST(MapPhotos, ThePeriodFilterTakesTheStartAndLeavesTheEnd)
{
    // The day runs from midnight on 1 May up to, but not including, midnight on 2 May, so a photo
    // taken at that instant belongs to one day and not to two.
    const TimelinePeriod day(appCalendar().date(2024, 5, 1), DropPrecision::day);
    const PeriodFilter filter{true, day};
    EXPECT_TRUE(isMappable(placedPhoto("start.jpg", 1, 1, "2024:05:01 00:00:00"), filter));
    EXPECT_TRUE(isMappable(placedPhoto("late.jpg", 1, 1, "2024:05:01 23:59:59"), filter));
    EXPECT_FALSE(isMappable(placedPhoto("end.jpg", 1, 1, "2024:05:02 00:00:00"), filter));
    EXPECT_FALSE(isMappable(placedPhoto("undated.jpg", 1, 1, std::nullopt), filter));
    EXPECT_FALSE(isMappable(placedPhoto("garbage.jpg", 1, 1, "ayer"), filter));
    // Without a period the filter lets nothing through.
    EXPECT_FALSE(isMappable(placedPhoto("start.jpg", 1, 1, "2024:05:01 00:00:00"), {true, std::nullopt}));
}

TEST(MapPhotos, NewestFirstThenNamesThenUndatedByName)
{
    const std::vector<PhotoAsset> photos = {
        placedPhoto("IMG 10.jpg", 1, 1, "2024:05:01 10:00:00"),
        placedPhoto("sin fecha b.jpg", 1, 1, std::nullopt),
        placedPhoto("IMG 2.jpg", 1, 1, "2024:05:01 10:00:00"),
        placedPhoto("nueva.jpg", 1, 1, "2025:01:01 00:00:00"),
        placedPhoto("Sin fecha a.jpg", 1, 1, "no es fecha"),
        placedPhoto("vieja.jpg", 1, 1, "1999:12:31 23:59:59"),
        placedPhoto("fuera.jpg", 91, 1),
    };
    std::vector<std::string> names;
    for (const PhotoAsset* photo : mappablePhotos(pointers(photos), {})) {
        names.push_back(photo->displayName());
    }
    // Numbers in names compare by value, so IMG 2 precedes IMG 10 although plain text order would
    // reverse them. The unreadable date sorts with the undated photos, and latitude 91 keeps
    // fuera.jpg out.
    EXPECT_EQ(names, (std::vector<std::string>{"nueva.jpg", "IMG 2.jpg", "IMG 10.jpg", "vieja.jpg",
                                               "Sin fecha a.jpg", "sin fecha b.jpg"}));
    EXPECT_TRUE(compareMapPhotos(photos[2], photos[0]));
    // An undated photo does not come before a dated one, not even before the one from 1999.
    EXPECT_FALSE(compareMapPhotos(photos[1], photos[5]));
}

TEST(MapPhotos, PlacesAreTrimmedOnceInCodePointOrder)
{
    const std::vector<PhotoAsset> photos = {
        placedPhoto("a", 1, 1, {}, "Zacatecas"), placedPhoto("b", 1, 1, {}, " Mérida "),
        placedPhoto("c", 1, 1, {}, "Mérida"),    placedPhoto("d", 1, 1, {}, "   "),
        placedPhoto("e", 1, 1, {}, "Ávila"),     placedPhoto("f", 1, 1, {}, "cancún"),
        placedPhoto("g", 1, 1, {}, ""),
    };
    // Code point order puts capitals before small letters and Á (U+00C1) after both, so Ávila
    // comes last. Trimming comes before duplicates are removed, which merges the two spellings of
    // Mérida, and a place left empty is dropped.
    EXPECT_EQ(mapPlaces(pointers(photos)),
              (std::vector<std::string>{"Mérida", "Zacatecas", "cancún", "Ávila"}));
}

struct TitleCase
{
    const char* name;
    std::vector<std::string> places;
    bool wholeMap;
    std::string title;
};

class GalleryTitle : public testing::TestWithParam<TitleCase>
{};

TEST_P(GalleryTitle, NamesTheOnePlaceOrSaysSelected)
{
    std::vector<PhotoAsset> photos;
    for (const std::string& place : GetParam().places) {
        photos.push_back(placedPhoto("p.jpg", 1, 1, {}, place));
    }
    EXPECT_EQ(selectionTitle(pointers(photos), GetParam().wholeMap), GetParam().title);
}

// Places are compared here as written, unlike in mapPlaces, so a leading blank makes a second
// place. Photos without a place do not spoil a single shared one, but if no photo has a place the
// general text is used. The whole-map flag wins even over a single place.
INSTANTIATE_TEST_SUITE_P(
    Map, GalleryTitle,
    testing::Values(TitleCase{"whole_map", {"Mérida"}, true, "Tus fotos en el mapa"},
                    TitleCase{"one_place_others_none", {"Mérida", "", "Mérida"}, false, "Mérida"},
                    TitleCase{
                        "blank_makes_another_place", {"Mérida", " Mérida"}, false, "Ubicación seleccionada"},
                    TitleCase{"two_places", {"Mérida", "Puebla"}, false, "Ubicación seleccionada"},
                    TitleCase{"no_place", {"", ""}, false, "Ubicación seleccionada"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct SpanCase
{
    const char* name;
    std::vector<std::optional<std::string>> captures;
    std::string span;
};

class DateSpan : public testing::TestWithParam<SpanCase>
{};

TEST_P(DateSpan, IsOneDayTwoDatesOrNone)
{
    std::vector<PhotoAsset> photos;
    for (const auto& capture : GetParam().captures) {
        photos.push_back(placedPhoto("p.jpg", 1, 1, capture));
    }
    EXPECT_EQ(selectionDateRange(pointers(photos)), GetParam().span);
}

// The span runs from the earliest to the latest date whatever the input order; the new_year row
// lists the later one first. Two times on the same day collapse to a single date, and undated
// photos are passed over.
INSTANTIATE_TEST_SUITE_P(
    Map, DateSpan,
    testing::Values(
        SpanCase{"one_day", {"2024:05:01 08:00:00", "2024:05:01 22:00:00", std::nullopt}, "1 may 2024"},
        SpanCase{"new_year", {"2025:01:01 09:00:00", "2024:12:31 20:00:00"}, "31 dic 2024 — 1 ene 2025"},
        SpanCase{"undated", {std::nullopt, "roto"}, "Sin fecha de captura"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MapRoute, RunsThroughDatedPlacedPhotosInCaptureOrderKeepingTies)
{
    const std::vector<PhotoAsset> photos = {
        placedPhoto("c", 3, 3, "2024:05:03 00:00:00"),      placedPhoto("tie b", 2, 2, "2024:05:02 00:00:00"),
        placedPhoto("undated", 9, 9, std::nullopt),         placedPhoto("tie a", 1, 1, "2024:05:02 00:00:00"),
        placedPhoto("nan", kNaN, 4, "2024:05:01 00:00:00"), placedPhoto("a", 0, 0, "2024:05:01 00:00:00"),
    };
    // First comes a on 1 May, then the two ties of 2 May in input order, {2, 2} before {1, 1},
    // then c on 3 May. Sorting has to be stable for that. The photo named nan shares the earliest
    // date but has no valid location.
    EXPECT_EQ(routePoints(pointers(photos)), (std::vector<GeoPoint>{{0, 0}, {2, 2}, {1, 1}, {3, 3}}));
}

TEST(MapRoute, FollowsTheGreatCircleAndKeepsItsEnds)
{
    // Madrid to Mexico City: the great circle bows north of both ends.
    const GeoPoint madrid{40.4168, -3.7038};
    const GeoPoint mexico{19.4326, -99.1332};
    const std::vector<GeoPoint> path = greatCirclePath({madrid, mexico}, 2.0);
    ASSERT_GT(path.size(), 30u);
    EXPECT_EQ(path.front(), madrid);
    EXPECT_EQ(path.back(), mexico);
    double north = -90;
    for (const GeoPoint& point : path) {
        north = std::max(north, point.latitude);
    }
    // Madrid, the northern end, lies at 40.4. A line straight in latitude and longitude would not
    // rise above it, so passing 42 shows the bow.
    EXPECT_GT(north, 42.0);
    // Across the Pacific the longitudes jump at the antimeridian instead of running the long way.
    const std::vector<GeoPoint> pacific = greatCirclePath({{35.68, 139.69}, {37.77, -122.42}}, 2.0);
    bool jumped = false;
    for (std::size_t i = 1; i < pacific.size(); ++i) {
        // The short way from 139.69 to -122.42 is 97.89 degrees east, against 262.11 west. At the
        // crossing the longitude changes sign, so two neighbours differ by nearly 360.
        jumped = jumped || std::abs(pacific[i].longitude - pacific[i - 1].longitude) > 180;
        EXPECT_LE(std::abs(pacific[i].longitude), 180.0);
    }
    EXPECT_TRUE(jumped);
    // A repeated point adds nothing between itself.
    EXPECT_EQ(greatCirclePath({madrid, madrid}).size(), 2u);
}

TEST(MapPins, TheFingerprintChangesWithPlaceOrderOrMembersOnly)
{
    std::vector<PhotoAsset> photos = {placedPhoto("a", 19.4326, -99.1332, "2024:05:01 10:00:00"),
                                      placedPhoto("b", 0.1, 0.30000000000000004)};
    const std::string before = pinFingerprint(pointers(photos));
    // One entry per photo, id, latitude and longitude, joined by semicolons in the given order.
    // The numbers carry enough digits to read back the same double, so 0.30000000000000004 is not
    // shortened to 0.3 and tiny moves are noticed.
    EXPECT_EQ(before, photos[0].id.toString() + "|19.4326|-99.1332;" + photos[1].id.toString() +
                          "|0.1|0.30000000000000004");
    EXPECT_EQ(pinFingerprint({}), "");

    photos[0].personal.title = "Otro título";
    photos[0].original.captureText = "2020:01:01 00:00:00";
    EXPECT_EQ(pinFingerprint(pointers(photos)), before);

    std::vector<PhotoAsset> moved = photos;
    // The copy keeps the ids, so a move of 1e-10 degrees is the one difference from before.
    moved[1].original.latitude = 0.1000000001;
    EXPECT_NE(pinFingerprint(pointers(moved)), before);
    std::swap(photos[0], photos[1]);
    EXPECT_NE(pinFingerprint(pointers(photos)), before);
}

// The footer's sentence and the credits name what was drawn, never what was asked for.
struct SourcesCase
{
    const char* name;
    // The rows below show the order of the flags: Natural Earth, the satellite picture,
    // OpenStreetMap.
    MapSources sources;
    const char* footer;
    const char* credits;
};

class MapSourceTexts : public testing::TestWithParam<SourcesCase>
{};

TEST_P(MapSourceTexts, NameWhatWasDrawn)
{
    EXPECT_EQ(mapFooterText(GetParam().sources), GetParam().footer);
    EXPECT_EQ(mapCreditsText(GetParam().sources), GetParam().credits);
}

// With nothing drawn yet, both texts fall back to Natural Earth. The credits name it in the online
// row too, where the footer names OpenStreetMap alone.
INSTANTIATE_TEST_SUITE_P(
    Map, MapSourceTexts,
    testing::Values(SourcesCase{"offline",
                                {true, false, false},
                                "Fotos en este equipo · cartografía de Natural Earth",
                                "Natural Earth"},
                    SourcesCase{"online",
                                {false, false, true},
                                "Fotos en este equipo · cartografía de OpenStreetMap",
                                "© colaboradores de OpenStreetMap · Natural Earth"},
                    SourcesCase{"someTilesFailed",
                                {true, false, true},
                                "Fotos en este equipo · cartografía de OpenStreetMap y Natural Earth",
                                "© colaboradores de OpenStreetMap · Natural Earth"},
                    SourcesCase{"satellite",
                                {true, true, false},
                                "Fotos en este equipo · cartografía de Natural Earth y NASA Blue Marble",
                                "Natural Earth · NASA Blue Marble"},
                    SourcesCase{"nothingYet",
                                {false, false, false},
                                "Fotos en este equipo · cartografía de Natural Earth",
                                "Natural Earth"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace ulv::map
