// The story page's derived lines and lists and its own actions on the store.

#include "LibraryModelSupport.h"

#include "library/StoryPage.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::photoAt;
using test::storyOf;

// Checks the lines, lists and menu the story page derives from a story, and then the actions it
// runs on the store. The derived parts are plain functions over a story, a catalog or a list of
// visible photos, so they are tested without a window. The last test runs its actions in sequence
// on one store, each starting from the state the one before it left.
TEST(StoryPage, PeriodLine)
{
    Story moment = storyOf(StoryKind::moment, "M");
    EXPECT_EQ(storyPeriodLine(moment), "Sin fecha de captura — Sin fecha de captura");
    // The two ends are filled in separately: a missing end gets the placeholder even when the
    // start is known, and the place is added only when there is one.
    moment.start = at("2024:03:05 09:30:00");
    EXPECT_EQ(storyPeriodLine(moment), "5 mar 2024 · 09:30 — Sin fecha de captura");
    moment.end = at("2024:03:06 18:05:00");
    moment.place = "Mérida";
    EXPECT_EQ(storyPeriodLine(moment), "5 mar 2024 · 09:30 — 6 mar 2024 · 18:05 · Mérida");
    // The copy keeps both dates and the place, so the empty result below can only come from the
    // kind.
    Story album = moment;
    album.kind = StoryKind::album;
    EXPECT_FALSE(storyPeriodLine(album));
    EXPECT_EQ(storyKindHeading(StoryKind::album), "ÁLBUM");
}

// The choice is made among the visible photos handed in. The story's own photo list is not
// consulted: it is empty here, and the first visible photo is still the cover.
TEST(StoryPage, CoverIsTheVisibleCoverPhotoElseTheFirstVisible)
{
    const std::vector<PhotoAsset> photos = {photoAt("a.jpg"), photoAt("b.jpg")};
    const std::vector<const PhotoAsset*> visible = {&photos[0], &photos[1]};
    Story story = storyOf(StoryKind::album, "A");
    EXPECT_EQ(pageCover(visible, story), &photos[0]);
    story.coverID = photos[1].id;
    EXPECT_EQ(pageCover(visible, story), &photos[1]);
    story.coverID = Uuid::random(); // not visible (filtered out, hidden or gone)
    EXPECT_EQ(pageCover(visible, story), &photos[0]);
    EXPECT_EQ(pageCover({}, story), nullptr);
}

// An Event's Moments are found by id and sorted by start, undated ones last. An id without a story
// is dropped, but the kind is not checked, so a listed album gets a row as well.
TEST(StoryPage, EventChronicle)
{
    Catalog catalog;
    catalog.assets = {photoAt("a.jpg"), photoAt("b.jpg"), photoAt("c.jpg"), photoAt("d.jpg")};
    // Hiding the second of the late Moment's three photos leaves two in its row.
    catalog.assets[1].personal.hidden = true;
    // The file is named c.jpg, so the search for "playa" can only match through this title.
    catalog.assets[2].personal.title = "Playa";
    const auto id = [&](int i) { return catalog.assets[static_cast<std::size_t>(i)].id; };

    Story late = storyOf(StoryKind::moment, "Tarde", {id(0), id(1), id(2)});
    late.start = at("2024:05:04 18:00:00");
    Story undated = storyOf(StoryKind::moment, "Sin fecha");
    Story early = storyOf(StoryKind::moment, "Mañana");
    early.start = at("2024:05:04 08:00:00");
    Story album = storyOf(StoryKind::album, "Un álbum listado por un índice editado");
    album.start = at("2024:05:04 12:00:00");
    Story event = storyOf(StoryKind::event, "Viaje", {id(3)});
    // Five ids in mixed order give four rows: 08:00, 12:00, 18:00, then the undated Moment. The
    // random id leaves no row.
    event.moments = {late.id, undated.id, early.id, album.id, Uuid::random()};
    catalog.stories = {undated, late, event, early, album};

    std::vector<std::string> rows;
    for (const Story* moment : eventMoments(catalog, event)) {
        rows.push_back(moment->title);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Mañana", "Un álbum listado por un índice editado", "Tarde",
                                              "Sin fecha"}));
    EXPECT_EQ(momentRailLabel(early), "4 MAY");
    EXPECT_EQ(momentRailLabel(undated), "SIN FECHA DE CAPTURA");

    // Moment rows: never hidden photos, filtered by the query.
    EXPECT_EQ(momentRowPhotos(catalog, late, "").size(), 2u);
    const std::vector<const PhotoAsset*> beach = momentRowPhotos(catalog, late, "playa");
    ASSERT_EQ(beach.size(), 1u);
    EXPECT_EQ(beach[0]->id, id(2));

    // The Event's own photos among the visible ones (the Moments' photos stay in their rows).
    const std::vector<const PhotoAsset*> visible = {&catalog.assets[3], &catalog.assets[0]};
    const std::vector<const PhotoAsset*> own = eventPhotos(visible, event);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]->id, id(3));
}

// Splitting depends on the visible photo count passed in, not on the story's list: this Moment has
// no photos, yet a count of 2 enables it. Ignoring is offered only while the Moment is a proposal.
TEST(StoryPage, MenuEntries)
{
    Story moment = storyOf(StoryKind::moment, "M");
    StoryMenu menu = storyMenu(moment, 1);
    EXPECT_TRUE(menu.split);
    EXPECT_FALSE(menu.splitEnabled) << "one visible photo";
    EXPECT_TRUE(menu.merge);
    EXPECT_FALSE(menu.ignore);
    EXPECT_EQ(menu.removeTitle, "Quitar Momento…");
    moment.proposed = true;
    menu = storyMenu(moment, 2);
    EXPECT_TRUE(menu.splitEnabled);
    EXPECT_TRUE(menu.ignore);

    // The count of 10 would be enough for a split, so it is the kind that rules it out.
    const StoryMenu album = storyMenu(storyOf(StoryKind::album, "A"), 10);
    EXPECT_FALSE(album.split || album.merge || album.ignore);
    EXPECT_EQ(album.removeTitle, "Quitar Álbum…");
    EXPECT_EQ(removalTitle(StoryKind::event), "Quitar este evento");
    EXPECT_EQ(pagePhotoCount(3), "3 fotografías");
}

TEST(StoryPage, ActionsOnTheStore)
{
    Catalog catalog;
    Story moment = storyOf(StoryKind::moment, "M");
    moment.proposed = true;
    moment.start = at("2024:05:04 10:00:00");
    catalog.stories = {moment};
    test::StoreWithCatalog store(catalog);
    store->setStoryID(moment.id);
    const Uuid selected = Uuid::random();
    // This id belongs to no photo and serves as a marker: it must still be selected after the move
    // to the timeline.
    store->setSelected({selected});

    acceptProposal(*store, moment.id);
    EXPECT_FALSE(store.story(moment.id).proposed);
    EXPECT_EQ(store->storyID(), moment.id) << "the page stays open";
    EXPECT_TRUE(store->needsSave());

    acceptProposal(*store, Uuid::random()); // a story that vanished: nothing

    showOnTimeline(*store, moment);
    // The start was set above, so it can be dereferenced; the timeline is anchored at exactly that
    // instant.
    EXPECT_EQ(store->timeAnchor(), *moment.start);
    EXPECT_FALSE(store->storyID());
    EXPECT_EQ(store->destination(), Destination::time);
    EXPECT_EQ(store->selected(), std::unordered_set<Uuid>{selected}) << "not through navigate";

    // The timeline step closed the story and changed the destination, so both have to be set again
    // here.
    openMoment(*store, moment.id);
    EXPECT_EQ(store->storyID(), moment.id);
    EXPECT_EQ(store->destination(), Destination::moments);
}

} // namespace
} // namespace ulv
