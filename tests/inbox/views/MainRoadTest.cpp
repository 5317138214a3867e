// The organising road through the window on real files, with ExifTool reading and rewriting the
// dates: a group of the inbox dropped on a month card, the preview, the confirmation and its
// overlay, the files at their new places, the history and its restore; the automatic arrangement
// from the scope bar; and a stop in the middle of a run.

#include "InboxWindow.h"
#include "RealMediaSupport.h"
#include "design/LinkButton.h"
#include "design/SheetFrame.h"
#include "design/UlvaraLabel.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/InboxFolderBar.h"
#include "inbox/views/InboxGridSource.h"
#include "inbox/views/InboxPieces.h"
#include "inbox/views/InboxScopeBar.h"
#include "support/MediaFixtures.h"
#include "timeline/TimelineTexts.h"
#include "timeline/views/PeriodCard.h"
#include "timeline/views/PeriodStrip.h"
#include "timeline/views/TimelineScreen.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ulv {
namespace {

using test::captureDate;
using test::filesBelow;
using test::InboxWindow;
using test::labels;
using test::makeTaggedJpeg;
using test::openBox;
using test::openSheet;
using test::press;
using test::readTags;
using test::waitUntil;

constexpr std::chrono::seconds kRealMediaTimeout{90};

class MainRoad : public test::RealMediaFixture
{
protected:
    MainRoad()
    {
        makeTaggedJpeg(inbox / "playa.jpg", {"-EXIF:DateTimeOriginal=2019:05:05 05:05:05"});
        makeTaggedJpeg(inbox / "viaje" / "cena.jpg", {"-EXIF:DateTimeOriginal=2019:05:20 21:30:00"});
        test::makeVideo(inbox / "clip.mp4", std::string("2019-05-07T10:00:00Z"), std::nullopt);
        start = filesBelow({library, inbox});
    }

    // The program's own services, with copies the test can hold to catch a run in the middle.
    std::unique_ptr<PhotoStore> openRealStore()
    {
        PhotoStoreOptions storeOptions = realOptions();
        storeOptions.organizer.files = &files;
        auto store = openStore(std::move(storeOptions));
        store->setTimelineScale(rawValue(TimeScale::months));
        store->setTimeAnchor(captureDate("2023:06:01 00:00:00"));
        return store;
    }

    static PeriodCard* card(TimelineScreen& screen, Date startOfPeriod)
    {
        const QString name = QString::fromStdString(periodIdentifier(startOfPeriod));
        for (PeriodCard* candidate : screen.strip()->cards()) {
            if (candidate->objectName() == name) {
                return candidate;
            }
        }
        return nullptr;
    }

    // Drags the data over the card and drops it there, as the window delivers a drag.
    static bool drop(PeriodCard* target, const QMimeData& data)
    {
        const QPoint point(90, 90);
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    }

    static design::SheetFrame* awaitPreview()
    {
        EXPECT_TRUE(waitUntil([] { return openSheet("import-preview") != nullptr; }, kRealMediaTimeout));
        return openSheet("import-preview");
    }

    static QWidget* overlay(InboxWindow& window)
    {
        return window.root().findChild<QWidget*>("organization-overlay");
    }

    // Confirms the open preview while copies are held: the overlay shows the running operation.
    void confirmHeld(InboxWindow& window, design::SheetFrame* sheet)
    {
        files.hold();
        QTest::mouseClick(sheet->findChild<QAbstractButton*>("preview-confirm"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return files.copies() >= 1; }, kRealMediaTimeout));
        InboxWindow::settle();
        QWidget* shown = overlay(window);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
    }

    void awaitEnd(PhotoStore& store)
    {
        files.release();
        ASSERT_TRUE(waitUntil([&] { return !store.organizing() && !store.hasOrganizationWorker(); },
                              kRealMediaTimeout));
        ASSERT_TRUE(waitUntil(
            [&] {
                return !store.scanning() &&
                       store.stagingScanState().kind() == FolderPreviewState::Kind::ready;
            },
            kRealMediaTimeout));
        InboxWindow::settle();
    }

    std::map<std::string, std::string> start;
};

TEST_F(MainRoad, AGroupDroppedOnAMonthIsPreviewedMovedWithNewDatesAndRestoredFromTheHistory)
{
    auto store = openRealStore();
    ASSERT_EQ(store->stagingAssets().size(), 3u);
    InboxWindow window(*store);
    TimelineScreen& screen = window.showTime();
    ImportBrowser& browser = window.browser();
    ASSERT_TRUE(waitUntil([&] { return browser.model().groups().size() == 1; }));
    const std::unique_ptr<QMimeData> group(browser.gridSource().headerDragData(0));
    ASSERT_NE(group, nullptr);

    PeriodCard* february = card(screen, captureDate("2023:02:01 00:00:00"));
    ASSERT_NE(february, nullptr);
    ASSERT_TRUE(drop(february, *group));
    design::SheetFrame* sheet = awaitPreview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labels(sheet, "preview-title"), std::vector<QString>{"Llevar fotografías a esta fecha"});
    EXPECT_EQ(labels(sheet, "preview-summary"), std::vector<QString>{"3 archivos · 1 feb 2023 00:00"});
    ASSERT_TRUE(store->importPlan());
    EXPECT_EQ(store->importPlan()->items.size(), 3u);

    confirmHeld(window, sheet);
    awaitEnd(*store);
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_FALSE(overlay(window)->isVisible());

    // Each file keeps its day and time in the month it was dropped on.
    EXPECT_TRUE(filesBelow({inbox}).empty());
    EXPECT_EQ(readTags(library / "2023" / "02" / "playa.jpg", {"-EXIF:DateTimeOriginal"})
                  .at("ExifIFD:DateTimeOriginal"),
              "2023:02:05 05:05:05");
    EXPECT_EQ(readTags(library / "2023" / "02" / "cena.jpg", {"-EXIF:DateTimeOriginal"})
                  .at("ExifIFD:DateTimeOriginal"),
              "2023:02:20 21:30:00");
    EXPECT_TRUE(std::filesystem::exists(library / "2023" / "02" / "clip.mp4"));

    // The history lists it; its restore puts every byte back where it was.
    QTest::mouseClick(browser.folderBar()->historyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openSheet("change-history") != nullptr; }));
    design::SheetFrame* history = openSheet("change-history");
    ASSERT_TRUE(waitUntil([&] { return labels(history, "history-state").size() == 1; }, kRealMediaTimeout));
    EXPECT_EQ(labels(history, "history-state"), std::vector<QString>{"Completada"});
    EXPECT_EQ(labels(history, "history-record").size(), 3u);
    QTest::mouseClick(history->findChild<QAbstractButton*>("history-restore"), Qt::LeftButton);
    press(openBox("history-restore-alert"), "confirmation-confirm");
    ASSERT_TRUE(waitUntil([&] { return !store->organizing() && !store->hasOrganizationWorker(); },
                          kRealMediaTimeout));
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_EQ(filesBelow({library, inbox}), start);
    ASSERT_TRUE(
        waitUntil([&] { return labels(history, "history-state") == std::vector<QString>{"Restaurada"}; },
                  kRealMediaTimeout));
}

TEST_F(MainRoad, TheAutomaticArrangementPutsEachFileAtItsOwnMonthAndAStopLeavesEveryFileAtItsSource)
{
    auto store = openRealStore();
    InboxWindow window(*store);
    window.showTime();
    ImportBrowser& browser = window.browser();
    ASSERT_TRUE(waitUntil([&] { return browser.model().filteredPhotos().size() == 3; }));

    // Stopped while the first copy waits: the journal's recovery puts everything back.
    browser.scopeBar()->wholeInboxAction()->trigger();
    design::SheetFrame* sheet = awaitPreview();
    ASSERT_NE(sheet, nullptr);
    confirmHeld(window, sheet);
    auto* stop = overlay(window)->findChild<QAbstractButton*>("overlay-stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isVisible() && stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(store->cancellationRequested());
    awaitEnd(*store);
    EXPECT_EQ(filesBelow({library, inbox}), start);

    // Run to its end: each file goes to the month of its own capture date, which stays as it was.
    ASSERT_TRUE(waitUntil([&] { return browser.model().filteredPhotos().size() == 3; }));
    browser.scopeBar()->wholeInboxAction()->trigger();
    sheet = awaitPreview();
    ASSERT_NE(sheet, nullptr);
    confirmHeld(window, sheet);
    awaitEnd(*store);
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(filesBelow({inbox}).empty());
    for (const char* name : {"playa.jpg", "cena.jpg", "clip.mp4"}) {
        EXPECT_TRUE(std::filesystem::exists(library / "2019" / "05" / name)) << name;
    }
    EXPECT_EQ(readTags(library / "2019" / "05" / "playa.jpg", {"-EXIF:DateTimeOriginal"})
                  .at("ExifIFD:DateTimeOriginal"),
              "2019:05:05 05:05:05");
}

} // namespace
} // namespace ulv
