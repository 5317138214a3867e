// The story lists: cards of the section's kind, opening a story, the new-story sheet, and photos and
// Moments dropped on cards.

#include "ViewTestSupport.h"

#include "design/SheetFrame.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "library/CatalogEdits.h"
#include "library/StoryLists.h"
#include "library/views/StoriesView.h"
#include "photoviews/CellThumbnails.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

namespace ulv {
namespace {

using design::GridItem;
using test::Workspace;

// Drops the text on the card, as the window delivers a drop.
bool dropOn(StoriesView& view, int card, const std::string& text)
{
    // Both events below keep a pointer to this object, so it has to outlive them.
    QMimeData data;
    data.setText(QString::fromStdString(text));
    const QPoint position = test::centreOf(view, GridItem{0, card});
    QDragEnterEvent enter(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    // Qt delivers a drop just to a widget that accepted the drag's entry, so a refusal here ends
    // the attempt and counts as not taken.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(position), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    return drop.isAccepted();
}

// The index doubles as the item number in the grid's section 0. It is that of the first story with
// the title, or -1 when none has it, and holds only for the list as it stands: after a drop the
// tests ask again.
int cardOf(const StoriesView& view, const std::string& title)
{
    for (std::size_t i = 0; i < view.stories().size(); ++i) {
        if (view.stories()[i]->title == title) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

class StoriesViewTest : public ::testing::Test
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::demo();
    PhotoStore& store = workspace->store();
    std::unique_ptr<StoriesView> view;

    // The section is set before the view is built, so the view starts with that section's kind.
    // Tests call this themselves, since each begins in a section of its own choosing.
    void show(Destination destination)
    {
        store.navigate(destination);
        view = std::make_unique<StoriesView>(store);
        ASSERT_TRUE(test::showAt(*view, 1100, 760));
    }
    // The title must exist, as the result of the search is dereferenced unchecked. The reference
    // points into the store's catalog, so a test that needs the state from before a change has to
    // copy the story.
    const Story& stored(const std::string& title)
    {
        const auto& stories = store.catalog().stories;
        return *std::find_if(stories.begin(), stories.end(),
                             [&](const Story& s) { return s.title == title; });
    }
};

TEST_F(StoriesViewTest, ListsTheKindOfTheSectionAndFollowsIt)
{
    show(Destination::moments);
    EXPECT_EQ(view->kind(), StoryKind::moment);
    EXPECT_EQ(view->stories(), listedStories(store.catalog(), StoryKind::moment, ""));
    EXPECT_EQ(view->findChild<design::UlvaraLabel*>("storiesHeading")->text(), "Los fragmentos que importan");
    EXPECT_EQ(view->findChild<design::UlvaraButton*>("storiesNew")->text(), "Nuevo Momento");
    EXPECT_FALSE(view->bottomWidget()->isVisible()) << "the invitation only without stories";
    // Cards of several kinds come apart: the section decides.
    store.setDestination(Destination::events);
    ASSERT_TRUE(test::waitUntil([&] { return view->kind() == StoryKind::event; }, std::chrono::seconds(5)));
    EXPECT_EQ(view->stories().size(), 2u);
    // The result is not checked: the wait serves the screenshot, and slow pictures do not fail the
    // test.
    test::waitForPictures(*view->findChild<CellThumbnails*>());
    test::saveScreenshot(*view, "eventos");
    store.setDestination(Destination::albums);
    ASSERT_TRUE(test::waitUntil([&] { return view->kind() == StoryKind::album; }, std::chrono::seconds(5)));
    test::waitForPictures(*view->findChild<CellThumbnails*>());
    test::saveScreenshot(*view, "albumes");
    store.setDestination(Destination::moments);
    ASSERT_TRUE(test::waitUntil([&] { return view->kind() == StoryKind::moment; }, std::chrono::seconds(5)));
    test::waitForPictures(*view->findChild<CellThumbnails*>());
    test::saveScreenshot(*view, "momentos");

    // A search that no story matches shows the invitation.
    store.setQuery("ningún momento se llama así");
    // The invitation was hidden at the start of the test, so its appearance below comes from the
    // search.
    ASSERT_TRUE(test::waitUntil([&] { return view->stories().empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(view->bottomWidget()->isVisible());
    EXPECT_EQ(view->findChild<design::UlvaraLabel*>("storiesInvitation")->text(),
              "Crea tu primer momento con el botón +.");
}

TEST_F(StoriesViewTest, AClickOpensTheStory)
{
    show(Destination::events);
    const int card = cardOf(*view, "Viaje CDMX 2026");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(*view, {0, card}));
    EXPECT_EQ(store.storyID(), stored("Viaje CDMX 2026").id);
    // Opening a story leaves the destination on its section; the story's id alone says what is
    // open.
    EXPECT_EQ(store.destination(), Destination::events);
}

TEST_F(StoriesViewTest, CardsTakeDroppedPhotosAndMoments)
{
    show(Destination::events);
    // Copies, because the drops below change the stories in the catalog while their ids and
    // payloads are still needed.
    const Story november = stored("Noviembre 2026");
    const Story reforma = stored("Reforma");
    const PhotoAsset& photo = store.catalog().assets[5];
    const int card = cardOf(*view, "Noviembre 2026");

    // A dropped Moment is recorded by its id in the Event's list of Moments, not in its photos.
    EXPECT_TRUE(dropOn(*view, card, storyPayload(reforma)));
    EXPECT_NE(std::find(stored("Noviembre 2026").moments.begin(), stored("Noviembre 2026").moments.end(),
                        reforma.id),
              stored("Noviembre 2026").moments.end());

    // The Event's dates hold the photo: it joins at once.
    EXPECT_TRUE(dropOn(*view, cardOf(*view, "Noviembre 2026"), "ulv-photo:" + photo.id.toString()));
    // Taken after the drop, so it refers to the list as the drop left it.
    const std::vector<Uuid>& photos = stored("Noviembre 2026").photos;
    EXPECT_NE(std::find(photos.begin(), photos.end(), photo.id), photos.end());

    // An Event's card carries "ulv-story:", which no card takes.
    EXPECT_FALSE(dropOn(*view, cardOf(*view, "Viaje CDMX 2026"), storyPayload(november)));
    // Text without a known prefix is refused as well, so dropOn gives false.
    EXPECT_FALSE(dropOn(*view, cardOf(*view, "Viaje CDMX 2026"), "texto cualquiera"));
    std::unique_ptr<QMimeData> dragged(view->dragData({0, cardOf(*view, "Viaje CDMX 2026")}));
    EXPECT_EQ(dragged->text().toStdString(), storyPayload(stored("Viaje CDMX 2026")));
}

TEST_F(StoriesViewTest, TheNewStorySheetCreatesAndOpensAStory)
{
    show(Destination::albums);
    QTest::mouseClick(view->findChild<design::UlvaraButton*>("storiesNew"), Qt::LeftButton);
    // The cast gives null both without a sheet and for a sheet of another type, and the next check
    // catches either.
    auto* form = dynamic_cast<design::SheetFrame*>(view->creatingSheet());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), "storyForm");
    // Waits until the window is on screen before the form is filled in, photographed and clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    auto* save = form->findChild<design::UlvaraButton*>("storyFormSave");
    EXPECT_FALSE(save->isEnabled());
    // QLineEdit reports a text set from code as changed too, which lets the save button follow.
    // The spaces around the title are dropped on saving: the story is found below under exactly
    // "Playas".
    form->findChild<QLineEdit*>("storyFormTitle")->setText("  Playas  ");
    EXPECT_TRUE(save->isEnabled());
    test::saveScreenshot(*form, "formulario-nuevo-album");
    QTest::mouseClick(save, Qt::LeftButton);
    const Story& created = stored("Playas");
    EXPECT_EQ(created.kind, StoryKind::album);
    // An album saved with just a title has no start date.
    EXPECT_FALSE(created.start);
    EXPECT_EQ(store.storyID(), created.id);
}

} // namespace
} // namespace ulv
