// The map screen's rules on a real store: the context kept between visits, the two selections kept
// apart, the period filter, the place chips, the gallery's height, and the gallery's clicks, keys,
// drag, menu and action bar, with their texts.

#include "map/MapScreenModel.h"
#include "MapTestSupport.h"
#include "store/MapNavigation.h"

#include <gtest/gtest.h>

namespace ulv::map {
namespace {

using test::placedPhoto;

// Every test gets its own store with six photos and builds its screen through show(), so it can
// prepare the store first and see what a fresh screen makes of it.
class MapScreen : public testing::Test
{
protected:
    test::MapStore fixture;
    // Members are built in this order and destroyed in reverse: the reference needs the fixture
    // before it, and the model goes away before the store it was built on.
    PhotoStore& store = *fixture.store;
    std::unique_ptr<MapScreenModel> model;

    // Photos 0 to 4 placed newest first (gallery order is their index), 5 without coordinates.
    void SetUp() override
    {
        fixture.setPhotos({
            placedPhoto("p0.jpg", 20.97, -89.62, "2024:05:05 10:00:00", "Mérida"),
            placedPhoto("p1.jpg", 20.96, -89.61, "2024:05:04 10:00:00", "Mérida"),
            placedPhoto("p2.jpg", 19.43, -99.13, "2024:05:03 10:00:00", " Mérida"),
            placedPhoto("p3.mov", 21.16, -86.85, "2024:05:02 10:00:00", "Cancún"),
            placedPhoto("p4.jpg", 21.17, -86.84, std::nullopt),
            placedPhoto("p5.jpg", std::nullopt, std::nullopt, "2024:05:01 10:00:00"),
        });
        // placedPhoto takes no kind, so photo 3 becomes a video by editing a copy of the catalog
        // and setting it back.
        Catalog catalog = store.catalog();
        catalog.assets[3].kind = "video";
        store.setCatalog(catalog);
    }
    // Builds a new screen on the same store, as a new visit would. The previous model is
    // destroyed, so references from an earlier call dangle. galleryNames() reads this model and
    // needs a call here first.
    MapScreenModel& show()
    {
        model = std::make_unique<MapScreenModel>(store);
        return *model;
    }
    std::unordered_set<Uuid> ids(std::initializer_list<int> indexes) { return fixture.ids(indexes); }
    std::vector<std::string> galleryNames()
    {
        std::vector<std::string> names;
        for (const PhotoAsset* photo : model->gallery()) {
            names.push_back(photo->relativePath);
        }
        return names;
    }
};

TEST_F(MapScreen, AVisitRestoresTheKeptPinsAndFramesThem)
{
    // Everything is written to the store before show(), so the values expected below can only come
    // from what the new model reads there.
    store.navigation<MapNavigation>().setGalleryHeight(320);
    store.navigation<MapNavigation>().setGalleryGrid(true);
    const Uuid gone = Uuid::random();
    // Photo 5 has no coordinates and the random id is in no catalog, so {1, 3, 5, gone} shrinks to
    // {1, 3}. The selection {0, 1, 5} cut to that leaves {1}.
    std::unordered_set<Uuid> context = ids({1, 3, 5});
    context.insert(gone);
    store.setMapContext(context);
    store.setSelected(ids({0, 1, 5}));

    MapScreenModel& map = show();
    EXPECT_EQ(map.galleryHeight(), 320);
    EXPECT_TRUE(map.grid());
    EXPECT_EQ(map.mapSelection(), ids({1, 3}));
    EXPECT_EQ(map.focusIDs(), ids({1, 3}));
    EXPECT_EQ(store.mapContext(), ids({1, 3})); // rewritten with what was kept
    EXPECT_EQ(store.selected(), ids({1}));      // trimmed to the map selection
    EXPECT_EQ(galleryNames(), (std::vector<std::string>{"p1.jpg", "p3.mov"}));
    // Photos 1 and 3 have different places, so the title stays general; two photos that share a
    // place are titled with it, as a later test shows with "Mérida".
    EXPECT_EQ(map.title(), "Ubicación seleccionada");
}

TEST_F(MapScreen, AContextWithNothingMappableShowsTheWholeMapAndStaysAsItWas)
{
    // Neither id can be shown: one is unknown and the other has no coordinates. With nothing left
    // to keep, the stored context is not rewritten, unlike a context that is only partly usable.
    const std::unordered_set<Uuid> stale = {Uuid::random(), fixture.photo(5).id};
    store.setMapContext(stale);
    MapScreenModel& map = show();
    EXPECT_TRUE(map.mapSelection().empty());
    EXPECT_EQ(store.mapContext(), stale);
    EXPECT_EQ(map.title(), "Tus fotos en el mapa");
    EXPECT_EQ(map.gallery().size(), 5u);
    EXPECT_EQ(map.countLine(), "5 fotos con coordenadas · explora un punto o elige un lugar abajo");
}

TEST_F(MapScreen, TheCountLineAgreesWithTheMappablePhotos)
{
    struct Case
    {
        std::size_t kept;
        const char* line;
    };
    // The first photos of the fixture are placed, so keeping n of them leaves n mappable.
    const Catalog all = store.catalog();
    for (const Case& c : {Case{1, "1 foto con coordenadas · explora un punto o elige un lugar abajo"},
                          Case{2, "2 fotos con coordenadas · explora un punto o elige un lugar abajo"}}) {
        // Each case cuts a fresh copy of the full catalog. Resizing the one already cut from 1 to
        // 2 would append a default asset instead of bringing p1 back.
        Catalog catalog = all;
        catalog.assets.resize(c.kept);
        store.setCatalog(catalog);
        EXPECT_EQ(show().countLine(), c.line);
    }
}

TEST_F(MapScreen, TheMapSelectionTrimsTheStoreSelectionAndOpensTheGallery)
{
    MapScreenModel& map = show();
    // Closed beforehand, so that finding it expanded afterwards proves the map selection opened
    // it.
    map.setExpanded(false);
    store.setSelected(ids({0, 2, 5}));
    // The selection {0, 2, 5} is cut to the new map selection {0, 1}, which leaves {0}: photo 2 is
    // on the map but no longer in the gallery.
    map.setMapSelection(ids({0, 1}));
    EXPECT_EQ(store.selected(), ids({0}));
    EXPECT_TRUE(map.expanded());
    EXPECT_EQ(store.mapContext(), ids({0, 1}));
    EXPECT_EQ(map.title(), "Mérida");

    // "Mapa completo" keeps every selected tile still on the map and asks for a new fit.
    store.setSelected(ids({0, 3, 5}));
    const Uuid fit = map.fitToken();
    map.setExpanded(false);
    // Photo 3 lies outside the map selection {0, 1} yet survives, because the trim is now against
    // the whole map; only photo 5, without coordinates, drops out. Going back to the whole map
    // does not open the closed gallery.
    map.showAllLocations();
    EXPECT_TRUE(map.mapSelection().empty());
    EXPECT_NE(map.fitToken(), fit);
    EXPECT_FALSE(map.expanded());
    EXPECT_EQ(store.selected(), ids({0, 3}));
}

TEST_F(MapScreen, PhotosThatLeaveTheMapLeaveBothSelectionsButANewOrderKeepsThem)
{
    MapScreenModel& map = show();
    map.setMapSelection(ids({0, 1, 2}));
    store.setSelected(ids({1, 2}));

    Catalog catalog = store.catalog();
    catalog.assets[0].original.captureText = "2020:01:01 00:00:00"; // p0 moves to the end
    store.setCatalog(catalog);
    // Both selections go by id, not by position, so p0 falling behind p2 changes the gallery's
    // order and nothing else.
    EXPECT_EQ(map.mapSelection(), ids({0, 1, 2}));
    EXPECT_EQ(store.selected(), ids({1, 2}));
    EXPECT_EQ(galleryNames(), (std::vector<std::string>{"p1.jpg", "p2.jpg", "p0.jpg"}));

    catalog.assets[1].personal.hidden = true;
    // NaN still fills the optional, so a check that only asks whether a latitude is present would
    // keep p2 on the map.
    catalog.assets[2].original.latitude = std::numeric_limits<double>::quiet_NaN();
    store.setCatalog(catalog);
    // p1 is hidden and p2 has no usable point, so {0, 1, 2} becomes {0}, and the selection {1, 2}
    // has nothing left.
    EXPECT_EQ(map.mapSelection(), ids({0}));
    EXPECT_TRUE(store.selected().empty());

    // The search narrows the map too.
    store.setQuery("p3");
    EXPECT_EQ(map.mappable().size(), 1u);
    EXPECT_TRUE(map.mapSelection().empty());
}

TEST_F(MapScreen, ThePeriodFilterEmptiesTheSelectionAndRefits)
{
    MapScreenModel& map = show();
    EXPECT_FALSE(map.periodAvailable());
    EXPECT_EQ(map.periodHelp(), "Elige primero un periodo en Tiempo");
    map.setMapSelection(ids({0}));
    Uuid fit = map.fitToken();
    // Switching the filter on is allowed even while no period is available; it then lets no photo
    // through instead of being ignored.
    map.setPeriodOnly(true); // no period: nothing is on the map
    EXPECT_TRUE(map.mapSelection().empty());
    EXPECT_NE(map.fitToken(), fit);
    EXPECT_TRUE(map.mappable().empty());

    // The token is read again because it has already changed once; compared with the older value,
    // the next check would pass even without a new fit.
    fit = map.fitToken();
    // Noon stands for the whole day at day precision: p2, taken at 10:00 on 3 May, is inside,
    // while p1 and p3, a day to either side, are not.
    store.selectTimelinePeriod(appCalendar().date(2024, 5, 3, 12), DropPrecision::day);
    EXPECT_TRUE(map.periodAvailable());
    EXPECT_NE(map.fitToken(), fit);
    EXPECT_EQ(galleryNames(), std::vector<std::string>{"p2.jpg"});
    map.setPeriodOnly(false);
    EXPECT_EQ(map.mappable().size(), 5u);
}

TEST_F(MapScreen, ChipsCountPhotosByTheirExactPlace)
{
    MapScreenModel& map = show();
    std::vector<PlaceChip> chips = map.chips();
    // One chip for the whole map and one for each named place. p4 has no place, so it counts only
    // among the 5 of the first chip.
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].name, "Mapa completo");
    EXPECT_EQ(chips[0].count, 5);
    EXPECT_TRUE(chips[0].selected);
    EXPECT_EQ(chips[1].name, "Cancún");
    EXPECT_EQ(chips[2].name, "Mérida");
    EXPECT_EQ(chips[2].count, 2); // " Mérida" is named once but not counted
    map.setExpanded(false);
    map.showOnMap(chips[2].ids);
    EXPECT_TRUE(map.expanded());
    // The chips are a snapshot with their selected flags inside, so they are fetched again after
    // the selection changes.
    chips = map.chips();
    EXPECT_FALSE(chips[0].selected);
    EXPECT_TRUE(chips[2].selected);
    // A chip frames its photos again even when they are already the selection.
    const Uuid focus = map.focusToken();
    map.showOnMap(chips[2].ids);
    EXPECT_NE(map.focusToken(), focus);
}

// One row of the height table: the height asked for, whether the gallery is open, the height of
// the workspace, and the height expected.
struct HeightCase
{
    double requested;
    bool expanded;
    double workspace;
    double shown;
};

class GalleryHeight : public testing::TestWithParam<HeightCase>
{};

TEST_P(GalleryHeight, IsClampedToLeaveTheMapItsShare)
{
    const HeightCase& c = GetParam();
    EXPECT_EQ(MapScreenModel::shownGalleryHeight(c.requested, c.expanded, c.workspace), c.shown);
}

// The map keeps 172 of the workspace: 400 - 172 = 228 and 900 - 172 = 728. The floor of 190 wins
// over that share, since 300 - 172 = 128 still shows 190, and it also lifts a request of 100. A
// closed gallery shows 50 although 250 was asked for.
INSTANTIATE_TEST_SUITE_P(Map, GalleryHeight,
                         testing::Values(HeightCase{250, true, 600, 250}, HeightCase{250, true, 400, 228},
                                         HeightCase{250, true, 300, 190}, HeightCase{100, true, 900, 190},
                                         HeightCase{900, true, 900, 728}, HeightCase{250, false, 600, 50}));

TEST_F(MapScreen, TheHandleDragsAndStepsWithinItsLimits)
{
    MapScreenModel& map = show();
    // Negative is upwards and makes the gallery taller. In a workspace of 600 it stops at 600 -
    // 172 = 428, and downwards at 190.
    map.dragHandle(-1000, 600); // far up
    EXPECT_EQ(map.galleryHeight(), 428);
    map.dragHandle(1000, 600); // the same drag, far down
    EXPECT_EQ(map.galleryHeight(), 190);
    map.endHandleDrag();
    map.resetGalleryHeight();
    EXPECT_EQ(map.galleryHeight(), 250);
    // The height is also written to the store's navigation, which is where the next visit takes it
    // from.
    EXPECT_EQ(store.navigation<MapNavigation>().galleryHeight(), 250);
    // Ten steps must cover 250 to 428 here and 428 to 190 below, so steps averaging less than 23.8
    // would fail; any surplus steps show that the limits hold.
    for (int i = 0; i < 10; ++i) {
        map.stepGalleryHeight(+1, 600);
    }
    EXPECT_EQ(map.galleryHeight(), 428);
    for (int i = 0; i < 10; ++i) {
        map.stepGalleryHeight(-1, 600);
    }
    EXPECT_EQ(map.galleryHeight(), 190);
    map.setGrid(true);
    EXPECT_TRUE(store.navigation<MapNavigation>().galleryGrid());
}

// Each strip width is asked for the height the line before it produced. The grid cases keep the
// second argument at 160, so only the offered height moves the result: 400 gives 112, 120 gives 80
// and 80 gives 55.
TEST(MapTiles, SizesFollowTheOfferedHeight)
{
    EXPECT_EQ(MapScreenModel::stripThumbnailHeight(60), 55);
    EXPECT_EQ(MapScreenModel::stripTileWidth(55), 128);
    EXPECT_EQ(MapScreenModel::stripThumbnailHeight(300), 266);
    EXPECT_EQ(MapScreenModel::stripTileWidth(266), 340);
    EXPECT_EQ(MapScreenModel::gridThumbnailHeight(400, 160), 112);
    EXPECT_EQ(MapScreenModel::gridThumbnailHeight(120, 160), 80);
    EXPECT_EQ(MapScreenModel::gridThumbnailHeight(80, 160), 55);
}

// One arrow key press: the indexes selected before it, the direction, and the one index selected
// after it. The name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
struct ArrowCase
{
    const char* name;
    std::vector<int> selected;
    int offset;
    int expected;
};

class GalleryArrows : public testing::TestWithParam<ArrowCase>
{
protected:
    test::MapStore fixture;
};

TEST_P(GalleryArrows, MoveFromTheFirstSelectedPhotoAndStopAtTheEnds)
{
    // The dates run from 29 May for index 0 down to 24 May for index 5, so newest first puts the
    // gallery in index order and the expected numbers can be read as positions.
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < 6; ++i) {
        photos.push_back(
            placedPhoto("p" + std::to_string(i), 1, 1, "2024:05:2" + std::to_string(9 - i) + " 00:00:00"));
    }
    fixture.setPhotos(photos);
    MapScreenModel map(*fixture.store);
    std::unordered_set<Uuid> selected;
    for (const int index : GetParam().selected) {
        selected.insert(fixture.photo(index).id);
    }
    fixture.store->setSelected(selected);
    // The press counts as handled even when the selection cannot move, as with photo 5 and a step
    // to the right.
    EXPECT_TRUE(map.moveKeyboardSelection(GetParam().offset));
    EXPECT_EQ(fixture.store->selected(), fixture.ids({GetParam().expected}));
    EXPECT_EQ(map.keyboardSelection(), fixture.photo(GetParam().expected).id);
}

// With nothing selected, right enters at the first photo and left at the last. From {4, 1} the
// start is 1, the earliest in the gallery and not the first listed, so +1 gives 2 and the
// selection shrinks to that one photo.
INSTANTIATE_TEST_SUITE_P(Map, GalleryArrows,
                         testing::Values(ArrowCase{"right_from_nothing", {}, +1, 0},
                                         ArrowCase{"left_from_nothing", {}, -1, 5},
                                         ArrowCase{"right_on_the_last", {5}, +1, 5},
                                         ArrowCase{"left_on_the_first", {0}, -1, 0},
                                         ArrowCase{"from_the_first_of_several", {4, 1}, +1, 2}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MapScreen, ClicksSpaceAndEscapeFollowTheGalleryRules)
{
    MapScreenModel& map = show();
    EXPECT_FALSE(map.openOnSpace());
    map.clickTile(fixture.photo(0).id, false);
    // The second argument makes the click toggle: it adds photo 2 here and removes it when
    // repeated below. Without it, the clicked photo becomes the whole selection.
    map.clickTile(fixture.photo(2).id, true);
    EXPECT_EQ(store.selected(), ids({0, 2}));
    EXPECT_EQ(map.hintLeading(), "2 seleccionadas · espacio para abrir");
    EXPECT_FALSE(map.openOnSpace()); // two selected: the key is left alone
    map.clickTile(fixture.photo(2).id, true);
    EXPECT_EQ(store.selected(), ids({0}));
    EXPECT_EQ(map.hintLeading(), "1 seleccionada · espacio para abrir");
    // A plain click on the only selected tile keeps it selected; it does not toggle.
    map.clickTile(fixture.photo(0).id, false);
    EXPECT_EQ(store.selected(), ids({0}));
    EXPECT_FALSE(map.keyboardSelection().has_value()); // clicks never move the keyboard cursor

    // Escape only clears what the gallery shows selected.
    map.setMapSelection(ids({1, 2}));
    // Photo 5 is not in the gallery, so Escape reports the key as unused and leaves the selection
    // alone; with photo 1, which is shown, it clears.
    store.setSelected(ids({5}));
    EXPECT_FALSE(map.clearOnEscape());
    EXPECT_EQ(store.selected(), ids({5}));
    store.setSelected(ids({1}));
    EXPECT_TRUE(map.clearOnEscape());
    EXPECT_TRUE(store.selected().empty());
    EXPECT_EQ(map.hintLeading(), "Clic: seleccionar · doble clic: abrir · Ctrl + clic: varias");
}

TEST_F(MapScreen, ATilesMenuOpensShowsItsDayAndItsFileInTheFileManager)
{
    MapScreenModel& map = show();
    // Reduces the menu to text and enabled state, so one comparison checks both and the order. An
    // entry that does not apply stays listed but disabled.
    auto texts = [](const std::vector<TileMenuItem>& items) {
        std::vector<std::pair<std::string, bool>> result;
        for (const TileMenuItem& item : items) {
            result.emplace_back(item.text, item.enabled);
        }
        return result;
    };
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(texts(map.tileMenu(fixture.photo(0).id)),
              (Items{{"Abrir", true}, {"Ver en Tiempo", true}, {"Mostrar en el gestor de archivos", true}}));
    EXPECT_EQ(texts(map.tileMenu(fixture.photo(4).id)), // no capture date
              (Items{{"Abrir", true}, {"Ver en Tiempo", false}, {"Mostrar en el gestor de archivos", true}}));
}

TEST_F(MapScreen, ADragCarriesTheSelectionOnlyFromASelectedTile)
{
    MapScreenModel& map = show();
    store.setSelected(ids({0, 5}));
    // Photo 2 is not selected, so dragging it carries it alone and the selection {0, 5} stays out
    // of the payload.
    EXPECT_EQ(map.dragPayload(fixture.photo(2).id), "ulv-photo:" + fixture.photo(2).id.toString());
    const std::string payload = map.dragPayload(fixture.photo(0).id);
    EXPECT_EQ(payload.rfind("ulv-photo:", 0), 0u);
    EXPECT_NE(payload.find(fixture.photo(0).id.toString()), std::string::npos);
    EXPECT_NE(payload.find(fixture.photo(5).id.toString()), std::string::npos); // outside the gallery too
    // The 10 characters of the prefix, two ids of 36 and one separator make 83, so nothing else is
    // carried. The ids are searched for separately because the selection is an unordered set.
    EXPECT_EQ(payload.size(), std::string("ulv-photo:").size() + 36 * 2 + 1);
}

TEST_F(MapScreen, SelectAllTakesExactlyTheGalleryAndActionsFollowTheSelection)
{
    MapScreenModel& map = show();
    map.setMapSelection(ids({0, 1, 3}));
    store.setSelected(ids({5}));
    EXPECT_EQ(map.selectAllText(), "Seleccionar todas (3)");
    // Replaces the selection rather than adding to it: photo 5, outside the gallery, is dropped.
    map.selectAll();
    EXPECT_EQ(store.selected(), ids({0, 1, 3}));
    GalleryActions actions = map.actions();
    // Opening and showing the day need a single photo. Book and share accept these three although
    // photo 3 is a video; they are refused only once the video stands alone.
    EXPECT_FALSE(actions.open);
    EXPECT_FALSE(actions.day);
    EXPECT_TRUE(actions.book && actions.share && actions.centre);

    store.setSelected(ids({3})); // a video alone
    actions = map.actions();
    EXPECT_TRUE(actions.open);
    EXPECT_TRUE(actions.day);
    EXPECT_FALSE(actions.book || actions.share);

    // The map selection {0, 1, 3} leaves out photo 4, so the whole map has to return before photo
    // 4 can be a selected tile of the gallery.
    map.showAllLocations();
    store.setSelected(ids({4})); // undated
    EXPECT_FALSE(map.actions().day);
    EXPECT_FALSE(map.hasCaptureDate(fixture.photo(4).id));

    // The centre button frames the selected photos, or the whole gallery without a selection.
    const Uuid focus = map.focusToken();
    map.centreOnGallery();
    EXPECT_NE(map.focusToken(), focus);
    EXPECT_EQ(map.focusIDs(), ids({4}));
    map.clearSelection();
    map.centreOnGallery();
    EXPECT_EQ(map.focusIDs(), ids({0, 1, 2, 3, 4}));
}

TEST_F(MapScreen, TheDayActionOpensTheTimelineOnTheDay)
{
    MapScreenModel& map = show();
    // The selection is set on the store alone, with no map selection, which is enough for the day
    // action.
    store.setSelected(ids({2}));
    map.showSelectedDay();
    EXPECT_EQ(store.destination(), Destination::time);
    EXPECT_EQ(store.timelineScale(), 3);
    ASSERT_TRUE(store.timelinePeriod().has_value());
    // The period starts at the date itself, not at 10:00 when p2 was taken.
    EXPECT_EQ(store.timelinePeriod()->start, appCalendar().date(2024, 5, 3));
}

} // namespace
} // namespace ulv::map
