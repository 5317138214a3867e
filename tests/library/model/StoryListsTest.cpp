// Story lists and cards: filtering by search text, order, covers, captions, payloads and drops.

#include "LibraryModelSupport.h"

#include "library/StoryLists.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::photoAt;
using test::storyOf;

// Checks how stories are listed, labelled, given a cover and a caption, dragged and dropped,
// against hand-written expectations. The list tests share one fixture catalog and reduce the
// returned story pointers to titles here, so a failed comparison shows names in their order. The
// card tests build their own catalogs, because covers and an Event's photos are looked up there by
// id. Only the drop test goes through a store, and it reads the stories back from that store,
// since the local copies do not change.
std::vector<std::string> titles(const std::vector<const Story*>& stories)
{
    std::vector<std::string> result;
    for (const Story* story : stories) {
        result.push_back(story->title);
    }
    return result;
}

class StoryListFilter : public ::testing::Test
{
protected:
    Catalog catalog;

    void SetUp() override
    {
        Story a = storyOf(StoryKind::moment, "Viaje a MÉXICO");
        // This start is shared with "Otra de 2021" below, so only the catalog order can decide
        // between the two: this one is stored first and must be listed first.
        a.start = at("2021:05:01 10:00:00");
        Story b = storyOf(StoryKind::moment, "Sin fecha");
        // The searched word stands only in the notes, so "TULUM" finds this story only if the
        // notes are part of the searched text.
        b.notes = "la playa de Tulum";
        Story c = storyOf(StoryKind::moment, "Cumpleaños");
        c.start = at("2023:02:01 10:00:00");
        c.place = "Mérida";
        Story d = storyOf(StoryKind::moment, "Otra de 2021");
        d.start = at("2021:05:01 10:00:00");
        Story album = storyOf(StoryKind::album, "Viaje en álbum");
        // The album sits among the Moments and also has "Viaje" in its title, so a search for
        // "viaje" that ignored the kind would return two stories instead of one.
        catalog.stories = {a, b, album, c, d};
    }
};

// Folding ignores both case and accents: "mexico" finds "MÉXICO", and "merida" finds the place
// "Mérida".
TEST_F(StoryListFilter, KeepsTheKindAndMatchesTitleNotesAndPlaceFolded)
{
    struct Case
    {
        std::string query;
        std::vector<std::string> expected;
    };
    // The query is matched as one piece of text, not word by word: "a  m" with two spaces finds
    // nothing, although "Viaje a MÉXICO" holds "a m" with one.
    const std::vector<Case> cases = {
        // Newest start first, equal starts in catalog order, undated last.
        {"", {"Cumpleaños", "Viaje a MÉXICO", "Otra de 2021", "Sin fecha"}},
        {"mexico", {"Viaje a MÉXICO"}},
        {"TULUM", {"Sin fecha"}},
        {"merida", {"Cumpleaños"}},
        {"viaje", {"Viaje a MÉXICO"}},
        // One space is not empty, and every combined text holds the separating spaces.
        {" ", {"Cumpleaños", "Viaje a MÉXICO", "Otra de 2021", "Sin fecha"}},
        {"a  m", {}},
        {"nada", {}},
    };
    for (const Case& test : cases) {
        // Vectors are compared element by element, so a right set of stories in a wrong order
        // fails too.
        EXPECT_EQ(titles(listedStories(catalog, StoryKind::moment, test.query)), test.expected)
            << "query \"" << test.query << "\"";
    }
    EXPECT_EQ(titles(listedStories(catalog, StoryKind::album, "")),
              std::vector<std::string>{"Viaje en álbum"});
    // The fixture holds no Event, and a kind without stories gives an empty list.
    EXPECT_TRUE(listedStories(catalog, StoryKind::event, "").empty());
}

TEST(StoryListTexts, NameTheKind)
{
    EXPECT_EQ(storyListTexts(StoryKind::album).invitation, "Crea tu primer álbum con el botón +.");
    EXPECT_EQ(storyListTexts(StoryKind::moment).invitation, "Crea tu primer momento con el botón +.");
    EXPECT_EQ(storyListTexts(StoryKind::event).newButton, "Nuevo Evento");
    EXPECT_EQ(storyListTexts(StoryKind::event).heading, "Capítulos de tu vida");
}

// A cover has to be in the story and in the catalog. Otherwise the choice falls to the story's
// photos in catalog order, not in the order the story lists them.
TEST(StoryCard, CoverChoice)
{
    Catalog catalog;
    catalog.assets = {photoAt("p0.jpg"), photoAt("p1.jpg"), photoAt("p2.jpg"), photoAt("p3.jpg")};
    const auto id = [&](int i) { return catalog.assets[static_cast<std::size_t>(i)].id; };
    // The Moment lists p3 before p2, so the Event case below, which expects p2, tells catalog
    // order from story order.
    Story moment = storyOf(StoryKind::moment, "M", {id(3), id(2)});
    catalog.stories = {moment};
    const Uuid gone = Uuid::random();

    struct Case
    {
        const char* what;
        Story story;
        // Covers are compared by address. The expected pointers lead into catalog.assets, so that
        // vector must not grow or be replaced once the cases are built.
        const PhotoAsset* cover;
    };
    Story withCover = storyOf(StoryKind::album, "A", {id(1), id(3)});
    withCover.coverID = id(3);
    Story coverLeftStory = storyOf(StoryKind::album, "A", {id(3), id(2)});
    coverLeftStory.coverID = id(0); // removed from the story, still in the catalog
    // The lost id is still among the story's photos, so being listed there is not enough for a
    // cover; p3 is the one photo left that the catalog knows.
    Story coverLeftCatalog = storyOf(StoryKind::album, "A", {id(3), gone});
    coverLeftCatalog.coverID = gone;
    Story event = storyOf(StoryKind::event, "E");
    event.moments = {moment.id};
    Story empty = storyOf(StoryKind::album, "A", {gone});

    const std::vector<Case> cases = {
        {"the cover photo while in the story", withCover, &catalog.assets[3]},
        {"a cover removed from the story: the first catalog photo of the story", coverLeftStory,
         &catalog.assets[2]},
        {"a cover no longer in the catalog", coverLeftCatalog, &catalog.assets[3]},
        {"an Event without photos takes its Moments' photos", event, &catalog.assets[2]},
        {"no photo of the catalog", empty, nullptr},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(storyCover(catalog, test.story), test.cover) << test.what;
    }
}

TEST(StoryCard, CaptionCountsTheStoryPhotoSet)
{
    Catalog catalog;
    catalog.assets = {photoAt("p0.jpg"), photoAt("p1.jpg")};
    const Uuid a = catalog.assets[0].id, b = catalog.assets[1].id;
    Story first = storyOf(StoryKind::moment, "M1", {a, b});
    Story second = storyOf(StoryKind::moment, "M2", {b});
    catalog.stories = {first, second};

    Story event = storyOf(StoryKind::event, "E", {Uuid::random()}); // an id that left the catalog counts
    // The Event gathers its own unknown id, {a, b} from the first Moment and {b} from the second:
    // four entries but three distinct ids, hence "3 fotos".
    event.moments = {first.id, second.id};
    event.start = at("2024:03:05 10:00:00");
    EXPECT_EQ(storyCardCaption(catalog, event), "5 mar 2024 · 3 fotos");

    EXPECT_EQ(storyCardCaption(catalog, first), "Sin fecha de captura · 2 fotos");
    EXPECT_EQ(storyCardCaption(catalog, second), "Sin fecha de captura · 1 foto");

    Story album = storyOf(StoryKind::album, "A", {a});
    album.start = at("2024:03:05 10:00:00");
    EXPECT_EQ(storyCardCaption(catalog, album), "1 fotografía") << "an Album shows no date";
}

// A Moment has its own prefix while Events and Albums share one, so a drop target can tell a
// Moment from the text alone.
TEST(StoryCard, DragPayloads)
{
    const Story moment = storyOf(StoryKind::moment, "M");
    EXPECT_EQ(storyPayload(moment), "ulv-moment:" + moment.id.toString());
    const Story event = storyOf(StoryKind::event, "E");
    EXPECT_EQ(storyPayload(event), "ulv-story:" + event.id.toString());
    const Story album = storyOf(StoryKind::album, "A");
    EXPECT_EQ(storyPayload(album), "ulv-story:" + album.id.toString());
}

// One accepted text is enough for a true result: the first call below holds a refused Album beside
// a Moment and a photo, and still returns true.
TEST(StoryCard, DropsHandEveryTextToTheStore)
{
    Catalog catalog;
    catalog.assets = {photoAt("p0.jpg")};
    const Story moment = storyOf(StoryKind::moment, "M");
    const Story other = storyOf(StoryKind::moment, "N");
    const Story event = storyOf(StoryKind::event, "E");
    const Story album = storyOf(StoryKind::album, "A");
    catalog.stories = {moment, other, event, album};
    test::StoreWithCatalog store(catalog);

    // The refused text comes first: the later ones are still handed on.
    EXPECT_TRUE(dropOnStory(*store, event,
                            {"ulv-story:" + album.id.toString(), storyPayload(moment),
                             "ulv-photo:" + catalog.assets[0].id.toString()}));
    EXPECT_EQ(store.story(event.id).moments, std::vector<Uuid>{moment.id});
    EXPECT_EQ(store.story(event.id).photos, std::vector<Uuid>{catalog.assets[0].id});

    // The result tells that the text was accepted, not that the list grew: a Moment already in the
    // Event gives true and leaves one entry.
    EXPECT_TRUE(dropOnStory(*store, event, {storyPayload(moment)})) << "accepted again";
    EXPECT_EQ(store.story(event.id).moments, std::vector<Uuid>{moment.id}) << "but listed once";

    EXPECT_FALSE(dropOnStory(*store, other, {storyPayload(moment)})) << "a Moment on a Moment";
    EXPECT_FALSE(dropOnStory(*store, album, {storyPayload(moment), storyPayload(event)}));
    EXPECT_FALSE(dropOnStory(*store, event, {storyPayload(album)}));
}

} // namespace
} // namespace ulv
