// Draws the restoration screen on a scanned-looking photo made here (a drawn landscape, faded, grainy
// and scratched) into PNG files: before restoring, with a stroke painted over a scratch, and the
// restored result. `ulv_restoration_screenshots <folder>`.
#include "RestorationTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSegmentedControl.h"
#include "restoration/RestorationRecipes.h"
#include "restoration/views/RestorationCanvas.h"
#include "restoration/views/RestorationView.h"
#include "store/FeatureLibrary.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

using namespace ulv;

// Takes one screen through three states in order, each grab relying on the state left by the one
// before. Returns 0 when all the pictures are written, 1 when one could not be, and 2 for wrong
// arguments.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, because it removes the options Qt itself understands
    // from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "uso: ulv_restoration_screenshots <carpeta>\n");
        return 2;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    std::vector<std::pair<std::string, QImage>> pictures;

    test::LibraryFixture fixture;
    const test::AgedPicture aged = test::agedPicture(test::landscapePicture(1500, 1000));
    PhotoAsset photo = fixture.photo("Abuelos/casa-1962.jpg");
    photo.personal.title = "La casa de los abuelos, 1962";
    // The JPEG is on disk before the store is given the photo that points to it.
    test::writeJpeg(fixture.library / photo.relativePath, aged.picture);
    fixture.setPhotos({photo});
    FeatureLibrary features(fixture.dir / "data");
    features.activate(*fixture.store);

    // Declared after the store and the features it works with, so it is destroyed before them.
    restoration::RestorationView screen(*fixture.store, features, StudioEngine::shared(), {});
    design::applyAppearance(&screen, design::Appearance::light);
    screen.resize(1280, 820);
    screen.show();
    const auto previews = [&] { return screen.previewRequests(); };

    // Before: the recipe set, the comparison on "Antes": the photo as scanned.
    screen.setRecipeValues(0.55, 0.7, 0.3);
    // The preview arrives later; waiting here lets the event loop run until the first output
    // exists.
    test::waitUntil([&] { return screen.output().has_value(); });
    auto* comparison = screen.findChild<design::UlvaraSegmentedControl*>(QStringLiteral("comparacion"));
    QTest::mouseClick(comparison, Qt::LeftButton, {}, comparison->segmentRect(0).center());
    pictures.emplace_back("restoration-before.png", screen.grab().toImage());

    // Painting over the longest scratch: the stroke shows over the photo before restoration.
    screen.setPainting(true);
    screen.setBrush(0.008);
    // Recorded points are fractions of the picture, so they are mapped through the rectangle it
    // occupies on the canvas. It is read once, after the resize and the show, and the size must
    // not change while the strokes are painted.
    const QRectF fitted = screen.canvas()->fittedPicture();
    for (const BrushPoint& point : aged.scratches.front().points) {
        screen.addBrushPoint(restoration::canvasPoint(point, fitted));
    }
    // Ends this scratch's stroke before the points of the next one are added. Only the recorded
    // points are used here, while the width comes from setBrush.
    screen.endStroke();
    for (std::size_t i = 1; i < aged.scratches.size(); ++i) {
        for (const BrushPoint& point : aged.scratches[i].points) {
            screen.addBrushPoint(restoration::canvasPoint(point, fitted));
        }
        screen.endStroke();
    }
    const int requests = previews();
    // Compared with the count taken just before, so that earlier requests do not end the wait.
    test::waitUntil([&] { return previews() > requests; });
    // An output is already there from the first restoration, so its presence proves nothing; the
    // engine text must also name the repair.
    test::waitUntil(
        [&] { return screen.output() && screen.output()->engine.find("reparación") != std::string::npos; });
    // The comparison is still on its first segment, so this grab shows the strokes over the
    // unrestored photo.
    pictures.emplace_back("restoration-stroke.png", screen.grab().toImage());

    // After: the brush off, the restored picture.
    screen.setPainting(false);
    QTest::mouseClick(comparison, Qt::LeftButton, {}, comparison->segmentRect(1).center());
    pictures.emplace_back("restoration-after.png", screen.grab().toImage());

    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int failures = 0;
    for (const auto& [name, picture] : pictures) {
        const std::filesystem::path file = folder / name;
        const bool written = picture.save(QString::fromStdString(file.string()));
        // A failed save is counted and the loop goes on, so the remaining pictures are still tried
        // and reported.
        failures += written ? 0 : 1;
        std::printf("%s %s\n", written ? "escrita" : "no se pudo escribir", file.c_str());
    }
    return failures == 0 ? 0 : 1;
}
