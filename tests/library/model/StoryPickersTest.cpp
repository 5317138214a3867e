// The sheets that fill stories: candidates, texts and saving an Event's Moments.

#include "LibraryModelSupport.h"

#include "library/StoryPickers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::at;
using test::photoAt;
using test::storyOf;

// Checks the sheets that choose photos for a story and Moments for an Event: what they offer, what
// their lines say and what saving leaves in the store. Candidates come back as pointers and are
// reduced to relative paths here, which keeps their order in the comparison. The Moments test
// follows a whole use of the sheet, from listing through ticking to saving, clearing and a deleted
// Event.
std::vector<std::string> paths(const std::vector<const PhotoAsset*>& photos)
{
    std::vector<std::string> result;
    for (const PhotoAsset* photo : photos) {
        result.push_back(photo->relativePath);
    }
    return result;
}

TEST(AddPhotosSheet, CandidatesAreTheCatalogsPhotosNotHiddenMatchingTheQuery)
{
    Catalog catalog;
    catalog.assets = {photoAt("playa.jpg"), photoAt("oculta-playa.jpg"), photoAt("ciudad.jpg"),
                      photoAt("Mérida.jpg")};
    // This name contains "playa" too, so the photo has to stay out of that search as well as out
    // of the full list.
    catalog.assets[1].personal.hidden = true;
    catalog.stories = {storyOf(StoryKind::album, "Vacaciones", {catalog.assets[2].id})};
    test::StoreWithCatalog store(catalog);

    struct Case
    {
        std::string query;
        std::vector<std::string> expected;
    };
    // Results keep the catalog order, and a query of spaces alone counts as none, unlike in the
    // story lists, where a single space is searched for.
    const std::vector<Case> cases = {
        {"", {"playa.jpg", "ciudad.jpg", "Mérida.jpg"}},
        {"   ", {"playa.jpg", "ciudad.jpg", "Mérida.jpg"}},
        {"PLAYA", {"playa.jpg"}},
        {"merida", {"Mérida.jpg"}},
        {"vacaciones", {"ciudad.jpg"}}, // the titles of a photo's stories are searched too
    };
    for (const Case& test : cases) {
        EXPECT_EQ(paths(addPhotosCandidates(*store, test.query)), test.expected) << test.query;
    }
}

TEST(AddPhotosSheet, TicksAndTexts)
{
    std::unordered_set<Uuid> chosen;
    const Uuid a = Uuid::random();
    // The set is changed in place: the first call adds the id, and the second call with the same
    // id takes it out again.
    toggleChosen(chosen, a);
    EXPECT_EQ(chosenCountLine(chosen.size()), "1 seleccionada");
    toggleChosen(chosen, a);
    EXPECT_EQ(chosenCountLine(chosen.size()), "0 seleccionadas");
    EXPECT_EQ(addPhotosIntro(storyOf(StoryKind::moment, "Boda")),
              "De tu carpeta a «Boda». Los archivos permanecen en su lugar.");
    EXPECT_EQ(storyPickerCountLine(3), "3 fotografías · se crean asociaciones");
}

TEST(EventMomentsPicker, ListsEveryMomentAndSavesExactlyTheTicked)
{
    Catalog catalog;
    Story first = storyOf(StoryKind::moment, "Primero");
    first.start = at("2024:05:04 10:00:00");
    Story proposed = storyOf(StoryKind::moment, "Propuesto");
    proposed.proposed = true;
    Story event = storyOf(StoryKind::event, "Viaje");
    const Uuid vanished = Uuid::random();
    // No story has this id. It stays in the Event because the ticked set starts from the Event's
    // current list, and saving does not drop ids it cannot find.
    event.moments = {vanished};
    catalog.stories = {first, event, storyOf(StoryKind::album, "A"), proposed};
    test::StoreWithCatalog store(catalog);

    const std::vector<const Story*> moments = pickerMoments(store->catalog());
    // Stops the test before the indexing below if the Event or the album were listed too; a
    // proposed Moment does count.
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_EQ(moments[1]->title, "Propuesto");
    EXPECT_EQ(pickerMomentDate(*moments[0]), "4 de mayo de 2024");
    EXPECT_EQ(pickerMomentDate(*moments[1]), "Sin fecha de captura");

    std::unordered_set<Uuid> ticked(event.moments.begin(), event.moments.end());
    ticked.insert(first.id);
    ticked.insert(proposed.id);
    saveEventMoments(*store, event.id, ticked);
    std::vector<Uuid> saved = store.story(event.id).moments;
    // The ticked ids come from an unordered set, so both sides are sorted and only the content is
    // compared.
    std::sort(saved.begin(), saved.end());
    std::vector<Uuid> expected = {vanished, first.id, proposed.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saved, expected);
    EXPECT_TRUE(store.story(event.id).photos.empty());

    // Saving replaces the whole list, so an empty set clears it, the vanished id included.
    saveEventMoments(*store, event.id, {});
    EXPECT_TRUE(store.story(event.id).moments.empty());

    store->deleteStory(event.id);
    saveEventMoments(*store, event.id, ticked);
    // The catalog began with four stories, so three remain after the deletion; four would mean
    // that saving had brought the Event back.
    EXPECT_EQ(store->catalog().stories.size(), 3u) << "a deleted Event is not recreated";
}

} // namespace
} // namespace ulv
