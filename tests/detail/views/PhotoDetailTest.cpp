// The detail screen on a real library: stepping, zoom, favourite, editing and comparison, an edit
// reaching a thumbnail shown elsewhere, the copy export and its refusals, the information panel's
// edits and facts, and video playback.
#include "detail/views/PhotoDetail.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "design/FileDialogFolder.h"
#include "detail/PhotoDetailModel.h"
#include "detail/views/CopyExport.h"
#include "detail/views/EditPanel.h"
#include "detail/views/InfoPanel.h"
#include "detail/views/MoviePlayer.h"
#include "photoviews/PhotoThumbnail.h"
#include "platform/Sha256.h"
#include "support/MappedLibraries.h"
#include "support/MediaFixtures.h"
#include "support/ScopedPicturesFolder.h"
#include "support/ScopedTimeZone.h"
#include "support/Wheel.h"

#include <gtest/gtest.h>

#include "detail/views/ZoomArea.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <deque>
#include <functional>

namespace ulv {
namespace {

using test::LibraryFixture;
using test::waitUntil;

// Answers the export's question about where to save without opening a dialog, and records what it
// was asked. A test queues its answers in the order of its clicks on the export button.
class ScriptedChooser : public CopyDestinationChooser
{
public:
    // Taken from the front, one for each question. A nullopt entry means the user cancelled, and
    // so does an empty queue, so a question the test did not plan for writes no file.
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<std::string> proposed;
    std::vector<std::filesystem::path> folders; // where each panel opened
    std::function<void()> whileOpen;            // what happens while the user looks at the panel

    std::optional<std::filesystem::path> chooseCopyDestination(const std::filesystem::path& folder,
                                                               const std::string& proposedName,
                                                               const std::string&) override
    {
        folders.push_back(folder);
        proposed.push_back(proposedName);
        // An empty std::function throws when called, hence the check. It runs before the answer is
        // taken, as things would happen while a real dialog is still open.
        if (whileOpen) {
            whileOpen();
        }
        // The answer is copied out here because pop_front() destroys the queued one.
        auto answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }
};

// Finds the row by its object name, "info:" and the row's title, and reads the label called
// "value" inside it. A missing row gives a text that no expectation matches, so the comparison
// fails with a readable message instead of a crash; a row without that label would still crash.
QString valueOf(QWidget& panel, const QString& row)
{
    auto* rowWidget = panel.findChild<QWidget*>(QStringLiteral("info:") + row);
    if (rowWidget == nullptr) {
        return QStringLiteral("<no row>");
    }
    return rowWidget->findChild<QLabel*>("value")->text();
}

// Shows the detail screen on a library of three plain-coloured JPEGs, opened at the middle one so
// that there is a photo to step to on either side.
class DetailScreen : public ::testing::Test
{
protected:
    DetailScreen()
    {
        setMovieModule(ULV_TEST_MOVIE_MODULE);
        // Each photo has its own dominant channel, so a single pixel tells which one was drawn.
        // The tests on the middle photo rely on its green of 160 against a red of 40.
        test::makeJpeg(library.library / "newest.jpg", 400, 300, QColor(200, 40, 40));
        test::makeJpeg(library.library / "middle.jpg", 400, 300, QColor(40, 160, 40));
        test::makeJpeg(library.library / "oldest.jpg", 400, 300, QColor(40, 40, 200));
        newest = library.photo("newest.jpg", "2024:05:03 10:00:00");
        middle = library.photo("middle.jpg", "2024:05:02 10:00:00");
        oldest = library.photo("oldest.jpg", "2024:05:01 10:00:00");
        // Given out of order on purpose: the order the tests step through has to come from the
        // capture dates.
        library.setPhotos({oldest, newest, middle});
        library.store->focusPhoto(middle.id);
        screen = std::make_unique<PhotoDetail>(*library.store);
        // The test keeps its share of the chooser, so it can queue answers and read the records
        // after the screen has been given it.
        chooser = std::make_shared<ScriptedChooser>();
        screen->setCopyDestinationChooser(chooser);
        screen->resize(1100, 760);
        screen->show();
    }

    // Looks the photo up again on each call, because newest, middle and oldest are the test's own
    // copies and do not follow later edits to the catalog.
    const PhotoAsset& stored(const Uuid& id) const
    {
        for (const PhotoAsset& asset : library.store->catalog().assets) {
            if (asset.id == id) {
                return asset;
            }
        }
        // Reaching the end means the id is wrong; the exception fails the test where a made-up
        // photo would hide the mistake.
        throw std::logic_error("not in the catalog");
    }

    bool pictureArrives()
    {
        return waitUntil([&] { return !screen->picture()->image().isNull(); });
    }

    // Declared before the screen, and so destroyed after it: the screen works on this library's
    // store until its own end.
    LibraryFixture library;
    PhotoAsset newest, middle, oldest;
    std::unique_ptr<PhotoDetail> screen;
    std::shared_ptr<ScriptedChooser> chooser;
};

TEST_F(DetailScreen, StepsThroughTheVisiblePhotosNewestFirst)
{
    auto* next = screen->findChild<QToolButton*>("nextButton");
    auto* previous = screen->findChild<QToolButton*>("previousButton");
    // The list is newest first, so next goes from 2 May to 1 May, and the left key and the
    // previous button go back towards 3 May.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(library.store->focusedID(), oldest.id); // "Siguiente": captured just before
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(library.store->focusedID(), oldest.id); // the last one: nothing
    QTest::keyClick(screen.get(), Qt::Key_Left);
    EXPECT_EQ(library.store->focusedID(), middle.id);
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(library.store->focusedID(), newest.id);
    QTest::keyClick(screen.get(), Qt::Key_Left);
    // Already the newest: stepping further back does not wrap round to the oldest.
    EXPECT_EQ(library.store->focusedID(), newest.id);
    EXPECT_EQ(screen->findChild<QLabel*>("captureDate")->text(), QStringLiteral("3 may 2024 · 10:00:00"));

    // A photo the filter hides cannot be stepped away from.
    library.store->setFilter(PhotoFilter::videos);
    QTest::keyClick(screen.get(), Qt::Key_Right);
    EXPECT_EQ(library.store->focusedID(), newest.id);
}

TEST_F(DetailScreen, ZoomsByDoubleClickPinchWheelAndKeysAndStartsAgainOnAnotherPhoto)
{
    auto* area = screen->findChild<QWidget*>("zoomArea");
    QTest::mouseDClick(area, Qt::LeftButton);
    // The toggle reaches its target over time, so the zoom is awaited; it has to end on exactly
    // 2.0. Pinch, wheel and keys take effect at once and are checked directly.
    ASSERT_TRUE(waitUntil([&] { return screen->zoom() == 2.0; }));
    screen->toggleZoom();
    ASSERT_TRUE(waitUntil([&] { return screen->zoom() == 1.0; }));

    // The cast is not checked at run time; it holds as long as the widget named zoomArea is a
    // ZoomArea.
    auto* zoomArea = static_cast<ZoomArea*>(area);
    zoomArea->beginPinch();
    zoomArea->pinch(3.2);
    EXPECT_DOUBLE_EQ(screen->zoom(), 3.2);
    // A toggle from a pinched 3.2 goes back to 1.0, not on to 2.0.
    screen->toggleZoom();
    ASSERT_TRUE(waitUntil([&] { return screen->zoom() == 1.0; }));
    zoomArea->beginPinch();
    // The factor is applied to the zoom held at beginPinch(): 1 × 9 is cut to 4, and the next
    // pinch from there, 4 × 0.1 = 0.4, is raised to 1.
    zoomArea->pinch(9);
    EXPECT_EQ(screen->zoom(), 4.0);
    zoomArea->beginPinch();
    zoomArea->pinch(0.1);
    EXPECT_EQ(screen->zoom(), 1.0);

    // An angle delta of 240 is two wheel notches of 120. Each one multiplies the zoom by 1.1, so
    // two give 1.21. Control is held because this is the wheel gesture that zooms.
    QWheelEvent wheel(QPointF(50, 50), area->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
    EXPECT_NEAR(screen->zoom(), 1.21, 1e-9);
    // Starts from the wheel's 1.21, so passing 1.5 shows that the key adds to the present zoom.
    QTest::keyClick(screen.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(screen->zoom(), 1.5);
    QTest::keyClick(screen.get(), Qt::Key_Right);
    EXPECT_EQ(screen->zoom(), 1.0);
}

TEST_F(DetailScreen, FavouriteAndEditingSwitchesAndComparison)
{
    QTest::mouseClick(screen->findChild<QToolButton*>("favoriteButton"), Qt::LeftButton);
    // The favourite has to be in the catalog as well as on the button: the first is what is kept,
    // the second what the user sees.
    EXPECT_TRUE(stored(middle.id).personal.favorite);
    EXPECT_TRUE(screen->findChild<QToolButton*>("favoriteButton")->property("favorite").toBool());

    // "Editar" with the side panel hidden shows it with the edit panel; "Listo" brings back the
    // information.
    screen->toggleInformation();
    EXPECT_FALSE(screen->findChild<QWidget*>("sidePanel")->isVisible());
    auto* edit = screen->findChild<QPushButton*>("editButton");
    // This click has to do two things, open the hidden side panel and put the edit panel in it;
    // the second click swaps the panel's content and leaves it open.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(screen->findChild<QWidget*>("editPanel")->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("Listo"));
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(screen->findChild<QWidget*>("infoPanel")->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("Editar"));

    // Comparison: the unedited picture with its badge, kept when stepping on.
    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset& a) { a.personal.edits.saturation = 0; });
    // The edited picture is rendered later, so it is awaited. Without saturation the green of 160
    // falls to a grey below 150, which shows that the edit is on screen before the comparison
    // starts.
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = screen->picture()->image();
        return !image.isNull() && qGreen(image.pixel(200, 200)) < 150;
    }));
    screen->toggleEditing();
    screen->findChild<QCheckBox*>("compareSwitch")->setChecked(true);
    EXPECT_TRUE(screen->findChild<QLabel*>("originalBadge")->isVisible());
    // The original has green about 120 above red, the grey version about none. A margin of 60
    // tells them apart whatever JPEG rounding does.
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = screen->picture()->image();
        return !image.isNull() && qGreen(image.pixel(200, 200)) > qRed(image.pixel(200, 200)) + 60;
    }));
    QTest::keyClick(screen.get(), Qt::Key_Right);
    // The comparison belongs to the screen and not to the photo, so stepping to the next one
    // leaves it on.
    EXPECT_TRUE(screen->compare());
    EXPECT_TRUE(screen->findChild<QLabel*>("originalBadge")->isVisible());
}

TEST_F(DetailScreen, SliderEditReachesAThumbnailShownElsewhere)
{
    // A grid's thumbnail of the same photo, fed the catalog's copy after every change as grids do.
    PhotoThumbnail elsewhere(*library.store, middle, false, false, false, std::nullopt);
    // The thumbnail is given as the connection's context object, so the connection ends when it is
    // destroyed. It is handed the stored photo each time because its own copy does not change.
    QObject::connect(library.store.get(), &PhotoStore::catalogChanged, &elsewhere,
                     [&] { elsewhere.setPhoto(stored(middle.id)); });
    elsewhere.resize(120, 90);
    elsewhere.show();
    // The unedited green has to be there first; otherwise a thumbnail that was grey from the start
    // would pass.
    ASSERT_TRUE(waitUntil([&] { return !elsewhere.image().isNull(); }));
    ASSERT_GT(qGreen(elsewhere.image().pixel(200, 200)), 140);

    screen->toggleEditing();
    auto* saturation = screen->findChild<QSlider*>(QStringLiteral("Saturación"));
    // Position 0 is the slider's lower end, a saturation of 0. The catalog holds it as soon as
    // setValue() returns, while the thumbnail follows once it has been rendered again.
    saturation->setValue(0);
    EXPECT_EQ(stored(middle.id).personal.edits.saturation, 0.0);
    // In a grey pixel all channels are equal; the margin of 4 allows for JPEG and colour rounding.
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = elsewhere.image();
        return !image.isNull() && std::abs(qGreen(image.pixel(200, 200)) - qRed(image.pixel(200, 200))) < 4;
    }));

    // The presets and the turn.
    QTest::mouseClick(screen->findChild<QPushButton*>("rotateButton"), Qt::LeftButton);
    EXPECT_EQ(stored(middle.id).personal.edits.quarterTurns, 1);
    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset& a) {
        a.personal.edits.exposure = 0.5;
        a.personal.edits.colorMatch = ColorTransform{{1, 1, 1}, {0, 0, 0}};
    });
    // The preset must leave an exposure the user has already set alone; the value is the one
    // stored just above.
    QTest::mouseClick(screen->findChild<QPushButton*>("blackAndWhiteButton"), Qt::LeftButton);
    EXPECT_EQ(stored(middle.id).personal.edits.exposure, 0.5);
    // After the reset nothing is left of the exposure, the colour match or the quarter turn, or
    // isIdentity() would be false.
    QTest::mouseClick(screen->findChild<QPushButton*>("resetButton"), Qt::LeftButton);
    EXPECT_TRUE(stored(middle.id).personal.edits.isIdentity());
}

// Scrolling the side panel over the sliders edits nothing: the wheel moves a slider only once the
// user has picked it.
TEST_F(DetailScreen, TheWheelOverAnUnpickedSliderScrollsThePanel)
{
    screen->resize(1100, 420); // the edit panel is taller than the window
    screen->toggleEditing();
    auto* saturation = screen->findChild<QSlider*>(QStringLiteral("Saturación"));
    auto* panel = screen->findChild<QScrollArea*>("sidePanel");
    // The panel has no scroll range until its layout has run in the event loop, and without a
    // range the wheel could not scroll it.
    ASSERT_TRUE(waitUntil([&] { return panel->verticalScrollBar()->maximum() > 0; }));
    // Makes sure the slider is not picked, whatever had the focus when the edit panel opened.
    saturation->clearFocus();
    test::turnWheelDown(*saturation);
    EXPECT_TRUE(stored(middle.id).personal.edits.isIdentity());
    // The slider has to pass the wheel on: it is not enough that the photo is unedited, the panel
    // must have moved as well.
    EXPECT_GT(panel->verticalScrollBar()->value(), 0);

    // A widget reports focus only in the active window, so the window is activated before the
    // slider is picked.
    screen->activateWindow();
    saturation->setFocus();
    ASSERT_TRUE(waitUntil([&] { return saturation->hasFocus(); }));
    test::turnWheelDown(*saturation);
    // Compared with the default and not with a number, so the size of one wheel step can change
    // without breaking this test.
    EXPECT_NE(stored(middle.id).personal.edits.saturation, Adjustments{}.saturation);
}

// Every slider, moved away and back to where an unedited photo has it, leaves the photo unedited.
TEST_F(DetailScreen, EachSliderReturnsThePhotoToUnedited)
{
    screen->toggleEditing();
    for (const AdjustmentSlider& row : adjustmentSliders()) {
        auto* slider = screen->findChild<QSlider*>(QString::fromUtf8(row.label));
        ASSERT_NE(slider, nullptr) << row.label;
        // The photo is unedited at the start of each round, because the round before ended that
        // way, so the slider's present position is the neutral one.
        const int neutral = slider->value();
        // A slider whose neutral position is 0 is sent to its maximum instead: setting 0 again
        // would change nothing and edit nothing.
        slider->setValue(neutral == 0 ? slider->maximum() : 0);
        EXPECT_FALSE(stored(middle.id).personal.edits.isIdentity()) << row.label;
        slider->setValue(neutral);
        EXPECT_TRUE(stored(middle.id).personal.edits.isIdentity()) << row.label;
    }
}

TEST_F(DetailScreen, ExportRefusesTheLibraryAndWritesTheEditedCopyElsewhere)
{
    screen->toggleEditing();
    auto* exportButton = screen->findChild<QPushButton*>("exportButton");
    const auto outside = library.dir / "Copias" / "middle-ULV.jpg";
    // Both target folders exist, so a refusal can come only from where they are and not from a
    // missing folder.
    std::filesystem::create_directories(outside.parent_path());
    std::filesystem::create_directories(library.library / "sub");
    // One answer per click, in order: a new file below the library, the original itself, a
    // cancelled dialog, and a folder outside, which is accepted.
    chooser->answers = {library.library / "sub" / "copia.jpg", library.library / "middle.jpg", std::nullopt,
                        outside};

    for (int refused = 0; refused < 2; ++refused) {
        // The message is cleared before each round, so the second refusal cannot pass on the text
        // left by the first.
        library.store->setError(std::nullopt);
        QTest::mouseClick(exportButton, Qt::LeftButton);
        EXPECT_EQ(library.store->error(), std::string(kExportRefusedMessage));
        EXPECT_FALSE(screen->exporting());
    }
    library.store->setError(std::nullopt);
    QTest::mouseClick(exportButton, Qt::LeftButton); // cancelled: nothing at all
    EXPECT_FALSE(library.store->error());
    // The name is proposed even when the dialog is then cancelled; it is the original's name with
    // the copy's suffix.
    EXPECT_EQ(chooser->proposed.back(), "middle-ULV.jpg");

    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset& a) {
        a.personal.edits.cropSquare = true;
        a.personal.edits.quarterTurns = 1;
    });
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // The copy is still being made when the click returns. Until it ends, export and share are
    // both disabled, so a second one cannot start beside it.
    EXPECT_TRUE(screen->exporting());
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(screen->findChild<QToolButton*>("shareButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }));
    EXPECT_FALSE(library.store->error());
    // The square crop of a 400 × 300 photo is 300 × 300 and stays so after a quarter turn. The
    // size shows that the crop reached the file.
    EXPECT_EQ(QImage(QString::fromStdString(outside.string())).size(), QSize(300, 300));
    EXPECT_TRUE(std::filesystem::exists(library.library / "middle.jpg"));
}

// The usual case: the library is the user's Pictures folder. The panel opens outside it, and next
// where the last copy went, never where a copy was refused.
TEST_F(DetailScreen, ThePanelOpensOutsideTheOriginalsAndRemembersOnlyWhatTheExportTook)
{
    const test::ScopedPicturesFolder pictures(library.library, library.dir / "config");
    // The remembered folder outlives a single screen, so one left by an earlier test is cleared
    // here. The guard clears it again at the end, even when an ASSERT leaves the test early.
    design::rememberFileDialogChoice({});
    const auto forget = qScopeGuard([] { design::rememberFileDialogChoice({}); });
    // The test is about a library that is the Pictures folder, so it stops here if the redirection
    // has not taken effect.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(),
              library.library.string());
    screen->toggleEditing();
    auto* exportButton = screen->findChild<QPushButton*>("exportButton");
    const std::filesystem::path copies = library.dir / "Copias";
    std::filesystem::create_directories(copies);
    std::filesystem::create_directories(library.library / "sub");
    // One copy that is accepted, one that is refused and one that is cancelled; the folder offered
    // at each of the three clicks is examined below.
    chooser->answers = {copies / "middle-ULV.jpg", library.library / "sub" / "copia.jpg", std::nullopt};

    QTest::mouseClick(exportButton, Qt::LeftButton);
    // The button is disabled while a copy is being made, so the next click would do nothing before
    // this one ends.
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(library.store->error(), std::string(kExportRefusedMessage));
    QTest::mouseClick(exportButton, Qt::LeftButton);

    ASSERT_EQ(chooser->folders.size(), 3u);
    // Both paths are resolved before they are compared, so links or dot parts cannot make the same
    // folder look different. The weak form also accepts a path whose end does not exist.
    const std::string first = std::filesystem::weakly_canonical(chooser->folders[0]).string();
    const std::string originals = std::filesystem::weakly_canonical(library.library).string();
    EXPECT_NE(first, originals);
    // rfind() from position 0 matches only at the start, so this asks whether the folder lies
    // below the originals. The slash keeps a sibling whose name merely begins the same from
    // counting as inside.
    EXPECT_NE(first.rfind(originals + "/", 0), 0u) << first;
    EXPECT_EQ(chooser->folders[1], copies);
    EXPECT_EQ(chooser->folders[2], copies) << "the refused folder is not remembered";
}

TEST_F(DetailScreen, TheCopyGoesToTheFolderChosenWhereverItsPathLeadsLater)
{
    screen->toggleEditing();
    const std::filesystem::path chosen = library.dir / "Salida";
    std::filesystem::create_directories(chosen);
    // Existence would not be enough here, since an overwritten original still exists; the hash
    // shows that its content is the same.
    const std::string before = sha256OfFile(library.library / "middle.jpg");
    // The copy takes the original's own file name, so writing through the link put in place below
    // would land on the original.
    chooser->answers = {chosen / "middle.jpg"};
    QTest::mouseClick(screen->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    // The swap below has to happen while the copy is in progress, so the test stops if it has
    // already finished.
    ASSERT_TRUE(screen->exporting());
    // While the copy renders the folder is moved away and a link to the library put in its place.
    std::filesystem::rename(chosen, library.dir / "Salida-antes");
    std::filesystem::create_directory_symlink(library.library, chosen);
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }));
    // The streamed text is evaluated only when the check fails, and then there is an error to
    // read, so the dereference does not meet an empty optional.
    EXPECT_FALSE(library.store->error()) << *library.store->error();
    EXPECT_EQ(sha256OfFile(library.library / "middle.jpg"), before);
    // The copy is in the folder that was chosen, under its new name: the export stays with that
    // folder and does not look its path up again.
    EXPECT_FALSE(
        QImage(QString::fromStdString((library.dir / "Salida-antes" / "middle.jpg").string())).isNull());
}

// The save panel runs the event loop, where the screen may be handed another photo: the copy is
// still the photo it was asked for, with that photo's edits.
TEST_F(DetailScreen, ExportKeepsThePhotoItWasAskedForWhileThePanelIsOpen)
{
    // The crop marks the middle photo: its copy is 300 × 300, while the newest photo has no edits
    // and would come out at 400 × 300.
    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset& a) { a.personal.edits.cropSquare = true; });
    screen->toggleEditing();
    const auto copy = library.dir / "copia.jpg";
    chooser->answers = {copy};
    // Runs inside the chooser, after the export was asked for and before it has a destination.
    chooser->whileOpen = [&] { library.store->focusPhoto(newest.id); };
    QTest::mouseClick(screen->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }));
    const QImage written(QString::fromStdString(copy.string()));
    EXPECT_EQ(written.size(), QSize(300, 300)) << "the middle photo's square crop";
    const QColor centre = written.pixelColor(150, 150);
    // The middle photo has green 160 and red 40, the newest one green 40 and red 200, so a copy of
    // the wrong photo fails both checks.
    EXPECT_GT(centre.green(), 120) << "the middle photo, green";
    EXPECT_LT(centre.red(), 90) << "the middle photo, green";
}

// An original deleted or spoilt on disk after it was shown was reported as an incompatible
// organisation file: the failure names the photo and says it is missing or cannot be read.
TEST_F(DetailScreen, ExportOfAVanishedOrUnreadableOriginalSaysSoByName)
{
    screen->toggleEditing();
    const std::filesystem::path photo = library.library / "middle.jpg";
    // Each case spoils the original in its own way and gives the end of the message expected; the
    // word in front labels the trace and names the copy.
    struct Case
    {
        const char* what;
        std::function<void()> spoil;
        const char* said;
    };
    const Case cases[] = {
        {"deleted", [&] { std::filesystem::remove(photo); },
         "No se encontró la foto «middle.jpg»: se movió o se borró de su carpeta."},
        {"damaged", [&] { test::writeFile(photo, "no es una imagen"); },
         "No se pudo leer la foto «middle.jpg»: el archivo está dañado o no se puede abrir."},
    };
    // The order does no harm: the damaged case writes the file anew, with text in place of a
    // picture, so it does not need the original deleted before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        library.store->setError(std::nullopt);
        // A separate copy name for each case, so that a file left by the first could not be taken
        // for the second's.
        const std::filesystem::path copy = library.dir / (std::string(c.what) + ".jpg");
        chooser->answers = {copy};
        QTest::mouseClick(screen->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }));
        EXPECT_EQ(library.store->error(), std::string(kExportFailurePrefix) + c.said);
        // A failed export leaves nothing behind at the chosen place, not even a partly written
        // file.
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
}

// A long file name keeps to the panel's width, cut in the middle so its extension shows.
TEST_F(DetailScreen, ALongFileNameIsCutInTheMiddleWithinThePanel)
{
    const std::string name =
        "IMG_20240501_123456_tomada_con_la_camara_del_telefono_en_la_playa_de_Progreso.jpeg";
    // The file is renamed on disk and then in the catalog, so the photo is not taken for missing
    // and the panel shows an ordinary file.
    std::filesystem::rename(library.library / "middle.jpg", library.library / name);
    editCatalogPhoto(*library.store, middle.id, [&](PhotoAsset& a) { a.relativePath = name; });
    auto* panel = screen->findChild<InfoPanel*>("infoPanel");
    auto* side = screen->findChild<QScrollArea*>("sidePanel");
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    EXPECT_LE(panel->width(), side->viewport()->width()) << "the panel keeps its width";

    auto* file = panel->findChild<QWidget*>("info:Archivo")->findChild<QLabel*>("value");
    // The labels sit at different depths in the panel, so their right edges are mapped to the
    // scroll area before they are compared with the visible width.
    const auto rightEdge = [&](QWidget* widget) {
        return widget->mapTo(side, QPoint(widget->width(), 0)).x();
    };
    // The name is cut to a width that is known only after layout, so the result is awaited.
    EXPECT_TRUE(waitUntil([&] { return rightEdge(file) <= side->viewport()->width(); }))
        << "the value stays inside the panel: " << rightEdge(file);
    const QStringList lines = file->text().split('\n');
    // The first line is the name, the second the kind and size. A name that wrapped would give
    // more lines and fail here.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("IMG_")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(".jpeg")) << lines[0].toStdString();
    // The character is the ellipsis. With the start and the extension both kept, it has to stand
    // between them.
    EXPECT_TRUE(lines[0].contains(QChar(0x2026))) << lines[0].toStdString();
    // The label's own width is not enough: a text wider than its label would be clipped, so the
    // drawn width is measured too.
    EXPECT_LE(file->fontMetrics().horizontalAdvance(lines[0]), file->width());
    // The whole name stays within reach in the tool tip.
    EXPECT_TRUE(file->toolTip().contains(QString::fromStdString(name)));
    auto* path = panel->findChild<QLabel*>("relativePath");
    EXPECT_TRUE(path->text().endsWith(".jpeg")) << path->text().toStdString();
    EXPECT_LE(rightEdge(path), side->viewport()->width()) << rightEdge(path);
    EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->width());
}

TEST_F(DetailScreen, InformationPanelEditsInPlaceWithoutFightingTheTyping)
{
    auto* people = screen->findChild<QLineEdit*>("peopleField");
    people->setFocus();
    ASSERT_TRUE(waitUntil([&] { return people->hasFocus(); }));
    QTest::keyClicks(people, "Ana,");
    // Each key press is stored at once. After "Ana," the part behind the comma is empty and is
    // dropped, so the list holds one name.
    EXPECT_EQ(stored(middle.id).personal.people, std::vector<std::string>{"Ana"});
    EXPECT_EQ(people->text(), QStringLiteral("Ana,")); // not rewritten to "Ana" while typing
    QTest::keyClicks(people, " Luis");
    EXPECT_EQ(stored(middle.id).personal.people, (std::vector<std::string>{"Ana", "Luis"}));

    auto* title = screen->findChild<QLineEdit*>("titleField");
    title->setFocus();
    QTest::keyClicks(title, "Mi foto ");
    // The title keeps its trailing blank; trimming it while the user types would swallow the space
    // before the next word.
    EXPECT_EQ(stored(middle.id).personal.title, "Mi foto "); // stored as typed
    // Leaving the field shows the stored list again.
    title->clearFocus();
    screen->findChild<QWidget*>("notesField")->setFocus();
    // An edit that changes nothing is enough to have the panel refreshed. The people field no
    // longer has the focus, so it may now be filled from the stored list.
    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset&) {});
    EXPECT_EQ(people->text(), QStringLiteral("Ana, Luis"));

    // The close button hides the side panel.
    QTest::mouseClick(screen->findChild<QToolButton*>("closeInformation"), Qt::LeftButton);
    EXPECT_FALSE(screen->information());
}

TEST_F(DetailScreen, InformationPanelStaysWhereTheUserIsWhileFieldsAreFilled)
{
    // Short enough that the panel scrolls.
    screen->resize(1100, 420);
    auto* side = screen->findChild<QScrollArea*>("sidePanel");
    auto* panel = screen->findChild<InfoPanel*>("infoPanel");
    QScrollBar* bar = side->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    auto* tags = screen->findChild<QLineEdit*>("tagsField");
    side->ensureWidgetVisible(tags);
    const int position = bar->value();
    // The panel has to be scrolled down, or a jump to the top could not be noticed.
    ASSERT_GT(position, 0);
    // These pointers are compared at the end to see whether the same widgets are still there;
    // rebuilt rows would have other addresses.
    QWidget* camera = panel->findChild<QWidget*>("info:Cámara");
    QWidget* story = panel->findChild<QWidget*>("showInTimeline");

    for (const char* field : {"tagsField", "peopleField", "placeField", "titleField", "notesField"}) {
        SCOPED_TRACE(field);
        auto* widget = screen->findChild<QWidget*>(field);
        widget->setFocus();
        ASSERT_TRUE(waitUntil([&] { return widget->hasFocus(); }));
        // Giving a field the focus may scroll it into view, so the position is put back before the
        // typing that is being tested.
        bar->setValue(position);
        // The pieces join to "mar, sol y playa". The comma takes a list field from one entry to
        // two partway through, so what the panel shows can change between pieces.
        for (const char* typed : {"m", "ar", ", sol", " y playa"}) {
            QTest::keyClicks(widget, typed);
            // Whatever the edit posted (layout, shows, deletions) runs before the position is read.
            QCoreApplication::sendPostedEvents();
            // The call above does not deliver deferred deletions outside the event loop; they have
            // to be asked for by type. Widgets replaced by the edit are destroyed here, before the
            // position is read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(bar->value(), position) << "after typing \"" << typed << "\"";
        }
    }
    EXPECT_EQ(stored(middle.id).personal.title, "mar, sol y playa");
    // The rows the edits do not touch are the same widgets, not made again.
    EXPECT_EQ(panel->findChild<QWidget*>("info:Cámara"), camera);
    EXPECT_EQ(panel->findChild<QWidget*>("showInTimeline"), story);
}

TEST_F(DetailScreen, InformationPanelShowsTheFacts)
{
    // The creation time is shown in the local zone, so the zone is fixed for the expected 20:30 to
    // hold on any computer.
    const test::ScopedTimeZone utc("UTC");
    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset& a) {
        a.original.fileCreated = Date::fromUnix(1797366600.0); // 2026-12-15 20:30:00 UTC
        a.original.make = "Fujifilm";
        a.original.model = "X-T30";
        a.original.focal = 23;
        a.original.aperture = 2;
        // Half a second is written as a fraction, 1/2 s, and the whole aperture of 2 still shows
        // its decimal, ƒ/2.0.
        a.original.shutter = 0.5;
        a.original.iso = 400;
        a.original.latitude = 19.4326;
        a.original.longitude = -99.1332;
        a.original.offset = "-06:00";
        a.original.duration = 3.25;
        a.original.width = 400;
        a.original.height = 300;
        a.state = AssetState::missing;
    });
    auto* panel = screen->findChild<InfoPanel*>("infoPanel");
    EXPECT_EQ(valueOf(*panel, "Captura"), QStringLiteral("2 may 2024\n10:00:00"));
    EXPECT_EQ(valueOf(*panel, "Zona horaria"), QStringLiteral("-06:00"));
    EXPECT_EQ(valueOf(*panel, "Cámara"), QStringLiteral("Fujifilm\nX-T30"));
    EXPECT_EQ(panel->findChild<QLabel*>("cameraSummary")->text(),
              QStringLiteral("23 mm · ƒ/2.0 · 1/2 s · ISO 400"));
    EXPECT_EQ(valueOf(*panel, "GPS"), QStringLiteral("19.43260°, -99.13320°"));
    EXPECT_EQ(valueOf(*panel, "Archivo"), QStringLiteral("middle.jpg\nJPG · 400 × 300"));
    EXPECT_EQ(valueOf(*panel, "Duración"), QStringLiteral("3.2 segundos"));
    EXPECT_EQ(valueOf(*panel, "Creado en disco"), QStringLiteral("15 dic 2026, 20:30"))
        << "Spanish, as the rest";
    EXPECT_TRUE(panel->findChild<QLabel*>("stateNotice") != nullptr);
    // There is no file to reveal while the original is missing, so the button is disabled; the
    // facts already recorded are still shown.
    EXPECT_FALSE(panel->findChild<QPushButton*>("revealFile")->isEnabled());
    EXPECT_EQ(panel->findChild<QLabel*>("capture:MMM")->text(), QStringLiteral("MAY"));
    // Editing is closed for a missing original; the favourite stays.
    EXPECT_FALSE(screen->findChild<QPushButton*>("editButton")->isEnabled());

    // Without a capture date: no date column and no way to the timeline.
    editCatalogPhoto(*library.store, middle.id, [](PhotoAsset& a) { a.original.captureText = std::nullopt; });
    EXPECT_EQ(valueOf(*panel, "Captura"), QStringLiteral("Sin fecha de captura"));
    EXPECT_FALSE(panel->findChild<QPushButton*>("showInTimeline")->isEnabled());
    // findChild() also finds hidden widgets, so a null result means that the date column is gone
    // and not merely hidden.
    EXPECT_EQ(panel->findChild<QLabel*>("capture:MMM"), nullptr);

    // A story row opens the story.
    Story album;
    album.kind = StoryKind::album;
    album.title = "Favoritas";
    album.photos = {middle.id};
    // The story is added while the panel is open, so its row has to appear through the catalog's
    // change.
    library.store->editCatalog([&](Catalog& catalog) { catalog.stories = {album}; });
    QTest::mouseClick(panel->findChild<QPushButton*>("story:Favoritas"), Qt::LeftButton);
    // Opening the story takes the focus off the photo, and the destination follows the story's
    // kind: an album leads to the albums.
    EXPECT_FALSE(library.store->focusedID());
    EXPECT_EQ(library.store->storyID(), album.id);
    EXPECT_EQ(library.store->destination(), Destination::albums);
}

// Adds a short movie to the three photos. The base class has already shown the screen at the
// middle photo by then, so no movie has been asked for when a test begins.
class DetailVideo : public DetailScreen
{
protected:
    DetailVideo()
    {
        test::VideoFixture clip;
        clip.width = 160;
        clip.height = 120;
        clip.seconds = 1.5;
        test::makeVideo(library.library / "clip.mp4", clip);
        video = library.photo("clip.mp4", "2024:05:04 10:00:00");
        video.kind = "video";
        // Replaces the base class's list with one that includes the movie. Its date, 4 May, makes
        // it the newest, so the right key leads from it to the photo of 3 May.
        library.setPhotos({oldest, newest, middle, video});
    }

    PhotoAsset video;
};

TEST_F(DetailVideo, VideoShowsAPlayerThatPlaysOnlyWhenAsked)
{
    library.store->focusPhoto(video.id);

    // The player is there as soon as the movie is focused; what follows about its length and
    // frames arrives later and is awaited.
    MoviePlayer* player = screen->moviePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->hasMovie());
    EXPECT_TRUE(player->view()->isVisible());
    EXPECT_FALSE(screen->findChild<QPushButton*>("editButton")->isVisible());
    EXPECT_FALSE(screen->findChild<QToolButton*>("shareButton")->isVisible());
    auto* position = screen->findChild<QSlider*>("videoPosition");
    // The slider counts milliseconds, so 1.5 s gives about 1500; 1400 leaves room for a container
    // that states a little less.
    ASSERT_TRUE(waitUntil([&] { return position->maximum() >= 1400; })); // its 1.5 s are known
    EXPECT_FALSE(player->playing());

    auto* play = screen->findChild<QToolButton*>("playButton");
    play->click();
    ASSERT_TRUE(waitUntil([&] { return play->text() == QStringLiteral("❚❚"); }));
    QImage frame;
    // The frame is kept from inside the wait, so the one examined below is the one that was found
    // not to be null.
    ASSERT_TRUE(waitUntil([&] {
        frame = player->currentFrame();
        return !frame.isNull();
    }));
    // The test pattern's bars: far from black.
    const QImage small = frame.scaled(16, 12);
    int bright = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            bright += qGray(small.pixel(x, y)) > 60 ? 1 : 0;
        }
    }
    // The reduced frame has 16 × 12 = 192 pixels, so more than half of them have to be brighter
    // than 60. A black frame would give none.
    EXPECT_GT(bright, 100);
    ASSERT_TRUE(waitUntil([&] { return position->value() > 0; }));

    // Stepping away stops it and shows the picture; the same player takes the next movie.
    QTest::keyClick(screen.get(), Qt::Key_Right);
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(player->hasMovie());
    EXPECT_EQ(play->text(), QStringLiteral("▶"));
    EXPECT_FALSE(player->view()->isVisible());
    library.store->focusPhoto(video.id);
    // Compared by address: coming back to the movie must use the player already made and not a
    // second one.
    EXPECT_EQ(screen->moviePlayer(), player);
    EXPECT_TRUE(player->hasMovie());
}

// In a process of its own, where nothing has loaded Qt Multimedia yet.
TEST_F(DetailVideo, QtMultimediaIsLoadedOnlyWhenAMovieIsFirstShown)
{
    // This style runs the test program again for the child, which builds the fixture anew.
    // Libraries that earlier tests have loaded in this process are therefore not in the child's
    // memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code says what happened: 1 when the library was there before a movie was
    // shown, 2 when it or the player was missing afterwards, 0 when both came with the movie. An
    // ASSERT that fails inside returns without exiting, which fails the death test too.
    EXPECT_EXIT(
        {
            const bool atStart = test::isMapped("libQt6Multimedia");
            ASSERT_TRUE(pictureArrives());
            const bool withAPhoto = test::isMapped("libQt6Multimedia");
            library.store->focusPhoto(video.id);
            const bool withAMovie = test::isMapped("libQt6Multimedia") && screen->moviePlayer() != nullptr;
            // Without the libraries' finalisers: the media backend's threads are still loading its
            // plugins, and a library loaded while the others are being finalised can abort the
            // process (libgomp asserts when it is set up a second time).
            std::_Exit(atStart || withAPhoto ? 1 : withAMovie ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// A missing module must leave a screen that still works: it gives the reason in place of the
// movie, and can be stepped away from and back.
TEST_F(DetailVideo, WithoutItsModuleTheScreenSaysItCannotPlayMovies)
{
    // A fresh process is needed here as well, since a module already loaded by another test would
    // hide that this path leads nowhere.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The path is changed after the screen is built and before its first movie, in time for the
    // load to fail. The child exits with 0 only if the message is right, play and stepping did no
    // harm, coming back left a single message label, and there is no player.
    EXPECT_EXIT(
        {
            const std::filesystem::path module = library.library / "missing" / "ulv-movie-player.so";
            setMovieModule(module);
            library.store->focusPhoto(video.id);
            auto* failure = screen->findChild<QLabel*>("playerFailure");
            // The loader's reason in Spanish, naming the file.
            const bool said =
                failure != nullptr && failure->isVisible() &&
                failure->text() == QString::fromStdString("ULV Fotos no pudo cargar su reproductor de vídeo: "
                                                          "falta el archivo «" +
                                                          module.string() + "»");
            screen->findChild<QToolButton*>("playButton")->click();
            QTest::keyClick(screen.get(), Qt::Key_Right);
            library.store->focusPhoto(video.id);
            const bool once = screen->findChildren<QLabel*>("playerFailure").size() == 1;
            // Without the finalisers, as above: under the leak checker, ending while the
            // application still runs would count the fonts it has not torn down as leaks.
            std::_Exit(said && once && screen->moviePlayer() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ulv
