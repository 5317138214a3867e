// The restoration screen in a window of its own, on a real library: the photo it opens on, the
// recipe it loads, painting strokes with the mouse, one preview per burst of changes, an honest save
// message, and exports that never touch an original.

#include "restoration/views/RestorationView.h"
#include "RestorationTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "design/FileDialogFolder.h"
#include "design/SectionedGrid.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "platform/Sha256.h"
#include "restoration/RestorationExport.h"
#include "restoration/RestorationRecipes.h"
#include "restoration/views/RestorationCanvas.h"
#include "screens/ScreenRegistry.h"
#include "store/FeatureLibrary.h"
#include "support/GridCells.h"
#include "support/ScopedPicturesFolder.h"
#include "support/Wheel.h"

#include <QApplication>
#include <QCheckBox>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>

namespace ulv::restoration {
namespace {

// An x4 model that must be prepared before it enlarges; it counts how often it was loaded.
class PreparedModel : public SuperResolutionBackend
{
public:
    NativeEngineStatus status() override
    {
        if (loads > 0) {
            return {kProcessorName, true, true, engineReadyMessage(4), 4};
        }
        return {kProcessorName, true, false, kEngineNeedsPreparation, 4};
    }
    void prepare() override
    {
        int unloaded = 0;
        loads.compare_exchange_strong(unloaded, 1);
    }
    cv::Mat enlarge(const cv::Mat& frame, const CancellationToken& /*cancel*/) override
    {
        cv::Mat enlarged;
        cv::resize(frame, enlarged, frame.size() * 4, 0, 0, cv::INTER_CUBIC);
        return enlarged;
    }

    std::atomic<int> loads{0};
};

// The program's one engine with `model` as its network while it lives.
class SharedEngineModel
{
public:
    explicit SharedEngineModel(std::shared_ptr<SuperResolutionBackend> model)
        : m_previous(StudioEngine::shared().setBackend(std::move(model)))
    {}
    ~SharedEngineModel() { StudioEngine::shared().setBackend(m_previous); }
    SharedEngineModel(const SharedEngineModel&) = delete;
    SharedEngineModel& operator=(const SharedEngineModel&) = delete;

private:
    std::shared_ptr<SuperResolutionBackend> m_previous;
};

class RestorationViewTest : public testing::Test
{
protected:
    StudioEngine engine{nullptr};
    test::LibraryFixture fixture;
    FeatureLibrary features{fixture.dir / "data"};
    PhotoAsset photo = fixture.photo("Abuelos/casa.jpg");
    PhotoAsset second = fixture.photo("Abuelos/jardin.jpg");
    std::deque<std::optional<std::filesystem::path>> destinations;
    std::vector<std::filesystem::path> proposed;
    std::function<void()> whilePanelOpen; // what happens while the save panel waits for the user
    std::unique_ptr<RestorationView> view;

    void SetUp() override
    {
        test::writeJpeg(fixture.library / photo.relativePath,
                        test::agedPicture(test::landscapePicture(300, 200)).picture);
        test::writeJpeg(fixture.library / second.relativePath, test::landscapePicture(200, 300));
        fixture.setPhotos({photo, second});
        features.activate(*fixture.store);
    }

    void TearDown() override { view.reset(); }

    void show()
    {
        view = std::make_unique<RestorationView>(*fixture.store, features, engine,
                                                 [this](QWidget*, const std::filesystem::path& file) {
                                                     proposed.push_back(file);
                                                     if (whilePanelOpen) {
                                                         whilePanelOpen();
                                                     }
                                                     auto next = destinations.front();
                                                     destinations.pop_front();
                                                     return next;
                                                 });
        view->resize(1100, 760);
        view->show();
    }

    void waitForPreview()
    {
        ASSERT_TRUE(test::waitUntil([&] { return view->output().has_value(); }));
    }

    template <typename T> T* find(const char* name) { return view->findChild<T*>(QString::fromLatin1(name)); }
    QString text(const char* name) { return find<design::UlvaraLabel>(name)->text(); }
};

TEST_F(RestorationViewTest, OpensOnASelectedRestorablePhotoWithItsSavedRecipe)
{
    RestorationRecipe saved;
    saved.noise = 0.6;
    saved.strokes.push_back(HealingStroke{Uuid::random(), {{0.5, 0.5}}, 0.02});
    features.setRestorations({RestorationProject{second.id, saved, Date{10}}});
    fixture.store->setSelected({second.id});
    show();
    EXPECT_EQ(view->photoID(), second.id);
    EXPECT_EQ(view->recipe(), saved);
    EXPECT_EQ(text("fotoEnRestauracion"), QStringLiteral("jardin.jpg"));
    EXPECT_TRUE(find<QPushButton>("deshacerTrazo")->isEnabled());

    // Another photo opens at the defaults, without strokes.
    view->choosePhoto(photo.id);
    EXPECT_EQ(view->recipe(), RestorationRecipe{});
    EXPECT_FALSE(find<QPushButton>("deshacerTrazo")->isEnabled());
    EXPECT_EQ(find<QSlider>("limpiezaDelGrano")->value(), 250);
}

// A slider at its start leaves its step out exactly (0, not a rounding residue), and sliders moved
// away and back give exactly the defaults again, so a recipe can always return to untouched.
TEST_F(RestorationViewTest, EachSliderLandsExactlyOnNothingAndBackOnItsDefault)
{
    show();
    const std::array<QSlider*, 3> sliders = {find<QSlider>("limpiezaDelGrano"),
                                             find<QSlider>("recuperacionDeTonos"),
                                             find<QSlider>("detalleConservador")};
    std::array<int, 3> defaults{};
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        defaults[i] = sliders[i]->value();
        sliders[i]->setValue(sliders[i]->minimum());
    }
    EXPECT_EQ(view->recipe().noise, 0.0);
    EXPECT_EQ(view->recipe().color, 0.0);
    EXPECT_EQ(view->recipe().detail, 0.0);
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        sliders[i]->setValue(defaults[i]);
    }
    EXPECT_EQ(view->recipe(), RestorationRecipe{});
}

// Scrolling the panel over the sliders changes no setting: the wheel moves a slider only once the
// user has picked it.
TEST_F(RestorationViewTest, TheWheelOverAnUnpickedSliderScrollsThePanel)
{
    show();
    view->resize(1100, 360); // the panel is taller than the window
    auto* panel = find<QScrollArea>("panelDeRestauracion");
    ASSERT_TRUE(test::waitUntil([&] { return panel->verticalScrollBar()->maximum() > 0; }));
    for (const char* name : {"limpiezaDelGrano", "recuperacionDeTonos", "detalleConservador", "pincel"}) {
        auto* slider = find<QSlider>(name);
        const int before = slider->value();
        slider->clearFocus();
        test::turnWheelDown(*slider);
        EXPECT_EQ(slider->value(), before) << name;
    }
    EXPECT_GT(panel->verticalScrollBar()->value(), 0);
}

TEST_F(RestorationViewTest, WithoutRestorablePhotosNothingCanBeSaved)
{
    PhotoAsset video = photo;
    video.kind = "video";
    PhotoAsset hidden = second;
    hidden.personal.hidden = true;
    fixture.setPhotos({video, hidden});
    fixture.store->setSelected({video.id, hidden.id});
    show();
    EXPECT_EQ(view->photoID(), std::nullopt);
    EXPECT_EQ(text("fotoEnRestauracion"), QStringLiteral("Restauración fotográfica"));
    EXPECT_EQ(view->canvas()->content(), RestorationCanvas::Content::noPhoto);
    EXPECT_FALSE(find<QPushButton>("guardarAjustes")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("crearCopia")->isEnabled());
    EXPECT_EQ(view->previewRequests(), 0);
}

TEST_F(RestorationViewTest, OneBurstOfChangesMakesOnePreview)
{
    show();
    waitForPreview();
    const int before = view->previewRequests();
    view->setRecipeValues(0.1, 0.35, 0.2);
    view->setRecipeValues(0.2, 0.35, 0.2);
    view->setRecipeValues(0.3, 0.35, 0.2);
    ASSERT_TRUE(test::waitUntil([&] { return view->previewRequests() > before; }));
    // The last value's preview arrives; nothing was asked for the first two.
    const QImage previous = view->output()->restored;
    ASSERT_TRUE(test::waitUntil([&] { return view->output()->restored != previous; }));
    EXPECT_EQ(view->previewRequests(), before + 1);
    EXPECT_EQ(find<QSlider>("limpiezaDelGrano")->value(), 300);
}

TEST_F(RestorationViewTest, PaintingWithTheMouseRecordsStrokesOnThePhotoOnly)
{
    show();
    waitForPreview();
    RestorationCanvas* canvas = view->canvas();
    EXPECT_FALSE(find<QSlider>("pincel")->isEnabled());
    view->setPainting(true);
    EXPECT_TRUE(find<QSlider>("pincel")->isEnabled());
    // Painting shows the photo before restoration, whatever the comparison says.
    EXPECT_EQ(canvas->picture(), view->output()->original);

    const QRectF fitted = canvas->fittedPicture();
    ASSERT_FALSE(fitted.isEmpty());
    // A drag that starts in the band beside the photo and crosses it keeps only the points on it.
    const QPoint outside(static_cast<int>(fitted.left()) - 5, static_cast<int>(fitted.center().y()));
    QTest::mousePress(canvas, Qt::LeftButton, {}, outside);
    QTest::mouseMove(canvas, fitted.center().toPoint());
    QTest::mouseMove(canvas, (fitted.center() + QPointF(20, 10)).toPoint());
    const int requests = view->previewRequests();
    // No preview is asked for while the stroke is drawn.
    view->setRecipeValues(0.5, 0.35, 0.2);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, (fitted.center() + QPointF(20, 10)).toPoint());
    ASSERT_EQ(view->recipe().strokes.size(), 1u);
    EXPECT_EQ(view->recipe().strokes[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(view->recipe().strokes[0].radius, kBrushDefault);
    EXPECT_EQ(view->previewRequests(), requests);

    // A press outside the photo adds nothing; a click on it adds a stroke of one point with the brush
    // of that moment.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, outside);
    EXPECT_EQ(view->recipe().strokes.size(), 1u);
    view->setBrush(0.03);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, fitted.center().toPoint());
    ASSERT_EQ(view->recipe().strokes.size(), 2u);
    EXPECT_EQ(view->recipe().strokes[1].points.size(), 1u);
    EXPECT_NEAR(view->recipe().strokes[1].radius, 0.03, 1e-9);
    EXPECT_DOUBLE_EQ(view->recipe().strokes[0].radius, kBrushDefault);

    // The repaired preview follows; undo removes the newest stroke, "Limpiar" the rest.
    ASSERT_TRUE(test::waitUntil([&] { return view->previewRequests() > requests; }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return view->output() && view->output()->engine.find("reparación") != std::string::npos; }));
    find<QPushButton>("deshacerTrazo")->click();
    EXPECT_EQ(view->recipe().strokes.size(), 1u);
    EXPECT_EQ(view->recipe().strokes[0].points.size(), 2u);
    find<QPushButton>("limpiarTrazos")->click();
    EXPECT_TRUE(view->recipe().strokes.empty());
    EXPECT_FALSE(find<QPushButton>("deshacerTrazo")->isEnabled());
    EXPECT_TRUE(view->painting());
}

TEST_F(RestorationViewTest, SavingSaysWhatReallyHappened)
{
    show();
    find<QPushButton>("guardarAjustes")->click();
    EXPECT_EQ(view->message(), QString::fromUtf8(kSavedMessage));
    EXPECT_EQ(text("mensajeDeRestauracion"), QString::fromUtf8(kSavedMessage));

    // Feature files that could not be read are never written: the screen shows why.
    test::writeFile(features.directory() / FeatureLibrary::kRestorationsFile, "[1, 2");
    FeatureLibrary blocked(fixture.dir / "data");
    blocked.activate(*fixture.store);
    RestorationView other(*fixture.store, blocked, engine, {});
    other.saveSettings();
    EXPECT_NE(other.message(), QString::fromUtf8(kSavedMessage));
    EXPECT_TRUE(other.message().startsWith(QStringLiteral("No se pudo abrir la organización adicional")));
}

TEST_F(RestorationViewTest, ExportsACopyAndRefusesTheOriginal)
{
    const std::filesystem::path original = fixture.library / photo.relativePath;
    const std::string before = sha256OfFile(original);
    show();

    // The panel proposes a name after the original's; choosing the original itself is refused.
    destinations.push_back(original);
    find<QPushButton>("crearCopia")->click();
    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_EQ(proposed[0].filename(), "casa-restaurada.jpg");
    EXPECT_EQ(view->message(), QString::fromUtf8(kOwnOriginalRefusal));
    EXPECT_FALSE(view->busy());

    const std::filesystem::path copy = fixture.dir / "casa-restaurada.jpg";
    destinations.push_back(copy);
    find<QPushButton>("crearCopia")->click();
    EXPECT_TRUE(view->busy());
    EXPECT_FALSE(find<QPushButton>("crearCopia")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("elegirFoto")->isEnabled());
    EXPECT_FALSE(find<QSlider>("limpiezaDelGrano")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("cancelarRestauracion")->isVisibleTo(view.get()));
    EXPECT_TRUE(find<QPushButton>("cancelarRestauracion")->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !view->busy(); }));
    EXPECT_EQ(view->message(), QStringLiteral("Copia restaurada guardada · casa-restaurada.jpg"));
    EXPECT_FALSE(QImage(QString::fromStdString(copy.string())).isNull());
    EXPECT_EQ(savedRecipe(features, photo.id), view->recipe());
    EXPECT_EQ(sha256OfFile(original), before);

    // Cancelled from the screen: nothing is written.
    const std::filesystem::path cancelled = fixture.dir / "cancelada.jpg";
    destinations.push_back(cancelled);
    find<QPushButton>("crearCopia")->click();
    find<QPushButton>("cancelarRestauracion")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !view->busy(); }));
    EXPECT_EQ(view->message(), QString::fromUtf8(kExportCancelled));
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    EXPECT_FALSE(fixture.store->processingImages());

    // Another image job holds the slot.
    fixture.store->setProcessingImages(true);
    view->exportRestoredCopy();
    EXPECT_EQ(view->message(), QString::fromUtf8(kExportBusyRefusal));
    EXPECT_EQ(proposed.size(), 3u);
    fixture.store->setProcessingImages(false);
}

// The usual case: the library is the user's Pictures folder. A copy proposed there would be scanned
// in as a new photo.
TEST_F(RestorationViewTest, TheCopyIsProposedOutsideTheLibraryEvenWhenItIsThePicturesFolder)
{
    const test::ScopedPicturesFolder pictures(fixture.library, fixture.dir / "config");
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(),
              fixture.library.string());
    show();
    destinations.push_back(std::nullopt);
    find<QPushButton>("crearCopia")->click();

    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_EQ(proposed[0].filename(), "casa-restaurada.jpg");
    const std::filesystem::path folder = std::filesystem::canonical(proposed[0].parent_path());
    const std::filesystem::path library = std::filesystem::canonical(fixture.library);
    EXPECT_NE(folder, library);
    EXPECT_NE(folder.string().rfind(library.string() + "/", 0), 0u) << folder;
}

// The next panel opens where the last copy went: never where a copy was refused, nor among the
// originals.
TEST_F(RestorationViewTest, ThePanelOpensWhereTheLastCopyWentNeverWhereOneWasRefused)
{
    design::rememberFileDialogChoice({});
    const auto forget = qScopeGuard([] { design::rememberFileDialogChoice({}); });
    const std::filesystem::path copies = fixture.dir / "Copias";
    std::filesystem::create_directories(copies);
    show();
    const auto exportTo = [&](std::optional<std::filesystem::path> destination) {
        destinations.push_back(std::move(destination));
        find<QPushButton>("crearCopia")->click();
        return test::waitUntil([&] { return !view->busy(); });
    };

    ASSERT_TRUE(exportTo(copies / "casa-restaurada.jpg"));
    ASSERT_TRUE(exportTo(fixture.library / photo.relativePath));
    EXPECT_EQ(view->message(), QString::fromUtf8(kOwnOriginalRefusal));
    ASSERT_TRUE(exportTo(fixture.library / "Abuelos" / "casa-restaurada.jpg"));
    ASSERT_TRUE(exportTo(std::nullopt));

    ASSERT_EQ(proposed.size(), 4u);
    EXPECT_EQ(proposed[1], copies / "casa-restaurada.jpg");
    EXPECT_EQ(proposed[2], copies / "casa-restaurada.jpg") << "the refused folder is not remembered";
    EXPECT_EQ(proposed[3], copies / "casa-restaurada.jpg") << "nor the library's";
}

TEST_F(RestorationViewTest, CancelIsInSightWhileAnExportRuns)
{
    show();
    // A window so short that the panel's end is below its fold.
    view->resize(1100, 420);
    auto* panel = find<QScrollArea>("panelDeRestauracion");
    auto* cancel = find<QPushButton>("cancelarRestauracion");
    ASSERT_TRUE(test::waitUntil([&] { return panel->verticalScrollBar()->maximum() > 0; }));
    destinations.push_back(fixture.dir / "copia.jpg");
    find<QPushButton>("crearCopia")->click();
    ASSERT_TRUE(view->busy());
    const QRect shown(cancel->mapTo(panel->viewport(), QPoint(0, 0)), cancel->size());
    EXPECT_TRUE(panel->viewport()->rect().contains(shown))
        << shown.y() << " of " << panel->viewport()->height();
    cancel->click();
    ASSERT_TRUE(test::waitUntil([&] { return !view->busy(); }));
}

// The save panel runs the event loop, and a rescan may replace the catalog before the user answers.
struct CatalogChangeCase
{
    const char* name;
    bool photoStays;     // the photo is still in the catalog, moved to another folder
    const char* message; // after the export; empty when none was started
};

class CatalogChangedWhileChoosing : public RestorationViewTest,
                                    public testing::WithParamInterface<CatalogChangeCase>
{};

TEST_P(CatalogChangedWhileChoosing, ExportsThePhotoAsItIsNow)
{
    show();
    const std::filesystem::path copy = fixture.dir / "copia.jpg";
    const std::filesystem::path moved = fixture.library / "Trasladadas" / "casa.jpg";
    whilePanelOpen = [&] {
        PhotoAsset now = photo;
        now.relativePath = "Trasladadas/casa.jpg";
        std::filesystem::create_directories(moved.parent_path());
        std::filesystem::rename(fixture.library / photo.relativePath, moved);
        fixture.setPhotos(GetParam().photoStays ? std::vector<PhotoAsset>{second, now}
                                                : std::vector<PhotoAsset>{second});
    };
    const std::string before = sha256OfFile(fixture.library / photo.relativePath);
    destinations.push_back(copy);
    find<QPushButton>("crearCopia")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !view->busy(); }));
    EXPECT_EQ(view->message(), QString::fromUtf8(GetParam().message));
    EXPECT_EQ(std::filesystem::exists(copy), GetParam().photoStays);
    EXPECT_EQ(sha256OfFile(moved), before);
    EXPECT_FALSE(fixture.store->processingImages());
}

INSTANTIATE_TEST_SUITE_P(
    Catalogs, CatalogChangedWhileChoosing,
    testing::Values(CatalogChangeCase{"photoMoved", true, "Copia restaurada guardada · copia.jpg"},
                    CatalogChangeCase{"photoGone", false, ""}),
    [](const testing::TestParamInfo<CatalogChangeCase>& item) { return std::string(item.param.name); });

TEST_F(RestorationViewTest, AFailingPreviewKeepsThePictureAndShowsTheError)
{
    show();
    waitForPreview();
    const QImage shown = view->output()->restored;
    test::writeFile(fixture.library / photo.relativePath, "ya no es una foto");
    view->setRecipeValues(0.9, 0.35, 0.2);
    ASSERT_TRUE(test::waitUntil([&] { return !view->message().isEmpty(); }));
    EXPECT_EQ(view->message(), QString::fromUtf8(CatalogError::message(CatalogError::Case::format)));
    EXPECT_EQ(view->output()->restored, shown);
}

// The chooser's tiles point into the catalog; a rescan while it is open (the first one runs right
// after start) replaces every record under them.
TEST_F(RestorationViewTest, TheChooserShowsThePhotosOfTheCatalogAfterARescan)
{
    show();
    QTest::mouseClick(find<design::UlvaraButton>("elegirFoto"), Qt::LeftButton);
    QWidget* sheet = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "fotografiaParaRestaurar" && widget->isVisible()) {
            sheet = widget;
        }
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Fotografía para restaurar") << "its window says what it is for";
    auto* grid = sheet->findChild<design::SectionedGrid*>("fotosRestaurables");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(test::gridCellNames(*grid), (QStringList{"casa.jpg", "jardin.jpg"}));

    PhotoAsset renamed = photo;
    renamed.relativePath = "Abuelos/casa de 1950.jpg";
    PhotoAsset arrived = fixture.photo("Abuelos/patio.jpg");
    fixture.setPhotos({arrived, renamed});
    grid->grab();
    EXPECT_EQ(test::gridCellNames(*grid), (QStringList{"patio.jpg", "casa de 1950.jpg"}));

    // A click chooses the photo under the pointer now.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->itemRect({0, 1}).center());
    EXPECT_EQ(view->photoID(), renamed.id);
}

TEST_F(RestorationViewTest, TheSidebarsRestaurarMakesThisScreen)
{
    screens::ScreenRegistry registry;
    registerRestorationScreens(registry);
    const screens::ScreenFactory& factory = registry.factory(screens::ScreenKind::restoration);
    ASSERT_TRUE(factory);
    std::unique_ptr<QWidget> screen(factory(
        screens::ScreenContext{*fixture.store, features, nullptr, Destination::restore, {}, {}, &registry},
        nullptr));
    auto* restoration = dynamic_cast<RestorationView*>(screen.get());
    ASSERT_NE(restoration, nullptr);
    EXPECT_EQ(restoration->photoID(), photo.id);
}

// The studio's sheet prepares the network through the program's one engine (its preparation is
// StudioEngine::shared().prepareModel()); this screen must find it there, and the reverse.
TEST_F(RestorationViewTest, TheNetworkPreparedInTheStudioOrHereIsReadyInBoth)
{
    screens::ScreenRegistry registry;
    registerRestorationScreens(registry);
    const auto open = [&] {
        return std::unique_ptr<QWidget>(registry.factory(screens::ScreenKind::restoration)(
            screens::ScreenContext{
                *fixture.store, features, nullptr, Destination::restore, {}, {}, &registry},
            nullptr));
    };
    const auto offersPreparation = [](const QWidget& screen) {
        return !screen.findChild<QPushButton*>(QStringLiteral("prepararMotor"))->isHidden();
    };
    const auto canEnlarge = [](const QWidget& screen) {
        return screen.findChild<QCheckBox*>(QStringLiteral("detalle4x"))->isEnabled();
    };

    const auto preparedInTheStudio = std::make_shared<PreparedModel>();
    {
        const SharedEngineModel model(preparedInTheStudio);
        EXPECT_TRUE(offersPreparation(*open()));
        StudioEngine::shared().prepareModel();
        const auto screen = open();
        EXPECT_FALSE(offersPreparation(*screen));
        EXPECT_TRUE(canEnlarge(*screen));
    }
    EXPECT_EQ(preparedInTheStudio->loads, 1);

    const auto preparedHere = std::make_shared<PreparedModel>();
    {
        const SharedEngineModel model(preparedHere);
        const auto screen = open();
        ASSERT_FALSE(canEnlarge(*screen));
        screen->findChild<QPushButton*>(QStringLiteral("prepararMotor"))->click();
        ASSERT_TRUE(test::waitUntil([&] { return canEnlarge(*screen); }));
        EXPECT_TRUE(StudioEngine::shared().engineStatus().modelReady) << "the studio reads the same engine";
    }
    EXPECT_EQ(preparedHere->loads, 1);
}

} // namespace
} // namespace ulv::restoration
