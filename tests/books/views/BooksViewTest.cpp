// The books screen and editor in a window of their own: a book made from the selection, the
// editor's controls and rules, an honest "guardado", and a PDF exported from real photos.

#include "BookTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "books/BookEditing.h"
#include "books/BookLooks.h"
#include "books/views/BookSceneView.h"
#include "books/views/PhotoBooksView.h"
#include "catalog/CatalogErrors.h"
#include "design/FileDialogFolder.h"
#include "design/SectionedGrid.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "support/GridCells.h"
#include "support/ScopedPicturesFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace ulv::books {
namespace {

// Holds a scratch library, its features and the books screen built on both. A test usually
// prepares the catalog and the selection, calls show(), then drives the controls by object name.
class BooksView : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    FeatureLibrary features{fixture.dir / "data"};
    // The answers the PDF panel will give, in order; nullopt is a panel closed without a choice.
    // Each opening takes one from the front, so a test must queue an answer before any click that
    // opens the panel.
    std::deque<std::optional<std::filesystem::path>> destinations;
    // What each opening of the panel was offered: entry n here and in proposedFolders belongs to
    // opening n. Empty means that no panel opened.
    std::vector<std::string> proposed;
    std::vector<std::filesystem::path> proposedFolders;
    std::unique_ptr<PhotoBooksView> view;

    void SetUp() override { features.activate(*fixture.store); }
    // The screen works on the store and the features, so it goes before them.
    void TearDown() override { view.reset(); }

    // Writes real files and makes them the whole catalog, replacing what was there. Photo i has
    // the hue i * 50 % 360, so photo 3 is 150 and photo 8 is 40; the test of the chooser's
    // pictures repeats this formula and must change with it.
    std::vector<PhotoAsset> photos(int count)
    {
        std::vector<PhotoAsset> assets;
        for (int i = 0; i < count; ++i) {
            const std::string name = "foto" + std::to_string(i) + ".jpg";
            test::writeSolidJpeg(fixture.library / name, 300, 200, QColor::fromHsv(i * 50 % 360, 200, 220));
            assets.push_back(fixture.photo(name));
        }
        fixture.setPhotos(assets);
        return assets;
    }

    void show()
    {
        // The callback stands in for the file dialog: it records the folder and name proposed,
        // then returns the next queued answer at once.
        view = std::make_unique<PhotoBooksView>(
            *fixture.store, features,
            [this](QWidget*, const std::filesystem::path& folder, const std::string& name) {
                proposedFolders.push_back(folder);
                proposed.push_back(name);
                auto next = destinations.front();
                destinations.pop_front();
                return next;
            });
        view->resize(1100, 800);
        view->show();
    }

    // A new book of `count` photos, all selected, opened in the editor.
    void openBookOf(int count)
    {
        std::unordered_set<Uuid> all;
        for (const PhotoAsset& photo : photos(count)) {
            all.insert(photo.id);
        }
        fixture.store->setSelected(all);
        show();
        view->createPhotoBook();
    }

    // Valid only while a book is open: view->editor() is null once the editor closes.
    BookEditor& editor() { return *view->editor(); }
    // Gives nullptr when no child has that type and object name, and the tests use the result
    // unchecked, so a control renamed in the views must be renamed here too.
    template <typename T> T* find(const char* name) { return view->findChild<T*>(QString::fromLatin1(name)); }
    QString text(const char* name) { return find<design::UlvaraLabel>(name)->text(); }
    // Both conditions are needed: the previous pages stay on show while new ones are prepared, so
    // hasPreview() alone could be true too early. Returns false if the wait runs out, hence the
    // ASSERT_TRUE around its calls.
    bool previewReady()
    {
        return test::waitUntil([&] { return editor().hasPreview() && !editor().busy(); });
    }
};

TEST_F(BooksView, CreatesABookOfTheSelectionAndOpensIt)
{
    const std::vector<PhotoAsset> assets = photos(3);
    // The selection is a set without order, so the book is expected in catalog order: photo 0,
    // then photo 2.
    fixture.store->setSelected({assets[2].id, assets[0].id});
    show();
    EXPECT_TRUE(find<QWidget>("primerFotolibro")->isVisible());
    QTest::mouseClick(find<design::UlvaraButton>("crearFotolibro"), Qt::LeftButton);
    ASSERT_EQ(features.books().size(), 1u);
    EXPECT_EQ(features.books()[0].photos, (std::vector<Uuid>{assets[0].id, assets[2].id}));
    // The book reaches the disk on creation, before anyone presses save.
    EXPECT_TRUE(std::filesystem::exists(features.directory() / FeatureLibrary::kBooksFile));
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(find<QLineEdit>("tituloDelLibro")->text(), "Mis recuerdos");
    ASSERT_TRUE(previewReady());
    EXPECT_TRUE(find<BookSceneView>("libro3D")->isVisible());

    QTest::mouseClick(find<design::UlvaraButton>("volver"), Qt::LeftButton);
    EXPECT_EQ(view->editor(), nullptr);
    // The invitation to make a first book stays hidden, since the list now holds one.
    EXPECT_FALSE(find<QWidget>("primerFotolibro")->isVisible());

    // Another library's list without the open book closes its editor.
    view->openBook(features.books()[0].id);
    ASSERT_NE(view->editor(), nullptr);
    features.setBooks({});
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_TRUE(find<QWidget>("primerFotolibro")->isVisible());
}

TEST_F(BooksView, EmptyBookHasOneSpreadAndNothingToExport)
{
    show();
    view->createPhotoBook();
    // With no photos the counter still shows one spread, and never 1 / 0; both arrows are off
    // because there is nowhere to turn.
    EXPECT_EQ(text("contadorDePliegos"), "1 / 1");
    EXPECT_FALSE(find<design::UlvaraButton>("pliegoAnterior")->isEnabled());
    EXPECT_FALSE(find<design::UlvaraButton>("pliegoSiguiente")->isEnabled());
    EXPECT_FALSE(find<design::UlvaraButton>("exportarPDF")->isEnabled());
}

TEST_F(BooksView, ATemplateWithFewerSpreadsKeepsTheEditorOnTheLastOne)
{
    openBookOf(10);
    ASSERT_TRUE(previewReady());
    // Spreads are counted from 0 in code and from 1 on screen, so 4 reads as 5 / 5.
    editor().setSpread(4);
    EXPECT_EQ(text("contadorDePliegos"), "5 / 5");
    auto* picker = find<QComboBox>("plantilla");
    // Changing the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is emitted by hand.
    picker->setCurrentIndex(3);
    emit picker->activated(3);
    EXPECT_EQ(features.books()[0].bookTemplate, BookTemplate::instant);
    // The ten photos now fill three spreads. Spread 4 no longer exists, so the editor falls back
    // to the last, index 2.
    EXPECT_EQ(editor().spread(), 2);
    EXPECT_EQ(text("contadorDePliegos"), "3 / 3");
    ASSERT_TRUE(previewReady());
    EXPECT_FALSE(find<design::UlvaraButton>("pliegoSiguiente")->isEnabled());
}

TEST_F(BooksView, SavedIsSaidOnlyWhenBooksJsonWasWritten)
{
    show();
    view->createPhotoBook();
    QTest::mouseClick(find<design::UlvaraButton>("guardar"), Qt::LeftButton);
    // The successful save comes first, so the message checked after the failure must have replaced
    // this one.
    EXPECT_EQ(editor().message(), QString::fromUtf8(kSavedMessage));

    const std::filesystem::path file = features.directory() / FeatureLibrary::kBooksFile;
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "x"); // the file's place is taken: the write fails
    auto* subtitle = find<QLineEdit>("subtitulo");
    // Real key presses, so the change travels through the field's own signals into the book.
    QTest::keyClicks(subtitle, "Julio");
    QTest::mouseClick(find<design::UlvaraButton>("guardar"), Qt::LeftButton);
    EXPECT_NE(editor().message(), QString::fromUtf8(kSavedMessage));
    EXPECT_TRUE(editor().message().startsWith("No se pudieron guardar los cambios: "))
        << editor().message().toStdString();
    EXPECT_EQ(features.books()[0].subtitle, "Julio") << "the book keeps the change in memory";
}

TEST_F(BooksView, ExportsTheBookMadeInTheWindowAsAPdf)
{
    openBookOf(5);
    ASSERT_TRUE(previewReady());
    const std::filesystem::path destination = fixture.dir / "Mis recuerdos.pdf";
    destinations.push_back(destination);
    QTest::mouseClick(find<design::UlvaraButton>("exportarPDF"), Qt::LeftButton);
    // The message is waited for as well, because an editor that is not busy may simply not have
    // begun.
    ASSERT_TRUE(test::waitUntil([&] { return !editor().busy() && !editor().message().isEmpty(); }));
    EXPECT_EQ(proposed, std::vector<std::string>{"Mis recuerdos.pdf"});
    EXPECT_EQ(editor().message().toStdString(), "PDF exportado · 6 páginas");
    // The store's mark for a running image job must be cleared at the end, or later exports would
    // be refused.
    EXPECT_FALSE(fixture.store->processingImages());
    // Where pdfinfo is installed, the page count is also read from the file itself and not only
    // from the editor's message.
    if (!QStandardPaths::findExecutable("pdfinfo").isEmpty()) {
        QProcess info;
        info.start("pdfinfo", {QString::fromStdString(destination.string())});
        info.waitForFinished(60000);
        EXPECT_TRUE(
            QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+6\\n")));
    }

    // The photos are deleted from the library: the notice counts them and there is nothing to export.
    fixture.setPhotos({});
    // The book still holds its five ids after the catalog is emptied; all five are missing, also
    // those not on this spread.
    editor().setSpread(1);
    EXPECT_EQ(text("fotosNoDisponibles").toStdString(),
              "5 fotos no están disponibles en esta biblioteca. Vuelve a añadirlas desde Añadir fotos.");
    EXPECT_FALSE(find<design::UlvaraButton>("exportarPDF")->isEnabled());
}

// The usual case: the library is the user's Pictures folder. The PDF's panel opens outside it, and
// next where the last PDF went: never where one was refused, nor among the originals.
TEST_F(BooksView, ThePdfPanelOpensOutsideTheOriginalsAndRemembersOnlyWhatTheExportTook)
{
    const test::ScopedPicturesFolder pictures(fixture.library, fixture.dir / "config");
    // The remembered folder outlives a single test, so it is cleared before this one and again by
    // the guard, which also runs when an ASSERT leaves early.
    design::rememberFileDialogChoice({});
    const auto forget = qScopeGuard([] { design::rememberFileDialogChoice({}); });
    // Checks the setup: unless the Pictures folder really is the library, the rest would prove
    // nothing.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(),
              fixture.library.string());
    openBookOf(2);
    ASSERT_TRUE(previewReady());
    const std::filesystem::path books = fixture.dir / "Libros";
    std::filesystem::create_directories(books);
    // One whole attempt: queues the panel's answer, presses export and waits until the editor is
    // idle, whether the file was written, refused or cancelled.
    const auto exportTo = [&](std::optional<std::filesystem::path> destination) {
        destinations.push_back(std::move(destination));
        QTest::mouseClick(find<design::UlvaraButton>("exportarPDF"), Qt::LeftButton);
        return test::waitUntil([&] { return !editor().busy(); });
    };

    ASSERT_TRUE(exportTo(books / "Mis recuerdos.pdf"));
    EXPECT_TRUE(editor().message().startsWith("PDF exportado")) << editor().message().toStdString();
    ASSERT_TRUE(exportTo(fixture.library / "foto0.jpg"));
    EXPECT_EQ(editor().message().toStdString(), kOtherOriginalRefusal);
    ASSERT_TRUE(exportTo(fixture.library / "Mis recuerdos.pdf"));
    ASSERT_TRUE(exportTo(std::nullopt));

    // A folder is proposed before its answer is given, so entry n shows what the answers before it
    // left behind: entry 1 follows the accepted PDF, entry 2 the refused original and entry 3 the
    // PDF placed in the library.
    ASSERT_EQ(proposedFolders.size(), 4u);
    // Both paths are resolved first, so that a symbolic link in either does not make one folder
    // look like two.
    const std::string first = std::filesystem::weakly_canonical(proposedFolders[0]).string();
    const std::string originals = std::filesystem::weakly_canonical(fixture.library).string();
    EXPECT_NE(first, originals);
    // rfind from position 0 returns 0 only when the text starts with the prefix. The slash keeps a
    // sibling such as /a/fotos2 from counting as inside /a/fotos.
    EXPECT_NE(first.rfind(originals + "/", 0), 0u) << first;
    EXPECT_EQ(proposedFolders[1], books);
    EXPECT_EQ(proposedFolders[2], books) << "the refused file's folder is not remembered";
    EXPECT_EQ(proposedFolders[3], books) << "nor the library folder";
}

TEST_F(BooksView, AnUnreadablePhotoShowsTheErrorAndKeepsThePreviousPages)
{
    const std::vector<PhotoAsset> assets = photos(4);
    fixture.store->setSelected({assets.begin()->id, assets[1].id, assets[2].id, assets[3].id});
    show();
    view->createPhotoBook();
    ASSERT_TRUE(previewReady());
    // The file is damaged only after the first preview is ready, so there are good pages to keep
    // when the turn to the next spread fails to read it.
    test::writeFile(fixture.library / "foto3.jpg", "dañada");
    editor().setSpread(1);
    ASSERT_TRUE(test::waitUntil([&] { return !editor().busy(); }));
    EXPECT_EQ(editor().message().toStdString(),
              "No se pudo leer la foto «foto3.jpg»: el archivo está dañado o no se puede abrir.");
    EXPECT_TRUE(editor().hasPreview());
}

TEST_F(BooksView, ExportIsRefusedWhileAnotherImageJobRuns)
{
    const std::vector<PhotoAsset> assets = photos(1);
    fixture.store->setSelected({assets[0].id});
    show();
    view->createPhotoBook();
    ASSERT_TRUE(previewReady());
    // Stands for another job in progress. No answer is queued for the panel, because the refusal
    // must come before it opens.
    fixture.store->setProcessingImages(true);
    editor().startPdfExport();
    EXPECT_EQ(editor().message().toStdString(), "Termina o detén el procesamiento actual antes de exportar.");
    EXPECT_TRUE(proposed.empty()) << "no panel opened";
    fixture.store->setProcessingImages(false);
}

} // namespace
} // namespace ulv::books

namespace ulv::books {
namespace {

// Finds the chooser among the top-level windows. The visibility check matters: a closed sheet may
// not be deleted yet, and nullptr is also how a test sees that it has closed.
QWidget* openSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "selectorDeFotosDelLibro" && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// The chooser's grid once its sheet shows, or nullptr.
design::SectionedGrid* offeredGrid()
{
    QWidget* sheet = nullptr;
    // The condition assigns as it checks, so sheet holds the window found by the last try.
    if (!test::waitUntil([&] { return (sheet = openSheet()) != nullptr; })) {
        return nullptr;
    }
    return sheet->findChild<design::SectionedGrid*>("fotosOfrecidas");
}

// Clicking adds a photo, or takes it out if the book has it. The tile is scrolled into view first,
// and its rectangle is then moved from content to viewport coordinates: a tile at y 900 with the
// grid scrolled by 600 is clicked at 300.
void clickTile(design::SectionedGrid& grid, int item)
{
    grid.scrollToItem({0, item});
    const QRect rect = grid.itemRect({0, item}).translated(0, -grid.scrollPosition());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rect.center());
}

TEST_F(BooksView, TheChooserAddsRemovesAndKeepsTheBookAtMost200)
{
    std::vector<PhotoAsset> assets = photos(3);
    // These records get no picture file here; the test looks at the book's list and not at its
    // pages. With the first three they make 202 photos, items 0 to 201, and the hidden one would
    // be item 202.
    for (int i = 0; i < 199; ++i) {
        assets.push_back(fixture.photo("otra" + std::to_string(i) + ".jpg"));
    }
    PhotoAsset hidden = fixture.photo("oculta.jpg");
    hidden.personal.hidden = true;
    assets.push_back(hidden);
    fixture.setPhotos(assets);
    show();
    view->createPhotoBook();
    // Nearly full already: 198 of the other photos.
    PhotoBookProject nearlyFull = features.books()[0];
    // Items 3 to 200 are 198 photos, which leaves room for two. Items 0, 1 and 2 stay out for the
    // clicks below.
    for (int i = 3; i < 201; ++i) {
        nearlyFull.photos.push_back(assets[static_cast<std::size_t>(i)].id);
    }
    editor().changeProject(nearlyFull);
    editor().openChooser();
    design::SectionedGrid* grid = offeredGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(openSheet()->windowTitle(), "Fotografías del libro") << "its window says what it is for";
    EXPECT_FALSE(grid->itemRect({0, 201}).isEmpty());
    EXPECT_TRUE(grid->itemRect({0, 202}).isEmpty()) << "the hidden photo is not offered";

    const auto book = [&] { return features.books()[0].photos; };
    // Photos are appended in the order of the clicks, not of the catalog: item 2 lands at position
    // 198 and item 0 at 199.
    clickTile(*grid, 2);
    clickTile(*grid, 0);
    EXPECT_EQ(book().size(), 200u);
    EXPECT_EQ(book()[198], assets[2].id);
    EXPECT_EQ(book()[199], assets[0].id);
    clickTile(*grid, 1);
    EXPECT_EQ(book().size(), 200u) << "a full book takes no more";
    // A second click on item 2 takes it out even though the book is full, and item 0 moves up to
    // be the last.
    clickTile(*grid, 2);
    EXPECT_EQ(book().size(), 199u);
    EXPECT_EQ(book().back(), assets[0].id);
    clickTile(*grid, 1);
    EXPECT_EQ(book().back(), assets[1].id) << "after a removal one more fits";
    // Taking out many photos moves the editor back into the book.
    editor().setSpread(99);
    EXPECT_EQ(editor().spread(), 99);
    // Takes out items 3 to 11, nine photos, which leaves 191. Spread 99 is then past the end and
    // the editor must stand on the new last one.
    for (int i = 3; i < 12; ++i) {
        clickTile(*grid, i);
    }
    EXPECT_EQ(editor().spread(), spreadCount(features.books()[0]) - 1);

    QTest::mouseClick(grid->window()->findChild<design::UlvaraButton*>("listo"), Qt::LeftButton);
    // The sheet may close a moment after the click, so its absence is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return openSheet() == nullptr; }));
}

// The offered photos point into the catalog; a rescan while the chooser is open (the first one runs
// right after start) replaces every record under them.
TEST_F(BooksView, TheChooserOffersThePhotosOfTheCatalogAfterARescan)
{
    std::vector<PhotoAsset> assets = photos(3);
    show();
    view->createPhotoBook();
    editor().openChooser();
    design::SectionedGrid* grid = offeredGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(test::gridCellNames(*grid), (QStringList{"foto0.jpg", "foto1.jpg", "foto2.jpg"}));

    // The rescan keeps this photo's id but changes its path, drops foto1.jpg and reverses the
    // order, so an old list would show in the names, the count and the positions.
    PhotoAsset renamed = assets[2];
    renamed.relativePath = "foto2 recortada.jpg";
    std::filesystem::rename(fixture.library / assets[2].relativePath, fixture.library / renamed.relativePath);
    fixture.setPhotos({renamed, assets[0]});
    // Painting the grid at once makes it read its photos again, now that the old records are gone.
    grid->grab();
    EXPECT_EQ(test::gridCellNames(*grid), (QStringList{"foto2 recortada.jpg", "foto0.jpg"}));

    // Item 0 is now the renamed photo; a chooser still using its old list would add foto0.jpg.
    clickTile(*grid, 0);
    EXPECT_EQ(features.books()[0].photos, std::vector<Uuid>{renamed.id});
}

// The chooser's tiles are pictures only: each names its photo (its own title, else its file name)
// where the pointer rests on it, and to a screen reader.
TEST_F(BooksView, EachChooserTileNamesItsPhotoUnderThePointer)
{
    std::vector<PhotoAsset> assets = photos(2);
    // Only the second photo has a title, so the first shows the file name used in its place.
    assets[1].personal.title = "Abuela en la playa";
    fixture.setPhotos(assets);
    show();
    view->createPhotoBook();
    editor().openChooser();
    design::SectionedGrid* grid = offeredGrid();
    ASSERT_NE(grid, nullptr);
    const QStringList names{"foto0.jpg", "Abuela en la playa"};
    EXPECT_EQ(test::gridCellNames(*grid), names);
    for (int item = 0; item < 2; ++item) {
        // The help event takes viewport coordinates, so the scroll position is subtracted from the
        // tile's place in the content.
        const QPoint centre = grid->itemRect({0, item}).translated(0, -grid->scrollPosition()).center();
        QHelpEvent rest(QEvent::ToolTip, centre, grid->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(grid->viewport(), &rest);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), names[item]);
    }
    // The tooltip belongs to the whole application and would otherwise still be showing in the
    // next test.
    QToolTip::hideText();
}

// After a rescan and a scroll every tile on screen shows its photo: none stays grey.
TEST_F(BooksView, TheChoosersPicturesComeBackAfterARescanAndAScroll)
{
    const std::vector<PhotoAsset> assets = photos(60);
    show();
    view->createPhotoBook();
    editor().openChooser();
    design::SectionedGrid* grid = offeredGrid();
    ASSERT_NE(grid, nullptr);
    // True when each tile whose centre lies in the frame has its photo's colour there. One tile
    // without its picture is enough to fail, and so is a frame with no tiles; waitUntil repeats
    // the check while pictures load.
    const auto tilesShowTheirPhotos = [&] {
        const QImage frame = grid->viewport()->grab().toImage();
        int shown = 0;
        for (const design::GridItem item : grid->visibleItems()) {
            const QPoint centre = grid->itemRect(item).translated(0, -grid->scrollPosition()).center();
            if (!frame.rect().contains(centre)) {
                // visibleItems may include a tile cut by the edge whose centre is outside the
                // frame, where there is no pixel to read.
                continue;
            }
            ++shown;
            // The expected hue comes from the item's position, as in photos(): item 8 is 40. The
            // tolerance of 20 leaves room for JPEG and scaling.
            if (!test::near(frame.pixelColor(centre), QColor::fromHsv(item.item * 50 % 360, 200, 220), 20)) {
                return false;
            }
        }
        return shown > 0;
    };
    ASSERT_TRUE(test::waitUntil(tilesShowTheirPhotos));

    fixture.setPhotos(assets); // the rescan: the same photos in new records
    // Going to the end brings up tiles whose pictures may not have been loaded before the rescan;
    // going back then checks the first ones again.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    EXPECT_TRUE(test::waitUntil(tilesShowTheirPhotos));
    grid->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(test::waitUntil(tilesShowTheirPhotos));
}

// What ended in std::bad_alloc: a new book filled from the chooser while the start-up scan replaced
// the catalog, then turned to its second spread.
TEST_F(BooksView, ANewBookFilledAcrossARescanTurnsToItsSecondSpread)
{
    const std::vector<PhotoAsset> assets = photos(6);
    show();
    view->createPhotoBook();
    editor().openChooser();
    design::SectionedGrid* grid = offeredGrid();
    ASSERT_NE(grid, nullptr);
    // The same six photos in new records, replaced while the chooser is open and before the first
    // click.
    fixture.setPhotos(assets);
    for (int item = 0; item < 6; ++item) {
        clickTile(*grid, item);
    }
    QTest::mouseClick(grid->window()->findChild<design::UlvaraButton*>("listo"), Qt::LeftButton);
    ASSERT_EQ(features.books()[0].photos.size(), 6u);
    // Without a second spread the next button would be off and the click below would test nothing.
    ASSERT_GE(spreadCount(features.books()[0]), 2);
    ASSERT_TRUE(previewReady());
    QTest::mouseClick(find<design::UlvaraButton>("pliegoSiguiente"), Qt::LeftButton);
    ASSERT_TRUE(previewReady());
    EXPECT_EQ(text("contadorDePliegos").toStdString(),
              "2 / " + std::to_string(spreadCount(features.books()[0])));
    EXPECT_TRUE(editor().message().isEmpty()) << editor().message().toStdString();
}

TEST_F(BooksView, TheBookTurnsItsPageAndClosesToItsCover)
{
    openBookOf(5);
    ASSERT_TRUE(previewReady());
    BookSceneView& scene = *find<BookSceneView>("libro3D");
    double clock = 50;
    // The turn follows this variable, so it stays at its start, at 50, until the test moves the
    // time.
    scene.setClock([&clock] { return clock; });
    QTest::mouseClick(find<design::UlvaraButton>("pliegoSiguiente"), Qt::LeftButton);
    ASSERT_TRUE(previewReady());
    EXPECT_TRUE(scene.scene().turning());
    EXPECT_EQ(scene.scene().turnDirection(), 1);

    // A third of the way the page rises above the book, right of the spine; once the turn ends
    // only the floor shows there.
    const QColor paper = paperColor(BookTemplate::linen, false);
    // Counts the points of paper colour in the top sixth of the frame, between the middle and
    // three quarters of its width, taking every second column. In a frame of 800 by 600 that is y
    // 0 to 99 and x 400 to 598.
    const auto paperAboveTheBook = [&] {
        const QImage frame = scene.grab().toImage();
        int count = 0;
        for (int y = 0; y < frame.height() / 6; ++y) {
            for (int x = frame.width() / 2; x < frame.width() * 3 / 4; x += 2) {
                count += test::near(frame.pixelColor(x, y), paper, 6) ? 1 : 0;
            }
        }
        return count;
    };
    clock += 0.3;
    // At 50.3 the turning page stands in that area. The limit of 200 is well above a few stray
    // pixels of a similar colour.
    EXPECT_GT(paperAboveTheBook(), 200);
    // The clock is now 0.3 past a whole turn counted from its start, so the turn must end.
    clock += kTurnSeconds;
    ASSERT_TRUE(test::waitUntil([&] { return !scene.scene().turning(); }));
    EXPECT_EQ(paperAboveTheBook(), 0);

    // On the closed book there are no spreads to move between, so both arrows are off, and the
    // scene must contain the closed cover itself.
    QTest::mouseClick(find<design::UlvaraButton>("portada"), Qt::LeftButton);
    EXPECT_FALSE(find<design::UlvaraButton>("pliegoSiguiente")->isEnabled());
    EXPECT_FALSE(find<design::UlvaraButton>("pliegoAnterior")->isEnabled());
    const std::vector<SceneNode> nodes = scene.scene().nodes(clock);
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                            [](const SceneNode& n) { return n.role == SceneRole::closedCover; }));
}

} // namespace
} // namespace ulv::books
