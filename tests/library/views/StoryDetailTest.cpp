// The story page: header, proposal, an Event's chronicle, drops, and the sheets it opens (the form,
// adding photos, an Event's Moments, splitting and merging) and the removal.

#include "ViewTestSupport.h"

#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "library/CatalogEdits.h"
#include "library/MomentEditing.h"
#include "library/StoryLists.h"
#include "library/views/AddPhotosSheet.h"
#include "library/views/MomentTools.h"
#include "library/views/PhotoGrid.h"
#include "library/views/StoryDetail.h"
#include "library/views/StoryForm.h"
#include "library/views/StoryListSheets.h"
#include "photoviews/CellThumbnails.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace ulv {
namespace {

using design::GridItem;
using test::Workspace;

// Members are destroyed in reverse order, so the page, declared last, goes before the workspace
// whose store it was built on. Keep that order when adding members.
class StoryDetailTest : public ::testing::Test
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::demo();
    // Bound once to the store the workspace holds now. Workspace::restart() destroys that store
    // and makes another, so a test that restarts cannot use this fixture's reference afterwards.
    PhotoStore& store = workspace->store();
    std::unique_ptr<StoryDetail> page;

    // Searches the current catalog on each call and returns the first story with that title. The
    // title must exist, because the result of the search is dereferenced unchecked. The reference
    // points into the catalog's vector, so look the story up again after an edit instead of
    // keeping it.
    const Story& stored(const std::string& title)
    {
        const auto& stories = store.catalog().stories;
        return *std::find_if(stories.begin(), stories.end(),
                             [&](const Story& s) { return s.title == title; });
    }
    // For titles that may be gone, which stored() cannot be asked about.
    bool exists(const std::string& title)
    {
        const auto& stories = store.catalog().stories;
        return std::any_of(stories.begin(), stories.end(), [&](const Story& s) { return s.title == title; });
    }
    void open(const std::string& title)
    {
        // The store's selection is set before the page is built, so both name the same story. A
        // failed ASSERT here ends only this helper and the test goes on, though it is marked as
        // failed.
        store.setStoryID(stored(title).id);
        page = std::make_unique<StoryDetail>(store, stored(title));
        ASSERT_TRUE(test::showAt(*page, 1100, 800));
    }
    QString label(const char* name) { return page->findChild<design::UlvaraLabel*>(name)->text(); }
    QStringList menuEntries()
    {
        // A disabled entry gets the suffix " (off)" and a separator, which has no text, becomes an
        // empty string. One list comparison therefore checks the order, the enabled state and the
        // separators together.
        QStringList entries;
        for (QAction* action : page->actionsMenu()->actions()) {
            entries << action->text() + (action->isEnabled() ? "" : " (off)");
        }
        return entries;
    }
    void trigger(const QString& entry)
    {
        // Matches the plain text without the " (off)" suffix. When no entry matches nothing is
        // triggered, and the mistake shows up in the sheet() call that follows.
        for (QAction* action : page->actionsMenu()->actions()) {
            if (action->text() == entry) {
                action->trigger();
            }
        }
    }
    // The sheet open over the page, when it has that name.
    design::SheetFrame* sheet(const char* name)
    {
        // The cast gives null both when no sheet is open and when the open one is not a
        // SheetFrame. A function that returns a value cannot use ASSERT, so failures are recorded
        // here without stopping the test. Callers need their own ASSERT_NE before they use the
        // result.
        auto* open = dynamic_cast<design::SheetFrame*>(page->openSheet());
        EXPECT_NE(open, nullptr);
        if (open == nullptr || open->objectName() != name) {
            ADD_FAILURE() << "no sheet " << name;
            return nullptr;
        }
        return open;
    }
};

TEST_F(StoryDetailTest, AProposedMomentShowsItsHeaderAndIsAccepted)
{
    open("Café de noviembre");
    EXPECT_EQ(label("storyTitle"), "Café de noviembre");
    // Only the ending is compared, so the wording of the period itself is left open.
    EXPECT_TRUE(label("storyPeriod").endsWith(" · Mérida"));
    EXPECT_EQ(label("storyNotes"), "Un café sin prisa, antes de seguir.");
    EXPECT_EQ(label("storyPhotoCount"), "4 fotografías");
    EXPECT_EQ(page->grid()->itemCount(0), 4);
    // The empty string stands for the separator ahead of the removal entry.
    EXPECT_EQ(menuEntries(), (QStringList{"Editar título y fechas…", "Dividir…", "Fusionar con otro Momento…",
                                          "Ignorar propuesta", "", "Quitar Momento…"}));
    // Thumbnails are rendered in the background, and a screenshot taken earlier could show empty
    // cells.
    ASSERT_TRUE(test::waitForPictures(page->grid()->thumbnails()));
    test::saveScreenshot(*page, "momento");

    QTest::mouseClick(page->findChild<design::UlvaraButton*>("storyAcceptProposal"), Qt::LeftButton);
    // Looked up again after the click, so this reads the catalog and not a story copied before it.
    EXPECT_FALSE(stored("Café de noviembre").proposed);
    // The button is still a child of the page after the proposal is accepted, only hidden, so
    // findChild must find it for this line to work.
    EXPECT_FALSE(page->findChild<design::UlvaraButton*>("storyAcceptProposal")->isVisible());
    EXPECT_FALSE(menuEntries().contains("Ignorar propuesta"));
}

TEST_F(StoryDetailTest, AnEventShowsItsMomentsOldestFirstAndTakesDrops)
{
    open("Viaje CDMX 2026");
    PhotoGrid& grid = *page->grid();
    // Fatal, because the lines below index sections 0 and 4. The Event starts with no photos of
    // its own, and the drop further down relies on that when it expects a sixth section.
    ASSERT_EQ(grid.sections().size(), 5u) << "one row per Moment, no photos of its own";
    EXPECT_EQ(grid.sections()[0].header->title, "Llegada");
    EXPECT_EQ(grid.sections()[4].header->title, "Regreso");
    EXPECT_EQ(grid.sections()[0].indent, 65 + 22);
    ASSERT_TRUE(test::waitForPictures(grid.thumbnails()));
    test::saveScreenshot(*page, "evento");

    // The title of a row opens its Moment.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid.headerRect(1).translated(0, -grid.scrollPosition()).topLeft() + QPoint(20, 16));
    // Header 1 is the second Moment, "Reforma". The click has to change both the selected story
    // and the destination, since either alone would leave the store on the wrong screen.
    EXPECT_EQ(store.storyID(), stored("Reforma").id);
    EXPECT_EQ(store.destination(), Destination::moments);

    // Photos dropped anywhere on the page join the Event's own photos, and show under
    // "Fotografías del Evento".
    store.setStoryID(stored("Viaje CDMX 2026").id);
    // A photo that already belongs to one of the Event's Moments, so the drop shows that the Event
    // can hold it directly as well.
    const PhotoAsset& photo = *findPhoto(store.catalog(), stored("Llegada").photos.front());
    QMimeData data;
    // The drag carries plain text: the prefix "ulv-photo:" followed by the photo's id.
    data.setText(QString::fromStdString("ulv-photo:" + photo.id.toString()));
    const QPoint onHeader(200, 40); // over the title, which belongs to the page too
    // The events are sent straight to the viewport, with no real drag running. The enter event
    // comes first, as in a real drag, where a widget has to accept it before it can get a drop.
    QDragEnterEvent enter(onHeader, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &enter);
    QDropEvent drop(QPointF(onHeader), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The Event had no photos of its own, so the whole list must equal the one dropped id. This
    // also rules out a duplicate.
    EXPECT_EQ(stored("Viaje CDMX 2026").photos, std::vector<Uuid>{photo.id});
    ASSERT_EQ(grid.sections().size(), 6u);
    EXPECT_EQ(grid.sections()[5].header->title, "Fotografías del Evento");
}

// The "…" button ends the header at the page's right edge: its menu opens under it and inside the
// window, ending at the button's right edge, not from its left edge out past the window's.
TEST_F(StoryDetailTest, TheActionsMenuOpensInsideTheWindow)
{
    open("Viaje CDMX 2026");
    // The window's right edge inside the offscreen screen (800 x 600): Qt keeps a menu inside the
    // screen only, and the window is what must bound it, as on a wide screen.
    page->setGeometry(-300, 20, 1000, 560);
    auto* actions = page->findChild<QAbstractButton*>("storyActions");
    // Global coordinates, because the menu is a window of its own and its geometry() is already
    // global. The page and the button have to be converted before the three can be compared.
    const auto rectOf = [](const QWidget& widget) {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    };
    // The window now spans x from -300 to 699, with its centre at 199. The button counts as placed
    // once its left edge is past that centre. Clicking before the new layout would open the menu
    // from an old position.
    ASSERT_TRUE(test::waitUntil([&] { return rectOf(*actions).left() > rectOf(*page).center().x(); },
                                std::chrono::seconds(5)))
        << "the header is laid out again for the window's width";
    QTest::mouseClick(actions, Qt::LeftButton);
    auto* menu = page->findChild<QMenu*>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QRect shown = menu->geometry();
    const QRect window = rectOf(*page);
    const QRect button = rectOf(*actions);
    // Prints a rectangle as "x,y widthxheight" for the failure messages.
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    EXPECT_TRUE(window.contains(shown)) << text(shown) << " in " << text(window);
    // QRect::bottom() is the last row inside the rectangle, so the first row below the button is
    // bottom() + 1. The right edges compared next are both inclusive and need no correction.
    EXPECT_EQ(shown.top(), button.bottom() + 1) << "under the button";
    EXPECT_EQ(shown.right(), button.right()) << "ending at the button's right edge";
    menu->close();
}

TEST_F(StoryDetailTest, TheFormWritesOnlyItsFieldsOntoTheCurrentStory)
{
    open("Café de noviembre");
    trigger("Editar título y fechas…");
    auto* form = sheet("storyForm");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    test::saveScreenshot(*form, "formulario-editar-momento");
    // Meanwhile a photo joins the Moment.
    const Uuid joined = store.catalog().assets[6].id;
    store.applyAssignment({joined}, stored("Café de noviembre").id);
    form->findChild<QLineEdit*>("storyFormTitle")->setText("Café en Mérida");
    QTest::mouseClick(form->findChild<design::UlvaraButton*>("storyFormSave"), Qt::LeftButton);
    // The title was changed by the form, so the story is found under its new name from here on.
    const Story& saved = stored("Café en Mérida");
    // Four photos at the start plus the one that joined. A form that wrote back the whole story as
    // it was when opened would bring the count down to four again.
    EXPECT_EQ(saved.photos.size(), 5u) << "the photo added while the form was open stays";
    EXPECT_EQ(label("storyTitle"), "Café en Mérida");
}

TEST_F(StoryDetailTest, AddingPhotosAndChoosingAnEventsMoments)
{
    open("Favoritas");
    QTest::mouseClick(page->findChild<design::UlvaraButton*>("storyAddPhotos"), Qt::LeftButton);
    auto* adding = sheet("addPhotosSheet");
    ASSERT_NE(adding, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(adding));
    auto* grid = adding->findChild<design::SectionedGrid*>("addPhotosGrid");
    // The controller is looked up by its object name as a plain QObject and then cast, so a
    // missing object and one of another type both end at the ASSERT below.
    auto* controller = dynamic_cast<AddPhotosSheet*>(adding->findChild<QObject*>("addPhotosController"));
    ASSERT_NE(controller, nullptr);
    // With no search text every photo of the catalog is offered, including those already in the
    // Album.
    EXPECT_EQ(controller->candidates().size(), store.catalog().assets.size());
    auto* add = adding->findChild<design::UlvaraButton*>("addPhotosAdd");
    EXPECT_FALSE(add->isEnabled());
    // Three clicks leave one photo ticked: the first cell is ticked, the second is ticked and then
    // unticked again. The count of one shows that a click toggles.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(*grid, {0, 0}));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(*grid, {0, 1}));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(*grid, {0, 1}));
    EXPECT_EQ(adding->findChild<design::UlvaraLabel*>("addPhotosCount")->text(), "1 seleccionada");
    // The query must match some photos but not all of them, which the two checks below establish
    // before the count is read again.
    adding->findChild<QLineEdit*>("addPhotosQuery")->setText("Recuerdo 12");
    EXPECT_FALSE(controller->candidates().empty());
    EXPECT_LT(controller->candidates().size(), store.catalog().assets.size());
    EXPECT_EQ(adding->findChild<design::UlvaraLabel*>("addPhotosCount")->text(), "1 seleccionada")
        << "a search keeps what was ticked";
    test::waitForPictures(*adding->findChild<CellThumbnails*>());
    test::saveScreenshot(*adding, "anadir-fotografias");
    // The ticked cell {0, 0} is expected to show the catalog's first record, so this check depends
    // on the sheet listing the photos in catalog order.
    const Uuid first = store.catalog().assets[0].id;
    QTest::mouseClick(add, Qt::LeftButton);
    const std::vector<Uuid>& photos = stored("Favoritas").photos;
    EXPECT_NE(std::find(photos.begin(), photos.end(), first), photos.end());

    // The old page is destroyed before open() selects another story, so it does not react to that
    // change while the new page is being built.
    page.reset();
    open("Noviembre 2026");
    QTest::mouseClick(page->findChild<design::UlvaraButton*>("storyMoments"), Qt::LeftButton);
    auto* picker = sheet("eventMomentsPicker");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    const QList<QCheckBox*> boxes = picker->findChildren<QCheckBox*>("eventMomentsPickerEntry");
    // Fatal, because boxes 0 and 2 are used below.
    ASSERT_EQ(boxes.size(), 6);
    EXPECT_TRUE(boxes[0]->isChecked()) << "the Event's Moment starts ticked";
    // One Moment is removed and another added in the same save, so the result must be exactly the
    // new one. A picker that only added would leave two.
    boxes[0]->setChecked(false);
    boxes[2]->setChecked(true);
    test::saveScreenshot(*picker, "momentos-del-evento");
    QTest::mouseClick(picker->findChild<design::UlvaraButton*>("eventMomentsPickerSave"), Qt::LeftButton);
    EXPECT_EQ(stored("Noviembre 2026").moments, std::vector<Uuid>{stored("Reforma").id});
    // The page has to follow the save without being reopened: one section, for the Moment just
    // chosen.
    ASSERT_EQ(page->grid()->sections().size(), 1u);
    EXPECT_EQ(page->grid()->sections()[0].header->title, "Reforma");
}

// The split sheet orders the Moment's photos by pointers into the catalog; a rescan while it is open
// replaces every record under them.
TEST_F(StoryDetailTest, TheSplitSheetReadsTheCatalogAsARescanLeftIt)
{
    open("Café de noviembre");
    trigger("Dividir…");
    auto* split = sheet("momentTools");
    ASSERT_NE(split, nullptr);
    auto* cut = split->findChild<QSlider*>("momentToolsCut");
    auto* cutLine = split->findChild<design::UlvaraLabel*>("momentToolsCutLine");
    ASSERT_NE(cut, nullptr);
    // Four photos can be cut after the first, second or third, so that neither part is empty. The
    // highest cut is therefore 3.
    ASSERT_EQ(cut->maximum(), 3);

    // The rescan reads the Moment's last photo with a time that puts it first, and a fifth photo
    // joins the Moment meanwhile.
    const Story moment = stored("Café de noviembre");
    // These pointers are good only until setCatalog() below, so the id and the day are copied out
    // first and the list is not used after it.
    const std::vector<const PhotoAsset*> ordered = momentPhotosInCaptureOrder(store.catalog(), moment);
    const Uuid last = ordered.back()->id;
    Catalog rescanned = store.catalog();
    // The first ten characters of a capture text are its date, as in "2024:05:04". Reusing the day
    // keeps both new times on the same date as the Moment's first photo, so the clock time decides
    // their place.
    const std::string day = ordered.front()->original.captureText->substr(0, 10);
    for (PhotoAsset& photo : rescanned.assets) {
        if (photo.id == last) {
            photo.original.captureText = day + " 00:00:01";
        }
    }
    // The first photo of the catalog that is not in the Moment yet.
    const auto joining =
        std::find_if(rescanned.assets.begin(), rescanned.assets.end(), [&](const PhotoAsset& p) {
            return std::find(moment.photos.begin(), moment.photos.end(), p.id) == moment.photos.end();
        });
    ASSERT_NE(joining, rescanned.assets.end());
    // The last second of the day puts the joining photo at the end. The new order is the former
    // last photo, the other three, then this one.
    joining->original.captureText = day + " 23:59:59";
    findStory(rescanned, moment.id)->photos.push_back(joining->id);
    store.setCatalog(std::move(rescanned));

    // Five photos now, so the highest cut rises from 3 to 4 while the sheet stays open.
    EXPECT_EQ(cut->maximum(), 4);
    // A slider signals only when its value changes. Going to 2 first guarantees that the step to 1
    // is a change and that the line below is written anew.
    cut->setValue(2);
    cut->setValue(1);
    // Cut 1 falls after the first photo, which is now the one moved to 00:00:01. A sheet still
    // using the earlier order would name another photo's time.
    EXPECT_EQ(cutLine->text(), "Corte después de 00:00:01");
}

TEST_F(StoryDetailTest, SplittingMergingAndRemovingAMoment)
{
    open("Café de noviembre");
    trigger("Dividir…");
    auto* split = sheet("momentTools");
    ASSERT_NE(split, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(split));
    EXPECT_EQ(split->findChild<QLineEdit*>("momentToolsSecondTitle")->text(), "Café de noviembre · después");
    // A cut at 3 leaves photos 1 to 3 in the first part and photo 4 in the second.
    split->findChild<QSlider*>("momentToolsCut")->setValue(3);
    EXPECT_EQ(split->findChild<design::UlvaraLabel*>("momentToolsParts")->text(),
              "3 fotografías en el primero · 1 en el segundo");
    test::saveScreenshot(*split, "dividir-momento");
    QTest::mouseClick(split->findChild<design::UlvaraButton*>("momentToolsConfirm"), Qt::LeftButton);
    EXPECT_EQ(stored("Café de noviembre").photos.size(), 3u);
    EXPECT_EQ(stored("Café de noviembre · después").photos.size(), 1u);
    // The Event that held the Moment holds both parts.
    EXPECT_EQ(stored("Noviembre 2026").moments.size(), 2u);

    // The sheet may still be open just after its button is clicked. The split and merge sheets
    // share the name "momentTools", so without this wait sheet() could return the one that is
    // closing.
    ASSERT_TRUE(test::waitUntil([&] { return page->openSheet() == nullptr; }, std::chrono::seconds(5)));
    trigger("Fusionar con otro Momento…");
    auto* merge = sheet("momentTools");
    ASSERT_NE(merge, nullptr);
    auto* others = merge->findChild<QComboBox*>("momentToolsOther");
    // Merging needs a partner, so the button stays off until one is chosen in the box.
    EXPECT_FALSE(merge->findChild<design::UlvaraButton*>("momentToolsConfirm")->isEnabled());
    others->setCurrentIndex(others->findText("Café de noviembre · después"));
    QTest::mouseClick(merge->findChild<design::UlvaraButton*>("momentToolsConfirm"), Qt::LeftButton);
    EXPECT_EQ(stored("Café de noviembre").photos.size(), 4u);
    EXPECT_FALSE(exists("Café de noviembre · después"));
    // The merge must also drop the second part's id from the Event, leaving only the Moment that
    // absorbed it.
    EXPECT_EQ(stored("Noviembre 2026").moments, std::vector<Uuid>{stored("Café de noviembre").id});

    ASSERT_TRUE(test::waitUntil([&] { return page->openSheet() == nullptr; }, std::chrono::seconds(5)));
    trigger("Quitar Momento…");
    auto* removal = sheet("storyRemoval");
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->windowTitle(), "Quitar este momento");
    test::saveScreenshot(*removal, "quitar-momento");
    // Counted before the click, to show that removing a Moment deletes no photo.
    const std::size_t photos = store.catalog().assets.size();
    QTest::mouseClick(removal->findChild<design::UlvaraButton*>("storyRemovalConfirm"), Qt::LeftButton);
    EXPECT_FALSE(exists("Café de noviembre"));
    EXPECT_TRUE(stored("Noviembre 2026").moments.empty());
    EXPECT_EQ(store.catalog().assets.size(), photos);
    // The removed story was the selected one, so the selection has to be cleared with it.
    EXPECT_FALSE(store.storyID());
}

} // namespace
} // namespace ulv
