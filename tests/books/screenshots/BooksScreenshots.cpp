// Draws the books screen, the editor, the 3D book in the middle of a page turn and the photo chooser
// into PNG files, from a scratch library made here: `ulv_books_screenshots <folder>`.
#include "BookTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "books/views/BookSceneView.h"
#include "books/views/PhotoBooksView.h"
#include "design/SectionedGrid.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "store/FeatureLibrary.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>

#include <cstdio>

using namespace ulv;

namespace {

// A landscape in the given light, so the pages read as photographs.
void drawLandscape(const std::filesystem::path& file, int hue)
{
    QImage image(1500, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 650);
    sky.setColorAt(0, QColor::fromHsv(hue, 140, 200));
    sky.setColorAt(1, QColor(245, 205, 160));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 225, 160));
    painter.drawEllipse(QPointF(1050, 380), 80, 80);
    // The hue is wrapped because fromHsv takes 0 to 359: a sky of 282 gives hills of 42 here and
    // 62 below.
    painter.setBrush(QColor::fromHsv((hue + 120) % 360, 120, 110));
    // Both hills are ellipses that run past the image's edges, so the painter clips them and only
    // their tops show.
    painter.drawEllipse(QRectF(-300, 600, 1300, 800));
    painter.setBrush(QColor::fromHsv((hue + 140) % 360, 130, 80));
    painter.drawEllipse(QRectF(500, 650, 1400, 800));
    // Painting ends before the image is read for saving.
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 92);
}

// Grabs the widget as it looks now, so callers must first wait for what they want in the picture.
// Prints the outcome either way.
bool save(QWidget& widget, const std::filesystem::path& file)
{
    const bool saved = widget.grab().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

} // namespace

// Each picture is taken from the state the previous steps left, so their order matters. Returns 2
// for wrong arguments and 1 if the chooser does not open or a picture cannot be written.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // QApplication has already taken out its own options, such as -platform, so what remains is
    // the program's name and the folder.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "uso: ulv_books_screenshots <carpeta>\n");
        return 2;
    }
    const std::filesystem::path out = arguments.at(1).toStdString();
    std::filesystem::create_directories(out);
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();

    test::LibraryFixture fixture;
    std::vector<PhotoAsset> assets;
    const std::vector<std::string> titles = {
        "Amanecer en Tulum", "Cenote", "Mercado de Mérida", "Calle de colores", "Atardecer",
        "La playa",          "Regreso"};
    std::unordered_set<Uuid> selected;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string name = "viaje" + std::to_string(i) + ".jpg";
        // Steps of 47 degrees give the seven photos clearly different skies: 0, 47, 94, 141, 188,
        // 235 and 282.
        drawLandscape(fixture.library / name, static_cast<int>(i * 47 % 360));
        PhotoAsset photo = fixture.photo(name);
        photo.personal.title = titles[i];
        selected.insert(photo.id);
        assets.push_back(photo);
    }
    fixture.setPhotos(assets);
    FeatureLibrary features(fixture.dir / "data");
    features.activate(*fixture.store);
    PhotoBookProject other;
    other.title = "Cumpleaños de Lucía";
    other.bookTemplate = BookTemplate::instant;
    PhotoBookProject third;
    third.title = "Navidad 2024";
    third.bookTemplate = BookTemplate::midnight;
    features.setBooks({other, third});

    books::PhotoBooksView screen(*fixture.store, features, {});
    design::applyAppearance(&screen, design::Appearance::light);
    screen.resize(1180, 820);
    screen.show();
    fixture.store->setSelected(selected);
    PhotoBookProject verano;
    verano.title = "Verano en la península";
    verano.subtitle = "Yucatán · julio de 2024";
    // Sized beforehand because the transform below writes over existing elements and does not
    // append.
    verano.photos.assign(assets.size(), Uuid());
    std::transform(assets.begin(), assets.end(), verano.photos.begin(),
                   [](const PhotoAsset& a) { return a.id; });
    // setBooks takes the whole list, so the new book is put in front of the two already there.
    std::vector<PhotoBookProject> books = features.books();
    books.insert(books.begin(), verano);
    features.setBooks(books);
    test::spin(std::chrono::milliseconds(200));
    bool ok = save(screen, out / "books.png");

    screen.openBook(verano.id);
    books::BookEditor& editor = *screen.editor();
    test::waitUntil([&] { return editor.hasPreview() && !editor.busy(); });
    test::spin(std::chrono::milliseconds(100));
    // save stands to the left of && so that this picture is still written when an earlier one
    // failed.
    ok = save(screen, out / "book-editor.png") && ok;

    // The turn to the next spread, frozen at a third of its way.
    double clock = 100.0;
    // From here the scene's time moves only when this variable is changed, so the picture does not
    // depend on how fast the machine runs.
    editor.sceneView()->setClock([&clock] { return clock; });
    editor.setSpread(1);
    // Goes on once the page is turning or there is no work left; the next wait then holds until
    // the work is done.
    test::waitUntil([&] { return editor.sceneView()->scene().turning() || (!editor.busy()); });
    test::waitUntil([&] { return !editor.busy(); });
    // Takes the clock from 100.0 to 100.3, and the repaint draws the page at that moment.
    clock += 0.3;
    editor.sceneView()->repaint();
    ok = save(*editor.sceneView(), out / "book-3d-turn.png") && ok;

    // The chooser, with the pointer resting on a tile: the tiles are pictures, each named there.
    editor.openChooser();
    QWidget* chooser = nullptr;
    // The chooser is looked for among the top-level windows by its object name, and counts only
    // once it is visible.
    test::waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QStringLiteral("selectorDeFotosDelLibro") && window->isVisible()) {
                chooser = window;
            }
        }
        return chooser != nullptr;
    });
    auto* grid =
        chooser ? chooser->findChild<design::SectionedGrid*>(QStringLiteral("fotosOfrecidas")) : nullptr;
    if (grid == nullptr) {
        std::fprintf(stderr, "the chooser did not open\n");
        return 1;
    }
    test::spin(std::chrono::milliseconds(400)); // the tiles' pictures
    // The third tile of the first section. The grid has not been scrolled, so its rectangle is
    // used as viewport coordinates without an offset.
    const QPoint tile = grid->itemRect({0, 2}).center();
    // No real pointer rests here, so the help event that Qt would send is built and delivered by
    // hand.
    QHelpEvent rest(QEvent::ToolTip, tile, grid->viewport()->mapToGlobal(tile));
    QApplication::sendEvent(grid->viewport(), &rest);
    // A grab holds only the widget and its children, so the tooltip has to be painted on
    // afterwards.
    QImage picture = chooser->grab().toImage();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The tooltip is a window of its own, drawn where it stands over the sheet.
        if (window->inherits("QTipLabel") && window->isVisible()) {
            QPainter painter(&picture);
            painter.drawPixmap(chooser->mapFromGlobal(window->pos()), window->grab());
        }
    }
    const std::filesystem::path chooserFile = out / "book-chooser.png";
    // Saved here and not through save(), which would grab the widget again and lose the tooltip.
    const bool chooserSaved = picture.save(QString::fromStdString(chooserFile.string()));
    std::printf("%s %s\n", chooserSaved ? "wrote" : "could not write", chooserFile.c_str());
    ok = chooserSaved && ok;
    return ok ? 0 : 1;
}
