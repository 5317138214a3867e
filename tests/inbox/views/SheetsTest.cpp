// The sheets of the inbox and the history, opened from their bindings in the window: the preview's
// confirmation and its refusals, the history's rows, its restore confirmation and refusals, and
// "Tu manera de organizar".

#include "InboxWindow.h"
#include "OrganizingSupport.h"
#include "design/LinkButton.h"
#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/InboxFolderBar.h"
#include "organizer/OrganizerRecords.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ulv {
namespace {

using test::captureDate;
using test::InboxWindow;
using test::labels;
using test::openBox;
using test::openSheet;
using test::press;
using test::waitUntil;
using test::writeFakePhoto;

class InboxSheets : public test::OrganizingFixture
{
protected:
    InboxSheets()
    {
        writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        writeFakePhoto(inbox / "b.jpg", "2023:07:20 18:00:00");
    }

    // Drops the inbox photos on March 2021, confirms the preview and waits for the organisation and
    // its journal in the history; false when no preview showed.
    bool organiseThroughThePreview(PhotoStore& store)
    {
        design::SheetFrame* sheet = preview(store);
        if (sheet == nullptr) {
            return false;
        }
        QTest::mouseClick(sheet->findChild<QAbstractButton*>("preview-confirm"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !store.organizing() && !store.hasOrganizationWorker(); }));
        awaitHistory(store, 1);
        return true;
    }

    // Drops the inbox photos on March 2021 and waits for the preview sheet.
    design::SheetFrame* preview(PhotoStore& store)
    {
        std::vector<std::filesystem::path> photos = {inbox / "a.jpg", inbox / "b.jpg"};
        store.previewPlacement(photos, captureDate("2021:03:01 00:00:00"), DropPrecision::month);
        EXPECT_TRUE(waitUntil([] { return openSheet("import-preview") != nullptr; }));
        return openSheet("import-preview");
    }
};

TEST_F(InboxSheets, PreviewConfirmsOrShowsWhyTheStoreRefused)
{
    auto store = openStore();
    InboxWindow window(*store);
    design::SheetFrame* sheet = preview(*store);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 700);
    EXPECT_EQ(labels(sheet, "preview-title"), std::vector<QString>{"Llevar fotografías a esta fecha"});
    EXPECT_EQ(labels(sheet, "preview-summary"), std::vector<QString>{"2 archivos · 1 mar 2021 00:00"});
    EXPECT_EQ(labels(sheet, "preview-precision").size(), 1u);

    // Another operation took over meanwhile: the sheet closes, nothing moves, the reason shows.
    store->setOrganizing(true);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("preview-confirm"), Qt::LeftButton);
    store->setOrganizing(false);
    InboxWindow::settle();
    EXPECT_EQ(openSheet("import-preview"), nullptr);
    EXPECT_FALSE(store->importPlan());
    ASSERT_FALSE(window.alerts().shown.empty());
    EXPECT_NE(window.alerts().shown.back().informativeText.indexOf("no se movió ningún archivo"), -1);
    EXPECT_TRUE(std::filesystem::exists(inbox / "a.jpg"));

    // "Cancelar" drops the plan and touches nothing.
    sheet = preview(*store);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("preview-cancel"), Qt::LeftButton);
    InboxWindow::settle();
    EXPECT_FALSE(store->importPlan());
    EXPECT_TRUE(std::filesystem::exists(inbox / "b.jpg"));

    // Confirmed: the files go to their month.
    sheet = preview(*store);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("preview-confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !store->organizing() && !store->hasOrganizationWorker(); }));
    EXPECT_TRUE(std::filesystem::exists(library / "2021" / "03" / "a.jpg"));
    EXPECT_FALSE(store->error());
}

// The list names every file by where it goes, from the plan the store published.
TEST_F(InboxSheets, PreviewListNamesWhereEachFileGoes)
{
    auto store = openStore();
    InboxWindow window(*store);
    design::SheetFrame* sheet = preview(*store);
    ASSERT_NE(sheet, nullptr);
    auto* grid = sheet->findChild<design::SectionedGrid*>("preview-list");
    ASSERT_NE(grid, nullptr);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(list, nullptr);
    std::vector<QString> names;
    for (int index = 0; index < list->childCount(); ++index) {
        if (QAccessibleInterface* child = list->child(index); child->role() == QAccessible::ListItem) {
            names.push_back(child->text(QAccessible::Name));
        }
    }
    const auto march = library / "2021" / "03";
    EXPECT_EQ(names, (std::vector<QString>{QString::fromStdString((march / "a.jpg").string()),
                                           QString::fromStdString((march / "b.jpg").string())}));
}

// Return, wherever the focus is in the preview, neither drops the plan nor moves a file.
TEST_F(InboxSheets, ReturnInThePreviewDoesNothing)
{
    auto store = openStore();
    InboxWindow window(*store);
    design::SheetFrame* sheet = preview(*store);
    ASSERT_NE(sheet, nullptr);
    for (const char* focused : {"preview-cancel", "preview-confirm"}) {
        auto* button = sheet->findChild<QAbstractButton*>(focused);
        button->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(button, key);
            QTest::keyClick(sheet, key);
        }
        InboxWindow::settle();
        EXPECT_EQ(openSheet("import-preview"), sheet) << focused;
        EXPECT_TRUE(store->importPlan()) << focused;
    }
    EXPECT_FALSE(store->organizing());
    EXPECT_TRUE(std::filesystem::exists(inbox / "a.jpg"));
}

TEST_F(InboxSheets, HistoryListsOperationsAndRestoresAfterConfirmation)
{
    auto store = openStore();
    InboxWindow window(*store);
    const auto before = treeOf(inbox);
    ASSERT_TRUE(organiseThroughThePreview(*store));

    store->setShowingHistory(true);
    ASSERT_TRUE(waitUntil([] { return openSheet("change-history") != nullptr; }));
    design::SheetFrame* history = openSheet("change-history");
    EXPECT_EQ(history->size(), QSize(700, 490));
    // The sheet reads the history again when it opens, and builds its list anew when that ends.
    ASSERT_TRUE(waitUntil([&] { return labels(history, "history-state").size() == 1; }));
    EXPECT_EQ(labels(history, "history-state"), std::vector<QString>{"Completada"});
    EXPECT_EQ(labels(history, "history-record").size(), 2u);
    // The list is built anew whenever the history is read again, which a busy machine may finish
    // late: the button is looked up each time.
    const auto restore = [&] {
        design::UlvaraButton* shown = nullptr;
        waitUntil([&] {
            for (auto* button : history->findChildren<design::UlvaraButton*>("history-restore")) {
                if (button->isVisible()) {
                    shown = button;
                    return true;
                }
            }
            return false;
        });
        if (shown == nullptr) {
            throw std::runtime_error("no restore button shown");
        }
        return shown;
    };
    ASSERT_NE(restore(), nullptr);

    // Nothing can be restored while a preview is prepared or in the demonstration library.
    store->setLoadingStaging(true);
    EXPECT_FALSE(restore()->isEnabled());
    EXPECT_TRUE(history->findChild<QAbstractButton*>("sheet-close")->isEnabled());
    store->setLoadingStaging(false);
    EXPECT_TRUE(restore()->isEnabled());

    // While an operation runs the sheet stays: Escape and its close button do nothing.
    store->setOrganizing(true);
    EXPECT_FALSE(history->findChild<QAbstractButton*>("sheet-close")->isEnabled());
    QTest::keyClick(history, Qt::Key_Escape);
    history->close();
    EXPECT_TRUE(history->isVisible());
    store->setOrganizing(false);

    // "Cancelar" in the confirmation restores nothing; "Restaurar" restores.
    InboxWindow::settle();
    QTest::mouseClick(restore(), Qt::LeftButton);
    press(openBox("history-restore-alert"), "confirmation-cancel");
    InboxWindow::settle();
    EXPECT_FALSE(store->organizing()) << "a restore would have started at once";
    EXPECT_NE(treeOf(inbox), before);
    QTest::mouseClick(restore(), Qt::LeftButton);
    QMessageBox* box = openBox("history-restore-alert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Restaurar esta operación");
    press(box, "confirmation-confirm");
    ASSERT_TRUE(waitUntil([&] {
        return !store->organizing() && !store->changeHistory().empty() &&
               store->changeHistory()[0].state == journal_state::restored;
    }));
    EXPECT_EQ(treeOf(inbox), before);
    // The list built anew for the history read after the restore, and the old one's widgets gone.
    EXPECT_TRUE(waitUntil([&] {
        return labels(history, "history-state") == std::vector<QString>{"Restaurada"};
    })) << labels(history, "history-state").size()
        << " states";
    InboxWindow::settle();
    EXPECT_EQ(history->findChild<QAbstractButton*>("history-restore"), nullptr);
}

// The folder bar's restore of the last change: "Cancelar" keeps everything where it is, "Restaurar"
// puts the files back in the inbox.
TEST_F(InboxSheets, FolderBarRestoresTheLastChangeAfterConfirmation)
{
    auto store = openStore();
    InboxWindow window(*store);
    window.showTime();
    const auto before = treeOf(inbox);
    ASSERT_TRUE(organiseThroughThePreview(*store));
    const auto organised = treeOf(inbox);
    ASSERT_NE(organised, before);

    InboxFolderBar* bar = window.browser().folderBar();
    ASSERT_TRUE(
        waitUntil([&] { return bar->restoreButton()->isVisible() && bar->restoreButton()->isEnabled(); }));
    QTest::mouseClick(bar->restoreButton(), Qt::LeftButton);
    QMessageBox* box = openBox("inbox-restore-alert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Restaurar archivos y fechas anteriores");
    // A changed file is kept and the restore goes on, as the history's own confirmation says.
    EXPECT_EQ(box->informativeText(),
              "Se verificarán los respaldos y se recuperarán las rutas anteriores. Si "
              "un archivo cambió después, se conservará sin sobrescribirlo.");
    press(box, "confirmation-cancel");
    InboxWindow::settle();
    EXPECT_FALSE(store->organizing());
    EXPECT_EQ(treeOf(inbox), organised);

    QTest::mouseClick(bar->restoreButton(), Qt::LeftButton);
    press(openBox("inbox-restore-alert"), "confirmation-confirm");
    ASSERT_TRUE(waitUntil([&] {
        return !store->organizing() && !store->changeHistory().empty() &&
               store->changeHistory()[0].state == journal_state::restored;
    }));
    EXPECT_EQ(treeOf(inbox), before);
    EXPECT_FALSE(store->error());
}

TEST_F(InboxSheets, HistoryShowsInterruptedOperationsAndTheStoresRefusals)
{
    auto store = openStore();
    InboxWindow window(*store);
    ChangeJournal interrupted;
    interrupted.id = Uuid::random();
    interrupted.created = captureDate("2024:01:01 10:00:00");
    interrupted.state = std::string(journal_state::committing);
    for (int index = 0; index < 4; ++index) {
        ChangeRecord record;
        record.source = inbox / ("f" + std::to_string(index) + ".jpg");
        record.destination = library / "2024" / "01" / ("f" + std::to_string(index) + ".jpg");
        record.id = Uuid::random();
        record.backup = journalFolder(data, interrupted.id) / "Originals" / record.destination.filename();
        record.state = std::string(record_state::staged);
        interrupted.records.push_back(record);
    }
    store->setShowingHistory(true);
    ASSERT_TRUE(waitUntil([] { return openSheet("change-history") != nullptr; }));
    design::SheetFrame* history = openSheet("change-history");
    ASSERT_TRUE(waitUntil([&] { return labels(history, "history-empty").size() == 1; }));
    EXPECT_EQ(labels(history, "history-empty"),
              std::vector<QString>{"Los movimientos confirmados aparecerán aquí."});
    store->setShowingHistory(false);
    InboxWindow::settle();

    // An operation cut short on disk, without the backups a restore needs.
    std::filesystem::create_directories(journalFolder(data, interrupted.id));
    writeManifest(interrupted, journalFolder(data, interrupted.id));
    store->setShowingHistory(true);
    ASSERT_TRUE(waitUntil([] { return openSheet("change-history") != nullptr; }));
    history = openSheet("change-history");
    ASSERT_TRUE(waitUntil([&] { return labels(history, "history-state").size() == 1; }));
    EXPECT_EQ(labels(history, "history-state"), std::vector<QString>{"Requiere revisión"});
    EXPECT_EQ(labels(history, "history-record").size(), 3u);
    EXPECT_EQ(labels(history, "history-more"), std::vector<QString>{"y 1 más"});
    EXPECT_EQ(labels(history, "history-label"),
              std::vector<QString>{QString::fromStdString(interrupted.label())});
    auto* restore = history->findChild<design::UlvaraButton*>("history-restore");
    ASSERT_NE(restore, nullptr);

    // The store refuses a journal it cannot find on disk, and the reason shows in the window.
    QTest::mouseClick(restore, Qt::LeftButton);
    press(openBox("history-restore-alert"), "confirmation-confirm");
    ASSERT_TRUE(waitUntil([&] { return !store->organizing() && !window.alerts().shown.empty(); }));
    EXPECT_EQ(window.alerts().shown.back().informativeText,
              "Esta operación ya se restauró o no tiene respaldo del índice.");

    // In the demonstration library every restore button is disabled.
    store->setChangeHistory({interrupted});
    InboxWindow::settle();
    store->setDemo(true);
    EXPECT_FALSE(history->findChild<design::UlvaraButton*>("history-restore")->isEnabled());
    store->setDemo(false);
}

TEST_F(InboxSheets, LearnedDestinationsOfferAPreviewAndForget)
{
    writeFakePhoto(inbox / "viaje" / "c.jpg", "2022:02:02 10:00:00");
    writeFakePhoto(inbox / "viaje" / "d.jpg", "2022:02:03 10:00:00");
    auto store = openStore();
    InboxWindow window(*store);
    window.showTime();
    ImportBrowser& browser = window.browser();

    // One of the trip's photos dropped on June 2024 teaches where the folder goes.
    std::vector<std::filesystem::path> first = {inbox / "viaje" / "c.jpg"};
    store->previewPlacement(first, captureDate("2024:06:01 00:00:00"), DropPrecision::month, "Viaje");
    ASSERT_TRUE(waitUntil([] { return openSheet("import-preview") != nullptr; }));
    QTest::mouseClick(openSheet("import-preview")->findChild<QAbstractButton*>("preview-confirm"),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !store->organizing() && !store->hasOrganizationWorker(); }));
    ASSERT_TRUE(
        waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    InboxWindow::settle();
    ASSERT_EQ(window.features().learning().placements.size(), 1u);

    browser.showLearning();
    design::SheetFrame* sheet = browser.learningSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(650, 500));
    EXPECT_EQ(labels(sheet, "learned-destination"), std::vector<QString>{"Destino recordado: junio 2024"});
    EXPECT_EQ(labels(sheet, "learned-count"),
              std::vector<QString>{"1 decisión recordada · solo en esta cuenta"});
    auto* album = sheet->findChild<QLineEdit*>("learned-album");
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->text(), "Viaje") << "the learned album name";

    // Switching learning off shows no card and saves; the count stays.
    auto* learning = sheet->findChild<QCheckBox*>("learned-switch");
    learning->click();
    InboxWindow::settle();
    EXPECT_FALSE(window.features().learning().enabled);
    EXPECT_EQ(sheet->findChildren<QLineEdit*>("learned-album").size(), 0u);
    EXPECT_NE(test::readFile(window.features().directory() / "learning.json").find("\"enabled\": false"),
              std::string::npos);
    learning->click();
    InboxWindow::settle();

    // A typed album name goes with the preview of the folder's remaining photo.
    album = sheet->findChild<QLineEdit*>("learned-album");
    ASSERT_NE(album, nullptr);
    album->clear();
    QTest::keyClicks(album, "Playa");
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("learned-review"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openSheet("import-preview") != nullptr; }));
    ASSERT_TRUE(store->importPlan());
    EXPECT_EQ(store->importPlan()->personalGroupName, "Playa");
    ASSERT_EQ(store->importPlan()->items.size(), 1u);
    EXPECT_EQ(store->importPlan()->items[0].source, inbox / "viaje" / "d.jpg");
    EXPECT_EQ(store->importPlan()->precision, DropPrecision::month);
    openSheet("import-preview")->reject();
    InboxWindow::settle();

    browser.showLearning();
    sheet = browser.learningSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("learned-forget"), Qt::LeftButton);
    EXPECT_TRUE(window.features().learning().placements.empty());
    EXPECT_TRUE(window.features().learning().enabled);
    EXPECT_EQ(labels(sheet, "learned-count"),
              std::vector<QString>{"0 decisiones recordadas · solo en esta cuenta"});
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>("learned-forget")->isEnabled());
}

} // namespace
} // namespace ulv
