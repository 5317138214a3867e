// The analysis run in the store's image-job slot: grouping and crops, skipping unchanged photos,
// failures counted and named, stopping, a changed photo keeping its person, a library switch, the
// scope's rules and the missing models.

#include "faces/FaceAnalysis.h"
#include "FaceTestSupport.h"
#include "catalog/PhotoDateCache.h"
#include "faces/FaceGrouping.h"
#include "faces/PeopleModel.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

namespace ulv::faces {
namespace {

using test::Gate;
using test::templateFace;
using test::waitUntil;

class Analysis : public ::testing::Test
{
protected:
    test::FacesFixture f;
    PeopleModel model{*f.store, *f.features, f.engine};

    // Runs the scope to its end and returns the message.
    std::string run(AnalysisScope scope = AnalysisScope::library)
    {
        model.setScope(scope);
        model.startFaceAnalysis();
        EXPECT_TRUE(waitUntil([&] { return !model.running() && !f.store->processingImages(); }));
        return model.message().value_or("");
    }
    std::size_t cropsOnDisk() const
    {
        std::size_t count = 0;
        std::error_code ignored;
        for (auto it = std::filesystem::directory_iterator(f.cropFolder(), ignored);
             it != std::filesystem::directory_iterator(); ++it) {
            ++count;
        }
        return count;
    }
};

TEST_F(Analysis, GroupsFacesWritesCropsAndSkipsUnchangedPhotos)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::red),
                 f.colouredPhoto("c.png", Qt::blue)});
    EXPECT_EQ(run(),
              "2 grupos · 3 rostros · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    const FaceLibrary& faces = f.features->faces();
    ASSERT_EQ(faces.samples.size(), 3u);
    EXPECT_EQ(faces.samples[0].groupID, faces.samples[1].groupID);
    EXPECT_NE(faces.samples[0].groupID, faces.samples[2].groupID);
    EXPECT_EQ(faces.revisions.size(), 3u);
    for (const FaceSample& sample : faces.samples) {
        EXPECT_TRUE(std::filesystem::exists(model.cropFile(sample.id)));
        EXPECT_FALSE(sample.confirmed);
    }
    EXPECT_EQ(model.processed(), 3);
    EXPECT_EQ(f.store->imageTaskTitle(), kAnalysisTitle);
    EXPECT_FALSE(f.store->imageTask());
    EXPECT_TRUE(std::filesystem::exists(f.features->directory() / "faces.json"));

    // Again: nothing is read, the counts stay, faces.json is written with the same content.
    const int calls = f.networks->detectCalls;
    const std::string before = test::readFile(f.features->directory() / "faces.json");
    EXPECT_EQ(run(),
              "2 grupos · 3 rostros · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    EXPECT_EQ(f.networks->detectCalls, calls);
    EXPECT_EQ(test::readFile(f.features->directory() / "faces.json"), before);
}

TEST_F(Analysis, NamesAndGroupsAreReadBackByTheNextStart)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::blue)});
    run();
    model.selectPerson(model.sortedPeople()[0].person->id);
    model.setName("Ana");
    model.confirmPersonName();
    model.rejectFaceSample(model.shownPerson()->samples[0]->id);
    FeatureLibrary reopened(f.dir / "data");
    reopened.activate(*f.store);
    EXPECT_FALSE(reopened.blocked());
    EXPECT_EQ(reopened.faces(), f.features->faces());
    ASSERT_EQ(reopened.faces().people.size(), 2u);
}

TEST_F(Analysis, CountsAndNamesPhotosThatFailAndTriesThemAgain)
{
    test::writeFile(f.library / "vacia.jpg", "");
    test::writeFile(f.library / "danada.jpg", std::string("\xFF\xD8\xFF garbage", 11));
    PhotoAsset empty = f.photo("vacia.jpg");
    PhotoAsset damaged = f.photo("danada.jpg");
    damaged.sha256 = std::string(64, 'd');
    PhotoAsset noFace = f.colouredPhoto("paisaje.png", Qt::black);
    f.setPhotos({empty, f.colouredPhoto("ana.png", Qt::red), damaged, noFace});
    f.networks->onDetect = [](const QImage& picture) {
        return picture.pixelColor(0, 0) == QColor(Qt::black) ? std::vector<neural::FaceCandidate>{}
                                                             : test::oneCentredFace(picture);
    };
    const std::string message = run();
    EXPECT_EQ(message.substr(0, message.find('\n')),
              "1 grupo · 1 rostro · 2 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    EXPECT_NE(message.find("«vacia.jpg», «danada.jpg»"), std::string::npos) << message;
    EXPECT_NE(message.find(kUnreadablePhoto), std::string::npos) << message;
    // The failed photos are not recorded, the photo without faces is.
    EXPECT_EQ(f.features->faces().revisions.size(), 2u);
    EXPECT_TRUE(f.features->faces().revisions.contains(noFace.id.toString()));
    const int calls = f.networks->detectCalls;
    run();
    EXPECT_EQ(f.networks->detectCalls, calls + 0) << "unreadable files never reach the detector";
    EXPECT_EQ(model.processed(), 4);
}

TEST_F(Analysis, ADamagedIndexIsNeitherAnalysedIntoNorReplaced)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red)});
    const std::filesystem::path file = f.features->directory() / "faces.json";
    std::filesystem::create_directories(file.parent_path());
    test::writeFile(file, R"({"samples": [], "people": [], "revisions": {}})");
    FeatureLibrary reopened(f.dir / "data");
    reopened.activate(*f.store);
    ASSERT_TRUE(reopened.blocked());
    PeopleModel screen(*f.store, reopened, f.engine);
    screen.startFaceAnalysis();
    EXPECT_FALSE(screen.running());
    const std::string message = screen.message().value_or("");
    EXPECT_NE(message.find("No se pudo abrir la organización adicional"), std::string::npos) << message;
    EXPECT_EQ(f.networks->detectCalls, 0);
    EXPECT_EQ(test::readFile(file), R"({"samples": [], "people": [], "revisions": {}})");
}

TEST_F(Analysis, MissingModelsFailEachPhotoWithTheirText)
{
    auto absent = std::make_shared<FaceEngine>(neural::makeFaceNetworks(QStringLiteral("/nonexistent")));
    PeopleModel screen(*f.store, *f.features, absent);
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::blue)});
    screen.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return !screen.running(); }));
    const std::string message = screen.message().value_or("");
    EXPECT_NE(message.find("2 fotos sin análisis"), std::string::npos) << message;
    EXPECT_NE(message.find("No se encontró el modelo de reconocimiento facial incluido en ULV Fotos."),
              std::string::npos)
        << message;
    EXPECT_TRUE(f.features->faces().samples.empty());
    EXPECT_FALSE(f.store->processingImages());
}

TEST_F(Analysis, StopKeepsThePhotosCompletedBeforeIt)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::blue),
                 f.colouredPhoto("c.png", Qt::green)});
    Gate gate;
    std::atomic<int> seen{0};
    f.networks->onDetect = [&](const QImage& picture) {
        if (++seen == 2) {
            gate.pass();
        }
        return test::oneCentredFace(picture);
    };
    model.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    EXPECT_TRUE(model.correctionsLocked());
    // The window's "Cancelar" cancels the same run as the screen's "Detener".
    f.store->imageTask()->cancel();
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !model.running(); }));
    // The photo in hand and the one after it are left: the message says so.
    EXPECT_EQ(model.message(),
              std::string(kAnalysisStopped) + " Quedan 2 fotos sin analizar: «Analizar fotos» las retoma.");
    const FaceLibrary& faces = f.features->faces();
    ASSERT_EQ(faces.samples.size(), 1u);
    EXPECT_EQ(faces.revisions.size(), 1u);
    EXPECT_EQ(faces.people.size(), 1u);
}

TEST_F(Analysis, AnotherLibraryDuringTheRunStoresNothing)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::blue)});
    Gate gate;
    f.networks->onDetect = gate.centredFaceOncePassed();
    model.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    // The store refuses another library while the slot is busy; the feature library may still
    // move (the demonstration library's folder, say).
    const std::filesystem::path first = f.features->directory();
    f.features->setDirectory(first.parent_path() / "otra");
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !model.running(); }));
    EXPECT_EQ(model.message(), kAnalysisStopped);
    EXPECT_TRUE(f.features->faces().samples.empty());
    EXPECT_FALSE(std::filesystem::exists(first / "faces.json"));
    EXPECT_FALSE(std::filesystem::exists(f.features->directory() / "faces.json"));
}

TEST_F(Analysis, AChangedPhotoKeepsThePersonOfAFaceFoundAgain)
{
    PhotoAsset photo = f.colouredPhoto("a.png", Qt::red);
    f.setPhotos({photo, f.colouredPhoto("b.png", Qt::blue)});
    run();
    FaceLibrary named = f.features->faces();
    const Uuid person = named.samples[0].groupID;
    renamePerson(named, person, "Ana");
    f.features->setFaces(named);
    const Uuid oldSample = named.samples[0].id;

    // New content, the same face in the same place.
    photo.sha256 = std::string(64, 'e');
    std::vector<PhotoAsset> assets = f.store->catalog().assets;
    assets[0].sha256 = photo.sha256;
    f.setPhotos(assets);
    run();
    const FaceLibrary& faces = f.features->faces();
    ASSERT_EQ(faces.samples.size(), 2u);
    const FaceSample& again = faces.samples.back();
    EXPECT_EQ(again.assetID, photo.id);
    EXPECT_NE(again.id, oldSample);
    EXPECT_EQ(again.groupID, person);
    EXPECT_TRUE(again.confirmed);
    EXPECT_EQ(faces.revisions.at(photo.id.toString()), photo.sha256);
}

// A face moved out of a person with "No es esta persona", then its photo changed by another program
// so that the face lies elsewhere: turned a quarter (the box moves 0.125, just beyond the carry-over
// distance) or cut down to its left part (the face at the edge). Found again as the same face, it
// stays with the person it was moved to, its name and confirmation with it, and apart from the
// person it left, who keeps the photo's name out.
struct ChangedAfterASplit
{
    const char* name;
    bool cut; // else turned
    const char* nameOfTheFirst;
    const char* nameOfTheSplit;
};

class SplitFace : public ::testing::TestWithParam<ChangedAfterASplit>
{
protected:
    test::FacesFixture f;
    PeopleModel model{*f.store, *f.features, f.engine};

    void analyse()
    {
        model.startFaceAnalysis();
        ASSERT_TRUE(waitUntil([&] { return !model.running() && !f.store->processingImages(); }));
    }
    const PhotoAsset& asset(const Uuid& id) const
    {
        const auto& assets = f.store->catalog().assets;
        return *std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& a) { return a.id == id; });
    }
};

TEST_P(SplitFace, StaysSplitWhenItsPhotoChanges)
{
    const ChangedAfterASplit& c = GetParam();
    const PhotoAsset changed = f.colouredPhoto("a.png", Qt::red);
    const PhotoAsset other = f.colouredPhoto("b.png", Qt::red);
    f.setPhotos({changed, other, f.colouredPhoto("c.png", Qt::red)});
    analyse();
    ASSERT_EQ(model.sortedPeople().size(), 1u);
    const Uuid first = model.sortedPeople()[0].person->id;
    model.selectPerson(first);
    model.setName(c.nameOfTheFirst);
    model.confirmPersonName();
    const auto faceOf = [&](const Uuid& photo) {
        const auto& samples = f.features->faces().samples;
        const auto found = std::find_if(samples.begin(), samples.end(),
                                        [&](const FaceSample& s) { return s.assetID == photo; });
        EXPECT_TRUE(found != samples.end()) << "no face of the photo";
        return found != samples.end() ? *found : FaceSample{};
    };
    model.rejectFaceSample(faceOf(changed.id).id);
    const Uuid split = faceOf(changed.id).groupID;
    ASSERT_NE(split, first);
    model.selectPerson(split);
    model.setName(c.nameOfTheSplit);
    model.confirmPersonName();
    const FaceSample before = faceOf(changed.id);

    if (c.cut) {
        // The face whole against the photo's left edge; looked at again on a black canvas around it,
        // it lies right of the black.
        test::writeColouredPhoto(f.library / "a.png", Qt::red, 300, 300);
        f.networks->onDetect = [](const QImage& picture) {
            int left = 0;
            while (left < picture.width() && picture.pixelColor(left, picture.height() / 2) == Qt::black) {
                ++left;
            }
            return std::vector{templateFace(QRectF(left, 75, 150, 150))};
        };
    } else {
        test::writeColouredPhoto(f.library / "a.png", Qt::red, 300, 400);
    }
    std::vector<PhotoAsset> assets = f.store->catalog().assets;
    assets[0].sha256 = std::string(64, 'e');
    f.setPhotos(assets);
    const int calls = f.networks->detectCalls;
    analyse();
    // The face at the edge is looked at again.
    ASSERT_EQ(f.networks->detectCalls, calls + (c.cut ? 2 : 1));

    const FaceSample after = faceOf(changed.id);
    EXPECT_FALSE(after.cut);
    EXPECT_NE(after.id, before.id);
    EXPECT_GE(std::abs(after.box.x - before.box.x) + std::abs(after.box.y - before.box.y),
              kCarryOverDistance);
    EXPECT_EQ(after.groupID, split);
    EXPECT_EQ(after.confirmed, before.confirmed);
    const FaceLibrary& faces = f.features->faces();
    ASSERT_EQ(faces.people.size(), 2u);
    EXPECT_EQ(faces.people[0].id, first);
    EXPECT_EQ(faces.people[0].name, c.nameOfTheFirst);
    EXPECT_EQ(faces.people[1].id, split);
    EXPECT_EQ(faces.people[1].name, c.nameOfTheSplit);
    EXPECT_EQ(faces.people[1].apartFrom, std::vector<Uuid>{first});
    EXPECT_EQ(samplesOf(faces, first).size(), 2u);
    const auto names = [](const char* name) {
        return *name ? std::vector<std::string>{name} : std::vector<std::string>{};
    };
    EXPECT_EQ(asset(changed.id).personal.people, names(c.nameOfTheSplit));
    EXPECT_EQ(asset(other.id).personal.people, names(c.nameOfTheFirst));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitFace,
                         ::testing::Values(ChangedAfterASplit{"Turned", false, "", ""},
                                           ChangedAfterASplit{"Cut", true, "", ""},
                                           ChangedAfterASplit{"TurnedOutOfANamedPerson", false, "Ana", ""},
                                           ChangedAfterASplit{"CutBothNamed", true, "Ana", "Luis"}),
                         [](const auto& param) { return std::string(param.param.name); });

// The same in the program: a photo of two, whose left face the user took out of the person of two
// other photos, then cut down to its middle 70 % by another program, which changes how the left face
// is described (0.70 like before, and like that person). The right face, found again, shows where the
// photo moved: the left face stays in the person the user made of it, which does not disappear.
TEST_F(Analysis, AFaceSplitOffStaysApartWhenItsPhotoIsCropped)
{
    const QSize whole(800, 300);
    f.networks->onDetect = [whole](const QImage& picture) {
        if (picture.width() < 2 * picture.height()) {
            return test::oneCentredFace(picture);
        }
        // The middle 70 % keeps x from 120 and y from 45 of the whole photo.
        const QPointF origin = picture.size() == whole ? QPointF(0, 0) : QPointF(120, 45);
        return std::vector{templateFace(QRectF(QPointF(125, 75) - origin, QSizeF(150, 150))),
                           templateFace(QRectF(QPointF(525, 75) - origin, QSizeF(150, 150)))};
    };
    const auto writeTwo = [&](QSize size, const QColor& left) {
        QImage two(size, QImage::Format_RGB32);
        two.fill(Qt::blue);
        for (int y = 0; y < two.height(); ++y) {
            for (int x = 0; x < two.width() / 2; ++x) {
                two.setPixelColor(x, y, left);
            }
        }
        ASSERT_TRUE(two.save(QString::fromStdString((f.library / "dos.png").string()), "PNG"));
    };
    writeTwo(whole, Qt::red);
    PhotoAsset pair = f.photo("dos.png");
    pair.kind = "PNG";
    pair.sha256 = std::string(64, 'd');
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::red), pair});
    run();
    const auto leftFace = [&] {
        for (const FaceSample& sample : f.features->faces().samples) {
            if (sample.assetID == pair.id && sample.box.x < 0.3) {
                return sample;
            }
        }
        ADD_FAILURE() << "no left face";
        return FaceSample{};
    };
    const Uuid person = leftFace().groupID;
    ASSERT_EQ(samplesOf(f.features->faces(), person).size(), 3u);
    model.selectPerson(person);
    model.rejectFaceSample(leftFace().id);
    const Uuid split = leftFace().groupID;
    ASSERT_NE(split, person);

    // 0.70 like red.
    writeTwo(QSize(560, 210), QColor(200, 204, 0));
    std::vector<PhotoAsset> assets = f.store->catalog().assets;
    assets[2].sha256 = std::string(64, 'e');
    f.setPhotos(assets);
    EXPECT_EQ(run(),
              "3 grupos · 4 rostros · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    EXPECT_EQ(leftFace().groupID, split);
    EXPECT_EQ(samplesOf(f.features->faces(), person).size(), 2u);
}

// An index written before faces kept their description version: its faces were described another
// way, so its photos count as not analysed, whatever their revision says. The screen shows the
// index as it is until the next analysis describes the photos again; a face found again in its box
// keeps its person, name and confirmation; a photo recorded without faces is not read again.
TEST_F(Analysis, AnOlderIndexIsDescribedAgainKeepingNamesAndConfirmations)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::red),
                 f.colouredPhoto("c.png", Qt::blue), f.colouredPhoto("paisaje.png", Qt::black)});
    f.networks->onDetect = [](const QImage& picture) {
        return picture.pixelColor(0, 0) == QColor(Qt::black) ? std::vector<neural::FaceCandidate>{}
                                                             : test::oneCentredFace(picture);
    };
    run();
    // The older index: the same records, each face described otherwise and without a version.
    FaceLibrary older = f.features->faces();
    ASSERT_EQ(older.samples.size(), 3u);
    const Uuid ana = older.samples[0].groupID;
    renamePerson(older, ana, "Ana");
    for (FaceSample& sample : older.samples) {
        sample.embedding.assign(neural::kFaceDescriptionLength, 0.0f);
        sample.embedding[5] = 1;
        sample.descriptionVersion = 0;
    }
    json::JsonWriter out(json::Layout::pretty);
    encode(out, older);
    const std::string text = out.take();
    ASSERT_EQ(text.find("descriptionVersion"), std::string::npos);
    const std::filesystem::path file = f.features->directory() / "faces.json";
    test::writeFile(file, text);

    FeatureLibrary reopened(f.dir / "data");
    reopened.activate(*f.store);
    ASSERT_FALSE(reopened.blocked());
    EXPECT_EQ(reopened.faces(), older);
    PeopleModel screen(*f.store, reopened, f.engine);
    ASSERT_EQ(screen.sortedPeople().size(), 2u);
    EXPECT_EQ(screen.sortedPeople()[0].person->name, "Ana");

    const int calls = f.networks->detectCalls;
    screen.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return !screen.running() && !f.store->processingImages(); }));
    EXPECT_EQ(screen.message(),
              "2 grupos · 3 rostros · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    EXPECT_EQ(f.networks->detectCalls, calls + 3);
    const FaceLibrary& faces = reopened.faces();
    ASSERT_EQ(faces.samples.size(), 3u);
    for (const FaceSample& sample : faces.samples) {
        EXPECT_EQ(sample.descriptionVersion, kDescriptionVersion);
        EXPECT_EQ(sample.embedding[5], 0.0f);
        EXPECT_EQ(sample.groupID == ana, sample.confirmed);
    }
    EXPECT_EQ(faces.people, older.people);
    EXPECT_NE(test::readFile(file).find("\"descriptionVersion\": 1"), std::string::npos);

    // Described the new way, the photos are skipped again.
    screen.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return !screen.running() && !f.store->processingImages(); }));
    EXPECT_EQ(f.networks->detectCalls, calls + 3);
}

// A new photo met before an older index's photos of the same person: those are described again
// first, so the person holds a face described as the new photo's is, and the new face joins it
// rather than found a group of its own.
TEST_F(Analysis, AnOlderIndexIsDescribedAgainBeforeNewPhotosAreGrouped)
{
    const PhotoAsset older = f.colouredPhoto("z.png", Qt::red);
    f.setPhotos({older});
    run();
    FaceLibrary faces = f.features->faces();
    ASSERT_EQ(faces.samples.size(), 1u);
    faces.samples[0].descriptionVersion = 0;
    renamePerson(faces, faces.samples[0].groupID, "Ana");
    f.features->setFaces(faces);

    f.setPhotos({f.colouredPhoto("a.png", Qt::red), older});
    EXPECT_EQ(run(), "1 grupo · 2 rostros · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    EXPECT_EQ(f.features->faces().people, faces.people);
}

// Photos that show two faces side by side, analysed among photos of one face. Two men side by side
// can look more alike than the join threshold: they stay two people. One face beside its mirror
// image (a collage, a mirror selfie with its reflection) is one person, whether that photo is
// analysed first or last, and the person's other photos join it rather than each found a group.
// Two different pictures of one person side by side (orange between them: alike, not one face) are
// kept in two groups, and the person's other photos, which resemble both, join the better of them
// rather than each found a group of its own.
struct SideBySide
{
    const char* name;
    QColor left;
    QColor right;
    int photosBefore; // photos of one face analysed before the photo of two
    int photosAfter;
    const char* summary;
    QColor single = Qt::red; // the colour of the photos of one face
};

class TwoFaces : public ::testing::TestWithParam<SideBySide>
{
protected:
    test::FacesFixture f;
    PeopleModel model{*f.store, *f.features, f.engine};
};

TEST_P(TwoFaces, OfOnePhotoAreOnePersonOnlyWhenTheyAreOneFace)
{
    const SideBySide& c = GetParam();
    // The photo of two is twice as wide as it is high: a face in each half.
    f.networks->onDetect = [](const QImage& picture) {
        if (picture.width() < 2 * picture.height()) {
            return test::oneCentredFace(picture);
        }
        const double side = picture.height() / 2.0;
        return std::vector<neural::FaceCandidate>{
            templateFace(QRectF(picture.width() / 4.0 - side / 2, side / 2, side, side)),
            templateFace(QRectF(picture.width() * 3 / 4.0 - side / 2, side / 2, side, side))};
    };
    QImage two(800, 300, QImage::Format_RGB32);
    two.fill(c.left);
    for (int y = 0; y < two.height(); ++y) {
        for (int x = two.width() / 2; x < two.width(); ++x) {
            two.setPixelColor(x, y, c.right);
        }
    }
    ASSERT_TRUE(two.save(QString::fromStdString((f.library / "dos.png").string()), "PNG"));
    PhotoAsset pair = f.photo("dos.png");
    pair.kind = "PNG";
    pair.sha256 = std::string(64, 'd');
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < c.photosBefore + c.photosAfter; ++i) {
        if (i == c.photosBefore) {
            photos.push_back(pair);
        }
        photos.push_back(f.colouredPhoto("uno-" + std::to_string(i) + ".png", c.single));
    }
    if (c.photosAfter == 0) {
        photos.push_back(pair);
    }
    f.setPhotos(photos);
    model.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return !model.running() && !f.store->processingImages(); }));
    EXPECT_EQ(model.message().value_or(""),
              std::string(c.summary) + " · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoFaces,
    ::testing::Values(
        // Red and yellow describe at 0.71: alike, not one face.
        SideBySide{"TwoPeopleAlike", Qt::red, Qt::yellow, 0, 0, "2 grupos · 2 rostros"},
        SideBySide{"OneFaceBesideItsMirrorImageFirst", Qt::red, Qt::red, 0, 3, "1 grupo · 5 rostros"},
        SideBySide{"OneFaceBesideItsMirrorImageLast", Qt::red, Qt::red, 3, 0, "1 grupo · 5 rostros"},
        // Orange describes at 0.89 to red and 0.95 to yellow: no lead of 0.1 between the two groups.
        SideBySide{"TwoPicturesOfOnePersonFirst", Qt::red, Qt::yellow, 0, 4, "2 grupos · 6 rostros",
                   QColor(255, 128, 0)},
        SideBySide{"TwoPicturesOfOnePersonLast", Qt::red, Qt::yellow, 4, 0, "2 grupos · 6 rostros",
                   QColor(255, 128, 0)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AnalysisSummary, EachCountTakesTheSingularOnlyForOne)
{
    struct Case
    {
        std::size_t people, samples;
        int failed;
        const char* counts;
    };
    for (const Case& c : {Case{1, 1, 1, "1 grupo · 1 rostro · 1 foto sin análisis."},
                          Case{0, 2, 0, "0 grupos · 2 rostros · 0 fotos sin análisis."},
                          Case{2, 1, 3, "2 grupos · 1 rostro · 3 fotos sin análisis."}}) {
        FaceLibrary faces;
        faces.people.resize(c.people);
        faces.samples.resize(c.samples);
        EXPECT_EQ(analysisSummary(faces, c.failed),
                  std::string(c.counts) + " Revisa los nombres antes de confirmarlos.");
    }
    EXPECT_EQ(unanalysedAfterStop(0), "");
    EXPECT_EQ(unanalysedAfterStop(1), " Queda 1 foto sin analizar: «Analizar fotos» la retoma.");
}

TEST(ReplacePhotoFaces, OnlyOneNewFaceTakesOverEachEarlierFace)
{
    FaceLibrary faces;
    const Uuid photo = Uuid::random();
    const Uuid ana = Uuid::random();
    faces.people = {{ana, "Ana"}};
    FaceSample earlier;
    earlier.assetID = photo;
    earlier.groupID = ana;
    earlier.confirmed = true;
    earlier.embedding = {1, 0, 0};
    earlier.box.x = 0.5;
    earlier.box.y = 0.5;
    faces.samples = {earlier};
    const auto found = [&](double x, std::vector<float> embedding) {
        FaceSample sample;
        sample.assetID = photo;
        sample.embedding = std::move(embedding);
        sample.box.x = x;
        sample.box.y = 0.5;
        return sample;
    };
    // Both resemble the earlier face; only the first in detector order takes it over. The second is
    // grouped anew: the same face seen twice in this photo, it joins Ana unconfirmed. A face moved
    // too far goes to grouping as well, and founds a person of its own.
    replacePhotoFaces(faces, photo,
                      {found(0.55, {1, 0, 0}), found(0.5, {0.99f, 0.1f, 0}), found(0.9, {0, 1, 0})});
    ASSERT_EQ(faces.samples.size(), 3u);
    EXPECT_EQ(faces.samples[0].groupID, ana);
    EXPECT_TRUE(faces.samples[0].confirmed);
    EXPECT_EQ(faces.samples[1].groupID, ana);
    EXPECT_FALSE(faces.samples[1].confirmed);
    EXPECT_NE(faces.samples[2].groupID, ana);
}

// The face of the index with that id (the index lists the faces a photo's analysis carried over
// before those it grouped anew).
const FaceSample& sampleWithID(const FaceLibrary& faces, const Uuid& id)
{
    const auto found = std::find_if(faces.samples.begin(), faces.samples.end(),
                                    [&](const FaceSample& s) { return s.id == id; });
    if (found == faces.samples.end()) {
        throw std::runtime_error("no face " + id.toString());
    }
    return *found;
}

// Ana and Bea, and faces of one photo whose boxes lie side by side.
struct AnaAndBea
{
    FaceLibrary faces;
    Uuid photo = Uuid::random();
    Uuid ana = Uuid::random();
    Uuid bea = Uuid::random();

    AnaAndBea() { faces.people = {{ana, "Ana"}, {bea, "Bea"}}; }
    FaceSample face(double x, std::vector<float> embedding, int version = 0) const
    {
        FaceSample sample;
        sample.assetID = photo;
        sample.embedding = std::move(embedding);
        sample.box = ImageRegion{Uuid::random(), x, 0.5, 0.1, 0.1};
        sample.descriptionVersion = version;
        return sample;
    }
    // An earlier face of the photo, confirmed as that person's.
    FaceSample confirmedFace(double x, std::vector<float> embedding, const Uuid& person) const
    {
        FaceSample sample = face(x, std::move(embedding));
        sample.groupID = person;
        sample.confirmed = true;
        return sample;
    }
};

// A photo changed so that its faces moved beyond the carry-over distance. The face the user moved
// out of Ana into a person of its own (Luis) is found again: it stays with Luis, however far it
// moved, confirmed as it was; so does Bea's, named and confirmed. A moved face the user said nothing
// of (of a person unnamed, unconfirmed, never split) is grouped anew, as any moved face is. A face
// found again in its place takes its earlier face first, before the same face elsewhere (which, the
// same face seen twice in one photo, then joins Luis unconfirmed); and the earlier face a new face
// resembles most decides, so a face more like Bea's than Luis's is Bea's.
TEST(ReplacePhotoFaces, AFaceTheUserMovedOutKeepsItsPersonWhereverItMoved)
{
    AnaAndBea library;
    auto& [faces, photo, ana, bea] = library;
    const auto face = [&](double x, std::vector<float> embedding) { return library.face(x, embedding); };
    FaceSample anas = face(0.1, {1, 0, 0, 0});
    anas.assetID = Uuid::random();
    anas.groupID = ana;
    FaceSample luis = face(0.3, {0, 1, 0, 0});
    luis.groupID = ana;
    // 0.6 to Luis's face.
    FaceSample beas = face(0.6, {0, 0.6f, 0.8f, 0});
    beas.groupID = bea;
    beas.confirmed = true;
    const Uuid unnamed = Uuid::random();
    faces.people.push_back({unnamed, ""});
    FaceSample unnameds = face(0.9, {0, 0, 0, 1});
    unnameds.groupID = unnamed;
    faces.samples = {anas, luis, beas, unnameds};
    splitSample(faces, luis.id);
    const Uuid split = faces.samples[1].groupID;
    renamePerson(faces, split, "Luis");
    const FaceLibrary before = faces;

    const std::vector<float> luisAgain{0, 0.99f, 0.1f, 0};
    // 0.87 to Luis's face, 0.92 to Bea's.
    const std::vector<float> nearerBea{0, 0.866f, 0.5f, 0};
    struct Case
    {
        const char* what;
        std::vector<FaceSample> found;
        // Per found face: 'L' Luis, confirmed; 'l' Luis, unconfirmed; 'B' Bea, confirmed; 'n' a new
        // person, unconfirmed.
        std::string expected;
    };
    for (const Case& c :
         {Case{"moved", {face(0.8, luisAgain)}, "L"},
          Case{"moved beside Bea's moved face", {face(0.8, luisAgain), face(0.05, beas.embedding)}, "LB"},
          Case{
              "found in its place after elsewhere", {face(0.8, luis.embedding), face(0.31, luisAgain)}, "lL"},
          Case{"moved, more like Bea's", {face(0.8, nearerBea)}, "B"},
          Case{"moved, of a person the user said nothing of", {face(0.1, unnameds.embedding)}, "n"}}) {
        faces = before;
        replacePhotoFaces(faces, photo, c.found);
        ASSERT_EQ(faces.samples.size(), 1 + c.found.size()) << c.what;
        for (std::size_t i = 0; i < c.found.size(); ++i) {
            const FaceSample& added = sampleWithID(faces, c.found[i].id);
            const char expected = c.expected[i];
            const Uuid person = expected == 'B' ? bea : split;
            const bool known = added.groupID == ana || added.groupID == bea || added.groupID == split ||
                               added.groupID == unnamed;
            EXPECT_TRUE(expected == 'n' ? !known : added.groupID == person) << c.what << ", face " << i;
            EXPECT_EQ(added.confirmed, expected == 'L' || expected == 'B') << c.what << ", face " << i;
        }
    }
}

// A changed photo of Ana and a stranger who resembles her (0.7): Ana's face is carried over, and the
// stranger's, grouped anew, does not join Ana however the detector orders the two, since Ana already
// holds a face of the photo.
TEST(ReplacePhotoFaces, AFaceGroupedAnewNeverJoinsThePersonOfAFaceCarriedOverInItsPhoto)
{
    AnaAndBea library;
    auto& [faces, photo, ana, bea] = library;
    FaceSample elsewhere = library.confirmedFace(0.4, {1, 0, 0}, ana);
    elsewhere.assetID = Uuid::random();
    faces.samples = {elsewhere, library.confirmedFace(0.2, {1, 0, 0}, ana)};
    for (const bool strangerFirst : {true, false}) {
        FaceLibrary changed = faces;
        const FaceSample stranger = library.face(0.7, {0.7f, 0.7141f, 0});
        const FaceSample anaAgain = library.face(0.21, {1, 0, 0});
        replacePhotoFaces(changed, photo,
                          strangerFirst ? std::vector{stranger, anaAgain} : std::vector{anaAgain, stranger});
        EXPECT_EQ(sampleWithID(changed, anaAgain.id).groupID, ana);
        EXPECT_NE(sampleWithID(changed, stranger.id).groupID, ana) << "the stranger first: " << strangerFirst;
    }
}

// A face the user moved out of a person with "No es esta persona" (into Luis, named or not), then
// its photo cut by another program through that face: the face is described 0.7 like before (and
// 0.72 like the person it was taken out of), under the carry-over line. Where a face of the photo is
// found again (a stranger's, 1.0), it shows how the photo moved, and the face where Luis's now lies
// stays Luis's; so it does when the photo did not move at all. Where nothing shows it (the face
// alone in its photo), or the photo's edge now cuts it and nothing shows where it went, it founds a
// person of its own. It never goes back into the person the user took it out of.
struct SplitThenCut
{
    const char* name;
    bool beside;    // the stranger's face is in the photo too
    bool cropped;   // the central 70 % of the photo kept; else it stays where it was
    bool cut;       // the photo's edge now runs through the face
    bool named;     // Luis has a name
    bool staysLuis; // else a person of its own
};

class SplitOffFaces : public ::testing::TestWithParam<SplitThenCut>
{};

TEST_P(SplitOffFaces, StayApartWhenTheirPhotoIsCutThroughThem)
{
    const SplitThenCut& c = GetParam();
    AnaAndBea library;
    FaceLibrary& faces = library.faces;
    const Uuid photo = library.photo;
    const Uuid ana = library.ana;
    const Uuid stranger = library.bea;
    faces.people[1].name = "";
    const auto elsewhere = [&](std::vector<float> embedding, const Uuid& person) {
        FaceSample face = library.face(0.5, std::move(embedding));
        face.assetID = Uuid::random();
        face.groupID = person;
        return face;
    };
    const auto at = [&](double x, std::vector<float> embedding) {
        FaceSample face = library.face(x, std::move(embedding));
        face.box.width = 0.1;
        face.box.height = 0.15;
        face.box.y = 0.4;
        return face;
    };
    FaceSample luis = at(0.2, {0.75f, 0.66f, 0, 0});
    luis.groupID = ana;
    faces.samples = {elsewhere({1, 0, 0, 0}, ana), elsewhere({1, 0, 0, 0}, ana), luis,
                     elsewhere({0, 0, 1, 0}, stranger)};
    if (c.beside) {
        FaceSample strangers = at(0.6, {0, 0, 1, 0});
        strangers.groupID = stranger;
        faces.samples.push_back(strangers);
    }
    renamePerson(faces, ana, "Ana");
    splitSample(faces, luis.id);
    const Uuid split = faces.people.back().id;
    if (c.named) {
        renamePerson(faces, split, "Luis");
    }

    const auto cropped = [&](FaceSample face) {
        if (c.cropped) {
            face.box.x = (face.box.x - 0.15) / 0.7;
            face.box.y = (face.box.y - 0.15) / 0.7;
            face.box.width /= 0.7;
            face.box.height /= 0.7;
        }
        return face;
    };
    FaceSample luisAgain = cropped(at(0.2, {0.72f, 0.2424f, 0, 0.6502f}));
    luisAgain.cut = c.cut;
    std::vector<FaceSample> found{luisAgain};
    if (c.beside) {
        found.push_back(cropped(at(0.6, {0, 0, 1, 0})));
    }
    replacePhotoFaces(faces, photo, found);
    const FaceSample& after = sampleWithID(faces, luisAgain.id);
    EXPECT_NE(after.groupID, ana);
    EXPECT_EQ(after.groupID == split, c.staysLuis);
    EXPECT_EQ(after.confirmed, c.staysLuis && c.named);
    if (c.beside) {
        EXPECT_EQ(sampleWithID(faces, found[1].id).groupID, stranger);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitOffFaces,
    ::testing::Values(SplitThenCut{"CroppedBesideAnotherFace", true, true, false, false, true},
                      SplitThenCut{"CroppedBesideAnotherFaceNamed", true, true, false, true, true},
                      SplitThenCut{"InPlace", false, false, false, true, true},
                      SplitThenCut{"CroppedAlone", false, true, false, true, false},
                      SplitThenCut{"CutBesideAnotherFace", true, true, true, true, true},
                      SplitThenCut{"CutAlone", false, true, true, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Two lookalikes named and confirmed in one photo, found again after a change: each new face takes
// over the earlier face it resembles most of all the pairs, not the first free one in the detector's
// order. Bea's new face resembles Ana's earlier face a little more than Bea's (0.86 and 0.85), Ana's
// resembles Ana's far more (0.95 and 0.81): taken in the detector's order with Bea's first, the names
// would swap. The faces stay where they were (side by side, closer than the carry-over distance) or
// move beyond it.
struct LookalikesFoundAgain
{
    const char* name;
    double shift;       // of both new boxes from the earlier ones
    bool beasFaceFirst; // in the detector's order
};

class Lookalikes : public ::testing::TestWithParam<LookalikesFoundAgain>
{};

TEST_P(Lookalikes, KeepTheirNamesWhateverTheDetectorsOrder)
{
    const LookalikesFoundAgain& c = GetParam();
    AnaAndBea library;
    auto& [faces, photo, ana, bea] = library;
    // The two earlier faces 0.8 alike, their boxes 0.05 apart.
    const FaceSample anas = library.confirmedFace(0.40, {1, 0, 0}, ana);
    const FaceSample beas = library.confirmedFace(0.45, {0.8f, 0.6f, 0}, bea);
    faces.samples = {anas, beas};
    // 0.95 to Ana's face and 0.81 to Bea's; 0.86 to Ana's and 0.85 to Bea's.
    const FaceSample anaAgain = library.face(0.40 + c.shift, {0.95f, 0.0833f, 0.3011f});
    const FaceSample beaAgain = library.face(0.45 + c.shift, {0.86f, 0.27f, 0.4330f});
    ASSERT_NEAR(cosineSimilarity(beaAgain.embedding, anas.embedding), 0.86f, 0.001f);
    ASSERT_NEAR(cosineSimilarity(beaAgain.embedding, beas.embedding), 0.85f, 0.001f);
    ASSERT_NEAR(cosineSimilarity(anaAgain.embedding, beas.embedding), 0.81f, 0.001f);
    replacePhotoFaces(faces, photo,
                      c.beasFaceFirst ? std::vector{beaAgain, anaAgain} : std::vector{anaAgain, beaAgain});
    ASSERT_EQ(faces.samples.size(), 2u);
    for (const FaceSample& sample : faces.samples) {
        EXPECT_EQ(sample.groupID, sample.id == anaAgain.id ? ana : bea)
            << (sample.id == anaAgain.id ? "Ana's face" : "Bea's face");
        EXPECT_TRUE(sample.confirmed);
    }
    EXPECT_EQ(faces.people.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lookalikes,
                         ::testing::Values(LookalikesFoundAgain{"InPlaceBeaFirst", 0.01, true},
                                           LookalikesFoundAgain{"InPlaceAnaFirst", 0.01, false},
                                           LookalikesFoundAgain{"MovedBeaFirst", 0.3, true},
                                           LookalikesFoundAgain{"MovedAnaFirst", 0.3, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Faces of an index that kept no description version, found again described the new way: their
// descriptions say nothing of each other, so the box decides. A new face in the same box (however
// unlike the earlier description) takes over its person and confirmation, the one that overlaps it
// most; a face beside it, or of a box that overlaps less than half, is grouped anew.
TEST(ReplacePhotoFaces, AFaceDescribedAnotherWayIsTakenOverByTheSameBox)
{
    AnaAndBea library;
    auto& [faces, photo, ana, bea] = library;
    const auto face = [&](double x, std::vector<float> embedding, int version) {
        return library.face(x, std::move(embedding), version);
    };
    FaceSample first = face(0.1, {1, 0, 0, 0, 0, 0}, 0);
    first.groupID = ana;
    first.confirmed = true;
    FaceSample second = face(0.3, {0, 1, 0, 0, 0, 0}, 0);
    second.groupID = bea;
    second.confirmed = true;
    faces.samples = {first, second};
    // The new descriptions: the earlier ones' values, yet unlike them, and unlike each other.
    const std::vector<FaceSample> found{face(0.6, {0, 0, 1, 0, 0, 0}, 1), face(0.31, {1, 0, 0, 0, 0, 0}, 1),
                                        face(0.12, {0, 1, 0, 0, 0, 0}, 1), face(0.05, {0, 0, 0, 1, 0, 0}, 1)};
    replacePhotoFaces(faces, photo, found);
    ASSERT_EQ(faces.samples.size(), 4u);
    const auto added = [&](std::size_t i) { return sampleWithID(library.faces, found[i].id); };
    EXPECT_NE(added(0).groupID, ana);
    EXPECT_NE(added(0).groupID, bea);
    EXPECT_FALSE(added(0).confirmed);
    EXPECT_EQ(added(1).groupID, bea);
    EXPECT_TRUE(added(1).confirmed);
    EXPECT_EQ(added(2).groupID, ana);
    EXPECT_TRUE(added(2).confirmed);
    // 0.05 from Ana's box, which 0.12 took: a third of the union in common, grouped anew.
    EXPECT_EQ(faces.people.size(), 4u);
    EXPECT_NE(added(3).groupID, ana);
    EXPECT_NE(added(3).groupID, added(0).groupID);
    EXPECT_FALSE(added(3).confirmed);
}

TEST_F(Analysis, TheScopeLeavesOutHiddenVideosAndUnavailablePhotos)
{
    PhotoAsset hidden = f.colouredPhoto("oculta.png", Qt::red);
    hidden.personal.hidden = true;
    PhotoAsset video = f.colouredPhoto("video.png", Qt::red);
    video.kind = "video";
    PhotoAsset missing = f.colouredPhoto("falta.png", Qt::red);
    missing.state = AssetState::missing;
    PhotoAsset dated = f.colouredPhoto("fechada.png", Qt::red);
    dated.original.captureText = "2020:03:04 10:00:00";
    f.setPhotos({hidden, video, missing, dated});
    EXPECT_EQ(analysisItems(*f.store, AnalysisScope::library).size(), 1u);
    EXPECT_TRUE(analysisItems(*f.store, AnalysisScope::selection).empty());
    EXPECT_TRUE(analysisItems(*f.store, AnalysisScope::period).empty());

    f.store->setTimelinePeriod(TimelinePeriod(
        *PhotoDateCache::shared().parseCaptureDate("2020:03:01 00:00:00"), DropPrecision::month));
    EXPECT_EQ(analysisItems(*f.store, AnalysisScope::period).size(), 1u);
    f.store->setTimelinePeriod(TimelinePeriod(
        *PhotoDateCache::shared().parseCaptureDate("2020:04:01 00:00:00"), DropPrecision::month));
    EXPECT_TRUE(analysisItems(*f.store, AnalysisScope::period).empty());

    // An empty scope says so and starts nothing.
    EXPECT_EQ(run(AnalysisScope::selection), kNothingInScope);
    EXPECT_EQ(f.networks->detectCalls, 0);
    f.store->setSelected({dated.id, hidden.id});
    run(AnalysisScope::selection);
    EXPECT_EQ(f.networks->detectCalls, 1);
}

} // namespace
} // namespace ulv::faces
