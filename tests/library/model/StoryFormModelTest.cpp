// The story form: starting values, when it may save, and what saving writes.

#include "LibraryModelSupport.h"

#include "library/StoryFormModel.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::photoAt;
using test::storyOf;

TEST(StoryForm, StartingValues)
{
    const Date anchor = at("2024:05:04 10:00:00");
    const Date rangeStart = at("2024:06:01 00:00:00");
    const Date rangeEnd = at("2024:06:02 00:00:00");

    // With neither a story nor a range, the form starts at the anchor and ends an hour later:
    // 10:00 to 11:00.
    const StoryFormFields fresh = initialStoryForm(std::nullopt, std::nullopt, std::nullopt, anchor);
    EXPECT_EQ(fresh.start, anchor);
    EXPECT_EQ(fresh.end, at("2024:05:04 11:00:00"));
    EXPECT_TRUE(fresh.title.empty());

    // A given range wins over the anchor, and both of its ends are taken as they are.
    const StoryFormFields range = initialStoryForm(std::nullopt, rangeStart, rangeEnd, anchor);
    EXPECT_EQ(range.start, rangeStart);
    EXPECT_EQ(range.end, rangeEnd);

    Story moment = storyOf(StoryKind::moment, "Mañana");
    moment.notes = "n";
    moment.place = "p";
    // Only the start is set, so the end has to be derived from the story's own start, not from the
    // anchor in May.
    moment.start = at("2024:01:01 08:00:00");
    const StoryFormFields edit = initialStoryForm(moment, std::nullopt, std::nullopt, anchor);
    EXPECT_EQ(edit.title, "Mañana");
    EXPECT_EQ(edit.place, "p");
    EXPECT_EQ(edit.start, *moment.start);
    EXPECT_EQ(edit.end, at("2024:01:01 09:00:00")) << "no end: the start plus one hour";
}

TEST(StoryForm, SaveRules)
{
    const Date start = at("2024:05:04 10:00:00");
    // Saving and the date warning are separate answers: a blank title blocks saving without a
    // warning about dates.
    struct Case
    {
        const char* what;
        StoryKind kind;
        std::string title;
        Date end;
        bool canSave;
        bool warning;
    };
    // The title is judged after trimming, so spaces and a line end count as empty. Dates are
    // invalid only when the end lies before the start; equal dates pass. The Album's end is years
    // before its start and still passes, because its dates are not used.
    const std::vector<Case> cases = {
        {"a title and one hour", StoryKind::moment, "Mañana", at("2024:05:04 11:00:00"), true, false},
        {"only spaces and a line end", StoryKind::moment, "  \n", at("2024:05:04 11:00:00"), false, false},
        {"end one minute before start", StoryKind::event, "Viaje", at("2024:05:04 09:59:00"), false, true},
        {"equal start and end", StoryKind::event, "Viaje", start, true, false},
        {"an Album ignores its dates", StoryKind::album, "Fotos", at("2020:01:01 00:00:00"), true, false},
    };
    for (const Case& test : cases) {
        // The fields are, in order, title, notes, place, start and end. Empty notes and place do
        // not prevent saving.
        const StoryFormFields fields{test.title, "", "", start, test.end};
        EXPECT_EQ(storyFormCanSave(test.kind, fields), test.canSave) << test.what;
        EXPECT_EQ(storyFormDatesInvalid(test.kind, fields), test.warning) << test.what;
    }
    EXPECT_EQ(storyFormHeader(StoryKind::event, false), "Nuevo Evento");
    EXPECT_EQ(storyFormHeader(StoryKind::moment, true), "Editar Momento");
    EXPECT_EQ(storyFormSaveTitle(false), "Crear");
    EXPECT_EQ(storyFormSaveTitle(true), "Guardar");
    EXPECT_EQ(storyFormReferenceLine(StoryKind::event),
              "Referencia temporal del evento. Las fechas de captura se conservan.");
}

TEST(StoryForm, CreatingAddsAndOpensTheStory)
{
    test::StoreWithCatalog store(Catalog{});
    // Spaces surround all three texts, but only the title loses them; notes and place are saved as
    // typed.
    const StoryFormFields fields{"  Viaje a Mérida \n", " notas ", " lugar ", at("2024:05:04 10:00:00"),
                                 at("2024:05:05 10:00:00")};
    // An empty optional means a new story. Passing a story means editing the one with its id.
    saveStoryForm(*store, StoryKind::event, std::nullopt, fields);
    ASSERT_EQ(store->catalog().stories.size(), 1u);
    const Story& saved = store->catalog().stories[0];
    EXPECT_EQ(saved.kind, StoryKind::event);
    EXPECT_EQ(saved.title, "Viaje a Mérida");
    EXPECT_EQ(saved.notes, " notas ");
    EXPECT_EQ(saved.place, " lugar ");
    EXPECT_EQ(saved.start, fields.start);
    EXPECT_EQ(saved.end, fields.end);
    EXPECT_FALSE(saved.proposed);
    // The new story is opened at once, in the section of its kind, which for an Event is events.
    EXPECT_EQ(store->storyID(), saved.id);
    EXPECT_EQ(store->destination(), Destination::events);
}

TEST(StoryForm, EditingWritesOnlyTheFormsFieldsOntoTheCurrentStory)
{
    Catalog catalog;
    catalog.assets = {photoAt("a.jpg"), photoAt("b.jpg")};
    Story album = storyOf(StoryKind::album, "Viejo", {catalog.assets[0].id});
    // Given dates although it is an Album, so that the checks below can see them cleared by
    // saving.
    album.start = at("2020:01:01 00:00:00");
    album.end = at("2020:01:02 00:00:00");
    catalog.stories = {album};
    test::StoreWithCatalog store(catalog);

    // The form opened with this copy; meanwhile a photo joins the story and, as the story had no
    // cover, becomes its cover.
    const Story opened = album;
    // From here on the form's copy is out of date: it has one photo and no cover. Writing it back
    // whole would undo this assignment, so saving must look up the current story by id and set
    // only the form's fields.
    store->assignPhotos({catalog.assets[1].id}, store.story(album.id));

    saveStoryForm(*store, StoryKind::album, opened,
                  StoryFormFields{"Nuevo", "n", "p", at("2024:01:01 00:00:00"), at("2024:01:01 00:00:00")});
    const Story& saved = store.story(album.id);
    EXPECT_EQ(saved.title, "Nuevo");
    EXPECT_EQ(saved.photos.size(), 2u) << "the photo added meanwhile stays";
    // The copy had no cover, so this id can only come from the current story.
    EXPECT_EQ(saved.coverID, catalog.assets[1].id);
    EXPECT_FALSE(saved.start) << "an Album keeps no dates";
    EXPECT_FALSE(saved.end);
    EXPECT_EQ(store->catalog().stories.size(), 1u);

    // The reference taken above must not be read after this, as its story is gone.
    store->deleteStory(album.id);
    // The copy still carries an id, but the catalog has no story with it. Saving then does nothing
    // and does not fall back to creating a new one.
    saveStoryForm(*store, StoryKind::album, opened, StoryFormFields{"Otra vez", "", "", {}, {}});
    EXPECT_TRUE(store->catalog().stories.empty()) << "a story that left is not saved again";
}

} // namespace
} // namespace ulv
