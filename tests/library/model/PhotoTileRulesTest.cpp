// Photo tile rules: badges, texts, clicks, drag payloads and the context menu's entries and edits.

#include "LibraryModelSupport.h"

#include "library/PhotoTileRules.h"
#include "store/StoreTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ulv {
namespace {

using test::photoAt;
using test::storyOf;

struct DurationCase
{
    // Seconds; empty when the record has no duration.
    std::optional<double> duration;
    std::string text;
};

class VideoDuration : public ::testing::TestWithParam<DurationCase>
{};

TEST_P(VideoDuration, ShowsWholeMinutesAndSecondsOrVideo)
{
    EXPECT_EQ(videoDurationText(GetParam().duration), GetParam().text);
}

// Seconds are cut off, not rounded, and minutes do not roll over into hours: 3725.9 becomes 3725,
// which is 62 * 60 + 5 and gives "62:05". A negative, infinite or NaN value, or one as large as
// 1e300, must be caught before any conversion to an integer, as converting a double that does not
// fit is undefined in C++.
INSTANTIATE_TEST_SUITE_P(Durations, VideoDuration,
                         ::testing::Values(DurationCase{std::nullopt, "Vídeo"}, DurationCase{59.9, "0:59"},
                                           DurationCase{0, "0:00"}, DurationCase{3600, "60:00"},
                                           DurationCase{3725.9, "62:05"},
                                           DurationCase{std::numeric_limits<double>::quiet_NaN(), "Vídeo"},
                                           DurationCase{std::numeric_limits<double>::infinity(), "Vídeo"},
                                           DurationCase{-1, "Vídeo"}, DurationCase{1e300, "Vídeo"}),
                         [](const ::testing::TestParamInfo<DurationCase>& param) {
                             // Named by index, because texts such as "0:59" hold characters that a
                             // test name may not have.
                             return "case" + std::to_string(param.index);
                         });

TEST(PhotoTileRules, BadgesFollowKindEditsAndFavourite)
{
    PhotoAsset video = photoAt("clip.mov");
    video.kind = "video";
    // 75 seconds are one minute and fifteen, shown as "1:15".
    video.original.duration = 75;
    EXPECT_EQ(tileBadges(video).video, "1:15");
    EXPECT_FALSE(tileBadges(video).raw);

    PhotoAsset raw = photoAt("a.cr3");
    raw.kind = "RAW";
    raw.personal.favorite = true;
    EXPECT_TRUE(tileBadges(raw).raw);
    EXPECT_TRUE(tileBadges(raw).favorite);
    EXPECT_FALSE(tileBadges(raw).video);

    PhotoAsset edited = photoAt("b.jpg");
    // One changed adjustment is enough for the badge. The badge follows the current values, not
    // whether the photo was ever edited.
    edited.personal.edits.exposure = 0.5;
    EXPECT_TRUE(tileBadges(edited).edited);
    edited.personal.edits.exposure = 0; // every adjustment back at its identity value
    EXPECT_FALSE(tileBadges(edited).edited);

    PhotoAsset mov = photoAt("c.mov");
    mov.kind = "MOV"; // only the kind "video" is a video
    EXPECT_FALSE(tileBadges(mov).video);
}

TEST(PhotoTileRules, TextsNameThePhotoAndItsDate)
{
    PhotoAsset photo = photoAt("2024/03/IMG_1.jpg", "2024:03:05 10:00:00");
    // The caption uses the short month and the help text the full one. Without a personal title
    // the help text names the photo by the last part of its path, without the folders.
    EXPECT_EQ(tileCaptionDate(photo), "5 mar 2024");
    EXPECT_EQ(tileHelpText(photo),
              "IMG_1.jpg · 5 de marzo de 2024. Doble clic para abrir; Ctrl + clic para seleccionar varias.");
    photo.personal.title = "Cumpleaños";
    // The title replaces the file name, and both texts fall back to the same words when the
    // capture date is missing.
    photo.original.captureText.reset();
    EXPECT_EQ(tileCaptionDate(photo), "Sin fecha de captura");
    EXPECT_TRUE(tileHelpText(photo).starts_with("Cumpleaños · Sin fecha de captura. Doble clic"));
}

TEST(PhotoTileRules, ClickSelection)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // A plain click always leaves exactly the clicked photo selected, whatever was selected
    // before. With toggle the click changes only that photo's membership, so the selection can
    // become empty.
    struct Case
    {
        const char* what;
        std::unordered_set<Uuid> before;
        Uuid clicked;
        bool toggle;
        std::unordered_set<Uuid> after;
    };
    const std::vector<Case> cases = {
        {"plain click on a photo of a larger selection", {a, b}, a, false, {a}},
        {"plain click on an unselected photo", {a}, c, false, {c}},
        {"Ctrl on the only selected photo", {a}, a, true, {}},
        {"Ctrl on an unselected photo", {a, b}, c, true, {a, b, c}},
        {"Ctrl on a selected photo", {a, b, c}, b, true, {a, c}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(clickedSelection(test.before, test.clicked, test.toggle), test.after) << test.what;
    }
}

TEST(PhotoTileRules, DragCarriesTheSelectionOnlyWhenThePhotoIsInIt)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // Photo c lies outside the selection, so it travels alone and the selected a and b stay
    // behind.
    EXPECT_EQ(draggedPhotos({a, b}, a), (std::unordered_set<Uuid>{a, b}));
    EXPECT_EQ(draggedPhotos({a, b}, c), (std::unordered_set<Uuid>{c}));

    const std::string payload = photoPayload({a, b});
    ASSERT_TRUE(payload.starts_with("ulv-photo:"));
    // The prefix, two ids of 36 characters in UUID text form and one separator: 10 + 72 + 1 = 83.
    EXPECT_EQ(payload.size(), std::string("ulv-photo:").size() + 36 * 2 + 1);
    // payloadIDs expects the ids without the prefix, whose length is the 10 cut off here. The ids
    // come back as a set, so their order in the payload does not matter.
    EXPECT_EQ(payloadIDs(std::string_view(payload).substr(10)), (std::unordered_set<Uuid>{a, b}));
    // The prefix holds none of these six letters, so the search can cover the whole payload and
    // still find only lower-case digits of an id.
    EXPECT_EQ(payload.find_first_of("abcdef"), std::string::npos) << "upper-case ids";
}

TEST(PhotoTileRules, MenuEntriesFollowThePhotoAndTheOpenStory)
{
    Catalog catalog;
    catalog.stories = {storyOf(StoryKind::album, "Viajes"), storyOf(StoryKind::event, "Boda")};
    PhotoAsset photo = photoAt("a.jpg", "2024:01:01 10:00:00");

    // No open story: there is nothing to remove the photo from and no cover to set, yet the list
    // of stories to add it to is complete and in catalog order.
    const TileMenu onGrid = tileMenu(photo, catalog, std::nullopt);
    EXPECT_EQ(onGrid.favoriteTitle, "Marcar como favorita");
    EXPECT_EQ(onGrid.hiddenTitle, "Ocultar de la fototeca");
    ASSERT_EQ(onGrid.stories.size(), 2u);
    EXPECT_EQ(onGrid.stories[1].second, "Boda");
    EXPECT_FALSE(onGrid.removeTitle);
    EXPECT_FALSE(onGrid.coverEnabled);
    EXPECT_TRUE(onGrid.timelineEnabled);
    EXPECT_TRUE(onGrid.finderEnabled);

    // The same photo with each property the menu reads turned round, so each entry must change its
    // text or its state.
    photo.personal.favorite = true;
    photo.personal.hidden = true;
    // A missing file disables the Finder entry, and the capture text removed below disables the
    // timeline entry.
    photo.state = AssetState::missing;
    photo.original.captureText.reset();
    const TileMenu onEvent = tileMenu(photo, catalog, catalog.stories[1]);
    EXPECT_EQ(onEvent.favoriteTitle, "Quitar de favoritos");
    EXPECT_EQ(onEvent.hiddenTitle, "Mostrar en la fototeca");
    EXPECT_EQ(onEvent.removeTitle, "Quitar de este evento");
    EXPECT_TRUE(onEvent.coverEnabled);
    EXPECT_FALSE(onEvent.timelineEnabled);
    EXPECT_FALSE(onEvent.finderEnabled);

    // The wording follows the kind of the open story, here the Album at index 0.
    EXPECT_EQ(tileMenu(photo, catalog, catalog.stories[0]).removeTitle, "Quitar de este álbum");
    EXPECT_TRUE(tileMenu(photo, Catalog{}, std::nullopt).stories.empty());
}

TEST(PhotoTileRules, MenuEditsChangeTheCatalogRecord)
{
    Catalog catalog;
    catalog.assets = {photoAt("a.jpg"), photoAt("b.jpg")};
    const Uuid a = catalog.assets[0].id, b = catalog.assets[1].id;
    // Photo a is listed twice, so removing only its first entry would leave one behind.
    Story event = storyOf(StoryKind::event, "Boda", {a, b, a});
    event.coverID = a;
    catalog.stories = {event};
    test::StoreWithCatalog store(catalog);

    toggleFavorite(*store, a);
    toggleHidden(*store, b);
    EXPECT_TRUE(store.photo(a).personal.favorite);
    EXPECT_TRUE(store.photo(b).personal.hidden);
    EXPECT_TRUE(store->needsSave());

    // Without an open story the story edits do nothing.
    removeFromStory(*store, a);
    useAsCover(*store, b);
    // Still a, b, a: both calls return without a change, because the store has no open story to
    // apply them to.
    EXPECT_EQ(store.story(event.id).photos.size(), 3u);

    // The story edits take their target from the store's open story, not from an argument, so this
    // must come first.
    store->setStoryID(event.id);
    useAsCover(*store, b);
    EXPECT_EQ(store.story(event.id).coverID, b);
    // Makes a the cover again before it is removed, so the last check can show that removal leaves
    // the cover id alone.
    useAsCover(*store, a);
    removeFromStory(*store, a);
    EXPECT_EQ(store.story(event.id).photos, std::vector<Uuid>{b}) << "every occurrence leaves";
    EXPECT_EQ(store.story(event.id).coverID, a) << "the story's cover id stays as it was";
}

TEST(PhotoTileRules, EditsOfAPhotoThatLeftTheCatalogChangeNothing)
{
    test::StoreWithCatalog store(Catalog{});
    int published = 0;
    // Connected without a context object, the lambda runs directly during the signal, so the count
    // is up to date when it is checked.
    QObject::connect(&*store, &PhotoStore::catalogChanged, [&] { ++published; });
    toggleFavorite(*store, Uuid::random());
    toggleHidden(*store, Uuid::random());
    // An unknown id must neither announce a change nor mark the store for saving, as either would
    // cause work for nothing.
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(store->needsSave());
}

} // namespace
} // namespace ulv
