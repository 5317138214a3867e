// The "Fotos" screen on the demonstration library and on a library folder: sections, toolbar,
// grouping, tile size, the empty state, the jump to the timeline, and the tiles' gestures.

#include "ViewTestSupport.h"

#include "catalog/PhotoDateCache.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraSegmentedControl.h"
#include "design/UlvaraSymbolButton.h"
#include "library/LibraryGrouping.h"
#include "library/PhotoTileRules.h"
#include "library/views/EmptyPhotos.h"
#include "library/views/LibraryView.h"
#include "library/views/PhotoGrid.h"
#include "photoviews/CellThumbnails.h"
#include "store/TimelinePeriod.h"
#include "support/EventLoop.h"

#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace ulv {
namespace {

using design::GridItem;
using test::Workspace;

// Drives a LibraryView built on a demonstration workspace and compares what it shows with what the
// PhotoStore and groupPhotos give for the same photos. Input goes in as mouse events, as changes
// to toolbar widgets or as direct calls on the store; the checks read back the store, the grid or
// an image of a tile. Steps within a test build on the selection, filter or grouping left by
// earlier ones. Some changes reach the view in a later turn of the event loop, so checks on those
// wait or run the posted events first. A parameterised suite tests the title of EmptyPhotos by
// itself, without a LibraryView.
class LibraryViewTest : public ::testing::Test
{
protected:
    // The order of these members matters: the store reference needs a workspace that exists, and
    // members are destroyed in reverse, so the view goes before the store it was built on.
    std::unique_ptr<Workspace> workspace = Workspace::demo();
    PhotoStore& store = workspace->store();
    std::unique_ptr<LibraryView> view;

    void SetUp() override
    {
        view = std::make_unique<LibraryView>(store);
        // A fatal failure here keeps googletest from running the test body, which relies on a
        // shown view.
        ASSERT_TRUE(test::showAt(*view, 1100, 760));
    }

    // The name must belong to an UlvaraLabel below the view: findChild gives null when nothing
    // matches, and the result is used directly.
    QString text(const char* name) { return view->findChild<design::UlvaraLabel*>(name)->text(); }
    bool showsEmptyState()
    {
        // Compares the stack's current page by pointer, so the answer does not depend on whether
        // the window is visible.
        return view->findChild<QStackedWidget*>("libraryContent")->currentWidget() ==
               view->findChild<QWidget*>("emptyPhotos");
    }
};

TEST_F(LibraryViewTest, ShowsTheVisiblePhotosByMonthWithTheToolbar)
{
    PhotoGrid& grid = *view->grid();
    const std::vector<const PhotoAsset*> visible = store.visiblePhotos();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(text("libraryCount"), QString::number(visible.size()) + " elementos");
    EXPECT_TRUE(view->findChild<design::UlvaraLabel*>("libraryDemo")->isVisible());
    EXPECT_FALSE(view->findChild<design::UlvaraSymbolButton*>("libraryRevealFolder")->isEnabled());
    EXPECT_TRUE(view->wideToolbar());

    // The expected sections come from the same grouping function and the same photos, so this
    // checks that the grid follows groupPhotos, not that the grouping itself is right.
    const GroupedPhotos expected = groupPhotos(visible, LibraryGrouping::months);
    // Fatal on purpose: the loop below uses one index for both lists.
    ASSERT_EQ(grid.sections().size(), expected.sections.size());
    for (std::size_t i = 0; i < expected.sections.size(); ++i) {
        EXPECT_EQ(grid.sections()[i].header->title,
                  QString::fromStdString(sectionTitle(expected.sections[i].key, LibraryGrouping::months)));
        EXPECT_EQ(grid.sections()[i].photos.size(), expected.sections[i].count);
    }
    // No load running is not enough: that is also so before the first paint has asked for any.
    EXPECT_TRUE(test::waitUntil([&] {
        return grid.thumbnails().hasPicture(grid.photoAt({0, 0}));
    })) << "the demonstration pictures render";
    ASSERT_TRUE(test::waitForPictures(grid.thumbnails()));
    test::saveScreenshot(*view, "fotos-meses");

    auto* days = view->findChild<design::UlvaraSegmentedControl*>("libraryGrouping");
    // Segment 3 is the one for days, as the next check shows. Its rectangle is in the control's
    // own coordinates, which mouseClick expects.
    QTest::mouseClick(days, Qt::LeftButton, Qt::NoModifier, days->segmentRect(3).center());
    EXPECT_EQ(view->grouping(), LibraryGrouping::days);
    EXPECT_EQ(grid.sections().size(), groupPhotos(visible, LibraryGrouping::days).sections.size());
    ASSERT_TRUE(test::waitForPictures(grid.thumbnails()));
    test::saveScreenshot(*view, "fotos-dias");
}

TEST_F(LibraryViewTest, TileSizeAndNarrowWindows)
{
    PhotoGrid& grid = *view->grid();
    const int columns = grid.columnCount(0);
    view->findChild<QSlider*>("libraryTileSize")->setValue(150);
    EXPECT_EQ(view->tileSize(), 150);
    // Smaller tiles leave room for more columns, so this needs a starting tile size well above
    // 150.
    EXPECT_GT(grid.columnCount(0), columns);
    // QSlider clamps a value to its range, so 400 arrives as the maximum, 310.
    view->findChild<QSlider*>("libraryTileSize")->setValue(400);
    EXPECT_EQ(view->tileSize(), 310) << "the slider keeps it between 150 and 310";

    // QWidget::resize does not go below the widget's minimum size, so a toolbar demanding more
    // room would show up as a width above 560.
    view->resize(560, 700);
    EXPECT_EQ(view->width(), 560) << "the one-row toolbar does not hold the screen wide";
    EXPECT_FALSE(view->wideToolbar());
    EXPECT_EQ(view->findChild<design::UlvaraSegmentedControl*>("libraryGrouping")->width(), 272);
    test::saveScreenshot(*view, "fotos-estrecho");
    view->resize(1100, 700);
    EXPECT_TRUE(view->wideToolbar());
}

TEST_F(LibraryViewTest, FilterSearchAndEmptyState)
{
    view->findChild<QComboBox*>("libraryFilter")->setCurrentIndex(static_cast<int>(PhotoFilter::duplicates));
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it. The index is the enum's number, so the entries must stand in the
    // order of PhotoFilter.
    emit view->findChild<QComboBox*>("libraryFilter")->activated(static_cast<int>(PhotoFilter::duplicates));
    EXPECT_EQ(store.filter(), PhotoFilter::duplicates);
    test::runPostedEvents(); // the list is built again on the next turn
    // Compares the two states instead of expecting a fixed one, so the test holds whether or not
    // the demonstration library has duplicates.
    EXPECT_EQ(showsEmptyState(), store.visiblePhotos().empty());

    // The filter goes back to all photos first, so that the query alone accounts for the empty
    // list that follows.
    store.setFilter(PhotoFilter::all);
    store.setQuery("ninguna foto se llama así");
    ASSERT_TRUE(test::waitUntil([&] { return showsEmptyState(); }, std::chrono::seconds(5)));
    EXPECT_EQ(view->findChild<design::UlvaraLabel*>("emptyPhotosTitle")->text(), "Sin coincidencias");
    EXPECT_EQ(text("libraryCount"), "0 elementos");
    test::saveScreenshot(*view, "fotos-sin-coincidencias");
    store.setQuery("");
    EXPECT_TRUE(test::waitUntil([&] { return !showsEmptyState(); }, std::chrono::seconds(5)));
}

// One state of the store and the title expected in it. The two flags and the query are put into
// the store as they are, and the name becomes part of the test's name.
struct EmptyCase
{
    const char* name;
    bool opening;
    bool scanning;
    std::string query;
    QString title;
};

class EmptyPhotosStates : public ::testing::TestWithParam<EmptyCase>
{};

// An empty list while the folder is read is no empty library: the first scan of a new library
// said "Aquí empieza tu historia" until its photos came.
TEST_P(EmptyPhotosStates, TitleFollowsTheReadingAndTheSearch)
{
    const EmptyCase& c = GetParam();
    // A library without photos: the list is empty in all the cases, so the title can depend on the
    // flags and the query alone.
    auto workspace = test::Workspace::library({});
    PhotoStore& store = workspace->store();
    // Built before the store is changed, so the title has to follow the changes; reading the store
    // once in the constructor would not pass. The checks run without a turn of the event loop in
    // between.
    EmptyPhotos empty(store);
    store.setQuery(c.query);
    store.setOpeningLibrary(c.opening);
    store.setScanning(c.scanning);
    // A query wins over the reading: with scanning set and "zzz" as the query the title is "Sin
    // coincidencias", not "Leyendo tu carpeta…".
    EXPECT_EQ(empty.findChild<design::UlvaraLabel*>("emptyPhotosTitle")->text(), c.title);
    // With both flags down the query alone decides: "opening" moves on to "Aquí empieza tu
    // historia", while "search while scanning" keeps its title.
    store.setOpeningLibrary(false);
    store.setScanning(false);
    EXPECT_EQ(empty.findChild<design::UlvaraLabel*>("emptyPhotosTitle")->text(),
              c.query.empty() ? "Aquí empieza tu historia" : "Sin coincidencias")
        << "once read";
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyPhotosStates,
                         ::testing::Values(EmptyCase{"opening", true, true, "", "Leyendo tu carpeta…"},
                                           EmptyCase{"scanning", false, true, "", "Leyendo tu carpeta…"},
                                           EmptyCase{"read", false, false, "", "Aquí empieza tu historia"},
                                           EmptyCase{"search while scanning", false, true, "zzz",
                                                     "Sin coincidencias"}),
                         [](const ::testing::TestParamInfo<EmptyCase>& tested) {
                             std::string name = tested.param.name;
                             // Googletest takes only letters, digits and underscores in these
                             // names, so "search while scanning" becomes "search_while_scanning".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(LibraryViewTest, SectionHeaderOpensItsPeriodOnTheTimeline)
{
    PhotoGrid& grid = *view->grid();
    // A copy, so the period expected below does not depend on what the grid holds after the click.
    const PhotoAsset newest = grid.photoAt({0, 0});
    // headerRect counts from the top of the scrolled content; taking off the scroll position gives
    // the viewport coordinates a mouse event needs.
    const QRect header = grid.headerRect(0).translated(0, -grid.scrollPosition());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, header.topLeft() + QPoint(20, 10));
    EXPECT_EQ(store.destination(), Destination::time);
    EXPECT_EQ(store.timelineScale(), 1);
    ASSERT_TRUE(store.timelinePeriod());
    // The screen still groups by months, so the header stands for the month in which its first
    // photo was taken. The check above is fatal because the optional is dereferenced here.
    EXPECT_EQ(*store.timelinePeriod(),
              TimelinePeriod(*captureDateOf(newest.original.captureText), DropPrecision::month));
}

TEST_F(LibraryViewTest, TilesSelectOpenDragAndChangeThroughTheirMenu)
{
    PhotoGrid& grid = *view->grid();
    const Uuid first = grid.photoAt({0, 0}).id;
    const Uuid second = grid.photoAt({0, 1}).id;
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(grid, {0, 0}));
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{first});
    // With Control held the click adds to the selection; the plain click before it selected its
    // photo alone.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, test::centreOf(grid, {0, 1}));
    EXPECT_EQ(store.selected(), (std::unordered_set<Uuid>{first, second}));
    test::saveScreenshot(*view, "fotos-seleccion");

    // A drag from a selected tile carries the selection; from another tile only that photo.
    std::unique_ptr<QMimeData> both(grid.dragData({0, 1}));
    EXPECT_TRUE(both->text().startsWith("ulv-photo:"));
    // The ids are separated by commas, so one comma means two photos.
    EXPECT_EQ(both->text().count(','), 1);
    std::unique_ptr<QMimeData> single(grid.dragData({0, 2}));
    EXPECT_EQ(single->text(), "ulv-photo:" + QString::fromStdString(grid.photoAt({0, 2}).id.toString()));
    EXPECT_EQ(store.selected().size(), 2u) << "dragging changes no selection";

    // The menu's favourite entry changes the catalog's record.
    const bool favourite = grid.photoAt({0, 2}).personal.favorite;
    const Uuid third = grid.photoAt({0, 2}).id;
    // Emits the signal in place of a right click, with the position in screen coordinates. The
    // handler has to return while the menu is still open, since the next line looks for it among
    // the grid's children.
    emit grid.contextMenuRequested({0, 2}, grid.viewport()->mapToGlobal(test::centreOf(grid, {0, 2})));
    auto* menu = grid.findChild<QMenu*>("photoTileMenu");
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions()) {
        // A separator has no text and appears as the empty string in the expected list.
        titles << action->text();
    }
    // No story is open here: no entry takes the photo out of one.
    EXPECT_EQ(titles, (QStringList{"Abrir", favourite ? "Quitar de favoritos" : "Marcar como favorita",
                                   "Añadir a…", "Usar como portada", "Ver en Tiempo",
                                   "Mostrar en el gestor de archivos", "", "Ocultar de la fototeca"}));
    // Entry 1 is the favourite one, as the comparison above has just established.
    menu->actions()[1]->trigger();
    menu->close();
    const auto& assets = store.catalog().assets;
    // Looks the record up by id in the store's catalog, not through the grid, whose list may be
    // rebuilt later than the catalog changes.
    const auto record =
        std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& p) { return p.id == third; });
    EXPECT_EQ(record->personal.favorite, !favourite);

    // A double click opens the photo and leaves it the only one selected.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(grid, {0, 0}));
    EXPECT_EQ(store.focusedID(), grid.photoAt({0, 0}).id);
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{grid.photoAt({0, 0}).id});
}

TEST_F(LibraryViewTest, ATileIsDrawnAnewWhenWhatItShowsChanges)
{
    PhotoGrid& grid = *view->grid();
    const GridItem item{0, 2};
    const Uuid id = grid.photoAt(item).id;
    // Renders the tile's part of the viewport afresh at each call; the images are then compared
    // pixel by pixel.
    const auto grabTile = [&] {
        return grid.viewport()->grab(grid.itemRect(item).translated(0, -grid.scrollPosition())).toImage();
    };
    // The screen rebuilds on a later turn after a change of the catalog: wait for the tile to become
    // what it should, or to change from what it was.
    const auto tileOnceItIs = [&](const QImage& expected) {
        EXPECT_TRUE(test::waitForPictures(grid.thumbnails()));
        return test::waitUntil([&] { return grabTile() == expected; });
    };
    const auto tileOnceChangedFrom = [&](const QImage& before) {
        // Loads under way finish first, because a placeholder giving way to its picture would also
        // count as a change.
        EXPECT_TRUE(test::waitForPictures(grid.thumbnails()));
        QImage now;
        // The result of the wait is dropped on purpose: after a timeout the last image still
        // equals the one before, and the caller's EXPECT_NE fails.
        test::waitUntil([&] { return (now = grabTile()) != before; });
        return now;
    };
    // The tile as it is drawn for good: with its picture.
    ASSERT_TRUE(test::waitUntil([&] { return grid.thumbnails().hasPicture(grid.photoAt(item)); }));
    const QImage first = grabTile();
    toggleFavorite(store, id);
    const QImage favourite = tileOnceChangedFrom(first);
    EXPECT_NE(favourite, first) << "the heart";
    store.setSelected({id});
    // Measured against the tile with the heart, not the first image, so the heart cannot pass for
    // the selection mark.
    EXPECT_NE(tileOnceChangedFrom(favourite), favourite) << "the selection mark and frame";
    store.setSelected({});
    // Toggled a second time, the favourite returns to its starting value whatever that was. With
    // the selection cleared too, the tile must match the first image exactly.
    toggleFavorite(store, id);
    EXPECT_TRUE(tileOnceItIs(first));
}

} // namespace
} // namespace ulv
