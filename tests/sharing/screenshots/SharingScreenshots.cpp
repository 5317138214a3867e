// Draws the private sharing sheet into PNG files from a scratch library made here:
// `ulv_sharing_screenshots <folder>`. A street scene with two people: one face hidden by a zone
// dragged on the preview, the other found by a stand-in detector; the copies prepared and the share
// menu opened on them; and the sheet opened on a video alone.
#include "ShareTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraPalette.h"
#include "sharing/views/SharingSheet.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace ulv;

namespace {

// Everything is scaled from `size` around `head`, the centre of the face: at size 90 and centre
// (520, 560) the face spans 457 to 583 across and the body ends at y 929. The torso goes first so
// that later shapes lie over it. No pen is set here; the shapes have no outline because the caller
// chose `Qt::NoPen`.
void drawPerson(QPainter& painter, QPointF head, double size, const QColor& shirt)
{
    painter.setBrush(shirt);
    painter.drawRoundedRect(QRectF(head.x() - size * 0.9, head.y() + size * 0.9, size * 1.8, size * 3.2),
                            size * 0.5, size * 0.5);
    painter.setBrush(QColor(224, 172, 132));
    painter.drawEllipse(head, size * 0.7, size * 0.85);
    painter.setBrush(QColor(60, 40, 30));
    painter.drawEllipse(head + QPointF(-size * 0.25, -size * 0.1), size * 0.09, size * 0.09);
    painter.drawEllipse(head + QPointF(size * 0.25, -size * 0.1), size * 0.09, size * 0.09);
    // Qt counts chord angles in sixteenths of a degree, so `180 * 16` is half a turn, the upper
    // half of the ellipse.
    painter.drawChord(QRectF(head.x() - size * 0.75, head.y() - size * 0.95, size * 1.5, size * 0.9), 0,
                      180 * 16);
}

void drawStreet(const std::filesystem::path& file)
{
    // The new image holds undefined pixels until the sky is filled over the whole of it. Later
    // positions are pixels of this 1600 x 1067 picture, and the drags in `main` are fractions of
    // it, so a change of size or place here has to be carried there.
    QImage image(1600, 1067, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(120, 170, 220));
    sky.setColorAt(1, QColor(240, 210, 180));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    const QColor walls[] = {QColor(214, 96, 77), QColor(242, 190, 84), QColor(84, 160, 140),
                            QColor(150, 110, 190)};
    // Odd houses stand 60 pixels lower, with roofs at 220, 280, 220 and 280. Their walls end at
    // 920 or 980, and the ground drawn afterwards from 860 covers the uneven bases.
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(walls[i]);
        painter.drawRect(QRectF(i * 400, 220 + (i % 2) * 60, 400, 700));
        painter.setBrush(QColor(255, 255, 255, 150));
        for (int w = 0; w < 3; ++w) {
            painter.drawRect(QRectF(i * 400 + 50 + w * 110, 330 + (i % 2) * 60, 70, 110));
        }
    }
    painter.setBrush(QColor(110, 105, 100));
    painter.drawRect(QRectF(0, 860, 1600, 207));
    drawPerson(painter, QPointF(520, 560), 90, QColor(40, 80, 150));
    drawPerson(painter, QPointF(1080, 600), 80, QColor(200, 60, 90));
    // A car's number plate, the kind of detail a zone hides.
    painter.setBrush(QColor(245, 245, 240));
    painter.drawRect(QRectF(1300, 930, 180, 60));
    // Text is drawn with the pen, so under the `Qt::NoPen` used for the shapes the plate would
    // stay blank.
    painter.setPen(QColor(30, 30, 30));
    painter.setFont(design::uiFont(40, QFont::Bold));
    painter.drawText(QRectF(1300, 930, 180, 60), Qt::AlignCenter, QStringLiteral("ABC-123"));
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 92);
}

// `grab` renders the widget and its children into a pixmap, without reading the screen, and the
// file's extension picks the image format.
bool save(QWidget& widget, const std::filesystem::path& file)
{
    const bool saved = widget.grab().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

// Positions are in the area's own coordinates. With `release` false the button stays down, and the
// caller has to send the release itself.
void drag(QWidget* area, QPointF from, QPointF to, bool release)
{
    QTest::mousePress(area, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(area, to.toPoint());
    if (release) {
        QTest::mouseRelease(area, Qt::LeftButton, {}, to.toPoint());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication has already taken out the options it knows, such as `-platform offscreen`, so
    // the count below sees only the program and the folder.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "uso: ulv_sharing_screenshots <carpeta>\n");
        return 2;
    }
    const std::filesystem::path out = arguments.at(1).toStdString();
    std::filesystem::create_directories(out);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The fonts are loaded before `drawStreet` and the sheets ask for any.
    design::loadBundledFonts();

    test::LibraryFixture fixture;
    std::filesystem::create_directories(fixture.dir / "tmp");
    ::setenv("TMPDIR", (fixture.dir / "tmp").c_str(), 1);
    drawStreet(fixture.library / "calle.jpg");
    test::makeJpeg(fixture.library / "otra.jpg", 1200, 900, QColor(90, 140, 200));
    const PhotoAsset street = fixture.photo("2024/07/calle.jpg");
    // `rename` does not create missing folders, so the destination has to exist first.
    std::filesystem::create_directories(fixture.library / "2024/07");
    std::filesystem::rename(fixture.library / "calle.jpg", fixture.library / "2024/07/calle.jpg");
    const PhotoAsset other = fixture.photo("otra.jpg");
    // No file is made for this clip; it is a record whose `kind` is set to video by hand.
    PhotoAsset clip = fixture.photo("clip.mov");
    clip.kind = "video";
    fixture.setPhotos({street, other, clip});
    fixture.store->setSelected({street.id, other.id});

    // The stand-in detector finds the second person's face (the real models may not be installed).
    sharing::PrivateShareEngine engine([] {
        return std::make_unique<test::FakeFaceNetworks>(
            std::vector<test::FakeFaceNetworks::Face>{{QRectF(0.63, 0.485, 0.09, 0.09), 0.93f}});
    });
    bool ok = true;
    for (const design::Appearance appearance : {design::Appearance::light, design::Appearance::dark}) {
        // Each appearance gets a new frame and session, so the zones are dragged again, while the
        // engine, held by pointer, is shared and outlives them all.
        design::SheetFrame frame(nullptr, 900);
        sharing::SharingSession::Services services;
        services.engine = &engine;
        services.launcher = std::make_unique<test::FakeLauncher>();
        sharing::SharingSheet* sheet = sharing::fillSharingFrame(*fixture.store, std::move(services), frame);
        design::applyAppearance(&frame, appearance);
        frame.show();
        sharing::SharingSession& session = sheet->session();
        // The drags are placed from the picture's rectangle, so they wait for a preview.
        test::waitUntil([&] { return session.preview().has_value(); });
        QWidget* area = sheet->findChild<QWidget*>(QStringLiteral("sharePreview"));
        // Turns fractions of the shown picture into a point of the area, asking for the rectangle
        // at each call because it changes with the format.
        const auto at = [&](double x, double y) {
            const QRectF picture = session.pictureRect(QSizeF(area->size()));
            return picture.topLeft() + QPointF(x * picture.width(), y * picture.height());
        };
        // The first person's face, then the number plate.
        session.setMarking(true);
        // In photo pixels this runs from about (432, 416) to (608, 651), around a head that spans
        // 457 to 583 and 474 to 637.
        drag(area, at(0.27, 0.39), at(0.38, 0.61), true);
        // A finished drag ends the marking, so it is switched on again for each zone.
        session.setMarking(true);
        drag(area, at(0.8, 0.86), at(0.94, 0.94), true);
        // The format changes only after both drags, whose fractions are measured on the uncropped
        // photo; the zones stay on the photo through the change.
        sharing::PhotoShareOptions options = session.options();
        options.hideFaces = true;
        options.frame = sharing::ShareFrame::portrait;
        session.setOptions(options);
        // The earlier preview may still be there, so the wait asks for the face count and not just
        // for a preview.
        test::waitUntil([&] { return session.preview() && session.preview()->detectedFaces == 1; });
        const bool light = appearance == design::Appearance::light;
        if (light) {
            // A third zone being dragged: its rectangle shows until the mouse is let go.
            session.setMarking(true);
            drag(area, at(0.05, 0.1), at(0.2, 0.3), false);
            test::spin(std::chrono::milliseconds(50));
            // `save` stands before `&& ok` so that it runs even after an earlier picture failed.
            ok = save(frame, out / "sharing-marking.png") && ok;
            // Lets go at the point where the drag began, so the button is up before the copies are
            // prepared.
            QTest::mouseRelease(area, Qt::LeftButton, {}, at(0.05, 0.1).toPoint());
        }
        session.prepareShareCopies();
        test::waitUntil([&] { return !session.busy(); });
        test::spin(std::chrono::milliseconds(100));
        ok = save(frame, out / (light ? "sharing-sheet.png" : "sharing-sheet-dark.png")) && ok;
        if (light) {
            // The share menu open on the prepared copies; a popup is a window of its own (and the
            // small offscreen screen pushes it aside), so it is drawn under the button, where it opens.
            auto* share = sheet->findChild<QWidget*>(QStringLiteral("shareMenu"));
            auto* menu = share->findChild<QMenu*>();
            QTest::mouseClick(share, Qt::LeftButton);
            test::waitUntil([&] { return menu->isVisible(); });
            test::spin(std::chrono::milliseconds(100));
            QPixmap picture = frame.grab();
            QPainter painter(&picture);
            // The button's lower left corner, mapped to the frame, is where the menu's picture
            // goes.
            painter.drawPixmap(share->mapTo(&frame, QPoint(0, share->height())), menu->grab());
            painter.end();
            menu->hide();
            const std::filesystem::path file = out / "sharing-menu.png";
            const bool saved = picture.save(QString::fromStdString(file.string()));
            std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
            ok = saved && ok;
        }
    }
    {
        // Only a video selected: nothing to share, the sheet as it opens with no photo.
        fixture.store->setSelected({clip.id});
        design::SheetFrame frame(nullptr, 900);
        sharing::SharingSession::Services services;
        services.engine = &engine;
        services.launcher = std::make_unique<test::FakeLauncher>();
        sharing::fillSharingFrame(*fixture.store, std::move(services), frame);
        design::applyAppearance(&frame, design::Appearance::light);
        frame.show();
        // A video brings no preview to wait for, so a fixed pause lets the sheet settle.
        test::spin(std::chrono::milliseconds(100));
        ok = save(frame, out / "sharing-videos.png") && ok;
    }
    // 1 means that at least one picture could not be written; 2 is kept for wrong arguments.
    return ok ? 0 : 1;
}
