/*
 * Drives the studio sheet through its widgets, by typing, clicking, scrolling and closing, and
 * checks the model, the comparison and the batch export behind it. The fixture fills a library
 * with three flat photos; a test opens the sheet once and then finds its widgets by object name.
 * Rendering and exporting end later, so their results are awaited before they are checked. Tests
 * that need a busy sheet give the engine a HeldUpscaler before opening it: the export stops at its
 * first frame, the test acts on the sheet, and release() lets the run end.
 */
#include "StudioTestSupport.h"
#include "ViewTestSupport.h"

#include "design/FileDialogFolder.h"
#include "design/LinkButton.h"
#include "design/SheetFrame.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "studio/StudioBatch.h"
#include "studio/views/StudioSheet.h"
#include "support/Wheel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace ulv::studio {
namespace {

using test::waitUntil;

// Owns the engine, the library and the frame that the tests share. The helpers look under m_frame,
// which is null until open() is called.
class StudioSheetView : public ::testing::Test
{
protected:
    StudioSheetView()
    {
        std::vector<PhotoAsset> photos;
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            test::writeFlatPhoto(m_fixture.library / name, 400, 300, QColor(60, 120, 180));
            photos.push_back(m_fixture.photo(name));
        }
        photos[0].personal.edits.warmth = 0.3;
        m_fixture.setPhotos(photos);
        // All three photos are selected, in step with the three items the batch reports below are
        // expected to hold.
        m_fixture.store->setSelected({photos[0].id, photos[1].id, photos[2].id});
    }

    // Call it once per test: m_frame keeps a single frame, and that is the one the destructor
    // deletes.
    StudioSheet& open()
    {
        m_frame = new design::SheetFrame(nullptr, 520);
        m_sheet = fillStudioSheet(*m_frame, *m_fixture.store, m_engine);
        m_frame->show();
        return *m_sheet;
    }

    // Matches both the widget's type and its object name. A miss is recorded as a failure but
    // still returns null, since the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    template <class Widget> Widget* find(const char* name)
    {
        auto* widget = m_frame->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Runs before the members are destroyed, so the sheet goes while the store and the engine it
    // was filled with still exist. If the test never opened a sheet, the pointer is null and
    // nothing happens.
    ~StudioSheetView() override { delete m_frame; }

    // The alert a close of the busy sheet raised, once it shows.
    QMessageBox* busyAlert()
    {
        QMessageBox* alert = nullptr;
        // The alert is looked up again on each try, because it may not exist yet or may exist
        // before it is visible. If the wait runs out, the last lookup is returned, possibly null,
        // so callers have to check it.
        waitUntil([&] {
            alert = m_frame->findChild<QMessageBox*>(QStringLiteral("studio-busy-alert"));
            return alert != nullptr && alert->isVisible();
        });
        return alert;
    }

    // Answers the busy alert with its button `name` and waits until it is gone.
    void answerBusyAlert(QMessageBox* alert, const char* name)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(alert, nullptr);
        auto* button = alert->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        // Waiting for the box to go keeps a later busyAlert() from finding the one just answered.
        ASSERT_TRUE(waitUntil([&] { return m_frame->findChild<QMessageBox*>() == nullptr; }));
    }

    // Starts an enlarged export of the three photos into a new folder, held at its first frame.
    std::filesystem::path startHeldExport(StudioSheet& sheet, test::HeldUpscaler& held)
    {
        sheet.model().setOutputSize(200, 150);
        find<QCheckBox>("studio-super-resolution")->click();
        EXPECT_TRUE(sheet.model().superResolution());
        const auto folder = m_fixture.dir / "exportadas";
        std::filesystem::create_directories(folder);
        sheet.model().exportBatchTo(folder);
        // This blocks the test's own thread, so it returns only because the enlargement runs on
        // another one.
        held.waitUntilReached();
        return folder;
    }

    // The engine outlives the store, which waits for the work still using it when it goes.
    StudioEngine m_engine{nullptr};
    test::LibraryFixture m_fixture;
    design::SheetFrame* m_frame = nullptr;
    StudioSheet* m_sheet = nullptr;
};

TEST_F(StudioSheetView, APauseAfterABurstOfChangesRendersTheComparisonOnce)
{
    StudioSheet& sheet = open();
    // The first render has to be over before the burst, so that the count of 2 below stands for
    // one render more.
    ASSERT_TRUE(waitUntil([&] { return sheet.preview().renders() == 1; }));
    EXPECT_FALSE(sheet.preview().before().isNull());
    // 3840 x 2160 at most 960 wide.
    EXPECT_EQ(sheet.preview().after().size(), QSize(960, 540));

    auto* slider = find<QSlider>("studio-strength");
    // The nine changes come in one go, with no return to the event loop, so a timer that waits for
    // a pause cannot fire between them.
    for (int value = 100; value <= 900; value += 100) {
        slider->setValue(value);
    }
    // Checked before waiting, while the new render has not been shown yet.
    EXPECT_TRUE(sheet.preview().after().isNull()) << "a change clears the pair at once";
    ASSERT_TRUE(waitUntil([&] { return !sheet.preview().after().isNull(); }));
    EXPECT_EQ(sheet.preview().renders(), 2) << "the burst is rendered once, after its last change";
    // The slider's 900 reads as 90 %, so it counts in tenths of a percent.
    EXPECT_EQ(find<design::UlvaraLabel>("studio-strength-value")->text(), QStringLiteral("90 %"));
}

TEST_F(StudioSheetView, SizeFieldsTakeOnlyWholeNumbersAndGateTheExport)
{
    StudioSheet& sheet = open();
    auto* width = find<QLineEdit>("studio-width");
    auto* exportButton = find<design::UlvaraButton>("studio-export");
    EXPECT_EQ(width->text(), QStringLiteral("3840"));
    EXPECT_TRUE(exportButton->isEnabled());

    width->clear();
    // The keys arrive one at a time: 1, then 12, then 12a. The last text is no whole number, so
    // the model stays at 12 while the field shows all three characters.
    QTest::keyClicks(width, QStringLiteral("12a"));
    EXPECT_EQ(sheet.model().width(), 12) << "the last whole number typed is taken";
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_EQ(width->text(), QStringLiteral("12a")) << "the field keeps what was typed";
    width->clear();
    QTest::keyClicks(width, QStringLiteral("640"));
    EXPECT_EQ(sheet.model().width(), 640);
    EXPECT_TRUE(exportButton->isEnabled());

    // The preset replaces the typed 640 and sets both fields, here to an upright 2160 x 3840.
    find<design::LinkButton>("studio-preset-2")->click();
    EXPECT_EQ(width->text(), QStringLiteral("2160"));
    EXPECT_EQ(find<QLineEdit>("studio-height")->text(), QStringLiteral("3840"));
}

// Return ends what was typed in a field; it must not press a button of the sheet ("Cerrar" would
// close it and lose its settings), also after a button was clicked and took the focus.
TEST_F(StudioSheetView, ReturnInATextFieldKeepsTheSheetOpen)
{
    StudioSheet& sheet = open();
    for (const char* name : {"studio-search", "studio-width", "studio-height"}) {
        for (const bool afterAClick : {false, true}) {
            if (afterAClick) {
                // Puts the focus on a button first, so the second pass reaches the field from
                // there.
                find<design::UlvaraButton>("studio-apply")->setFocus();
            }
            auto* field = find<QLineEdit>(name);
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("1"));
            // Qt reports the main Return key and the keypad's Enter as different keys, so both are
            // pressed.
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(field, key);
                EXPECT_TRUE(m_frame->isVisible()) << name << " " << afterAClick;
            }
        }
    }
    // The search field is visited twice and gets one digit each time; Return has not cleared it in
    // between.
    EXPECT_EQ(sheet.model().referenceSearch(), "11");
    EXPECT_FALSE(sheet.model().busy()) << "no action was started either";
}

TEST_F(StudioSheetView, WhileABatchRunsTheSheetStaysOpenAndItsControlsRest)
{
    auto upscaler = std::make_unique<test::HeldUpscaler>();
    // The engine takes over the pointer below, so the reference is taken first; it stays good
    // while the engine keeps this backend.
    test::HeldUpscaler& held = *upscaler;
    m_engine.setBackend(std::move(upscaler));
    StudioSheet& sheet = open();
    const auto folder = startHeldExport(sheet, held);

    EXPECT_FALSE(find<design::UlvaraButton>("studio-close")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("studio-match")->isEnabled());
    EXPECT_FALSE(find<design::UlvaraButton>("studio-apply")->isEnabled());
    EXPECT_TRUE(find<design::LinkButton>("studio-stop")->isVisible());
    // Neither Escape nor the window manager closes a busy sheet, and neither goes without a word.
    for (const bool escape : {true, false}) {
        if (escape) {
            QTest::keyClick(m_frame, Qt::Key_Escape);
        } else {
            m_frame->close();
        }
        QMessageBox* alert = busyAlert();
        ASSERT_NE(alert, nullptr) << escape;
        EXPECT_EQ(alert->text(), QStringLiteral("Tu trabajo sigue en curso"));
        answerBusyAlert(alert, "studio-busy-back");
        EXPECT_TRUE(m_frame->isVisible()) << escape;
        EXPECT_TRUE(sheet.model().busy()) << "going back to the work leaves it running";
    }

    // The stop is asked for while the first frame is held. Released first, the run could finish a
    // photo before the click and the states would depend on timing.
    find<design::LinkButton>("studio-stop")->click();
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !sheet.model().busy(); }));
    EXPECT_TRUE(find<design::UlvaraButton>("studio-close")->isEnabled());
    ASSERT_TRUE(sheet.model().batch().report());
    // The stop reaches the enlargement before its next tile: nothing is written for the first photo.
    EXPECT_EQ(test::states(*sheet.model().batch().report()),
              (std::vector<std::string>{kStateCancelled, kStateCancelled, kStateCancelled}));
    // A batch cancelled from its first photo on still leaves a report in the folder, named by its
    // id.
    EXPECT_TRUE(std::filesystem::exists(folder / reportFileName(sheet.model().batch().report()->id)));
    EXPECT_TRUE(find<QWidget>("studio-report")->isVisible());
}

// The close's alert offers the batch's own stop: the run ends at its next check, and the sheet,
// idle again, closes as usual.
TEST_F(StudioSheetView, TheAlertOfABusyCloseCanStopTheBatch)
{
    auto upscaler = std::make_unique<test::HeldUpscaler>();
    test::HeldUpscaler& held = *upscaler;
    m_engine.setBackend(std::move(upscaler));
    StudioSheet& sheet = open();
    startHeldExport(sheet, held);
    m_frame->close();
    // The alert's stop is pressed before the release, so it reaches the first photo and all three
    // count as cancelled.
    answerBusyAlert(busyAlert(), "studio-busy-stop");
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !sheet.model().busy(); }));
    ASSERT_TRUE(sheet.model().batch().report());
    EXPECT_EQ(sheet.model().batch().report()->cancelled(), 3);
    EXPECT_TRUE(m_frame->isVisible()) << "the stop alone does not close the sheet";
    // With the batch over, the same close() hides the frame at once and raises no alert.
    m_frame->close();
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(m_frame->findChild<QMessageBox*>(), nullptr);
}

// Return in "Buscar referencia" takes the photo it finds as the reference.
TEST_F(StudioSheetView, ReturnInTheReferenceSearchPicksTheMatch)
{
    StudioSheet& sheet = open();
    ASSERT_TRUE(sheet.model().referenceID());
    const std::vector<PhotoAsset> photos = sheet.model().batchPhotos();
    // The reference starts as the first photo, so finding the third one below proves that the
    // search changed it.
    ASSERT_EQ(sheet.model().referenceID(), photos[0].id);
    auto* search = find<QLineEdit>("studio-search");
    search->setFocus();
    // The file is named c.png; typing it in capitals shows that the search ignores case.
    QTest::keyClicks(search, QStringLiteral("C.PNG"));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(sheet.model().referenceID(), photos[2].id);
    auto* reference = find<QComboBox>("studio-reference");
    // The list must follow the model: its current entry carries the id of the photo just found.
    EXPECT_EQ(reference->currentData().toString(), QString::fromStdString(photos[2].id.toString()));
    EXPECT_TRUE(m_frame->isVisible());
}

// The next export dialog opens in the folder the last export took, never in one it refused.
TEST_F(StudioSheetView, TheDialogRemembersOnlyAFolderTheExportTook)
{
    StudioSheet& sheet = open();
    sheet.model().setOutputSize(200, 150);
    const auto package = m_fixture.dir / "Fotos.photoslibrary";
    const auto folder = m_fixture.dir / "exportadas";
    // The accepted folder goes first, so when the package is chosen there is already a remembered
    // folder that must stay. The same path is expected after both rounds.
    for (const auto& chosen : {folder, package}) {
        std::filesystem::create_directories(chosen);
        // Stands in for the dialog and answers at once. The path is captured by copy, since the
        // model keeps the function after this round of the loop.
        sheet.model().setFolderChooser([chosen](const std::string&) { return std::optional(chosen); });
        find<design::UlvaraButton>("studio-export")->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet.model().busy(); }));
        EXPECT_EQ(design::fileDialogFolder(), QString::fromStdString(folder.string())) << chosen;
    }
}

// Scrolling the settings over the strength slider leaves it: the wheel moves it only once picked.
TEST_F(StudioSheetView, TheWheelOverTheUnpickedStrengthSliderLeavesIt)
{
    StudioSheet& sheet = open();
    sheet.model().setMatchPalette(true);
    auto* strength = find<QSlider>("studio-strength");
    // A disabled slider ignores the wheel anyway, so the check below means something only once the
    // slider is enabled.
    ASSERT_TRUE(waitUntil([&] { return strength->isEnabled(); }));
    const double before = sheet.model().look().strength;
    strength->clearFocus();
    test::turnWheelDown(*strength);
    EXPECT_EQ(sheet.model().look().strength, before);

    // A widget has the keyboard focus only while its window is active, so the window is activated
    // first.
    m_frame->activateWindow();
    strength->setFocus();
    ASSERT_TRUE(waitUntil([&] { return strength->hasFocus(); }));
    // The same turn of the wheel now has to move the value, which also proves that the event
    // reaches the slider and that the earlier check did not pass for lack of one.
    test::turnWheelDown(*strength);
    EXPECT_NE(sheet.model().look().strength, before);
}

TEST_F(StudioSheetView, AtFullHeightEverySettingShowsWithoutScrollingAndTheReportKeepsSeveralRows)
{
    auto upscaler = std::make_unique<test::HeldUpscaler>();
    test::HeldUpscaler& held = *upscaler;
    m_engine.setBackend(std::move(upscaler));
    StudioSheet& sheet = open();
    auto* settings = find<QScrollArea>("studio-scroll");
    auto* report = find<QScrollArea>("studio-report");
    // Drawn by the program's style, not by a style sheet's boxed stand-in.
    for (QScrollArea* area : {settings, report}) {
        EXPECT_EQ(area->verticalScrollBar()->style(), QApplication::style())
            << area->objectName().toStdString();
    }
    // A scroll bar with maximum 0 has nothing to scroll. The second test compares the viewport
    // with the height the content asks for, so settings squeezed below it do not count as fitting.
    const auto settingsFit = [&] {
        return settings->isVisible() && settings->verticalScrollBar()->maximum() == 0 &&
               settings->viewport()->height() >= settings->widget()->sizeHint().height();
    };
    EXPECT_TRUE(waitUntil(settingsFit)) << "before any report";

    sheet.model().setOutputSize(200, 150);
    find<QCheckBox>("studio-super-resolution")->click();
    const auto folder = m_fixture.dir / "exportadas";
    std::filesystem::create_directories(folder);
    sheet.model().exportBatchTo(folder);
    held.waitUntilReached();
    // The rows must have a height before it is divided below; with a hint of 0 the check on the
    // viewport would pass whatever its size.
    ASSERT_TRUE(waitUntil([&] { return report->isVisible() && report->widget()->sizeHint().height() > 0; }));
    EXPECT_TRUE(waitUntil(settingsFit)) << "while the batch runs, with its report and bar";
    // Three rows and their spacing tell the height of one; the list shows at least four.
    const int row = report->widget()->sizeHint().height() / 3;
    // The hint includes the gaps between rows, so a third of it covers a row and part of its
    // spacing. A hint of 96 would give 32, and the viewport would need at least 128.
    EXPECT_GE(report->viewport()->height(), 4 * row);

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !sheet.model().busy(); }));
    // Measured again because the summary takes room of its own once the batch has ended.
    EXPECT_TRUE(waitUntil(settingsFit)) << "with the finished report and its summary";
}

} // namespace
} // namespace ulv::studio
