// Sections, filters, search, the selected story and the cached dated index.

#include "StoreTestSupport.h"

#include "catalog/StorySearch.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ulv {
namespace {

using test::makeAsset;
using test::TempDir;
using test::testOptions;

// Builds a photo with a position and its name as title, so that a test changes only what its case
// is about. The path ends in .jpg for RAW and video too: the filters go by the kind.
PhotoAsset photo(const std::string& name, std::optional<std::string> capture, const std::string& kind = "JPG")
{
    PhotoAsset asset = makeAsset(name + ".jpg", std::move(capture));
    asset.kind = kind;
    asset.original.latitude = 20.0;
    asset.original.longitude = -89.0;
    asset.personal.title = name;
    return asset;
}

// Holds a catalog of fifteen photos, each there to pass or fail particular filters; one of them is
// hidden. The expected sets and counts in the tests below depend on this list, so adding a photo
// means going through them again.
class VisiblePhotos : public ::testing::Test
{
protected:
    TempDir dir;
    PhotoStore store{dir / "data", std::nullopt, testOptions({"--demo"})};

    void SetUp() override
    {
        Catalog catalog;
        catalog.assets.push_back(photo("foto", "2024:01:02 10:00:00"));
        catalog.assets.back().personal.favorite = true;
        catalog.assets.push_back(photo("crudo", "2024:01:03 10:00:00", "RAW"));
        // Only the latitude is removed. The noGPS case expects this photo, so half a position
        // counts as none.
        catalog.assets.back().original.latitude.reset();
        catalog.assets.push_back(photo("video", "2024:01:01 10:00:00", "video"));
        catalog.assets.back().personal.favorite = true;
        catalog.assets.push_back(photo("oculta", "2024:01:04 10:00:00"));
        catalog.assets.back().personal.hidden = true;
        // Month 13, day 45 and hour 99 make no date. The photo has a capture text but has to be
        // treated as undated.
        catalog.assets.push_back(photo("malfecha", "2024:13:45 99:00:00"));
        catalog.assets.push_back(photo("faltante", "2023:05:05 10:00:00"));
        catalog.assets.back().state = AssetState::missing;
        catalog.assets.push_back(photo("dañada", std::nullopt));
        catalog.assets.back().state = AssetState::damaged;
        catalog.assets.push_back(photo("rara", std::nullopt, "XYZ"));
        catalog.assets.back().state = AssetState::unsupported;
        // Duplicates: two available twins, a missing third one; a lone photo whose twin is missing;
        // a photo without checksum.
        for (const char* name : {"gemelaA", "gemelaB", "gemelaFaltante"}) {
            catalog.assets.push_back(photo(name, "2022:02:02 10:00:00"));
            // makeAsset derives the checksum from the path, so the twins need a common one written
            // over it.
            catalog.assets.back().sha256 = std::string(64, 'd');
        }
        // After the loop the last asset is gemelaFaltante, which makes it the missing one of the
        // three.
        catalog.assets.back().state = AssetState::missing;
        catalog.assets.push_back(photo("sola", "2022:02:03 10:00:00"));
        catalog.assets.back().sha256 = std::string(64, 'e');
        catalog.assets.push_back(photo("solaFaltante", "2022:02:03 11:00:00"));
        catalog.assets.back().sha256 = std::string(64, 'e');
        catalog.assets.back().state = AssetState::missing;
        catalog.assets.push_back(photo("sinSuma", "2022:02:04 10:00:00"));
        catalog.assets.back().sha256 = "";
        catalog.assets.push_back(photo("sinSumaB", "2022:02:04 11:00:00"));
        catalog.assets.back().sha256 = "";
        store.setCatalog(catalog);
    }

    // A set ignores order and merges equal titles, so titles have to stay unique in the fixture;
    // the order of the photos has its own test.
    std::set<std::string> visibleTitles()
    {
        std::set<std::string> titles;
        for (const PhotoAsset* asset : store.visiblePhotos()) {
            titles.insert(asset->personal.title);
        }
        return titles;
    }

    // The title has to exist, as the search result is dereferenced unchecked. The reference points
    // into the store's catalog, so the tests copy the id out before they edit it.
    const PhotoAsset& byTitle(const std::string& title)
    {
        const auto& assets = store.catalog().assets;
        return *std::find_if(assets.begin(), assets.end(),
                             [&](const PhotoAsset& asset) { return asset.personal.title == title; });
    }
};

// A row of the filter table. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct FilterCase
{
    const char* name;
    Destination destination;
    PhotoFilter filter;
    std::set<std::string> titles;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class VisiblePhotosFilter : public VisiblePhotos, public ::testing::WithParamInterface<FilterCase>
{};

// Section and filter narrow the list together: favorites gives foto and video, and the videos
// filter leaves only video. The hidden filter is different, as it finds oculta even under the
// events section.
TEST_P(VisiblePhotosFilter, ShowsExactlyThePhotosThatPass)
{
    store.setDestination(GetParam().destination);
    store.setFilter(GetParam().filter);
    EXPECT_EQ(visibleTitles(), GetParam().titles);
}

// Missing, damaged and unsupported photos are shown like the others; only the hidden one is left
// out.
const std::set<std::string> kAllButHidden = {
    "foto",    "crudo",   "video",          "malfecha", "faltante",     "dañada",  "rara",
    "gemelaA", "gemelaB", "gemelaFaltante", "sola",     "solaFaltante", "sinSuma", "sinSumaB"};

// In the duplicates row a checksum counts once two available photos share it, and then the missing
// third copy is listed too. sola has only a missing twin, so neither of that pair appears. The
// damaged row also takes the unsupported photo, and the images row takes everything visible that
// is not a video.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisiblePhotosFilter,
    ::testing::Values(
        FilterCase{"all", Destination::photos, PhotoFilter::all, kAllButHidden},
        FilterCase{"hiddenOnlyUnderItsFilter", Destination::photos, PhotoFilter::hidden, {"oculta"}},
        FilterCase{"hiddenInAnySection", Destination::events, PhotoFilter::hidden, {"oculta"}},
        FilterCase{"favorites", Destination::favorites, PhotoFilter::all, {"foto", "video"}},
        FilterCase{"favoriteVideos", Destination::favorites, PhotoFilter::videos, {"video"}},
        FilterCase{"videos", Destination::photos, PhotoFilter::videos, {"video"}},
        FilterCase{"rawOnly", Destination::photos, PhotoFilter::raw, {"crudo"}},
        FilterCase{"imagesIncludeRaw",
                   Destination::photos,
                   PhotoFilter::images,
                   {"foto", "crudo", "malfecha", "faltante", "dañada", "rara", "gemelaA", "gemelaB",
                    "gemelaFaltante", "sola", "solaFaltante", "sinSuma", "sinSumaB"}},
        FilterCase{"noDate", Destination::photos, PhotoFilter::noDate, {"malfecha", "dañada", "rara"}},
        FilterCase{"noGPS", Destination::photos, PhotoFilter::noGPS, {"crudo"}},
        FilterCase{"duplicates",
                   Destination::photos,
                   PhotoFilter::duplicates,
                   {"gemelaA", "gemelaB", "gemelaFaltante"}},
        FilterCase{"missing",
                   Destination::photos,
                   PhotoFilter::missing,
                   {"faltante", "gemelaFaltante", "solaFaltante"}},
        FilterCase{"damaged", Destination::photos, PhotoFilter::damaged, {"dañada", "rara"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(VisiblePhotos, NewestFirstWithUndatedPhotosLastInCatalogOrder)
{
    const std::vector<const PhotoAsset*> visible = store.visiblePhotos();
    std::vector<std::string> titles;
    for (const PhotoAsset* asset : visible) {
        titles.push_back(asset->personal.title);
    }
    // The newest photo is oculta, of 4 January, but it is hidden, so crudo of 3 January comes
    // first.
    EXPECT_EQ(titles.front(), "crudo");
    // malfecha belongs here because its text gives no date. The three keep the order in which the
    // fixture added them.
    EXPECT_EQ(std::vector<std::string>(titles.end() - 3, titles.end()),
              (std::vector<std::string>{"malfecha", "dañada", "rara"}));
    // Equal dates keep catalog order.
    const auto a = std::find(titles.begin(), titles.end(), "gemelaA");
    EXPECT_EQ(*(a + 1), "gemelaB");
    EXPECT_EQ(*(a + 2), "gemelaFaltante");
}

TEST_F(VisiblePhotos, SelectedEventShowsItsPhotosAndThoseOfItsMoments)
{
    Story moment;
    moment.kind = StoryKind::moment;
    moment.title = "Paseo";
    // video belongs only to the Moment and foto only to the Event, so seeing both proves that the
    // two lists are joined.
    moment.photos = {byTitle("video").id};
    Story event;
    event.kind = StoryKind::event;
    event.title = "Vacaciones";
    event.photos = {byTitle("foto").id};
    event.moments = {moment.id};
    store.editCatalog([&](Catalog& catalog) {
        catalog.stories.push_back(moment);
        catalog.stories.push_back(event);
    });
    store.setStoryID(event.id);
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"foto", "video"}));
    EXPECT_EQ(store.currentStory()->id, event.id);

    // Searching the Event's title finds its Moments' photos too.
    store.setStoryID(std::nullopt);
    // The selection was cleared so that the search covers the whole library. The query has outer
    // spaces, a small initial and an accent that the title lacks, and still has to find
    // "Vacaciones".
    store.setQuery("  vacaciónes ");
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"foto", "video"}));
    store.setQuery("paseo");
    // Titles pass downwards only: the Moment's title does not find foto, which belongs to the
    // Event itself.
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"video"}));
}

// Checks the store's cached search against matchesFilters, applied here photo by photo, for eight
// queries under three filters. A change to one of the two rules without the other fails here.
TEST_F(VisiblePhotos, FreeRuleAgreesWithTheCachedSearch)
{
    Story album;
    album.kind = StoryKind::album;
    album.title = "Mérida";
    // The album holds a hidden photo as well, so the query "merida" has something to find under
    // the hidden filter.
    album.photos = {byTitle("crudo").id, byTitle("oculta").id};
    store.editCatalog([&](Catalog& catalog) { catalog.stories.push_back(album); });
    for (const char* query : {"", "merida", "RAW", "gemela", "2024", "sin fecha", "foto crudo", "zzz"}) {
        for (const PhotoFilter filter : {PhotoFilter::all, PhotoFilter::hidden, PhotoFilter::duplicates}) {
            store.setQuery(query);
            store.setFilter(filter);
            const auto titles = storyTitlesByPhoto(store.catalog());
            std::unordered_set<std::string> duplicates;
            // The free function does not work out duplicates itself; the caller passes the
            // checksums. Only the one made of d's has two available photos.
            if (filter == PhotoFilter::duplicates) {
                duplicates = {std::string(64, 'd')};
            }
            std::set<std::string> expected;
            for (const PhotoAsset& asset : store.catalog().assets) {
                if (matchesFilters(asset, nullptr, store, titles, duplicates)) {
                    expected.insert(asset.personal.title);
                }
            }
            EXPECT_EQ(visibleTitles(), expected) << query << " " << static_cast<int>(filter);
        }
    }
}

TEST_F(VisiblePhotos, RepeatedQueriesFoldEachPhotoOnceAndAnEditRefoldsOnlyThatPhoto)
{
    store.setQuery("foto");
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"foto"}));
    // The count equals the number of assets, so the hidden photo is folded as well although this
    // search cannot show it.
    const std::size_t folded = store.searchFoldCount();
    EXPECT_EQ(folded, store.catalog().assets.size());
    store.setQuery("gemela");
    // The result is not needed: the call makes the search run before the next query replaces this
    // one.
    store.visiblePhotos();
    // Both words have to match: foto and crudo are from 2024 too, but only video has the other
    // word.
    store.setQuery("video 2024");
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"video"}));
    EXPECT_EQ(store.searchFoldCount(), folded);

    // The first asset is foto. Its changed notes cost one new fold, and the other fourteen texts
    // are reused.
    store.editCatalog([](Catalog& catalog) { catalog.assets.front().personal.notes = "playa"; });
    store.setQuery("playa");
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"foto"}));
    EXPECT_EQ(store.searchFoldCount(), folded + 1);

    // A story title counts as part of each of its photos' texts.
    Story album;
    album.kind = StoryKind::album;
    album.title = "Sol";
    album.photos = {byTitle("sola").id};
    // Adding a story also selects it, so the selection has to be cleared before searching the
    // whole library.
    store.addStory(album);
    store.setStoryID(std::nullopt);
    store.setQuery("sol ");
    // solaFaltante is not in the album; it matches because "sol" is part of its own title.
    EXPECT_EQ(visibleTitles(), (std::set<std::string>{"sola", "solaFaltante"}));
    // One fold came from the edited notes and one from sola, whose album gave it a new title to
    // search. Adding the story refolds no other photo.
    EXPECT_EQ(store.searchFoldCount(), folded + 2);
}

TEST_F(VisiblePhotos, DatedIndexIsCachedUntilItsKeyOrTheCatalogChanges)
{
    // Every build is held, so that a later one can never reuse its memory and look the same.
    const auto read = [&] { return store.cachedVisiblePhotos(); };
    const DatedPhotoIndex first = read();
    EXPECT_TRUE(read().sharesDataWith(first));
    // Of the fifteen photos, oculta is hidden and malfecha, dañada and rara have no date, which
    // leaves 11.
    EXPECT_EQ(first.size(), 11u) << "dated, visible photos only";
    store.setQuery("2024");
    const DatedPhotoIndex withQuery = read();
    EXPECT_FALSE(withQuery.sharesDataWith(first));
    store.setQuery("2024 ");
    EXPECT_FALSE(read().sharesDataWith(withQuery)) << "the key compares the untrimmed text";
    // Nothing has changed since the read above, so this takes hold of the build just made and
    // serves as the baseline for the filter change.
    const DatedPhotoIndex spaced = read();
    store.setFilter(PhotoFilter::images);
    EXPECT_FALSE(read().sharesDataWith(spaced));
    const DatedPhotoIndex filtered = read();
    store.setDestination(Destination::favorites);
    EXPECT_FALSE(read().sharesDataWith(filtered));
    const DatedPhotoIndex section = read();
    // The images filter is still set: the favorites are foto and video, and the filter drops the
    // video.
    ASSERT_EQ(section.size(), 1u);
    EXPECT_EQ(&section.photo(section.entries().front()), store.visiblePhotos().front())
        << "the index refers to the catalog's own record";
    // The argument is a separate copy, equal in content. From here on the held index is only
    // compared for shared data and its photos are no longer read.
    store.setCatalog(Catalog(store.catalog()));
    EXPECT_FALSE(read().sharesDataWith(section)) << "setting an equal catalog still drops the cache";
}

TEST_F(VisiblePhotos, NavigationFocusAndDay)
{
    const Uuid a = byTitle("foto").id;
    store.setSelected({a});
    store.setFilter(PhotoFilter::raw);
    store.setQuery("x");
    // Going to people resets the filter but keeps the selection and the query; going on to photos
    // also empties the selection.
    store.navigate(Destination::people);
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{a});
    EXPECT_EQ(store.filter(), PhotoFilter::all);
    EXPECT_EQ(store.query(), "x");
    store.navigate(Destination::photos);
    EXPECT_TRUE(store.selected().empty());

    // Focusing a photo also makes it the whole selection, which was empty just before.
    store.focusPhoto(a);
    EXPECT_EQ(store.focusedID(), a);
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{a});
    EXPECT_EQ(store.focusedPhoto()->personal.title, "foto");

    store.setFilter(PhotoFilter::raw);
    // A photo without a usable date has no day to show. The store reports this as an error and
    // leaves focus and section as they were.
    store.showPhotoDay(byTitle("malfecha"));
    EXPECT_EQ(store.error(), "Esta fotografía no tiene fecha de captura. Puedes asociarla a un Momento sin "
                             "inventar su fecha.");
    EXPECT_EQ(store.focusedID(), a);
    EXPECT_EQ(store.destination(), Destination::photos);

    // With a date, the store moves to the time section, anchors it at the capture date and drops
    // the focus. The raw filter stays, unlike after navigate(), even though foto does not pass it.
    store.showPhotoDay(byTitle("foto"));
    EXPECT_EQ(store.destination(), Destination::time);
    EXPECT_FALSE(store.focusedID());
    EXPECT_EQ(store.filter(), PhotoFilter::raw);
    EXPECT_EQ(store.timeAnchor(), *captureDate(byTitle("foto")));
}

// Two sections share a symbol, so a symbol cannot identify a section; the way back goes through
// the title.
TEST(StoreTypes, TitlesAndSymbols)
{
    EXPECT_EQ(title(Destination::albums), "Álbumes");
    EXPECT_EQ(symbol(Destination::events), symbol(Destination::books));
    EXPECT_EQ(destinationFromTitle("Mapa"), Destination::places);
    EXPECT_EQ(title(PhotoFilter::damaged), "Sin vista previa");
    EXPECT_EQ(photoFilterFromTitle("Duplicados exactos"), PhotoFilter::duplicates);
    // A text that is no filter's title gives an empty result instead of falling back to a default
    // filter.
    EXPECT_FALSE(photoFilterFromTitle("todas"));
}

} // namespace
} // namespace ulv
