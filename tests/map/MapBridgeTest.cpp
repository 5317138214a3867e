// The bridge's decisions against a map that only records what it is told: pins rebuilt only for a
// new fingerprint, the route for a rebuild or its switch, fit and focus as edge-triggered requests,
// the default region, and the selection a pin or a cluster makes.

#include "map/MapBridge.h"
#include "MapTestSupport.h"
#include "map/MapClusters.h"
#include "map/WebMercator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <variant>

namespace ulv::map {
namespace {

using test::placedPhoto;
using test::pointers;

// Drives the bridge with hand-made inputs and a backend that draws nothing but logs each call as a
// value of one variant. A test changes the inputs, calls update and reads the log by call type;
// clearing the log in between leaves what the next update alone caused. The bridge remembers the
// last fingerprint and tokens, so the order of updates within a test matters. The clustering and
// projection functions are checked directly, without a bridge.
struct Satellite
{
    bool on;
};
struct Pins
{
    std::vector<MapPin> pins;
};
struct Route
{
    std::vector<GeoPoint> path;
};
// Keeps the ids alone, since the tests compare the framed pins with photo ids.
struct Show
{
    std::vector<Uuid> ids;
    bool animated;
};
struct Region
{
    MapRegion region;
    bool animated;
};
using Call = std::variant<Satellite, Pins, Route, Show, Region>;

class RecordingBackend : public MapBackend
{
public:
    std::vector<Call> calls;

    void setSatellite(bool satellite) override { calls.emplace_back(Satellite{satellite}); }
    void replacePins(std::vector<MapPin> pins) override { calls.emplace_back(Pins{std::move(pins)}); }
    void setRoute(std::vector<GeoPoint> path) override { calls.emplace_back(Route{std::move(path)}); }
    void showPins(const std::vector<MapPin>& pins, bool animated) override
    {
        std::vector<Uuid> ids;
        for (const MapPin& pin : pins) {
            ids.push_back(pin.id);
        }
        calls.emplace_back(Show{ids, animated});
    }
    void setRegion(const MapRegion& region, bool animated) override
    {
        calls.emplace_back(Region{region, animated});
    }

    // Copies out the calls of one kind in the order they came. The result is independent of the
    // log and survives clear, but a reference into it needs a named vector to keep it alive.
    template <class T> std::vector<T> of() const
    {
        std::vector<T> found;
        for (const Call& call : calls) {
            if (const T* value = std::get_if<T>(&call)) {
                found.push_back(*value);
            }
        }
        return found;
    }
    void clear() { calls.clear(); }
};

class Bridge : public testing::Test
{
protected:
    // Declaration order matters: the bridge is built on the backend and the inputs point into
    // photos, so each must exist before its user. Edits to a photo reach the next update through
    // those pointers; adding or removing photos could leave them dangling.
    RecordingBackend backend;
    MapBridge bridge{backend};
    std::vector<PhotoAsset> photos = {
        placedPhoto("c.jpg", 20.97, -89.62, "2024:05:03 10:00:00", "Mérida"),
        placedPhoto("b.jpg", 19.43, -99.13, "2024:05:02 10:00:00"),
        placedPhoto("a.jpg", 21.16, -86.85, std::nullopt),
    };
    // Both switches start off and the focus set is empty. The random tokens are new to the bridge
    // at the first update.
    MapInputs inputs{pointers(photos), false, false, Uuid::random(), Uuid::random(), {}};
};

TEST_F(Bridge, FirstUpdateWithoutPhotosOpensTheDefaultRegionWithoutAnimation)
{
    inputs.photos.clear();
    bridge.update(inputs);
    EXPECT_TRUE(backend.of<Pins>().empty());
    EXPECT_TRUE(backend.of<Show>().empty());
    ASSERT_EQ(backend.of<Region>().size(), 1u);
    EXPECT_EQ(backend.of<Region>()[0].region, (MapRegion{{20.67, -89.62}, 80, 110}));
    EXPECT_FALSE(backend.of<Region>()[0].animated);
    // The same inputs again move nothing.
    backend.clear();
    bridge.update(inputs);
    EXPECT_TRUE(backend.of<Region>().empty());
}

TEST_F(Bridge, FirstUpdateBuildsEveryPinAndFramesThemWithoutAnimation)
{
    bridge.update(inputs);
    const std::vector<Pins> rebuilt = backend.of<Pins>();
    ASSERT_EQ(rebuilt.size(), 1u);
    const std::vector<MapPin>& pins = rebuilt[0].pins;
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].title, "c.jpg");
    EXPECT_EQ(pins[0].subtitle, "3 may 2024");
    EXPECT_EQ(pins[2].subtitle, "Sin fecha de captura");
    ASSERT_EQ(backend.of<Show>().size(), 1u);
    EXPECT_EQ(backend.of<Show>()[0].ids.size(), 3u);
    EXPECT_FALSE(backend.of<Show>()[0].animated);
}

TEST_F(Bridge, PinsAreRebuiltOnlyWhenTheirFingerprintChanges)
{
    bridge.update(inputs);
    backend.clear();
    photos[0].personal.title = "Nuevo título"; // the callout keeps the old title until a rebuild
    bridge.update(inputs);
    EXPECT_TRUE(backend.of<Pins>().empty());
    EXPECT_TRUE(backend.of<Show>().empty());
    EXPECT_EQ(bridge.pins()[0].title, "c.jpg");

    // Coordinates are part of the fingerprint and titles are not. One moved photo replaces the
    // whole set of pins, which is how the other photo's new title arrives.
    photos[1].original.latitude = 19.44;
    bridge.update(inputs);
    ASSERT_EQ(backend.of<Pins>().size(), 1u);
    EXPECT_EQ(backend.of<Pins>()[0].pins[0].title, "Nuevo título");
    // A rebuild reframes at once.
    ASSERT_EQ(backend.of<Show>().size(), 1u);
    EXPECT_FALSE(backend.of<Show>()[0].animated);
}

TEST_F(Bridge, TheRouteFollowsItsSwitchAndSatelliteOnlyChangesTheMapType)
{
    bridge.update(inputs);
    backend.clear();
    inputs.satellite = true;
    bridge.update(inputs);
    // The map type is sent on an update even when it has not changed, while pins, route and
    // framing are not, so a lone satellite call means that nothing else moved.
    EXPECT_EQ(backend.calls.size(), 1u);
    EXPECT_TRUE(backend.of<Satellite>().at(0).on);

    backend.clear();
    inputs.route = true;
    bridge.update(inputs);
    const std::vector<Route> routes = backend.of<Route>();
    ASSERT_EQ(routes.size(), 1u);
    const std::vector<GeoPoint>& path = routes[0].path;
    // Two dated photos: earliest first, along the great circle between them.
    EXPECT_EQ(path.front(), (GeoPoint{19.43, -99.13}));
    EXPECT_EQ(path.back(), (GeoPoint{20.97, -89.62}));
    EXPECT_GT(path.size(), 2u);
    EXPECT_TRUE(backend.of<Show>().empty()); // the region stays

    // Fewer than two dated photos: the route is cleared and nothing drawn.
    backend.clear();
    // Leaves c.jpg as the one dated photo. Capture dates are not in the fingerprint, so this
    // change alone would not trigger the pass.
    photos[1].original.captureText.reset();
    photos[1].original.latitude = 19.5; // a new fingerprint brings a new overlay pass
    bridge.update(inputs);
    ASSERT_EQ(backend.of<Route>().size(), 1u);
    EXPECT_TRUE(backend.of<Route>()[0].path.empty());
}

TEST_F(Bridge, FitAndFocusAreEdgeTriggeredAndFocusWins)
{
    bridge.update(inputs);
    backend.clear();
    inputs.fitToken = Uuid::random();
    bridge.update(inputs);
    ASSERT_EQ(backend.of<Show>().size(), 1u);
    EXPECT_TRUE(backend.of<Show>()[0].animated);
    EXPECT_EQ(backend.of<Show>()[0].ids.size(), 3u);

    // A new focus token with no focus set waits until one is given.
    backend.clear();
    inputs.focusToken = Uuid::random();
    bridge.update(inputs);
    EXPECT_TRUE(backend.calls.size() == 1 && backend.of<Satellite>().size() == 1);
    // The focus token is the one already sent: it stayed pending while the set was empty, and
    // filling the set releases it.
    inputs.focusIDs = {photos[1].id};
    inputs.fitToken = Uuid::random(); // asked together: only the focus frames
    bridge.update(inputs);
    ASSERT_EQ(backend.of<Show>().size(), 1u);
    EXPECT_EQ(backend.of<Show>()[0].ids, std::vector<Uuid>{photos[1].id});
    backend.clear();
    bridge.update(inputs); // the fit was consumed
    EXPECT_TRUE(backend.of<Show>().empty());

    // A focus on photos without pins frames nothing.
    inputs.focusIDs = {Uuid::random()};
    inputs.focusToken = Uuid::random();
    bridge.update(inputs);
    // A focus that matches no pin falls back neither to all pins nor to the default region.
    EXPECT_TRUE(backend.of<Show>().empty());
    EXPECT_TRUE(backend.of<Region>().empty());
}

// The focus token is new on the first update too, so the focus takes the place of framing all
// pins. It comes with a rebuild, hence no animation.
TEST_F(Bridge, APendingFocusFramesTheRebuiltPinsOfTheFocusSet)
{
    inputs.focusIDs = {photos[0].id, photos[2].id};
    bridge.update(inputs);
    ASSERT_EQ(backend.of<Show>().size(), 1u);
    EXPECT_EQ(backend.of<Show>()[0].ids, (std::vector<Uuid>{photos[0].id, photos[2].id}));
    EXPECT_FALSE(backend.of<Show>()[0].animated);
}

TEST_F(Bridge, APinSelectsItsPhotoAndAClusterItsPinMembers)
{
    bridge.update(inputs);
    EXPECT_EQ(bridge.selectionForPin(photos[1].id), (std::unordered_set<Uuid>{photos[1].id}));
    EXPECT_TRUE(bridge.selectionForPin(Uuid::random()).empty());
    const Uuid stranger = Uuid::random();
    // The stranger has no pin and is dropped without emptying the rest of the selection.
    EXPECT_EQ(bridge.selectionForCluster({photos[0].id, stranger, photos[2].id}),
              (std::unordered_set<Uuid>{photos[0].id, photos[2].id}));
}

TEST(MapClusters, GroupsPinsWithinTheRadiusAtEachZoomStep)
{
    // Mérida and Cancún are some 280 km apart: one group with the world in view, two closer in.
    const std::vector<QPointF> points = {worldFraction({20.97, -89.62}), worldFraction({21.16, -86.85}),
                                         worldFraction({20.971, -89.621}), worldFraction({-33.9, 151.2})};
    // At zoom 2 the world is 1024 pixels wide and the two cities are about 8 pixels apart. At zoom
    // 7 it is 32768 wide and they are about 250 apart, outside the radius.
    const std::vector<PinGroup> world = clusterPins(points, 2);
    ASSERT_EQ(world.size(), 2u);
    EXPECT_EQ(world[0].members, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(world[1].members, std::vector<int>{3});
    const std::vector<PinGroup> region = clusterPins(points, 7);
    ASSERT_EQ(region.size(), 3u);
    EXPECT_EQ(region[0].members, (std::vector<int>{0, 2}));
    // Every pin is in exactly one group at every zoom.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.3, 0.4);
    std::vector<QPointF> many;
    for (int i = 0; i < 5000; ++i) {
        many.emplace_back(unit(random), unit(random));
    }
    for (const double zoom : {1.0, 5.0, 9.0, 14.0}) {
        std::vector<int> seen(many.size(), 0);
        for (const PinGroup& group : clusterPins(many, zoom)) {
            // The radius is measured from the group's first member, not between all pairs, so two
            // other members may lie up to twice the radius apart.
            const QPointF start = many[static_cast<std::size_t>(group.members[0])] * worldSize(zoom);
            for (const int member : group.members) {
                ++seen[static_cast<std::size_t>(member)];
                const QPointF delta = many[static_cast<std::size_t>(member)] * worldSize(zoom) - start;
                EXPECT_LE(std::hypot(delta.x(), delta.y()), kClusterRadius + 1e-9);
            }
        }
        // Counting the entries equal to 1 catches both a pin left out (0) and a pin placed in two
        // groups (2).
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(many.size())) << zoom;
    }
}

TEST(MapProjection, RoundTripsAndFitsRegions)
{
    for (const GeoPoint point : {GeoPoint{0, 0}, GeoPoint{19.43, -99.13}, GeoPoint{-60, 170}}) {
        const GeoPoint back = geoPoint(worldFraction(point));
        EXPECT_NEAR(back.latitude, point.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, point.longitude, 1e-9);
    }
    // The Mercator height runs to infinity at the pole, so latitudes past the maximum have to be
    // clamped to it.
    EXPECT_EQ(worldFraction({90, 0}), worldFraction({kMaximumLatitude, 0}));
    const MapView view = viewFitting(regionFractions(kDefaultRegion), QSizeF(1000, 600), 40, 16);
    EXPECT_NEAR(geoPoint(view.centre).longitude, -89.62, 1e-6);
    // The margin of 40 on both sides leaves 920 of the 1000 pixels. Fitting 110 of 360 degrees
    // into them needs a world no wider than about 3011 pixels, a zoom of about 3.55 or less.
    const double shown = 920 / worldSize(view.zoom); // the fraction of the world the width shows
    EXPECT_GE(shown + 1e-9, 110.0 / 360.0);
}

} // namespace
} // namespace ulv::map
