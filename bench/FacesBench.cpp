// Faces and people: grouping the faces of a 1,000-photo library into people, one frame of the
// People screen with 500 people while it scrolls, and the analysis of 1,000 photos with networks
// that answer at once (what the program itself does per photo: reading it at 2,200 pixels,
// alignment, crops, grouping and the final save; the networks' own time is theirs).

#include "design/SectionedGrid.h"
#include "faces/FaceAnalysis.h"
#include "faces/FaceEngine.h"
#include "faces/FaceGrouping.h"
#include "faces/FaceTurnLooks.h"
#include "faces/views/PeopleScreen.h"
#include "media/LinearImage.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "media/neural/FaceNetworks.h"
#include "platform/ResourcePaths.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

namespace ulv::bench {
namespace {

constexpr int kPhotos = 1000;
constexpr int kPeopleInLibrary = 300;
constexpr int kScreenPeople = 500;

// Descriptions of `people` people: each a random direction, each face of it that direction with a
// little noise, as a recognition network gives for one face in several photos.
struct Crowd
{
    std::vector<std::vector<float>> centres;
    std::mt19937 random{10};

    explicit Crowd(int people)
    {
        std::normal_distribution<float> normal;
        for (int p = 0; p < people; ++p) {
            std::vector<float> centre(128);
            for (float& value : centre) {
                value = normal(random);
            }
            centres.push_back(unit(centre));
        }
    }
    static std::vector<float> unit(std::vector<float> values)
    {
        float squares = 0;
        for (float value : values) {
            squares += value * value;
        }
        for (float& value : values) {
            value /= std::sqrt(squares);
        }
        return values;
    }
    std::vector<float> face(int person)
    {
        std::normal_distribution<float> noise(0, 0.03f);
        std::vector<float> values = centres[static_cast<std::size_t>(person)];
        for (float& value : values) {
            value += noise(random);
        }
        return unit(values);
    }
};

// The faces of 1,000 photos (one to five each, 3,000 in all, of 300 people), placed one by one as
// the analysis places them.
void BM_FaceGrouping1000Photos(benchmark::State& state)
{
    Crowd crowd(kPeopleInLibrary);
    std::uniform_int_distribution<int> who(0, kPeopleInLibrary - 1);
    std::vector<FaceSample> faces;
    for (int photo = 0; photo < kPhotos; ++photo) {
        const Uuid asset = Uuid::random();
        for (int i = 0; i < 1 + photo % 5; ++i) {
            FaceSample sample;
            sample.assetID = asset;
            sample.embedding = crowd.face(who(crowd.random));
            faces.push_back(std::move(sample));
        }
    }
    std::size_t people = 0;
    for (auto _ : state) {
        FaceLibrary library;
        for (const FaceSample& face : faces) {
            faces::assignSample(library, face);
        }
        people = library.people.size();
    }
    state.counters["faces"] = static_cast<double>(faces.size());
    state.counters["people"] = static_cast<double>(people);
}
BENCHMARK(BM_FaceGrouping1000Photos)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two people of N faces each (A = N), every face in a photo of its own, a face halfway between them
// scoring both about 0.66 (above the join threshold, neither leading by 0.1; the two people's faces
// score each other about 0.1, far under the join threshold, so they are not one person's two
// groups): the new face is compared with every face of both people, the two people with each
// other, and it founds a group of its own. W = 0 places it
// (`assignSample`, undone after each placement), W = 1 computes only the two people's scores
// (`personScore`), the score the grouping itself is made of. per_face_held is the time per new face
// over the faces the two people hold: flat when the cost grows only as the score's does.
void BM_FaceGroupingTwoLargePeople(benchmark::State& state)
{
    const auto size = static_cast<int>(state.range(0));
    const bool scoresOnly = state.range(1) != 0;
    Crowd crowd(2);
    // The second centre moved to 0.1 from the first.
    std::vector<float> across = crowd.centres[1];
    float along = 0;
    for (std::size_t i = 0; i < across.size(); ++i) {
        along += across[i] * crowd.centres[0][i];
    }
    for (std::size_t i = 0; i < across.size(); ++i) {
        across[i] -= along * crowd.centres[0][i];
    }
    across = Crowd::unit(across);
    constexpr float kApart = 0.1f;
    std::vector<float> second(128);
    std::vector<float> between(128);
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = kApart * crowd.centres[0][i] + std::sqrt(1 - kApart * kApart) * across[i];
        between[i] = crowd.centres[0][i] + second[i];
    }
    crowd.centres[1] = second;
    crowd.centres.push_back(Crowd::unit(between));
    FaceLibrary library;
    for (int person = 0; person < 2; ++person) {
        const FacePerson group{Uuid::random(), ""};
        library.people.push_back(group);
        for (int i = 0; i < size; ++i) {
            FaceSample sample;
            sample.assetID = Uuid::random();
            sample.embedding = crowd.face(person);
            sample.groupID = group.id;
            library.samples.push_back(std::move(sample));
        }
    }
    FaceSample newFace;
    newFace.embedding = crowd.face(2);
    std::size_t founded = 0;
    for (auto _ : state) {
        if (scoresOnly) {
            for (const FacePerson& person : library.people) {
                benchmark::DoNotOptimize(faces::personScore(library, person, newFace));
            }
            continue;
        }
        newFace.assetID = Uuid::random();
        faces::assignSample(library, newFace);
        founded += library.people.size() - 2;
        library.samples.pop_back();
        library.people.resize(2);
    }
    // The new face's scores of the two people, which must reach the join threshold.
    for (std::size_t person = 0; person < 2; ++person) {
        const auto score = faces::personScore(library, library.people[person], newFace);
        state.counters[person == 0 ? "score_first" : "score_second"] = score ? score->second : -1;
    }
    if (!scoresOnly) {
        // 1 when every new face founded a group, as it must between two people scored alike.
        state.counters["founded"] = static_cast<double>(founded) / static_cast<double>(state.iterations());
    }
    state.counters["per_face_held"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2 * size,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FaceGroupingTwoLargePeople)
    ->ArgsProduct({{100, 400, 1000, 2000, 4000}, {0, 1}})
    ->ArgNames({"A", "W"})
    ->Unit(benchmark::kMillisecond);

// A store on the demonstration library, pointed at a scratch folder, and its feature library.
struct Workspace
{
    ScratchFolder folder{"ulv-bench-faces"};
    std::unique_ptr<PhotoStore> store;
    std::unique_ptr<FeatureLibrary> features;

    Workspace()
    {
        std::filesystem::create_directories(folder.path() / "Fotos");
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
        options.saveDelay = std::chrono::hours(1);
        options.demoFolder = folder.path() / "Fotos";
        store = std::make_unique<PhotoStore>(folder.path() / "data", LifeProfile{}, options);
        features = std::make_unique<FeatureLibrary>(folder.path() / "data");
        features->activate(*store);
    }
};

// One frame of the People screen (1100 x 800) with 500 people, each card with its crop, while the
// grid scrolls by a wheel step over a stretch already drawn once.
void BM_PeopleScreenScrollFrame(benchmark::State& state)
{
    Workspace workspace;
    FaceLibrary library;
    const std::filesystem::path crops = workspace.features->directory() / "Faces";
    std::filesystem::create_directories(crops);
    for (int p = 0; p < kScreenPeople; ++p) {
        const FacePerson person{Uuid::random(), p % 3 == 0 ? "Persona " + std::to_string(p) : ""};
        library.people.push_back(person);
        for (int i = 0; i < 1 + p % 4; ++i) {
            FaceSample sample;
            sample.assetID = Uuid::random();
            sample.groupID = person.id;
            library.samples.push_back(sample);
            if (i == 0) {
                QImage crop(180, 220, QImage::Format_RGB32);
                crop.fill(QColor::fromHsv(p * 7 % 360, 120, 200));
                crop.save(QString::fromStdString((crops / (sample.id.toString() + ".jpg")).string()), "JPG",
                          95);
            }
        }
    }
    workspace.features->setFaces(library);
    faces::PeopleScreen screen(*workspace.store, *workspace.features, nullptr);
    screen.resize(1100, 800);
    screen.show();
    QCoreApplication::processEvents();
    auto& grid = *screen.findChild<design::SectionedGrid*>(QStringLiteral("gruposDePersonas"));
    QScrollBar& bar = *grid.verticalScrollBar();
    // Wheel steps of 48 pixels back and forth over 25 steps from the middle, drawn once beforehand.
    const int middle = bar.maximum() / 2;
    const auto stepPosition = [middle](long frame) {
        const long phase = frame % 50;
        return middle + 48 * static_cast<int>(phase < 25 ? phase : 50 - phase);
    };
    for (long frame = 0; frame <= 25; ++frame) {
        bar.setValue(stepPosition(frame));
        grid.viewport()->repaint();
    }
    const bool redrawEveryCard = state.range(0) != 0;
    long frame = 0;
    for (auto _ : state) {
        bar.setValue(stepPosition(++frame));
        if (redrawEveryCard) {
            grid.clearCellPictures();
        }
        grid.viewport()->repaint();
    }
    state.counters["people"] = kScreenPeople;
}
BENCHMARK(BM_PeopleScreenScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Networks that answer at once: one face in the middle of every picture, described by its colour.
class InstantNetworks : public neural::FaceNetworks
{
public:
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        neural::FaceCandidate face;
        const double side = std::min(picture.width(), picture.height()) / 2.0;
        face.box = QRectF(picture.width() / 2.0 - side / 2, picture.height() / 2.0 - side / 2, side, side);
        face.confidence = 0.95f;
        for (std::size_t i = 0; i < 68; ++i) {
            const QPointF t = faces::kAlignmentTemplate[i % 5];
            face.landmarks[i] =
                QPointF(face.box.left() + t.x() / 112 * side, face.box.top() + (112 - t.y()) / 112 * side);
        }
        return {face};
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage& face) override
    {
        const QColor colour = face.pixelColor(56, 56);
        std::array<float, neural::kFaceDescriptionLength> values{};
        values[static_cast<std::size_t>(std::max(colour.hsvHue(), 0) / 3)] = 1;
        return values;
    }
};

// The analysis of 1,000 photos of 3000 x 2000 (each read at 2,200 pixels) from the start to the
// saved index; "per photo" is the figure that matters.
void BM_FaceAnalysis1000Photos(benchmark::State& state)
{
    Workspace workspace;
    const std::filesystem::path library = workspace.folder.path() / "Fotos";
    Catalog catalog = workspace.store->catalog();
    catalog.assets.clear();
    for (int i = 0; i < kPhotos; ++i) {
        const std::string name = "foto" + std::to_string(i) + ".jpg";
        QImage picture(3000, 2000, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 3 % 360, 150, 200));
        picture.save(QString::fromStdString((library / name).string()), "JPG", 85);
        PhotoAsset photo;
        photo.relativePath = name;
        photo.kind = "JPG";
        photo.sha256 = std::to_string(i);
        catalog.assets.push_back(photo);
    }
    workspace.store->setCatalog(std::move(catalog));
    auto engine = std::make_shared<faces::FaceEngine>(std::make_unique<InstantNetworks>());
    std::size_t samples = 0;
    double perPhoto = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        workspace.features->setFaces({});
        std::optional<std::string> message;
        faces::FaceAnalysis* run = faces::FaceAnalysis::start(*workspace.store, *workspace.features, engine,
                                                              faces::AnalysisScope::library, message);
        bool done = run == nullptr;
        if (run) {
            QObject::connect(run, &faces::FaceAnalysis::finished, [&done] { done = true; });
        }
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        samples = workspace.features->faces().samples.size();
        perPhoto = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kPhotos;
    }
    state.counters["photos"] = kPhotos;
    state.counters["faces"] = static_cast<double>(samples);
    state.counters["per_photo_ms"] = perPhoto;
}
BENCHMARK(BM_FaceAnalysis1000Photos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The shipped networks, counting their detections.
class CountedNetworks : public neural::FaceNetworks
{
public:
    explicit CountedNetworks(int& detections) : m_detections(detections)
    {
        const auto resources = resourceDirectory();
        m_networks = neural::makeFaceNetworks(
            QString::fromStdString(resources ? (*resources / "models/faces").string() : ""));
    }
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        ++m_detections;
        return m_networks->detect(picture);
    }
    std::vector<neural::FaceCandidate> detectBoxes(const QImage& picture) override
    {
        ++m_detections;
        return m_networks->detectBoxes(picture);
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage& face) override
    {
        return m_networks->describe(face);
    }

private:
    int& m_detections;
    std::unique_ptr<neural::FaceNetworks> m_networks;
};

// A close-up whose face runs past the picture's top edge (a face cut out of the package's sample4.jpg
// through the forehead, enlarged to 1000 pixels), as the face engine takes it; empty without the package.
Bitmap closeUpPicture()
{
    const QImage photo(QString::fromStdString(std::string(ULV_BENCH_FACE_PACKAGE) + "/demo/sample4.jpg"));
    Bitmap picture;
    if (photo.isNull()) {
        return picture;
    }
    const QImage closeUp = photo.copy(629, 120, 258, 190)
                               .scaled(1000, 1000, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);
    picture.pixels.create(closeUp.height(), closeUp.width(), CV_8UC4);
    for (int y = 0; y < closeUp.height(); ++y) {
        std::memcpy(picture.pixels.ptr(y), closeUp.constScanLine(y),
                    static_cast<std::size_t>(closeUp.width()) * 4);
    }
    return picture;
}

// The face engine's whole work on that close-up with the shipped networks (W = 0), and the second
// look alone (W = 1): its face's box reaches the edge, so it is looked at again on a black canvas
// twice the box's size, to tell whether the edge cuts its eyes, nose or mouth (`cutByEdge`).
// `detections` counts the networks' detections for one.
void BM_FaceEngineCloseUp(benchmark::State& state)
{
    const Bitmap picture = closeUpPicture();
    if (picture.pixels.empty()) {
        state.SkipWithError("the face package is not installed (scripts/install-deps.sh)");
        return;
    }
    int detections = 0;
    auto counted = std::make_unique<CountedNetworks>(detections);
    CountedNetworks& networks = *counted;
    faces::FaceEngine engine(std::move(counted));
    benchmark::DoNotOptimize(engine.detectFaces(picture).size()); // loads the models
    const std::vector<neural::FaceCandidate> found = networks.detect(toQImage(picture));
    if (found.empty()) {
        state.SkipWithError("no face in the close-up");
        return;
    }
    bool cut = false;
    detections = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            const std::vector<faces::DetectedFace> faces = engine.detectFaces(picture);
            cut = !faces.empty() && faces.front().cut;
        } else {
            cut = faces::cutByEdge(networks, picture, found.front().box);
        }
    }
    state.counters["cut"] = cut ? 1 : 0;
    state.counters["detections"] = static_cast<double>(detections) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FaceEngineCloseUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What telling a turned face by the detector's own looks would cost (bench/faces/FaceTurnLooks.h; the
// program does not take them): the package's six sample photos read at the analysis size once, then
// W = 0 the face engine's whole work on them (21 faces), W = 1 the four looks at each face the engine
// found (its region twice its box at 512 pixels, as it stands and turned back by each quarter turn,
// each a detection of its own), W = 2 the four turns side by side in one canvas, one detection a face.
// `per_face_ms` is the time over the faces.
void BM_FaceTurnLooks(benchmark::State& state)
{
    std::vector<Bitmap> photos;
    for (int i = 1; i <= 6; ++i) {
        const auto file =
            std::filesystem::path(ULV_BENCH_FACE_PACKAGE) / "demo" / ("sample" + std::to_string(i) + ".jpg");
        std::optional<Bitmap> decoded = decodeStill(file, faces::kAnalysisImageSize);
        if (!decoded) {
            state.SkipWithError("the face package is not installed (scripts/install-deps.sh)");
            return;
        }
        photos.push_back(toDepth8(std::move(*decoded)));
    }
    int detections = 0;
    auto counted = std::make_unique<CountedNetworks>(detections);
    CountedNetworks& networks = *counted;
    faces::FaceEngine engine(std::move(counted));
    // The faces' boxes in pixels of their photos (origin top left); finding them loads the models.
    std::vector<std::pair<const Bitmap*, QRectF>> found;
    for (const Bitmap& photo : photos) {
        for (const faces::DetectedFace& face : engine.detectFaces(photo)) {
            found.emplace_back(&photo,
                               QRectF(face.box.x * photo.width(),
                                      (1 - face.box.y - face.box.height) * photo.height(),
                                      face.box.width * photo.width(), face.box.height * photo.height()));
        }
    }
    TurnLookSetup setup;
    setup.canvas = state.range(0) == 2 ? TurnLookCanvas::fourInOne : TurnLookCanvas::eachTurnAlone;
    detections = 0;
    std::size_t faces = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        faces = 0;
        if (state.range(0) == 0) {
            for (const Bitmap& photo : photos) {
                faces += engine.detectFaces(photo).size();
            }
        } else {
            for (const auto& [photo, box] : found) {
                benchmark::DoNotOptimize(turnLookScores(networks, *photo, box, setup));
                ++faces;
            }
        }
    }
    const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["per_face_ms"] =
        faces ? milliseconds / static_cast<double>(state.iterations()) / static_cast<double>(faces) : 0.0;
    state.counters["detections"] = static_cast<double>(detections) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FaceTurnLooks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ulv::bench
