// The whole road on real photos with the shipped networks: the face package's six sample photos,
// one of them stored sideways with an EXIF orientation, one shrunk onto a large canvas so its faces
// fall under 120 pixels. The analysis runs on a real store; then a person is named, found by the
// search, a face is split off and merged back, and a second store on the same data folder reads it
// all again. A photo that shows one of them twice (a face cut out of a sample photo beside its
// mirror image) keeps every person one group, analysed first, last or anywhere. Skipped when
// scripts/install-deps.sh has not fetched the package.

#include "FaceTestSupport.h"
#include "GroupingOrders.h"
#include "StoreTestSupport.h"
#include "faces/FaceAnalysis.h"
#include "faces/PeopleModel.h"
#include "media/LinearImage.h"
#include "platform/Sha256.h"
#include "support/MediaFixtures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace ulv::faces {
namespace {

using test::waitUntil;

const std::filesystem::path kPackage = ULV_TEST_FACE_PACKAGE;
const std::filesystem::path kModels = ULV_TEST_FACE_MODELS;

// Who is where, looked at by eye: the centre of every face the networks should keep, in unit
// coordinates of the upright photo (origin top left). Every sample photo shows different people;
// nobody appears in two of them. Faces the rules drop (sample3's half-turned face in the middle,
// confidence 0.62) are not listed.
struct KnownFace
{
    const char* photo;
    double x;
    double y;
    const char* person;
};
constexpr KnownFace kTruth[] = {
    {"sample1.jpg", 0.262, 0.371, "clown make-up, left"},
    {"sample1.jpg", 0.485, 0.418, "dark hair, head tilted"},
    {"sample1.jpg", 0.822, 0.250, "paramedic, red hair"},
    {"sample2.jpg", 0.804, 0.201, "sofa, right, looking down"},
    {"sample2.jpg", 0.509, 0.247, "sofa, middle, grey dress"},
    {"sample2.jpg", 0.228, 0.187, "sofa, left, in profile"},
    {"sample3.jpg", 0.357, 0.344, "curly blonde with a drink"},
    {"sample3.jpg", 0.833, 0.320, "dark hair, purple dress"},
    {"sample4.jpg", 0.395, 0.125, "tall, dark blonde, choker"},
    {"sample4.jpg", 0.176, 0.212, "long curly dark hair"},
    {"sample4.jpg", 0.559, 0.203, "ponytail, patterned dress"},
    {"sample4.jpg", 0.703, 0.183, "blonde, laughing"},
    {"sample5.jpg", 0.451, 0.154, "stairs, top, red top"},
    {"sample5.jpg", 0.621, 0.226, "stairs, navy dress"},
    {"sample5.jpg", 0.775, 0.376, "stairs, right, against the wall"},
    {"sample5.jpg", 0.354, 0.386, "stairs, middle left"},
    {"sample5.jpg", 0.241, 0.722, "stairs, front, bottom left"},
    {"sample6.jpg", 0.396, 0.309, "red dress"},
    {"sample6.jpg", 0.664, 0.290, "striped jumpsuit"},
    {"sample6.jpg", 0.830, 0.267, "green top"},
    {"sample6.jpg", 0.185, 0.399, "olive dress"},
};

// sample5 stored turned a quarter to the left, with the orientation that turns it back.
constexpr const char* kTurned = "girada.jpg";
constexpr const char* kTurnedSource = "sample5.jpg";
// sample6 keeping every third pixel across and down, on a grey 2200 x 1600 canvas: faces of about
// 55 to 70 pixels, which only the small-face pass finds.
constexpr const char* kSmall = "pequena.jpg";
constexpr const char* kSmallSource = "sample6.jpg";
constexpr int kSmallStep = 3;
constexpr int kCanvasWidth = 2200;
constexpr int kCanvasHeight = 1600;
constexpr int kSmallLeft = 600;
constexpr int kSmallTop = 300;

// One face of sample5 cut out with room around it, beside its mirror image: a collage, or a mirror
// selfie with its reflection. Its two faces are that person.
constexpr const char* kMirrorPair = "espejo.jpg";
constexpr const char* kMirrorPairSource = "sample5.jpg";
constexpr double kMirrorPairX = 0.451;
constexpr double kMirrorPairY = 0.154;

QImage sample(const std::string& name)
{
    QImage image(QString::fromStdString((kPackage / "demo" / name).string()));
    return image.convertToFormat(QImage::Format_RGB32);
}

// The picture as the engine takes it: 8-bit blue, green, red and alpha.
Bitmap bitmapOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Bitmap bitmap;
    bitmap.pixels.create(rgb.height(), rgb.width(), CV_8UC4);
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(bitmap.pixels.ptr(y), rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 4);
    }
    return bitmap;
}

void save(const QImage& image, const std::filesystem::path& file)
{
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 95)) << file;
}

// The person whose known face is nearest to the sample's centre (in the source photo's upright
// coordinates), or "not a known face" when none is close.
std::string personOf(const std::string& photo, const ImageRegion& box)
{
    double x = box.x + box.width / 2;
    double y = 1 - (box.y + box.height / 2);
    std::string source = photo;
    if (photo == kTurned) {
        source = kTurnedSource;
    } else if (photo == kSmall) {
        source = kSmallSource;
        const QSize size = sample(kSmallSource).size();
        x = (x * kCanvasWidth - kSmallLeft) * kSmallStep / size.width();
        y = (y * kCanvasHeight - kSmallTop) * kSmallStep / size.height();
    }
    std::string person = "not a known face in " + photo;
    if (photo == kMirrorPair) {
        // The face in the middle of either half.
        if (std::abs(y - 0.5) < 0.15 && (std::abs(x - 0.25) < 0.1 || std::abs(x - 0.75) < 0.1)) {
            source = kMirrorPairSource;
            x = kMirrorPairX;
            y = kMirrorPairY;
        } else {
            return person;
        }
    }
    double nearest = 0.07;
    for (const KnownFace& known : kTruth) {
        const double distance = std::hypot(known.x - x, known.y - y);
        if (known.photo == source && distance < nearest) {
            nearest = distance;
            person = known.person;
        }
    }
    return person;
}

class RealPhotos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kModels / "face_recognition_model.bin") ||
            !std::filesystem::exists(kPackage / "demo" / "sample1.jpg")) {
            GTEST_SKIP() << "The face package is not installed (run scripts/install-deps.sh): " << kPackage;
        }
        if (const auto missing = test::missingFixtureTool(test::FixtureTool::exiftool)) {
            GTEST_SKIP() << *missing;
        }
        f.emplace();
        std::vector<PhotoAsset> assets;
        const auto add = [&](const std::string& name) {
            PhotoAsset asset = f->photo(name);
            asset.sha256 = sha256Hex(test::readFile(f->library / name));
            assets.push_back(asset);
        };
        for (int i = 1; i <= 6; ++i) {
            const std::string name = "sample" + std::to_string(i) + ".jpg";
            std::filesystem::copy_file(kPackage / "demo" / name, f->library / name);
            add(name);
        }
        save(sample(kTurnedSource).transformed(QTransform().rotate(-90)), f->library / kTurned);
        test::tagWithExiftool(f->library / kTurned, {"-EXIF:Orientation#=6"});
        add(kTurned);
        const QImage source = sample(kSmallSource);
        QImage canvas(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
        canvas.fill(QColor(128, 128, 128));
        for (int y = 0; y * kSmallStep < source.height(); ++y) {
            for (int x = 0; x * kSmallStep < source.width(); ++x) {
                canvas.setPixel(kSmallLeft + x, kSmallTop + y, source.pixel(x * kSmallStep, y * kSmallStep));
            }
        }
        save(canvas, f->library / kSmall);
        add(kSmall);
        f->setPhotos(std::move(assets));
        engine =
            std::make_shared<FaceEngine>(neural::makeFaceNetworks(QString::fromStdString(kModels.string())));
    }

    std::string photoName(const Uuid& assetID) const
    {
        for (const PhotoAsset& asset : f->store->catalog().assets) {
            if (asset.id == assetID) {
                return asset.relativePath;
            }
        }
        return "?";
    }
    const PhotoAsset& asset(const std::string& name) const
    {
        const auto& assets = f->store->catalog().assets;
        return *std::find_if(assets.begin(), assets.end(),
                             [&](const PhotoAsset& a) { return a.relativePath == name; });
    }
    std::set<std::string> found(std::string_view query) const
    {
        std::set<std::string> names;
        for (const PhotoAsset* photo : f->store->catalogPhotosMatching(query)) {
            names.insert(photo->relativePath);
        }
        return names;
    }
    const PersonEntry& personWith(const PeopleModel& model, const std::string& photo) const
    {
        for (const PersonEntry& entry : model.sortedPeople()) {
            for (const FaceSample* s : entry.samples) {
                if (photoName(s->assetID) == photo) {
                    return entry;
                }
            }
        }
        throw std::runtime_error("nobody in " + photo);
    }

    // The mirror pair written into the library: the face of sample5 found nearest its known place,
    // cut as a square twice its box's longer side, beside the same square mirrored.
    PhotoAsset writeMirrorPair() const
    {
        const std::vector<DetectedFace> found = engine->detectFaces(f->library / kMirrorPairSource);
        const QImage source = sample(kMirrorPairSource);
        const DetectedFace* face = nullptr;
        double nearest = 1;
        for (const DetectedFace& candidate : found) {
            const double distance = std::hypot(candidate.box.x + candidate.box.width / 2 - kMirrorPairX,
                                               1 - candidate.box.y - candidate.box.height / 2 - kMirrorPairY);
            if (distance < nearest) {
                face = &candidate;
                nearest = distance;
            }
        }
        if (!face || nearest > 0.05) {
            ADD_FAILURE() << "the face of " << kMirrorPairSource << " at " << kMirrorPairX << ", "
                          << kMirrorPairY << " was not found";
            return {};
        }
        const double width = face->box.width * source.width();
        const double height = face->box.height * source.height();
        const int side = static_cast<int>(2 * std::max(width, height));
        const QPointF centre((face->box.x + face->box.width / 2) * source.width(),
                             (1 - face->box.y - face->box.height / 2) * source.height());
        const QImage cut = source.copy(static_cast<int>(centre.x() - side / 2.0),
                                       static_cast<int>(centre.y() - side / 2.0), side, side);
        QImage pair(2 * side, side, QImage::Format_RGB32);
        QPainter painter(&pair);
        painter.drawImage(0, 0, cut);
        painter.drawImage(side, 0, cut.mirrored(true, false));
        painter.end();
        save(pair, f->library / kMirrorPair);
        PhotoAsset asset = f->photo(kMirrorPair);
        asset.sha256 = sha256Hex(test::readFile(f->library / kMirrorPair));
        return asset;
    }

    std::optional<test::FacesFixture> f;
    std::shared_ptr<FaceEngine> engine;
};

TEST_F(RealPhotos, AnalysisGroupsNamesCorrectsAndIsReadBackByANewStore)
{
    const std::set<std::string> both{kTurned, kTurnedSource};
    FaceLibrary before;
    {
        PeopleModel model(*f->store, *f->features, engine);
        model.startFaceAnalysis();
        ASSERT_TRUE(model.running()) << model.message().value_or("");
        ASSERT_TRUE(waitUntil([&] { return !model.running() && !f->store->processingImages(); },
                              std::chrono::minutes(10)));
        const std::string summary = model.message().value_or("");
        EXPECT_NE(summary.find(" · 0 fotos sin análisis."), std::string::npos) << summary;

        // Faces per photo, and every one of them a known face, also in the turned and shrunk copies.
        const FaceLibrary& faces = f->features->faces();
        std::map<std::string, int> perPhoto;
        std::map<std::string, int> expected;
        for (const KnownFace& known : kTruth) {
            ++expected[known.photo];
        }
        expected[kTurned] = expected[kTurnedSource];
        expected[kSmall] = expected[kSmallSource];
        double smallestSide = 1e9;
        for (const FaceSample& s : faces.samples) {
            const std::string photo = photoName(s.assetID);
            ++perPhoto[photo];
            EXPECT_EQ(personOf(photo, s.box).find("not a known face"), std::string::npos)
                << photo << " " << s.box.x << "," << s.box.y;
            if (photo == kSmall) {
                smallestSide = std::min(smallestSide, s.box.width * kCanvasWidth);
            }
        }
        EXPECT_EQ(perPhoto, expected);
        EXPECT_LT(smallestSide, 120);
        EXPECT_GE(smallestSide, kMinimumFaceSide);

        // No group holds two people; the copies join their originals.
        std::map<Uuid, std::set<std::string>> peopleInGroup;
        std::map<std::string, std::set<Uuid>> groupsOfPerson;
        for (const FaceSample& s : faces.samples) {
            const std::string person = personOf(photoName(s.assetID), s.box);
            peopleInGroup[s.groupID].insert(person);
            groupsOfPerson[person].insert(s.groupID);
        }
        for (const auto& [group, people] : peopleInGroup) {
            EXPECT_EQ(people.size(), 1u) << ::testing::PrintToString(people);
        }
        for (const auto& [person, groups] : groupsOfPerson) {
            EXPECT_EQ(groups.size(), 1u) << person;
        }
        EXPECT_EQ(model.sortedPeople().size(), std::size(kTruth));

        // Naming the person of the first stairs face writes the name into both photos and the search
        // finds them, folded.
        const Uuid named = personWith(model, kTurned).person->id;
        model.selectPerson(named);
        ASSERT_EQ(model.shownPerson()->samples.size(), 2u);
        model.setName("Lucía");
        model.confirmPersonName();
        const std::vector<std::string> lucia{"Lucía"};
        EXPECT_EQ(asset(kTurned).personal.people, lucia);
        EXPECT_EQ(asset(kTurnedSource).personal.people, lucia);
        EXPECT_EQ(found("lucia"), both);

        // Split the turned copy's face off: its photo loses the name; merging back restores one person.
        model.selectPerson(named);
        const FaceSample* turnedFace = nullptr;
        for (const FaceSample* s : model.shownPerson()->samples) {
            if (photoName(s->assetID) == kTurned) {
                turnedFace = s;
            }
        }
        ASSERT_NE(turnedFace, nullptr);
        const Uuid splitID = turnedFace->id;
        model.rejectFaceSample(splitID);
        EXPECT_EQ(model.sortedPeople().size(), std::size(kTruth) + 1);
        EXPECT_EQ(found("lucia"), std::set<std::string>{kTurnedSource});
        EXPECT_TRUE(asset(kTurned).personal.people.empty());
        const auto splitSample =
            std::find_if(f->features->faces().samples.begin(), f->features->faces().samples.end(),
                         [&](const FaceSample& s) { return s.id == splitID; });
        model.selectPerson(splitSample->groupID);
        model.mergePerson(named);
        EXPECT_EQ(model.sortedPeople().size(), std::size(kTruth));
        model.selectPerson(named);
        ASSERT_NE(model.shownPerson(), nullptr);
        EXPECT_EQ(model.shownPerson()->samples.size(), 2u);
        model.setName("Lucía");
        model.confirmPersonName();
        EXPECT_EQ(found("lucia"), both);
        before = f->features->faces();
    }

    // A new store on the same data folder finds the people, the name and the search again.
    f->store->shutdown();
    PhotoStoreOptions options = test::testOptions();
    options.desktop = f->desktop;
    options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing,
                         const CancellationToken&) {
        ScanResult result;
        result.assets = existing;
        return result;
    };
    f->features.reset();
    f->store = std::make_unique<PhotoStore>(f->dir / "data", std::nullopt, options);
    ASSERT_TRUE(waitUntil([&] { return !f->store->openingLibrary() && !f->store->scanning(); }));
    FeatureLibrary reopened(f->dir / "data");
    reopened.activate(*f->store);
    EXPECT_FALSE(reopened.blocked());
    EXPECT_EQ(reopened.faces(), before);
    EXPECT_EQ(found("lucia"), both);
    PeopleModel again(*f->store, reopened, engine);
    EXPECT_EQ(again.sortedPeople().size(), std::size(kTruth));
    EXPECT_EQ(again.sortedPeople().front().person->name, "Lucía");
}

// Each face of the sample photos with the photo ending just under its eyes, as a photo cut through
// a face: the shipped networks, looking at it again with room around it, place its nose and mouth
// past the edge, and the engine marks it cut, so that grouping compares it with nobody. The same
// face with the photo beginning over its forehead (cut, but its eyes, nose and mouth shown) stays
// whole, as every face of the uncut photos does.
TEST_F(RealPhotos, AFaceThePhotosEdgeCutsUnderTheEyesIsMarkedCut)
{
    const auto networks = neural::makeFaceNetworks(QString::fromStdString(kModels.string()));
    const auto mean = [](const std::array<QPointF, 68>& landmarks, int first, int last) {
        QPointF sum;
        for (int i = first; i <= last; ++i) {
            sum += landmarks[static_cast<std::size_t>(i)];
        }
        return sum / (last - first + 1);
    };
    int underTheEyes = 0;
    int overTheForehead = 0;
    for (int i = 1; i <= 6; ++i) {
        const QImage photo = sample("sample" + std::to_string(i) + ".jpg");
        Bitmap whole = bitmapOf(photo);
        for (const DetectedFace& face : engine->detectFaces(whole)) {
            EXPECT_FALSE(face.cut) << "sample" << i;
        }
        for (const neural::FaceCandidate& candidate : networks->detect(photo)) {
            const double eyes = mean(candidate.landmarks, 36, 47).y();
            const double mouth = mean(candidate.landmarks, 48, 59).y();
            // The face found in the cut photo where this one was.
            const auto faceIn = [&](const QImage& part, double top) -> std::optional<DetectedFace> {
                for (DetectedFace& face : engine->detectFaces(bitmapOf(part))) {
                    const QPointF centre((face.box.x + face.box.width / 2) * part.width(),
                                         (1 - face.box.y - face.box.height / 2) * part.height() + top);
                    const QPointF d = centre - candidate.box.center();
                    if (std::hypot(d.x(), d.y()) < 0.6 * candidate.box.width()) {
                        return std::move(face);
                    }
                }
                return std::nullopt;
            };
            const int under = static_cast<int>(eyes + 0.25 * (mouth - eyes));
            if (const auto cut = faceIn(photo.copy(0, 0, photo.width(), under), 0)) {
                ++underTheEyes;
                EXPECT_TRUE(cut->cut) << "sample" << i << " ending at " << under;
            }
            const int over = std::max(0, static_cast<int>(eyes - (mouth - eyes)));
            if (const auto shown = faceIn(photo.copy(0, over, photo.width(), photo.height() - over), over)) {
                ++overTheForehead;
                EXPECT_FALSE(shown->cut) << "sample" << i << " beginning at " << over;
            }
        }
    }
    std::printf("sample photos: %d faces found ending under their eyes, %d beginning over their forehead\n",
                underTheEyes, overTheForehead);
    EXPECT_GT(underTheEyes, 0);
    EXPECT_GT(overTheForehead, 0);
}

// The mirror pair analysed first, in the program: the pair's two faces are one face, so they join,
// and that person's other photos join them too rather than each found a group. Then the same faces
// grouped in 500 orders of their photos, the pair first, last, and left out: no group ever holds two
// people, and the groups per person stay where they are without the pair.
TEST_F(RealPhotos, APhotoOfOneFaceBesideItsMirrorImageKeepsEveryPersonOneGroup)
{
    std::vector<PhotoAsset> assets = f->store->catalog().assets;
    assets.insert(assets.begin(), writeMirrorPair());
    ASSERT_FALSE(HasFailure());
    f->setPhotos(assets);
    PeopleModel model(*f->store, *f->features, engine);
    model.startFaceAnalysis();
    ASSERT_TRUE(model.running()) << model.message().value_or("");
    ASSERT_TRUE(waitUntil([&] { return !model.running() && !f->store->processingImages(); },
                          std::chrono::minutes(10)));
    EXPECT_NE(model.message().value_or("").find(" · 0 fotos sin análisis."), std::string::npos)
        << model.message().value_or("");

    const FaceLibrary& faces = f->features->faces();
    std::map<Uuid, std::set<std::string>> peopleInGroup;
    std::map<std::string, std::set<Uuid>> groupsOfPerson;
    std::map<Uuid, test::LabelledPhoto> photos;
    int inThePair = 0;
    for (const FaceSample& s : faces.samples) {
        const std::string photo = photoName(s.assetID);
        const std::string person = personOf(photo, s.box);
        EXPECT_EQ(person.find("not a known face"), std::string::npos)
            << photo << " " << s.box.x << "," << s.box.y;
        peopleInGroup[s.groupID].insert(person);
        groupsOfPerson[person].insert(s.groupID);
        photos[s.assetID].id = s.assetID;
        photos[s.assetID].faces.push_back({person, s.embedding, s.cut});
        inThePair += photo == kMirrorPair ? 1 : 0;
    }
    EXPECT_EQ(inThePair, 2);
    for (const auto& [group, people] : peopleInGroup) {
        EXPECT_EQ(people.size(), 1u) << ::testing::PrintToString(people);
    }
    for (const auto& [person, groups] : groupsOfPerson) {
        EXPECT_EQ(groups.size(), 1u) << person;
    }
    EXPECT_EQ(model.sortedPeople().size(), std::size(kTruth));

    std::vector<test::LabelledPhoto> library;
    std::size_t pair = 0;
    for (const auto& [id, photo] : photos) {
        if (photoName(id) == kMirrorPair) {
            pair = library.size();
        }
        library.push_back(photo);
    }
    std::vector<test::LabelledPhoto> withoutPair = library;
    withoutPair.erase(withoutPair.begin() + static_cast<std::ptrdiff_t>(pair));
    constexpr int kOrders = 500;
    const test::OrdersResult without = test::groupInOrders(withoutPair, kOrders);
    const test::OrdersResult first = test::groupInOrders(library, kOrders, test::HeldPhoto{pair, true});
    const test::OrdersResult last = test::groupInOrders(library, kOrders, test::HeldPhoto{pair, false});
    for (const auto& [what, result] :
         {std::pair{"without the mirror pair", without}, std::pair{"the mirror pair first", first},
          std::pair{"the mirror pair last", last}}) {
        std::printf("sample photos, %s: %d of %d orders with a group of two people, %.2f groups per "
                    "person, every person one group in %d\n",
                    what, result.mixedOrders, result.orders, result.groupsPerPerson, result.wholeOrders);
        EXPECT_EQ(result.mixedOrders, 0) << what;
        EXPECT_LE(result.groupsPerPerson, 1.1) << what;
        EXPECT_LE(result.groupsPerPerson, without.groupsPerPerson) << what;
    }
}

} // namespace
} // namespace ulv::faces
