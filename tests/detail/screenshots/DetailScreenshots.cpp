// Draws the detail screen in its three looks into PNG files (a photo with the information panel,
// the edit panel open, a video), from a scratch library made here: `ulv_detail_screenshots <folder>`.
// scripts/screenshots.sh runs it with the other screens.
#include "ViewTestSupport.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "detail/views/MoviePlayer.h"
#include "detail/views/PhotoDetail.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>

using namespace ulv;

namespace {

// A landscape with sky, hills and a sun, so edits and placement read well in a picture.
void drawLandscape(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    // A new QImage starts with undefined pixels, so the sky is filled over the whole rectangle
    // first. The gradient ends at y 700 and its last colour carries on down to the bottom edge at
    // 1067. The size is repeated in the photo's metadata in main().
    QImage image(1600, 1067, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(240, 190, 140));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(255, 220, 150));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(1150, 420), 90, 90);
    painter.setBrush(QColor(60, 100, 60));
    // Both hills are ellipses that run past the picture's edges, so just their upper curves show:
    // this one spans y 650 to 1450 in a picture 1067 high.
    painter.drawEllipse(QRectF(-300, 650, 1300, 800));
    painter.setBrush(QColor(40, 80, 50));
    painter.drawEllipse(QRectF(600, 700, 1400, 800));
    // Painting is finished before the image is encoded; the painter would otherwise stay active on
    // it until the function returns.
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 92);
}

// Returns whether the PNG was written, so main() can turn a failed write into its exit code.
// Without a video frame the area is ignored and the plain grab is saved.
bool save(QWidget& widget, const std::filesystem::path& file, const QImage& videoFrame = {},
          QRect videoArea = {})
{
    QPixmap picture = widget.grab();
    if (!videoFrame.isNull()) {
        // The video surface is drawn by the graphics stack, not by grab(): lay its frame where it shows.
        QPainter painter(&picture);
        // The frame is fitted inside the area with its proportions kept and then centred: a 640 ×
        // 360 frame in an 800 × 600 area becomes 800 × 450, with equal bands above and below.
        const QSize shown = videoFrame.size().scaled(videoArea.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(videoArea.center() - QPoint(shown.width() / 2, shown.height() / 2), shown),
                          videoFrame);
    }
    const bool saved = picture.save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

} // namespace

// Exits with 2 when the folder argument is missing, 1 when a picture could not be written and 0
// when all three were.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    // Set before any movie is shown, because the player is loaded from this path when the screen
    // first needs it.
    setMovieModule(ULV_TEST_MOVIE_MODULE);
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    test::LibraryFixture library;
    drawLandscape(library.library / "2024/05/IMG_0042.jpg");
    test::VideoFixture clip;
    clip.width = 640;
    clip.height = 360;
    clip.seconds = 2;
    test::makeVideo(library.library / "2024/05/VID_0007.mp4", clip);

    PhotoAsset photo = library.photo("2024/05/IMG_0042.jpg", "2024:05:18 19:42:07");
    photo.original.offset = "-06:00";
    photo.original.dateSource = "EXIF DateTimeOriginal";
    photo.original.make = "Fujifilm";
    photo.original.model = "X-T30";
    photo.original.lens = "XF 23 mm F2";
    photo.original.focal = 23;
    photo.original.aperture = 2.8;
    // A shutter of 0.004 s is the one the panel writes as 1/250 s.
    photo.original.shutter = 0.004;
    photo.original.iso = 200;
    photo.original.latitude = 20.96702;
    photo.original.longitude = -89.62372;
    photo.original.width = 1600;
    photo.original.height = 1067;
    photo.personal.title = "Atardecer en Mérida";
    photo.personal.place = "Paseo de Montejo";
    photo.personal.notes = "La tarde en que llegamos.";
    photo.personal.people = {"Ana", "Luis"};
    photo.personal.tags = {"viaje", "familia"};
    photo.personal.favorite = true;
    PhotoAsset video = library.photo("2024/05/VID_0007.mp4", "2024:05:18 20:01:00");
    video.kind = "video";
    video.original.width = 640;
    video.original.height = 360;
    video.original.duration = 2.0;
    Story moment;
    moment.title = "Viaje a Yucatán";
    moment.photos = {photo.id, video.id};
    library.setPhotos({photo, video});
    library.store->editCatalog([&](Catalog& catalog) { catalog.stories = {moment}; });
    // The photo is focused before the screen is built, so the first picture already shows it.
    library.store->focusPhoto(photo.id);

    PhotoDetail screen(*library.store);
    design::applyAppearance(&screen, design::Appearance::light);
    screen.resize(1180, 800);
    screen.show();
    const auto settle = [&] {
        // Forty turns of 50 ms give two seconds for decoding, layout and animation to finish
        // before each picture.
        for (int i = 0; i < 40; ++i) {
            test::spin(std::chrono::milliseconds(50));
        }
    };
    settle();
    bool ok = save(screen, out / "detail-information.png");

    screen.toggleEditing();
    library.store->editCatalog([&](Catalog& catalog) {
        // Index 0 is the landscape because setPhotos() was given it first; changing that order
        // would edit the video instead.
        catalog.assets[0].personal.edits.warmth = 900;
        catalog.assets[0].personal.edits.contrast = 1.2;
    });
    settle();
    // save() stands on the left so that it runs even after an earlier failure, while ok still
    // remembers that failure.
    ok = save(screen, out / "detail-editing.png") && ok;

    // The second toggle leaves editing, so the video is drawn with the information panel.
    screen.toggleEditing();
    library.store->focusPhoto(video.id);
    settle();
    QImage frame;
    QRect area;
    // Without a player the frame stays null, and save() then writes the screen with no movie laid
    // over it.
    if (MoviePlayer* player = screen.moviePlayer()) {
        player->play();
        settle();
        player->pause();
        settle();
        frame = player->currentFrame();
        // The grabbed picture has its origin at the screen's corner, so the view's corner is
        // mapped into the screen's coordinates.
        area = QRect(player->view()->mapTo(&screen, QPoint(0, 0)), player->view()->size());
    }
    ok = save(screen, out / "detail-video.png", frame, area) && ok;
    return ok ? 0 : 1;
}
