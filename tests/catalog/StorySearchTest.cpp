/*
 * Checks how photos are found and put in order, using small catalogs built in memory with the
 * helpers photo and story. The search tests go from the full text of one photo, through queries on
 * it, to the titles it gains from the stories that hold it, directly or through a Moment in an
 * Event. The later tests cover which photos a story takes in, which lie outside its dates, and the
 * three sort orders. The last test takes the comparators as its reference and requires sortPhotos
 * to give the same sequence on many ties.
 */
#include "catalog/StorySearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace ulv {
namespace {

PhotoAsset photo(std::string relativePath, std::optional<std::string> captureText)
{
    PhotoAsset asset;
    asset.relativePath = std::move(relativePath);
    // The kind is what follows the last dot, in ASCII capitals: "2021/03/IMG_0042.HEIC" gives
    // "HEIC", and a path without a dot gives an empty kind. A .mov file becomes "MOV" here, so
    // tests that want a video set the kind themselves afterwards.
    const auto dot = asset.relativePath.rfind('.');
    asset.kind = dot == std::string::npos ? "" : asset.relativePath.substr(dot + 1);
    std::transform(asset.kind.begin(), asset.kind.end(), asset.kind.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    asset.original.captureText = std::move(captureText);
    return asset;
}

// Leaves start and end unset; a test that needs a date range fills them in afterwards.
Story story(StoryKind kind, std::string title, std::vector<Uuid> photos, std::vector<Uuid> moments = {})
{
    Story result;
    result.kind = kind;
    result.title = std::move(title);
    result.photos = std::move(photos);
    result.moments = std::move(moments);
    return result;
}

// Reduces photos to their paths, so an expected order can be written as a plain list and a failed
// comparison stays readable.
std::vector<std::string> paths(const std::vector<PhotoAsset>& photos)
{
    std::vector<std::string> result;
    for (const PhotoAsset& p : photos) {
        result.push_back(p.relativePath);
    }
    return result;
}

TEST(StorySearch, SearchableTextHoldsFourteenParts)
{
    PhotoAsset p = photo("2021/03/IMG_0042.HEIC", "2021:03:05 10:07:00");
    p.personal.title = "Día de playa";
    p.personal.notes = "con sol";
    p.personal.place = "México";
    p.personal.tags = {"mar", "arena"};
    p.personal.people = {"Ana", "Luis"};
    p.original.make = "Apple";
    p.original.lens = "24 mm";
    p.original.latitude = 19.4326;
    p.original.longitude = -99.1332;
    // Parts are joined by one space even when empty: the camera model is not set, so two spaces
    // stand between "Apple" and "24 mm". The capture date appears twice, as raw text and written
    // out, so that either form can be searched.
    EXPECT_EQ(
        searchableText(p, "Vacaciones Viaje"),
        "IMG_0042.HEIC Día de playa con sol México mar arena Ana Luis Apple  24 mm 19.43260°, -99.13320° "
        "2021:03:05 10:07:00 HEIC 5 marzo 2021 10:07 Vacaciones Viaje");

    PhotoAsset bare = photo("video.mov", std::nullopt);
    bare.kind = "video";
    bare.original.latitude = 19.4326; // one coordinate alone gives no coordinate text
    // Ten empty parts lie between the file name and the kind, which makes eleven separators in a
    // row. The closing space comes before the empty story titles.
    EXPECT_EQ(searchableText(bare, ""), "video.mov" + std::string(11, ' ') + "video Sin fecha de captura ");
}

struct SearchCase
{
    const char* query;
    bool matches;
};

TEST(StorySearch, MatchesSearchQueries)
{
    // Holds no stories, so every match below comes from the photo's own fields.
    Catalog catalog;
    PhotoAsset p = photo("2021/03/IMG_0042.HEIC", "2021:03:05 10:07:00");
    p.personal.title = "Atardecer Solar";
    p.personal.place = "México";
    p.original.latitude = 19.4326;
    p.original.longitude = -99.1332;
    p.personal.people = {"Zoë"};
    // A query matches when each of its words is found somewhere in the text, in any order and also
    // inside a longer word, with case and accents ignored. "mexico luna" fails because one of its
    // two words is missing. The copied coordinates split into "19.43260°," and "-99.13320°", and
    // the first is found with its comma because the searchable text has one in the same place.
    const SearchCase cases[] = {
        {"", true},
        {"   \n\t ", true},
        {"MEXICO  sol", true},
        {"sol mexico", true},
        {"méxico", true},
        {"zoe", true},
        {"19.4326", true},
        {"-99.13320°", true},
        // The coordinates copied from the information panel.
        {"19.43260°, -99.13320°", true},
        {"19.5", false},
        {"marzo", true},
        {"mar", true}, // inside "marzo"
        {"2021:03:05", true},
        {"heic", true},
        {"img_0042", true},
        {"sin fecha", false},
        {"video", false},
        {"mexico luna", false},
        {"\u0301", true}, // folds to no word at all
    };
    for (const SearchCase& c : cases) {
        EXPECT_EQ(catalog.matchesSearch(p, c.query), c.matches) << c.query;
    }

    PhotoAsset undatedVideo = photo("clip.mov", std::nullopt);
    undatedVideo.kind = "video";
    EXPECT_TRUE(catalog.matchesSearch(undatedVideo, "sin fecha"));
    EXPECT_TRUE(catalog.matchesSearch(undatedVideo, "VIDEO"));
    EXPECT_FALSE(catalog.matchesSearch(undatedVideo, "heic"));
    // A capture text that does not parse still matches as raw text, but counts as undated.
    PhotoAsset badDate = photo("x.jpg", "2023:02:30 10:00:00");
    EXPECT_TRUE(catalog.matchesSearch(badDate, "2023:02:30"));
    EXPECT_TRUE(catalog.matchesSearch(badDate, "sin fecha de captura"));
}

TEST(StorySearch, StoryTitlesTakePartInSearch)
{
    Catalog catalog;
    catalog.assets = {photo("a.jpg", std::nullopt), photo("b.jpg", std::nullopt),
                      photo("c.jpg", std::nullopt)};
    const Uuid a = catalog.assets[0].id;
    const Uuid b = catalog.assets[1].id;
    catalog.stories.push_back(story(StoryKind::moment, "Cumpleaños", {a}));
    // The Moment must already be in the catalog, since its id is read from there to link it to
    // this Event.
    catalog.stories.push_back(story(StoryKind::event, "Boda Ramírez", {b}, {catalog.stories[0].id}));
    catalog.stories.push_back(story(StoryKind::album, "Favoritas", {a, b}));

    // a is in the Event only through its Moment.
    EXPECT_TRUE(catalog.matchesSearch(catalog.assets[0], "boda ramirez"));
    // The two words come from the titles of different stories, so the titles have to be searched
    // together.
    EXPECT_TRUE(catalog.matchesSearch(catalog.assets[0], "cumpleanos favoritas"));
    // Belonging passes from a Moment up to its Event and not back down: b is listed by the Event
    // itself and gains nothing from the Moment.
    EXPECT_FALSE(catalog.matchesSearch(catalog.assets[1], "cumpleaños"));
    EXPECT_FALSE(catalog.matchesSearch(catalog.assets[2], "favoritas"));

    const auto titles = storyTitlesByPhoto(catalog);
    // Titles follow the order of the catalog's stories, joined by single spaces.
    EXPECT_EQ(titles.at(a), "Cumpleaños Boda Ramírez Favoritas");
    EXPECT_EQ(titles.at(b), "Boda Ramírez Favoritas");
    // A photo in no story has no entry at all, so the loop below uses find and takes a missing
    // entry as empty titles.
    EXPECT_FALSE(titles.contains(catalog.assets[2].id));

    // Given titles replace the catalog's, even when empty.
    EXPECT_FALSE(catalog.matchesSearch(catalog.assets[0], "boda", std::string_view{}));
    EXPECT_TRUE(catalog.matchesSearch(catalog.assets[2], "viaje", std::string_view{"Viaje"}));

    // The cached pieces answer as matchesSearch does.
    const SearchQuery query("ramirez BODA");
    for (const PhotoAsset& p : catalog.assets) {
        const auto found = titles.find(p.id);
        const std::string_view storyTitles = found == titles.end() ? std::string_view{} : found->second;
        // Both routes should accept a and b and refuse c. The query has its words reversed and in
        // mixed case, so folding and word order are tried as well.
        EXPECT_EQ(query.matchesFoldedText(foldedSearchableText(p, storyTitles)),
                  catalog.matchesSearch(p, "ramirez BODA"));
    }
    EXPECT_TRUE(SearchQuery(" \n").matchesEverything());
    EXPECT_EQ(SearchQuery("  Ñandú\tSOL ").words(), (std::vector<std::string>{"nandu", "sol"}));
}

TEST(StorySearch, StoryPhotoSets)
{
    Catalog catalog;
    const Uuid p1 = Uuid::random();
    const Uuid p2 = Uuid::random();
    const Uuid p3 = Uuid::random();
    const Uuid p4 = Uuid::random();
    // Sits two levels below the Event, so p4 must not turn up in the Event's set.
    Story inner = story(StoryKind::moment, "Interior", {p4});
    Story moment = story(StoryKind::moment, "Momento", {p2}, {inner.id});
    Story album = story(StoryKind::album, "Álbum", {p3});
    // The random id belongs to no story in the catalog and must be passed over without an error.
    Story event = story(StoryKind::event, "Evento", {p1}, {moment.id, album.id, Uuid::random()});
    catalog.stories = {inner, moment, album, event};

    using Ids = std::unordered_set<Uuid>;
    EXPECT_EQ(catalog.storyPhotoIDs(moment), (Ids{p2})); // a Moment's own moments list is not read
    EXPECT_EQ(catalog.storyPhotoIDs(album), (Ids{p3}));
    // Any listed story counts, whatever its kind; unknown ids and deeper levels add nothing.
    EXPECT_EQ(catalog.storyPhotoIDs(event), (Ids{p1, p2, p3}));
}

TEST(StorySearch, PhotosOutsideStoryRange)
{
    Catalog catalog;
    catalog.assets = {
        photo("before.jpg", "2023:07:13 23:59:59"), photo("start.jpg", "2023:07:14 00:00:00"),
        photo("end.jpg", "2023:07:15 00:00:00"),    photo("after.jpg", "2023:07:15 00:00:01"),
        photo("undated.jpg", std::nullopt),         photo("unlisted.jpg", "2020:01:01 00:00:00"),
    };
    // An id that no photo in the catalog has, which must not disturb the result.
    std::unordered_set<Uuid> chosen = {Uuid::random()};
    // Stops one short and leaves out unlisted.jpg. Its date in 2020 lies outside the range, so it
    // would appear in the result if photos that were not chosen were looked at.
    for (std::size_t i = 0; i + 1 < catalog.assets.size(); ++i) {
        chosen.insert(catalog.assets[i].id);
    }
    Story moment = story(StoryKind::moment, "Día", {});
    moment.start = *captureDate(catalog.assets[1]);
    moment.end = *captureDate(catalog.assets[2]);
    // The range takes in both its ends: start.jpg and end.jpg carry exactly the limits and are not
    // reported, while photos one second beyond either limit are. The undated photo is not
    // reported, as it has no date to compare.
    EXPECT_EQ(paths(catalog.photosOutsideStoryRange(chosen, moment)),
              (std::vector<std::string>{"before.jpg", "after.jpg"}));

    Story album = moment;
    album.kind = StoryKind::album;
    // The same dates on an album report nothing, and neither does a Moment that lacks its end.
    EXPECT_TRUE(catalog.photosOutsideStoryRange(chosen, album).empty());
    Story openEnded = moment;
    openEnded.end.reset();
    EXPECT_TRUE(catalog.photosOutsideStoryRange(chosen, openEnded).empty());
}

TEST(StorySearch, Orderings)
{
    const std::vector<PhotoAsset> photos = {
        photo("b.jpg", "2023:07:14 10:00:00"), photo("undated1.jpg", std::nullopt),
        photo("a.jpg", "2023:07:14 10:00:00"), photo("new.jpg", "2024:01:01 00:00:00"),
        photo("undated0.jpg", "bad text"),     photo("old.jpg", "2001:01:01 00:00:00"),
    };
    const auto sorted = [&photos](auto order) {
        std::vector<PhotoAsset> copy = photos;
        // A stable sort keeps the given order wherever the comparator sees a tie, so the expected
        // lists show which fields each comparator reads.
        std::stable_sort(copy.begin(), copy.end(), order);
        return paths(copy);
    };
    // Newest first, equal dates by path, and photos without a readable date last, again by path.
    // "bad text" counts as no date.
    EXPECT_EQ(sorted(catalogPhotoOrder), (std::vector<std::string>{"new.jpg", "a.jpg", "b.jpg", "old.jpg",
                                                                   "undated0.jpg", "undated1.jpg"}));
    // Only the date is compared here, so b.jpg stays ahead of a.jpg and undated1.jpg ahead of
    // undated0.jpg, as in the input.
    EXPECT_EQ(sorted(newestFirst), (std::vector<std::string>{"new.jpg", "b.jpg", "a.jpg", "old.jpg",
                                                             "undated1.jpg", "undated0.jpg"}));

    std::vector<PhotoAsset> dated;
    std::copy_if(photos.begin(), photos.end(), std::back_inserter(dated),
                 [](const PhotoAsset& p) { return captureDate(p).has_value(); });
    std::stable_sort(dated.begin(), dated.end(), chronologicalPhotoOrder);
    EXPECT_EQ(paths(dated), (std::vector<std::string>{"old.jpg", "b.jpg", "a.jpg", "new.jpg"}));

    // Same path and date: the smaller id text first.
    PhotoAsset twin1 = photo("same.jpg", "2023:07:14 10:00:00");
    // Copied before the ids are set, so the two differ in nothing but the id. Asking in both
    // directions shows that the order is strict.
    PhotoAsset twin2 = twin1;
    twin1.id = *Uuid::fromString("B0000000-0000-4000-8000-000000000000");
    twin2.id = *Uuid::fromString("A0000000-0000-4000-8000-000000000000");
    EXPECT_TRUE(catalogPhotoOrder(twin2, twin1));
    EXPECT_FALSE(catalogPhotoOrder(twin1, twin2));
}

TEST(StorySearch, SortHelpersAgreeWithTheComparators)
{
    std::mt19937 random(7);
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < 300; ++i) {
        // Picks 0 to 9 give one of four days, so 7 becomes "2023:07:13"; 10 gives a text that is
        // no date and 11 no text. With four days and twenty names for 300 photos, ties are
        // plentiful. The engine's numbers are used directly, without a library distribution, so
        // they are the same on every platform.
        const int pick = static_cast<int>(random() % 12);
        std::optional<std::string> text;
        if (pick < 10) {
            text = "2023:07:" + std::to_string(10 + pick % 4) + " 10:00:00";
        } else if (pick == 10) {
            text = "2023:02:30 10:00:00";
        }
        photos.push_back(photo("p" + std::to_string(random() % 20) + ".jpg", text));
    }
    const struct
    {
        PhotoOrder order;
        bool (*compare)(const PhotoAsset&, const PhotoAsset&);
    } orders[] = {{PhotoOrder::catalog, catalogPhotoOrder},
                  {PhotoOrder::chronological, chronologicalPhotoOrder},
                  {PhotoOrder::newestFirst, newestFirst}};
    for (const auto& o : orders) {
        std::vector<PhotoAsset> expected = photos;
        std::stable_sort(expected.begin(), expected.end(), o.compare);
        std::vector<PhotoAsset> actual = photos;
        // Must match a stable sort with the comparator, so photos that tie have to keep their
        // input order here too.
        sortPhotos(actual, o.order);
        EXPECT_EQ(actual, expected) << static_cast<int>(o.order);
    }
}

} // namespace
} // namespace ulv
