// A story's life through the screens on a library folder: created with the form, filled from the
// add-photos sheet and by a drag from the photo grid, edited, split, merged and removed; each step
// is written to the index and read back by a new store, as after a restart.

#include "ViewTestSupport.h"

#include "catalog/PhotoDateCache.h"
#include "design/SheetFrame.h"
#include "design/UlvaraButton.h"
#include "library/CatalogEdits.h"
#include "library/views/LibraryView.h"
#include "library/views/MomentTools.h"
#include "library/views/PhotoGrid.h"
#include "library/views/StoriesView.h"
#include "library/views/StoryDetail.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace ulv {
namespace {

using design::GridItem;
using design::SheetFrame;
using test::Workspace;

// Twelve photos of two days, with dates and without.
std::vector<PhotoAsset> generatedPhotos()
{
    std::vector<PhotoAsset> photos;
    // The hour is 10 + i, so the times are all different and rise with the index. Photo 3 is taken
    // on 2024:05:04 at 13:00 and photo 8 on 2024:05:05 at 18:00, which gives eight photos on the
    // first day and four on the second.
    for (int i = 0; i < 12; ++i) {
        const std::string day = i < 8 ? "2024:05:04" : "2024:05:05";
        photos.push_back(test::makeAsset("2024/05/foto-" + std::to_string(i) + ".png",
                                         day + " " + std::to_string(10 + i) + ":00:00"));
    }
    return photos;
}

// Holds no reference to the store, because restart() replaces it. Views are built in inner blocks
// for the same reason: they must be gone before the store they were given is destroyed.
class StoryWorkflowTest : public ::testing::Test
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::library(generatedPhotos());

    PhotoStore& store() { return workspace->store(); }
    // Returns null when no story has the title, which the tests use to check removals. The pointer
    // leads into the catalog, so it is looked up again after each change or restart.
    const Story* stored(const std::string& title)
    {
        for (const Story& story : store().catalog().stories) {
            if (story.title == title) {
                return &story;
            }
        }
        return nullptr;
    }
    // Writes the change and opens the library again in a new store.
    void restart()
    {
        // Saved first, so that the new store reads the latest change from disk and nothing depends
        // on a write still pending.
        store().saveNow();
        workspace->restart();
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    static SheetFrame* openSheet(StoryDetail& page, const char* name)
    {
        // Null covers no sheet, a sheet of another type and a sheet of another name. Callers stop
        // on it with ASSERT_NE.
        auto* sheet = dynamic_cast<SheetFrame*>(page.openSheet());
        return sheet != nullptr && sheet->objectName() == name ? sheet : nullptr;
    }
    static void triggerMenu(StoryDetail& page, const QString& entry)
    {
        for (QAction* action : page.actionsMenu()->actions()) {
            if (action->text() == entry) {
                action->trigger();
            }
        }
    }
};

TEST_F(StoryWorkflowTest, AStoryIsCreatedFilledEditedSplitMergedAndRemovedAndEachStepIsKept)
{
    // Created with the form from the Moments list, dated over the first day.
    store().navigate(Destination::moments);
    {
        StoriesView list(store());
        ASSERT_TRUE(test::showAt(list, 1000, 700));
        list.startCreating();
        auto* form = dynamic_cast<SheetFrame*>(list.creatingSheet());
        ASSERT_NE(form, nullptr);
        form->findChild<QLineEdit*>("storyFormTitle")->setText("Paseo");
        form->findChild<QDateTimeEdit*>("storyFormStart")
            ->setDateTime(QDateTime(QDate(2024, 5, 4), QTime(0, 0), QTimeZone::utc()));
        form->findChild<QDateTimeEdit*>("storyFormEnd")
            ->setDateTime(QDateTime(QDate(2024, 5, 4), QTime(23, 59), QTimeZone::utc()));
        click(form->findChild<design::UlvaraButton*>("storyFormSave"));
    }
    // Checked once before the restart and again after it, so a failure tells whether the form or
    // the saving lost the story.
    ASSERT_NE(stored("Paseo"), nullptr);
    EXPECT_EQ(store().storyID(), stored("Paseo")->id);
    restart();
    ASSERT_NE(stored("Paseo"), nullptr);
    // The id is copied because it outlives both the renaming and the restarts, while the title
    // changes and pointers into the catalog do not last.
    const Uuid paseo = stored("Paseo")->id;

    // Filled from the add-photos sheet with four photos of its day (a search finds them), then edited.
    store().setStoryID(paseo);
    {
        StoryDetail page(store(), *stored("Paseo"));
        ASSERT_TRUE(test::showAt(page, 1000, 800));
        page.showAddPhotos();
        SheetFrame* adding = openSheet(page, "addPhotosSheet");
        ASSERT_NE(adding, nullptr);
        // The photos of the Moment's day, found by their date.
        adding->findChild<QLineEdit*>("addPhotosQuery")->setText("2024:05:04");
        auto* grid = adding->findChild<design::SectionedGrid*>("addPhotosGrid");
        // Any four of the eight photos of that day will do, since only their number is checked.
        // The search keeps the second day's photos out, which would fall outside the Moment's
        // dates.
        for (int item = 0; item < 4; ++item) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              test::centreOf(*grid, {0, item}));
        }
        click(adding->findChild<design::UlvaraButton*>("addPhotosAdd"));
        EXPECT_FALSE(store().assignment()) << "all four lie inside the Moment's dates";
        ASSERT_EQ(stored("Paseo")->photos.size(), 4u);

        // The form is opened only once the first sheet has closed, because the page reports a
        // single open sheet.
        ASSERT_TRUE(test::waitUntil([&] { return page.openSheet() == nullptr; }, std::chrono::seconds(5)));
        page.showEditForm();
        SheetFrame* form = openSheet(page, "storyForm");
        ASSERT_NE(form, nullptr);
        form->findChild<QLineEdit*>("storyFormTitle")->setText("Paseo por el centro");
        form->findChild<QLineEdit*>("storyFormPlace")->setText("Mérida");
        click(form->findChild<design::UlvaraButton*>("storyFormSave"));
    }
    restart();
    ASSERT_NE(stored("Paseo por el centro"), nullptr);
    EXPECT_EQ(stored("Paseo por el centro")->photos.size(), 4u);
    EXPECT_EQ(stored("Paseo por el centro")->place, "Mérida");

    // A photo of the second day dragged from the grid onto an Album's card.
    store().addStory([] {
        Story album;
        album.kind = StoryKind::album;
        album.title = "Favoritas de mayo";
        return album;
    }());
    {
        store().navigate(Destination::photos);
        LibraryView photos(store());
        ASSERT_TRUE(test::showAt(photos, 1000, 700));
        // The caller owns the drag data. It is kept here until the block ends, because both drop
        // events below only point to it.
        std::unique_ptr<QMimeData> dragged(photos.grid()->dragData({0, 0}));
        // Read from the same cell as the drag data while the photo grid is still the current
        // screen, so the test does not assume which photo comes first.
        const Uuid draggedPhoto = photos.grid()->photoAt({0, 0}).id;
        store().navigate(Destination::albums);
        StoriesView albums(store());
        ASSERT_TRUE(test::showAt(albums, 1000, 700));
        // The catalog holds a single Album, so its card is the first item.
        const QPoint card = test::centreOf(albums, {0, 0});
        QDragEnterEvent enter(card, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(albums.viewport(), &enter);
        QDropEvent drop(QPointF(card), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(albums.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(stored("Favoritas de mayo")->photos, std::vector<Uuid>{draggedPhoto});
    }

    // Split after its second photo, then merged back.
    store().setStoryID(paseo);
    {
        StoryDetail page(store(), *stored("Paseo por el centro"));
        ASSERT_TRUE(test::showAt(page, 1000, 800));
        triggerMenu(page, "Dividir…");
        SheetFrame* split = openSheet(page, "momentTools");
        ASSERT_NE(split, nullptr);
        // Two of the four photos stay in the first part and two go to the second.
        split->findChild<QSlider*>("momentToolsCut")->setValue(2);
        split->findChild<QLineEdit*>("momentToolsSecondTitle")->setText("Paseo · tarde");
        click(split->findChild<design::UlvaraButton*>("momentToolsConfirm"));
    }
    restart();
    ASSERT_NE(stored("Paseo · tarde"), nullptr);
    EXPECT_EQ(stored("Paseo por el centro")->photos.size(), 2u);
    EXPECT_EQ(stored("Paseo · tarde")->photos.size(), 2u);
    // The second part starts at its first photo's capture.
    const PhotoAsset* firstOfSecond = findPhoto(store().catalog(), stored("Paseo · tarde")->photos.front());
    EXPECT_EQ(stored("Paseo · tarde")->start, captureDateOf(firstOfSecond->original.captureText));
    // Midnight is the start entered in the form, earlier than any photo. A split that recalculated
    // both starts would move it to 10:00 or later.
    EXPECT_EQ(stored("Paseo por el centro")->start, captureDateOf(std::string("2024:05:04 00:00:00")))
        << "the first part keeps the Moment's start";

    // Selected again because the restart made a new store. The id still fits, as the first part of
    // a split keeps the identity of the original Moment.
    store().setStoryID(paseo);
    {
        StoryDetail page(store(), *stored("Paseo por el centro"));
        ASSERT_TRUE(test::showAt(page, 1000, 800));
        triggerMenu(page, "Fusionar con otro Momento…");
        SheetFrame* merge = openSheet(page, "momentTools");
        ASSERT_NE(merge, nullptr);
        auto* others = merge->findChild<QComboBox*>("momentToolsOther");
        others->setCurrentIndex(others->findText("Paseo · tarde"));
        click(merge->findChild<design::UlvaraButton*>("momentToolsConfirm"));
    }
    restart();
    EXPECT_EQ(stored("Paseo · tarde"), nullptr);
    // Two and two photos are together again, read from disk after the second part was confirmed
    // gone.
    EXPECT_EQ(stored("Paseo por el centro")->photos.size(), 4u);

    // Removed: the story goes, its photos stay.
    store().setStoryID(paseo);
    {
        StoryDetail page(store(), *stored("Paseo por el centro"));
        ASSERT_TRUE(test::showAt(page, 1000, 800));
        page.confirmRemoval();
        SheetFrame* removal = openSheet(page, "storyRemoval");
        ASSERT_NE(removal, nullptr);
        click(removal->findChild<design::UlvaraButton*>("storyRemovalConfirm"));
    }
    restart();
    EXPECT_EQ(stored("Paseo por el centro"), nullptr);
    // The Album survives the removal of the Moment, and so do all twelve photos.
    EXPECT_NE(stored("Favoritas de mayo"), nullptr);
    EXPECT_EQ(store().catalog().assets.size(), 12u);
}

} // namespace
} // namespace ulv
