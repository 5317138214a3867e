// The inbox browser as the user sees it, on a store over fake photos: its rows in each scope, the
// empty states and their ways out, the tiles' clicks, drags and context action, the scope bar, the
// progress of a preparation and the folder bar.

#include "InboxWindow.h"
#include "OrganizingSupport.h"
#include "design/LinkButton.h"
#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/UlvaraBadge.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSegmentedControl.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/InboxFolderBar.h"
#include "inbox/views/InboxGridSource.h"
#include "inbox/views/InboxGuide.h"
#include "inbox/views/InboxPieces.h"
#include "inbox/views/InboxScopeBar.h"
#include "inbox/views/InboxStates.h"
#include "organizer/InboxPreviewScan.h"
#include "store/StoreTypes.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using design::GridItem;
using test::captureDate;
using test::runPostedEvents;
using test::waitUntil;
using test::writeFakePhoto;

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

class InboxBrowserTest : public test::OrganizingFixture
{
protected:
    InboxBrowserTest()
    {
        writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        writeFakePhoto(inbox / "viaje" / "b.jpg", "2023:07:20 18:00:00");
        writeFakePhoto(inbox / "c.jpg", std::nullopt);
        writeFakePhoto(inbox / "d.jpg", "2021:01:02 08:30:00");
    }

    // The browser in a window of its own.
    ImportBrowser& show(PhotoStore& store)
    {
        features = std::make_unique<FeatureLibrary>(data);
        features->activate(store);
        window.resize(1000, 640);
        browser = new ImportBrowser(store, features.get(), &window);
        browser->resize(window.size());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        runPostedEvents();
        return *browser;
    }

    // The empty state shows, with this first line and with this button in place to be clicked (none
    // when empty).
    static bool shows(ImportBrowser& view, const std::string& firstLine, const QString& button = {})
    {
        InboxEmptyStateView* state = view.emptyState();
        if (!state->isVisible() || state->content().lines.empty() || state->content().lines[0] != firstLine) {
            return false;
        }
        if (button.isEmpty()) {
            return state->button() == nullptr;
        }
        QWidget* shown = state->button();
        if (shown == nullptr || !shown->isVisible() || state->button()->text() != button) {
            return false;
        }
        // Laid out where a click lands: a click goes to whatever the window holds at that point.
        QWidget* window = shown->window();
        return window->childAt(shown->mapTo(window, shown->rect().center())) == shown;
    }

    QPoint centre(GridItem item) const
    {
        design::SectionedGrid* grid = browser->grid();
        return grid->itemRect(item).center() - QPoint(0, grid->scrollPosition());
    }

    // The tile as the grid shows it now, once its thumbnail has come: the paints already queued ask
    // for the pictures they lack, and the repaints their arrival queues are done.
    QImage tileImage(GridItem item) const
    {
        runPostedEvents();
        EXPECT_TRUE(test::waitUntil([&] { return browser->gridSource().thumbnails().pendingCount() == 0; }));
        runPostedEvents();
        design::SectionedGrid* grid = browser->grid();
        return grid->viewport()->grab(grid->itemRect(item).translated(0, -grid->scrollPosition())).toImage();
    }

    // The item of a photo by file name.
    std::optional<GridItem> itemOf(const std::string& name) const
    {
        const auto& groups = browser->model().groups();
        for (std::size_t section = 0; section < groups.size(); ++section) {
            for (std::size_t index = 0; index < groups[section].photos.size(); ++index) {
                if (groups[section].photos[index]->relativePath == name) {
                    return GridItem{static_cast<int>(section), static_cast<int>(index)};
                }
            }
        }
        return std::nullopt;
    }

    QWidget window;
    std::unique_ptr<FeatureLibrary> features;
    ImportBrowser* browser = nullptr;
};

TEST_F(InboxBrowserTest, RowsOfEachScope)
{
    auto store = openStore(options(), false);
    store->setStagingRoot(std::nullopt);
    store->setInboxMode(true);
    ImportBrowser& view = show(*store);

    // The inbox scope without a folder: chips and the prompt, nothing else.
    EXPECT_TRUE(view.chip(0)->isVisibleTo(&view));
    EXPECT_TRUE(view.folderPrompt()->isVisibleTo(&view));
    EXPECT_FALSE(view.folderStatus()->isVisibleTo(&view));
    EXPECT_FALSE(view.emptyState()->isVisibleTo(&view));
    EXPECT_EQ(view.grid()->columnCount(0), 0);
    EXPECT_EQ(view.folderBar()->folderLabel()->text(), "Ninguna carpeta elegida");
    EXPECT_TRUE(view.scopeBar()->folderButton()->buttonStyle().primary);

    store->startStagingScan(inbox);
    ASSERT_TRUE(
        waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    runPostedEvents(); // the browser's list is read again on the next turn
    EXPECT_FALSE(view.folderPrompt()->isVisibleTo(&view));
    EXPECT_TRUE(view.folderStatus()->isVisibleTo(&view));
    EXPECT_EQ(view.folderStatus()->text(), qtext(store->stagingScanState().statusText()));
    EXPECT_FALSE(view.scopeBar()->folderButton()->buttonStyle().primary);
    std::vector<std::pair<QString, long long>> chips;
    for (std::size_t index = 0; index < 4; ++index) {
        chips.emplace_back(view.chip(index)->text(), view.chip(index)->count());
    }
    EXPECT_EQ(chips, (std::vector<std::pair<QString, long long>>{
                         {"Todos", 4}, {"Con fecha", 3}, {"Sin fecha", 1}, {"Revisar fechas", 0}}));
    EXPECT_EQ(view.legend()->countBadge()->title(), "4 pendientes");
    EXPECT_EQ(view.legend()->hint()->text(), "Arrastra fotos a una fecha para organizarlas.");
    EXPECT_EQ(view.model().groups().size(), 3u);
    QTest::mouseClick(view.chip(2), Qt::LeftButton);
    EXPECT_EQ(view.model().inboxFilter(), InboxFilter::undated);
    EXPECT_TRUE(view.chip(2)->current());
    EXPECT_EQ(view.legend()->countBadge()->title(), "1 pendiente");

    // The period scope: neither chips nor the reading status; its own empty state and legend.
    QTest::mouseClick(view.scopeBar()->scopePicker(), Qt::LeftButton, Qt::NoModifier,
                      view.scopeBar()->scopePicker()->segmentRect(1).center());
    EXPECT_FALSE(store->inboxMode());
    runPostedEvents();
    EXPECT_FALSE(view.chip(0)->isVisibleTo(&view));
    EXPECT_FALSE(view.folderStatus()->isVisibleTo(&view));
    EXPECT_TRUE(view.emptyState()->isVisibleTo(&view));
    EXPECT_EQ(
        view.emptyState()->content().lines.at(0),
        "Selecciona un año, mes, semana, día, hora o minuto en la línea de tiempo para consultar sus fotos.");
    EXPECT_EQ(view.legend()->hint()->text(), "Selecciona un periodo en la línea de tiempo.");
    EXPECT_EQ(view.legend()->countBadge()->title(), "0 fotos");
    EXPECT_EQ(view.folderBar()->folderLabel()->text(), qtext(library.string()));
    EXPECT_FALSE(view.scopeBar()->automaticButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.scopeBar()->folderButton()->isVisibleTo(&view));

    store->setTimelinePeriod(TimelinePeriod(captureDate("2023:07:01 00:00:00"), DropPrecision::month));
    runPostedEvents();
    EXPECT_EQ(view.legend()->periodTitle()->text(), "julio 2023");
    EXPECT_EQ(view.legend()->explanation()->text(), "Marco magenta: fotos de este periodo.");
    EXPECT_EQ(view.emptyState()->content().lines.at(0),
              "No hay fotografías en este periodo. Vuelve al buzón para agregar algunas.");
}

TEST_F(InboxBrowserTest, EachEmptyStateAndItsWayOut)
{
    auto store = openStore(options(), false);
    store->setStagingRoot(inbox);
    ImportBrowser& view = show(*store);
    struct Case
    {
        const char* name;
        FolderPreviewState scan;
        bool assets;
        std::string query;
        std::string firstLine;
        QString button;
    };
    const std::vector<Case> cases = {
        {"reading", FolderPreviewState::loading(1, 4, 0), false, "",
         "Leyendo el buzón… Las fotos aparecerán conforme se encuentren.", ""},
        {"reading wins over a search", FolderPreviewState::loading(1, 4, 0), false, "zzz",
         "Leyendo el buzón… Las fotos aparecerán conforme se encuentren.", ""},
        {"unreadable entries", FolderPreviewState::ready(4, 1, 3, 0), false, "",
         "Hay archivos o carpetas sin acceso.", "Elegir carpeta…"},
        {"missing access", FolderPreviewState::failed("No hay permiso para leer o escribir el archivo."),
         false, "", "No se pudo leer la carpeta", "Volver a elegir carpeta…"},
        {"stopped", FolderPreviewState::cancelled(0), false, "", "La lectura se detuvo.", "Reanudar lectura"},
        {"nothing to organise", FolderPreviewState::ready(0, 0, 0, 0), false, "", "Buzón al día", ""},
        {"no match", FolderPreviewState::ready(4, 4, 0, 0), true, "zzz",
         "No hay coincidencias con tu búsqueda.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setStagingScanState(c.scan);
        store->setStagingAssets(c.assets
                                    ? std::vector<PhotoAsset>{test::makeAsset("a.jpg", "2023:07:14 10:00:00")}
                                    : std::vector<PhotoAsset>{});
        view.model().setSourceQuery(c.query);
        ASSERT_TRUE(waitUntil([&] { return shows(view, c.firstLine, c.button); }))
            << view.emptyState()->content().lines.at(0);
        EXPECT_EQ(view.emptyState()->button() != nullptr, !c.button.isEmpty());
        if (view.emptyState()->button() != nullptr) {
            EXPECT_EQ(view.emptyState()->button()->text(), c.button);
        }
    }
    // The failure shows its message as it is.
    store->setStagingScanState(FolderPreviewState::failed("<b>sin acceso</b>"));
    store->setStagingAssets({});
    view.model().setSourceQuery("");
    ASSERT_TRUE(
        waitUntil([&] { return shows(view, "No se pudo leer la carpeta", "Volver a elegir carpeta…"); }));
    EXPECT_EQ(view.emptyState()->content().lines.at(1), "<b>sin acceso</b>");
    auto* message = view.emptyState()->findChild<design::UlvaraLabel*>("inbox-empty-line-1");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);

    // The ways out: the folder panel, and a new reading of the same folder. A button is clicked only
    // once it shows (a rebuilt state shows its widgets on the next turn of the event loop).
    desktop->folders.push_back(std::nullopt);
    ASSERT_TRUE(
        waitUntil([&] { return shows(view, "No se pudo leer la carpeta", "Volver a elegir carpeta…"); }));
    QTest::mouseClick(view.emptyState()->button(), Qt::LeftButton);
    EXPECT_EQ(desktop->folderRequests.size(), 1u);
    store->setStagingScanState(FolderPreviewState::cancelled(0));
    ASSERT_TRUE(waitUntil([&] { return shows(view, "La lectura se detuvo.", "Reanudar lectura"); }));
    QTest::mouseClick(view.emptyState()->button(), Qt::LeftButton);
    EXPECT_NE(store->stagingScanState().kind(), FolderPreviewState::Kind::cancelled) << "the reading resumed";
    ASSERT_TRUE(
        waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    ASSERT_TRUE(waitUntil([&] { return !view.emptyState()->isVisibleTo(&view); }));
    EXPECT_EQ(view.model().filteredPhotos().size(), 4u);
}

// Every visible widget inside `inner` lies whole inside `outer`, and every label is as high as its
// wrapped text needs.
bool laidOutWhole(QWidget* inner, QWidget* outer)
{
    QList<QWidget*> widgets = inner->findChildren<QWidget*>();
    widgets.append(inner);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(outer)) {
            continue;
        }
        const QRect rect(widget->mapTo(outer, QPoint()), widget->size());
        if (!outer->rect().contains(rect)) {
            return false;
        }
        if (auto* label = qobject_cast<QLabel*>(widget);
            label != nullptr && label->wordWrap() &&
            label->height() < label->heightForWidth(label->width())) {
            return false;
        }
    }
    return true;
}

// The inbox folder gone while the window is open: the scan's failure is the catalog's "unavailable"
// text, written verbatim in the failed state under "No se pudo leer la carpeta" (whole: lines and
// button inside the list's room, in a pane of the height the timeline leaves it) and in the folder
// status line, which shows while an inbox folder is set; the failed state offers to choose it again.
// After a start that could not find the remembered inbox no folder is set: the failed state gives
// the reconnect text in place of the prompt, without a status line.
TEST_F(InboxBrowserTest, AFolderThatIsGoneShowsTheFailedStateWithTheStatusLineAndItsWayOut)
{
    PhotoStoreOptions storeOptions = options();
    storeOptions.inboxScanner = nullptr;
    auto store = openStore(std::move(storeOptions));
    ASSERT_EQ(store->stagingScanState().kind(), FolderPreviewState::Kind::ready);
    ImportBrowser& view = show(*store);
    window.resize(1000, 434);
    browser->resize(window.size());

    std::filesystem::rename(inbox, dir / "movido");
    store->startStagingScan(inbox);
    const QString unavailable = QStringLiteral(
        "La carpeta no está disponible. Conecta el disco o vuelve a elegir su ubicación. Tu organización se "
        "conserva.");
    ASSERT_TRUE(
        waitUntil([&] { return shows(view, "No se pudo leer la carpeta", "Volver a elegir carpeta…"); }));
    // The relayout of the list around the rebuilt state is queued for the following turns.
    runPostedEvents();
    EXPECT_EQ(qtext(view.emptyState()->content().lines.at(1)), unavailable);
    EXPECT_TRUE(view.folderStatus()->isVisibleTo(&view));
    EXPECT_EQ(view.folderStatus()->text(), unavailable);
    // The room the list gives the state below its chips and the status line.
    EXPECT_TRUE(laidOutWhole(view.emptyState(), view.emptyState()->parentWidget()));

    // The remembered inbox not found at the start: no folder is set, and the prompt gives way to it.
    const std::string lost = "Vuelve a elegir tu buzón para reconectar la carpeta: " + inbox.string();
    store->setStagingRoot(std::nullopt);
    store->setStagingScanState(FolderPreviewState::failed(lost));
    // The state is rebuilt for its new text: its button shows and is laid out on later turns.
    ASSERT_TRUE(
        waitUntil([&] { return shows(view, "No se pudo leer la carpeta", "Volver a elegir carpeta…"); }));
    EXPECT_FALSE(view.folderPrompt()->isVisibleTo(&view));
    EXPECT_FALSE(view.folderStatus()->isVisibleTo(&view));
    EXPECT_EQ(view.emptyState()->content().lines.at(1), lost);
    desktop->folders.push_back(std::nullopt);
    QTest::mouseClick(view.emptyState()->button(), Qt::LeftButton);
    EXPECT_EQ(desktop->folderRequests.size(), 1u);
}

TEST_F(InboxBrowserTest, TilesSelectWithCtrlDragTheirSelectionOrTheirGroupAndShowTheirDates)
{
    auto store = openStore();
    ImportBrowser& view = show(*store);
    design::SectionedGrid* grid = view.grid();
    const std::optional<GridItem> a = itemOf("a.jpg");
    const std::optional<GridItem> b = itemOf("viaje/b.jpg");
    const std::optional<GridItem> d = itemOf("d.jpg");
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(a->section, b->section) << "July 2023 holds both";
    const PhotoAsset* photoA = view.gridSource().photoAt(*a);
    const PhotoAsset* photoB = view.gridSource().photoAt(*b);
    const PhotoAsset* photoD = view.gridSource().photoAt(*d);
    const QImage unselected = tileImage(*a);

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre(*a));
    EXPECT_EQ(store->inboxSelection(), std::unordered_set<Uuid>{photoA->id});
    EXPECT_NE(tileImage(*a), unselected) << "the selection mark and frame";
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(*d));
    EXPECT_EQ(store->inboxSelection(), (std::unordered_set<Uuid>{photoA->id, photoD->id}));
    EXPECT_TRUE(store->selected().empty());
    EXPECT_EQ(view.legend()->selectionText()->text(), "2 seleccionadas");

    const std::string prefix(kStagingPayload);
    std::unique_ptr<QMimeData> selected(view.gridSource().dragData(*a));
    ASSERT_EQ(selected->text().toStdString().rfind(prefix, 0), 0u);
    EXPECT_EQ(payloadIDs(selected->text().toStdString().substr(prefix.size())),
              (std::unordered_set<Uuid>{photoA->id, photoD->id}));
    std::unique_ptr<QMimeData> alone(view.gridSource().dragData(*b));
    EXPECT_EQ(alone->text().toStdString(), prefix + photoB->id.toString());
    std::unique_ptr<QMimeData> group(view.gridSource().headerDragData(a->section));
    EXPECT_EQ(payloadIDs(group->text().toStdString().substr(prefix.size())),
              (std::unordered_set<Uuid>{photoA->id, photoB->id}));

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(*d));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(*a));
    EXPECT_TRUE(store->inboxSelection().empty());
    EXPECT_EQ(tileImage(*a), unselected);
    EXPECT_FALSE(view.legend()->selectionText()->isVisibleTo(&view));

    // The context action: the capture-date details of the photo.
    view.showCaptureDates(*photoA);
    ASSERT_NE(view.captureDatesSheet(), nullptr);
    EXPECT_EQ(view.captureDatesSheet()->width(), 570);
    EXPECT_EQ(view.captureDatesSheet()->windowTitle(), "Fechas detectadas");
    EXPECT_NE(view.captureDatesSheet()->findChild<QWidget*>("capture-date-summary"), nullptr);
    view.captureDatesSheet()->reject();
    EXPECT_TRUE(waitUntil([&] { return view.captureDatesSheet() == nullptr; })) << "deleted once closed";

    // Dragging the July group onto a month: the store prepares its plan.
    ASSERT_TRUE(store->handleDrop({group->text().toStdString()}, captureDate("2021:03:01 00:00:00"),
                                  DropPrecision::month));
    const std::optional<ImportPlan> plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->items.size(), 2u);
}

// "sin vista previa" counts the files the scan's quick reading found without a preview (the damaged
// file and the HEIC cut short), and stays as the scan left it: a JPEG cut short (as by a copy that
// stopped), which the quick reading reads well, shows its placeholder without changing the count
// when its tile is drawn, so the line does not change as the user scrolls.
TEST_F(InboxBrowserTest, TheCountWithoutPreviewIsTheScansAndTheTilesDoNotChangeIt)
{
    test::requireFixtureTool(test::FixtureTool::heifEnc);
    const std::filesystem::path card = dir / "Tarjeta";
    test::makeJpeg(card / "entera.jpg", 64, 48);
    test::makeJpeg(card / "cortada.jpg", 640, 480);
    test::makeHeic(card / "cortada.heic", 320, 240);
    for (const char* name : {"cortada.jpg", "cortada.heic"}) {
        std::filesystem::resize_file(card / name, std::filesystem::file_size(card / name) * 6 / 10);
    }
    test::writeFile(card / "dañada.jpg", "no es una imagen");
    PhotoStoreOptions storeOptions = options();
    storeOptions.inboxScanner = nullptr;
    auto store = openStore(std::move(storeOptions), false);
    ImportBrowser& view = show(*store);
    store->startStagingScan(card);
    ASSERT_TRUE(
        waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    runPostedEvents(); // the browser's list is read again on the next turn
    const std::string scanned = view.folderStatus()->text().toStdString();
    EXPECT_EQ(scanned, "4 archivos encontrados · 2 sin vista previa");
    // Every tile has tried its picture (they are all on screen): the whole one shows, the JPEG cut
    // short keeps its placeholder.
    const std::optional<GridItem> whole = itemOf("entera.jpg");
    const std::optional<GridItem> cut = itemOf("cortada.jpg");
    ASSERT_TRUE(whole && cut);
    const CellThumbnails& thumbnails = view.gridSource().thumbnails();
    const PhotoAsset* wholePhoto = view.gridSource().photoAt(*whole);
    const PhotoAsset* cutPhoto = view.gridSource().photoAt(*cut);
    ASSERT_TRUE(waitUntil([&] {
        return thumbnails.pendingCount() == 0 &&
               thumbnails.hasPicture(*wholePhoto, view.gridSource().sourceFile(*wholePhoto));
    }));
    EXPECT_FALSE(thumbnails.hasPicture(*cutPhoto, view.gridSource().sourceFile(*cutPhoto)));
    // The repaints the pictures' arrival queued are done before the line is read again.
    runPostedEvents();
    EXPECT_EQ(view.folderStatus()->text().toStdString(), scanned);
}

TEST_F(InboxBrowserTest, TilesShowThePictureOfTheInboxFile)
{
    // A real picture among the fake photos, in the inbox only: the library holds no such file.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 90));
    ASSERT_TRUE(picture.save(QString::fromStdString((inbox / "e.png").string())));
    auto store = openStore();
    ImportBrowser& view = show(*store);
    const std::optional<GridItem> e = itemOf("e.png");
    ASSERT_TRUE(e);
    const QImage tile = tileImage(*e);
    const PhotoAsset* photo = view.gridSource().photoAt(*e);
    EXPECT_TRUE(view.gridSource().thumbnails().hasPicture(*photo, view.gridSource().sourceFile(*photo)));
    // The middle of the thumbnail, below the tile's padding.
    const QColor middle = tile.pixelColor(tile.width() / 2, 40);
    EXPECT_NEAR(middle.red(), 20, 4);
    EXPECT_NEAR(middle.green(), 160, 4);
    EXPECT_NEAR(middle.blue(), 90, 4);
}

// Nothing of the inbox folder is left out silently: the photos and folders the scan left out for
// their names (counted by the scan itself, organizer/InboxPreviewScan.h) are counted below the
// status, with why and what to do.
TEST_F(InboxBrowserTest, PhotosWhoseNamesAreNotUtf8AreCountedBelowTheStatus)
{
    PhotoStoreOptions storeOptions = options();
    int leftOut = 0;
    storeOptions.inboxScanner = [&leftOut, scan = storeOptions.inboxScanner](
                                    const std::filesystem::path& folder, const StagingDelivery& deliver,
                                    const CancellationToken& cancellation) {
        PreviewScanResult result = scan(folder, deliver, cancellation);
        result.nonUtf8Files = leftOut;
        return result;
    };
    auto store = openStore(std::move(storeOptions), false);
    ImportBrowser& view = show(*store);
    const auto read = [&] {
        store->startStagingScan(inbox);
        return waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; });
    };
    ASSERT_TRUE(read());
    runPostedEvents();
    EXPECT_FALSE(view.nonUtf8Names()->isVisibleTo(&view));

    leftOut = 1;
    ASSERT_TRUE(read());
    runPostedEvents(); // the status row's layout
    EXPECT_EQ(store->stagingScanState().nonUtf8Files(), 1);
    EXPECT_EQ(view.folderStatus()->text(), "4 archivos encontrados");
    EXPECT_TRUE(view.nonUtf8Names()->isVisibleTo(&view));
    EXPECT_EQ(view.nonUtf8Names()->text(),
              "1 archivo no se muestra: su nombre no es UTF-8 válido. Renómbralo para organizarlo.");
    // Below the status line, and as high as its wrapped text needs.
    EXPECT_GT(view.nonUtf8Names()->mapTo(&view, QPoint()).y(),
              view.folderStatus()->mapTo(&view, QPoint()).y());
    EXPECT_GE(view.nonUtf8Names()->height(),
              view.nonUtf8Names()->heightForWidth(view.nonUtf8Names()->width()));
}

TEST_F(InboxBrowserTest, ScopeBarControlsFollowTheStore)
{
    auto store = openStore(options(), false);
    ImportBrowser& view = show(*store);
    InboxScopeBar* bar = view.scopeBar();
    EXPECT_FALSE(bar->automaticButton()->isEnabled()) << "an empty inbox";
    EXPECT_FALSE(bar->reloadButton()->isVisibleTo(&view));
    EXPECT_FALSE(bar->stopButton()->isVisibleTo(&view));

    // The reading's result comes on a later turn: until then it is reading.
    store->startStagingScan(inbox);
    ASSERT_EQ(store->stagingScanState().kind(), FolderPreviewState::Kind::loading);
    EXPECT_TRUE(bar->stopButton()->isVisibleTo(&view));
    EXPECT_FALSE(bar->reloadButton()->isVisibleTo(&view));
    EXPECT_FALSE(bar->automaticButton()->isEnabled()) << "while reading";
    ASSERT_TRUE(
        waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    runPostedEvents(); // the browser's list, which enables the arrangement, is read on the next turn
    EXPECT_TRUE(bar->reloadButton()->isVisibleTo(&view));
    EXPECT_TRUE(bar->automaticButton()->isEnabled());

    bar->automaticMenu()->aboutToShow();
    EXPECT_EQ(bar->onlySelectedAction()->text(), "Solo seleccionadas (0)");
    EXPECT_FALSE(bar->onlySelectedAction()->isEnabled());
    EXPECT_EQ(bar->wholeInboxAction()->text(), "Todo el buzón (4)");
    view.model().setInboxFilter(InboxFilter::undated);
    bar->selectVisibleAction()->trigger();
    ASSERT_EQ(store->inboxSelection().size(), 1u);
    EXPECT_EQ(view.model().photo(*store->inboxSelection().begin())->relativePath, "c.jpg");
    bar->automaticMenu()->aboutToShow();
    EXPECT_EQ(bar->onlySelectedAction()->text(), "Solo seleccionadas (1)");
    EXPECT_EQ(bar->wholeInboxAction()->text(), "Todo el buzón (4)") << "whatever the filter";

    // Typing filters at once and clears the selection.
    QTest::keyClicks(bar->searchField(), "VIAJE");
    EXPECT_EQ(view.model().sourceQuery(), "VIAJE");
    EXPECT_TRUE(store->inboxSelection().empty());

    // The help button shows and hides the guide without writing its file.
    const bool dismissed = store->inboxGuideDismissed();
    auto* help = bar->findChild<QAbstractButton*>("inbox-help");
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_NE(store->inboxGuideDismissed(), dismissed);
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(store->inboxGuideDismissed(), dismissed);
    EXPECT_FALSE(std::filesystem::exists(data / "inbox-guide-v1.json"));
    QTest::mouseClick(view.guideCard()->findChild<QAbstractButton*>("inbox-guide-dismiss"), Qt::LeftButton);
    EXPECT_TRUE(store->inboxGuideDismissed());
    EXPECT_TRUE(std::filesystem::exists(data / "inbox-guide-v1.json"));

    // "Carpeta…" shows the inbox afterwards, even when the panel is cancelled.
    store->setInboxMode(false);
    desktop->folders.push_back(std::nullopt);
    QTest::mouseClick(bar->folderButton(), Qt::LeftButton);
    EXPECT_TRUE(store->inboxMode());
    store->setOrganizing(true);
    EXPECT_FALSE(bar->folderButton()->isEnabled());
    EXPECT_FALSE(bar->automaticButton()->isEnabled());
    store->setOrganizing(false);
}

// The search field's text and placeholder take the appearance's ink: light on the dark panel.
TEST_F(InboxBrowserTest, SearchFieldIsReadableInBothAppearances)
{
    auto store = openStore(options(), false);
    ImportBrowser& view = show(*store);
    QLineEdit* field = view.scopeBar()->searchField();
    // The lightest pixel of the field on its panel: its ink there in the dark appearance.
    const auto lightest = [&] {
        const QImage image = field->parentWidget()->grab(field->geometry()).toImage();
        int lightness = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                lightness = std::max(lightness, image.pixelColor(x, y).lightness());
            }
        }
        return lightness;
    };
    for (const QString& text : {QString(), QStringLiteral("MMMM")}) {
        SCOPED_TRACE(text.isEmpty() ? "placeholder" : "typed text");
        field->setText(text);
        design::applyAppearance(&window, design::Appearance::dark);
        EXPECT_GT(lightest(), 150) << "dark ink on the dark panel";
        EXPECT_EQ(field->palette().color(QPalette::Text),
                  design::standardPalette(design::Appearance::dark).color(QPalette::Text));
        design::applyAppearance(&window, design::Appearance::light);
        EXPECT_EQ(field->palette().color(QPalette::Text),
                  design::standardPalette(design::Appearance::light).color(QPalette::Text));
    }
}

TEST_F(InboxBrowserTest, PreparationProgressAndTheFolderBar)
{
    auto store = openStore();
    ImportBrowser& view = show(*store);
    EXPECT_FALSE(view.progressRow()->isVisibleTo(&view));
    store->setLoadingStaging(true);
    store->setPlanProgress(0.999);
    EXPECT_TRUE(view.progressRow()->isVisibleTo(&view));
    EXPECT_EQ(view.progressText()->text(), "Preparando vista previa · 99 %");
    QTest::mouseClick(view.progressRow()->findChild<QAbstractButton*>("inbox-cancel-preparation"),
                      Qt::LeftButton);
    EXPECT_FALSE(store->loadingStaging());
    EXPECT_EQ(store->status(), "Vista previa cancelada · el buzón no cambió");
    EXPECT_FALSE(view.progressRow()->isVisibleTo(&view));

    InboxFolderBar* bar = view.folderBar();
    EXPECT_EQ(bar->levelPicker()->currentText(), "Mes");
    const auto titles = [&] {
        std::vector<std::string> result;
        for (const InboxGroup& group : view.model().groups()) {
            result.push_back(group.title);
        }
        return result;
    };
    const std::vector<std::string> monthTitles = titles();
    bar->levelPicker()->setCurrentIndex(0);
    bar->levelPicker()->activated(0);
    EXPECT_EQ(view.model().virtualLevel(), kGroupByYear);
    EXPECT_EQ(titles().size(), monthTitles.size());
    EXPECT_NE(titles(), monthTitles);
    EXPECT_FALSE(bar->restoreButton()->isVisibleTo(&view)) << "nothing to restore yet";
    QTest::mouseClick(bar->historyButton(), Qt::LeftButton);
    EXPECT_TRUE(store->showingHistory());
}

} // namespace
} // namespace ulv
