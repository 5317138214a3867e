// Draws the People screen, the erase's alert, a person's page and a face portrait into PNG files:
// `ulv_faces_screenshots <folder>`. With the face package (and ExifTool) installed, the scratch library holds
// its six sample photos and one of them again stored sideways, analysed by the shipped networks (the time a
// photo is printed). Without it, drawn photos are analysed by scripted networks that find the faces where the
// drawing put them and describe each by the colour of the cap its person wears, so the grouping shown is
// still the program's own.
#include "FaceTestSupport.h"
#include "design/Typography.h"
#include "faces/views/FacePortrait.h"
#include "faces/views/PeopleScreen.h"

#include "support/MediaFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <map>

using namespace ulv;

namespace {

struct Person
{
    int capHue;
    QColor skin;
    QColor hair;
};

const std::vector<Person> kPeople = {{345, QColor(241, 198, 170), QColor(60, 40, 30)},
                                     {195, QColor(198, 146, 110), QColor(20, 20, 20)},
                                     {45, QColor(250, 214, 190), QColor(180, 120, 60)},
                                     {135, QColor(150, 100, 70), QColor(30, 25, 25)},
                                     {285, QColor(232, 180, 150), QColor(120, 120, 120)}};

// The photos: which people stand where (boxes in pixels of a 1200 x 800 picture).
struct Photo
{
    int hue;
    std::vector<std::pair<int, QRectF>> faces;
};

const std::vector<Photo> kPhotos = {
    {30, {{0, QRectF(300, 220, 260, 260)}, {1, QRectF(680, 240, 240, 240)}}},
    {200, {{0, QRectF(480, 200, 300, 300)}}},
    {100, {{2, QRectF(250, 260, 220, 220)}, {0, QRectF(700, 230, 250, 250)}}},
    {15, {{1, QRectF(450, 220, 280, 280)}}},
    {260, {{3, QRectF(420, 200, 320, 320)}}},
    {50, {{2, QRectF(300, 250, 240, 240)}, {4, QRectF(700, 250, 240, 240)}}},
    {180, {{0, QRectF(460, 210, 300, 300)}}},
    {320, {{3, QRectF(200, 240, 230, 230)}, {1, QRectF(720, 240, 230, 230)}}},
};

QPointF templatePoint(const QRectF& box, int index)
{
    const QPointF t = faces::kAlignmentTemplate[static_cast<std::size_t>(index)];
    return {box.left() + t.x() / 112 * box.width(), box.top() + (112 - t.y()) / 112 * box.height()};
}

void drawFace(QPainter& painter, const QRectF& box, const Person& person)
{
    const double s = box.width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(person.hair);
    painter.drawEllipse(QRectF(box.left() + 0.04 * s, box.top() + 0.08 * s, 0.92 * s, 0.9 * s));
    painter.setBrush(person.skin);
    painter.drawEllipse(QRectF(box.left() + 0.12 * s, box.top() + 0.14 * s, 0.76 * s, 0.86 * s));
    // The cap covers the top of the box, where the description looks.
    painter.setBrush(QColor::fromHsv(person.capHue, 190, 210));
    painter.drawChord(QRectF(box.left() + 0.06 * s, box.top() - 0.02 * s, 0.88 * s, 0.5 * s), 0, 180 * 16);
    painter.drawRoundedRect(QRectF(box.left() + 0.02 * s, box.top() + 0.2 * s, 0.96 * s, 0.07 * s), 4, 4);
    painter.setBrush(QColor(40, 30, 35));
    for (int eye : {0, 1}) {
        painter.drawEllipse(templatePoint(box, eye), 0.045 * s, 0.05 * s);
    }
    painter.setBrush(person.skin.darker(118));
    painter.drawEllipse(templatePoint(box, 2), 0.05 * s, 0.035 * s);
    QPen lips(QColor(170, 70, 80), std::max(2.0, 0.025 * s), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(lips);
    painter.setBrush(Qt::NoBrush);
    const QPointF left = templatePoint(box, 3);
    const QPointF right = templatePoint(box, 4);
    QPainterPath smile(left);
    smile.quadTo(QPointF((left.x() + right.x()) / 2, left.y() + 0.08 * s), right);
    painter.drawPath(smile);
}

void drawPhoto(const std::filesystem::path& file, const Photo& photo)
{
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor::fromHsv(photo.hue, 90, 235));
    sky.setColorAt(1, QColor::fromHsv((photo.hue + 40) % 360, 120, 150));
    painter.fillRect(image.rect(), sky);
    for (const auto& [person, box] : photo.faces) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            QColor::fromHsv((kPeople[static_cast<std::size_t>(person)].capHue + 180) % 360, 120, 170));
        painter.drawRoundedRect(
            QRectF(box.left() - 0.1 * box.width(), box.bottom() - 10, box.width() * 1.2, 400), 80, 80);
        drawFace(painter, box, kPeople[static_cast<std::size_t>(person)]);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 92);
}

const std::filesystem::path kPackage = ULV_FACE_PACKAGE;
const std::filesystem::path kModels = ULV_FACE_MODELS;

bool samplesInstalled()
{
    return std::filesystem::exists(kModels / "face_recognition_model.bin") &&
           std::filesystem::exists(kPackage / "demo" / "sample1.jpg") &&
           !test::missingFixtureTool(test::FixtureTool::exiftool);
}

// The package's sample photos, and the fifth again turned a quarter left with the EXIF orientation
// that turns it back, so one person has two photos.
std::vector<PhotoAsset> samplePhotos(test::FacesFixture& fixture)
{
    std::vector<PhotoAsset> assets;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "muestra" + std::to_string(i) + ".jpg";
        std::filesystem::copy_file(kPackage / "demo" / ("sample" + std::to_string(i) + ".jpg"),
                                   fixture.library / name);
        assets.push_back(fixture.photo(name));
    }
    const QImage fifth(QString::fromStdString((kPackage / "demo" / "sample5.jpg").string()));
    fifth.transformed(QTransform().rotate(-90))
        .save(QString::fromStdString((fixture.library / "girada.jpg").string()), "JPG", 95);
    test::tagWithExiftool(fixture.library / "girada.jpg", {"-EXIF:Orientation#=6"});
    assets.push_back(fixture.photo("girada.jpg"));
    for (std::size_t i = 0; i < assets.size(); ++i) {
        assets[i].id = Uuid::random();
        assets[i].sha256 = std::string(63, 'b') + static_cast<char>('0' + i);
    }
    return assets;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: ulv_faces_screenshots <carpeta>\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    int failures = 0;
    const auto snap = [&](QWidget& widget, const char* name) {
        QApplication::processEvents();
        const bool written = widget.grab().save(QString::fromStdString((out / name).string()));
        failures += written ? 0 : 1;
        std::printf("%s: %s\n", name, written ? "escrita" : "no se pudo escribir");
    };

    test::FacesFixture fixture;
    std::shared_ptr<faces::FaceEngine> engine = fixture.engine;
    std::vector<PhotoAsset> assets;
    std::map<int, std::vector<neural::FaceCandidate>> found; // by the photo's first sky colour
    if (samplesInstalled()) {
        fixture.setPhotos(samplePhotos(fixture));
        engine = std::make_shared<faces::FaceEngine>(
            neural::makeFaceNetworks(QString::fromStdString(kModels.string())));
    } else {
        for (std::size_t i = 0; i < kPhotos.size(); ++i) {
            const std::string name = "familia" + std::to_string(i + 1) + ".jpg";
            drawPhoto(fixture.library / name, kPhotos[i]);
            PhotoAsset photo = fixture.photo(name);
            photo.id = Uuid::random();
            photo.sha256 = std::string(63, 'a') + static_cast<char>('0' + i);
            if (i == 3) {
                photo.personal.people = {"Abuela Rosa", "Tío Memo"};
            }
            assets.push_back(photo);
            for (const auto& [person, box] : kPhotos[i].faces) {
                found[kPhotos[i].hue].push_back(test::templateFace(box, 0.97f));
            }
        }
        fixture.setPhotos(assets);
        fixture.networks->onDetect = [&](const QImage& picture) {
            // JPEG moves the sky's hue a little: the nearest drawn one names the photo.
            const int hue = QColor(picture.pixel(0, 0)).hsvHue();
            const auto nearest =
                std::min_element(found.begin(), found.end(), [&](const auto& a, const auto& b) {
                    return std::abs(a.first - hue) < std::abs(b.first - hue);
                });
            return nearest->second;
        };
        fixture.networks->onDescribe = [](const QImage& aligned) {
            std::array<float, neural::kFaceDescriptionLength> values{};
            values[static_cast<std::size_t>(std::max(aligned.pixelColor(56, 4).hsvHue(), 0) / 30)] = 1;
            return values;
        };
    }

    faces::PeopleScreen screen(*fixture.store, *fixture.features, engine);
    screen.resize(1180, 780);
    screen.show();
    faces::PeopleModel& model = screen.model();
    QElapsedTimer clock;
    clock.start();
    model.startFaceAnalysis();
    if (!test::waitUntil([&] { return !model.running(); }, std::chrono::minutes(10))) {
        std::fprintf(stderr, "the analysis did not end\n");
        return 1;
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    std::printf("análisis: %d fotos en %.1f s, %.0f ms por foto\n", model.total(), seconds,
                1000 * seconds / std::max(model.total(), 1));
    // Two people named, one of them with a face that is not hers split off again.
    const auto named = [&](std::size_t index, const char* name) {
        model.selectPerson(model.sortedPeople()[index].person->id);
        model.setName(name);
        model.confirmPersonName();
    };
    named(0, "Ana");
    named(1, "Luis");
    model.closePerson();
    snap(screen, "people.png");
    // The erase's alert, as the menu entry opens it; then cancelled.
    QTimer::singleShot(0, &screen, [&] {
        if (!test::waitUntil([] { return QApplication::activeModalWidget() != nullptr; })) {
            ++failures;
            return;
        }
        QWidget* alert = QApplication::activeModalWidget();
        snap(*alert, "people-erase-alert.png");
        alert->close();
    });
    screen.requestErase();
    model.selectPerson(model.sortedPeople()[0].person->id);
    snap(screen, "person.png");

    const faces::PersonEntry& ana = model.sortedPeople()[0];
    faces::FacePortrait portrait(model.cropFile(ana.samples.front()->id), 20);
    portrait.resize(200, 165);
    snap(portrait, "face-portrait.png");
    return failures == 0 ? 0 : 1;
}
