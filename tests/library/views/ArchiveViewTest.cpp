// The archive: the library folder's folders, collapsed at first, their rows and buttons.

#include "ViewTestSupport.h"

#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "library/views/ArchiveView.h"
#include "photoviews/CellThumbnails.h"

#include <QTest>
#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::Workspace;

// Opens the archive on a small library and works it with mouse clicks: a folder is expanded, its
// rows' buttons are pressed and the effects are read from the store and from the workspace's
// desktop, which records what was revealed or opened. The four photos made here give three
// folders, and "2023/12" holds both an undated photo and a missing original, so one open folder
// serves both row cases. A second test covers the demonstration library.
std::vector<PhotoAsset> folderPhotos()
{
    PhotoAsset top = test::makeAsset("suelta.jpg", "2024:05:01 10:00:00");
    PhotoAsset may = test::makeAsset("2024/05/mayo.jpg", "2024:05:02 10:00:00");
    PhotoAsset december = test::makeAsset("2023/12/diciembre.jpg");
    PhotoAsset gone = test::makeAsset("2023/12/perdida.jpg", "2023:12:24 20:00:00");
    gone.state = AssetState::missing;
    return {top, may, december, gone};
}

TEST(ArchiveViewTest, FoldersOpenAndTheirRowsOpenOrRevealPhotos)
{
    auto workspace = Workspace::library(folderPhotos());
    PhotoStore& store = workspace->store();
    store.navigate(Destination::files);
    ArchiveView view(store);
    ASSERT_TRUE(test::showAt(view, 1000, 700));

    ASSERT_EQ(view.folders().size(), 3u);
    // A photo with no folder in its path is filed under "/", which sorts before the named folders.
    EXPECT_EQ(view.folders()[0].folder, "/");
    EXPECT_EQ(view.folders()[1].folder, "2023/12");
    EXPECT_EQ(view.folders()[2].folder, "2024/05");
    EXPECT_EQ(view.findChild<design::UlvaraLabel*>("archiveLocation")->text(),
              QString::fromStdString(workspace->libraryFolder().string()));
    EXPECT_TRUE(view.findChild<design::UlvaraButton*>("archiveOpenFolder")->isEnabled());
    EXPECT_FALSE(view.itemRect({1, 0}).isValid()) << "folders start closed";

    // Header and row rectangles are in content coordinates, so the scroll position is subtracted
    // to get the point in the viewport.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      view.headerRect(1).translated(0, -view.scrollPosition()).center());
    ASSERT_TRUE(view.isExpanded("2023/12"));
    // Index 1 is the second of the folder's two photos, so a valid rectangle shows that the
    // folder's rows are laid out.
    ASSERT_TRUE(view.itemRect({1, 1}).isValid());
    // The pictures load in the background, so the screenshot has to wait for them.
    test::waitForPictures(*view.findChild<CellThumbnails*>());
    test::saveScreenshot(view, "archivo");

    // Rows keep the visible order, newest first: the dated missing original, then the undated photo.
    ASSERT_EQ(view.folders()[1].photos[0]->relativePath, "2023/12/perdida.jpg");
    // The missing original's row: its file-manager button does nothing, its open button opens it.
    const QRect missing = view.itemRect({1, 0}).translated(0, -view.scrollPosition());
    // The button rectangles are computed from the row's size and are relative to its top left
    // corner, which is why that corner is added for each click.
    const QSize row = missing.size();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      missing.topLeft() + ArchiveView::revealButtonRect(row).center());
    // Checked before the available photo's button is clicked, so the single entry expected later
    // can only come from that photo.
    EXPECT_TRUE(workspace->desktop().revealed.empty());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      missing.topLeft() + ArchiveView::openButtonRect(row).center());
    EXPECT_EQ(store.focusedID(), view.folders()[1].photos[0]->id);

    // An available photo's file-manager button shows its file.
    const QRect present = view.itemRect({1, 1}).translated(0, -view.scrollPosition());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      present.topLeft() + ArchiveView::revealButtonRect(row).center());
    ASSERT_EQ(workspace->desktop().revealed.size(), 1u);
    EXPECT_EQ(workspace->desktop().revealed[0].filename(), "diciembre.jpg");

    // "Abrir en el gestor de archivos" opens the library folder; a catalog change keeps the open
    // folder open.
    QTest::mouseClick(view.findChild<design::UlvaraButton*>("archiveOpenFolder"), Qt::LeftButton);
    ASSERT_EQ(workspace->desktop().opened.size(), 1u);
    // The edit changes nothing in the catalog but still goes through the store's editing path, so
    // the view has to keep its expanded folders by itself.
    store.editCatalog([](Catalog&) {});
    EXPECT_TRUE(view.isExpanded("2023/12"));
    EXPECT_TRUE(view.itemRect({1, 1}).isValid());
}

// Without a library folder on disk the location line shows a fixed text, and the button that would
// open the folder is disabled.
TEST(ArchiveViewTest, TheDemonstrationLibraryHasNoFolderToOpen)
{
    auto workspace = Workspace::demo();
    workspace->store().navigate(Destination::files);
    ArchiveView view(workspace->store());
    EXPECT_EQ(view.findChild<design::UlvaraLabel*>("archiveLocation")->text(), "Carpeta de demostración");
    EXPECT_FALSE(view.findChild<design::UlvaraButton*>("archiveOpenFolder")->isEnabled());
}

} // namespace
} // namespace ulv
