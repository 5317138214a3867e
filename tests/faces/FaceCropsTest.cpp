// The crops of the face index, one file a face: photos described again leave one crop a face of the
// index and of its backup, the replaced faces' crops going only once neither the index on disk nor
// its backup names them; a run killed
// in the middle (a real SIGKILL of a child process) leaves crops no face names, which the next
// analysis removes before it describes anything.

#include "FaceTestSupport.h"
#include "StoreTestSupport.h"
#include "faces/FaceAnalysis.h"
#include "faces/PeopleModel.h"
#include "platform/Json.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace ulv::faces {
namespace {

namespace fs = std::filesystem;
using test::Gate;
using test::waitUntil;

// Names the folder of the library the child analyses; without it the child test does nothing.
constexpr const char* kFolderVariable = "ULV_FACES_KILLED_RUN_FOLDER";
constexpr const char* kChildTest = "FaceCrops.ChildAnalysesUntilKilled";
// The child is killed when the detector reaches this photo: the crops of the photos before it are
// written, the index that would name them is not.
constexpr int kKilledAtPhoto = 3;
constexpr int kPhotos = 4;

class FaceCrops : public ::testing::Test
{
protected:
    test::FacesFixture f;
    PeopleModel model{*f.store, *f.features, f.engine};

    void addPhotos()
    {
        const QColor colours[] = {Qt::red, Qt::blue, Qt::green, Qt::yellow, Qt::cyan, Qt::magenta};
        std::vector<PhotoAsset> photos;
        for (int i = 0; i < kPhotos; ++i) {
            photos.push_back(f.colouredPhoto("foto-" + std::to_string(i) + ".png", colours[i]));
        }
        f.setPhotos(photos);
    }
    // Every photo with new content, so that the next analysis describes each again.
    void changeEveryPhoto()
    {
        std::vector<PhotoAsset> photos = f.store->catalog().assets;
        for (PhotoAsset& photo : photos) {
            photo.sha256 = sha256Hex(photo.sha256);
        }
        f.setPhotos(photos);
    }
    std::string run()
    {
        model.startFaceAnalysis();
        EXPECT_TRUE(waitUntil([&] { return !model.running() && !f.store->processingImages(); }));
        return model.message().value_or("");
    }
    std::vector<std::string> crops() const { return test::namesIn(f.cropFolder()); }
    // The crop file names of the index's faces, sorted.
    static std::vector<std::string> cropsOf(const FaceLibrary& faces)
    {
        std::vector<std::string> names;
        for (const FaceSample& sample : faces.samples) {
            names.push_back(sample.id.toString() + ".jpg");
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The same for the index as a new start reads it from disk.
    std::vector<std::string> cropsOfTheIndexOnDisk() const
    {
        FeatureLibrary reopened(f.dir / "data");
        reopened.activate(*f.store);
        EXPECT_FALSE(reopened.blocked());
        return cropsOf(reopened.faces());
    }
    // The same for the backup of the index on disk, the index its last save replaced.
    std::vector<std::string> cropsOfTheBackup() const
    {
        const std::string text =
            readDataFile(f.features->directory() / "faces.json.backup", kCatalogSizedFileLimit);
        return cropsOf(decodeFaceLibrary(json::Document::parse(text).root()));
    }
    static std::vector<std::string> unionOf(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b)
    {
        std::vector<std::string> both;
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
        return both;
    }
    static bool holds(const std::vector<std::string>& names, const std::vector<std::string>& some)
    {
        return std::includes(names.begin(), names.end(), some.begin(), some.end());
    }
};

// One crop a face of the index and of its backup: the replaced faces' crops stay while the backup
// (the index the last save replaced) names them, so that it can stand in for the index, and go with
// the save that replaces that backup.
TEST_F(FaceCrops, DescribingEveryPhotoAgainLeavesOneCropAFace)
{
    addPhotos();
    run();
    const std::vector<std::string> first = crops();
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kPhotos));
    EXPECT_EQ(first, cropsOfTheIndexOnDisk());

    changeEveryPhoto();
    run();
    const std::vector<std::string> second = cropsOfTheIndexOnDisk();
    ASSERT_EQ(second.size(), static_cast<std::size_t>(kPhotos));
    EXPECT_EQ(cropsOfTheBackup(), first);
    EXPECT_EQ(crops(), unionOf(first, second));
    std::vector<std::string> common;
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(),
                          std::back_inserter(common));
    EXPECT_TRUE(common.empty()) << "every face was described again, under a new id";

    changeEveryPhoto();
    run();
    const std::vector<std::string> third = cropsOfTheIndexOnDisk();
    EXPECT_EQ(cropsOfTheBackup(), second);
    EXPECT_EQ(crops(), unionOf(second, third));
}

// The replaced faces' crops stay while the only index on disk is the one that names them: here its
// backup cannot be made (a folder stands in its place), so nothing is written. Once the index can be
// written again, the next analysis's save takes them away.
TEST_F(FaceCrops, AnIndexThatCannotBeWrittenKeepsTheCropsItNames)
{
    addPhotos();
    run();
    const std::vector<std::string> before = cropsOfTheIndexOnDisk();
    const fs::path backup = f.features->directory() / "faces.json.backup";
    fs::remove(backup);
    fs::create_directories(backup / "bloqueo");

    changeEveryPhoto();
    run();
    ASSERT_TRUE(f.features->storageError());
    EXPECT_EQ(cropsOfTheIndexOnDisk(), before);
    const std::vector<std::string> described = cropsOf(f.features->faces());
    EXPECT_TRUE(holds(crops(), before));
    EXPECT_TRUE(holds(crops(), described));

    fs::remove_all(backup);
    f.features->setStorageError(std::nullopt);
    run();
    EXPECT_EQ(cropsOfTheIndexOnDisk(), described);
    EXPECT_EQ(cropsOfTheBackup(), before);
    EXPECT_EQ(crops(), unionOf(described, before));
}

// Run only as the child of the test below: analyses the library of the parent's folder until the
// detector kills the process at photo kKilledAtPhoto.
TEST_F(FaceCrops, ChildAnalysesUntilKilled)
{
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr) {
        GTEST_SKIP() << "runs only as the child of FaceCrops.WhatAKilledRunWroteGoesWithTheNextAnalysis";
    }
    const fs::path base = folder;
    PhotoStoreOptions options = test::testOptions();
    options.desktop = std::make_shared<test::FakeDesktop>();
    options.scanner = [](const fs::path&, const std::vector<PhotoAsset>& existing, const CancellationToken&) {
        ScanResult result;
        result.assets = existing;
        return result;
    };
    PhotoStore store(base / "data", std::nullopt, options);
    ASSERT_TRUE(waitUntil([&] { return !store.openingLibrary() && !store.scanning(); }));
    ASSERT_EQ(store.catalog().assets.size(), static_cast<std::size_t>(kPhotos));
    FeatureLibrary features(base / "data");
    features.activate(store);
    auto networks = std::make_unique<test::ScriptedNetworks>();
    std::atomic<int> seen{0};
    networks->onDetect = [&](const QImage& picture) {
        if (++seen == kKilledAtPhoto) {
            ::raise(SIGKILL);
        }
        return test::oneCentredFace(picture);
    };
    PeopleModel child(store, features, std::make_shared<FaceEngine>(std::move(networks)));
    child.startFaceAnalysis();
    ASSERT_TRUE(child.running()) << child.message().value_or("");
    waitUntil([&] { return !child.running(); });
    ADD_FAILURE() << "the analysis ended without being killed: " << child.message().value_or("");
}

TEST_F(FaceCrops, WhatAKilledRunWroteGoesWithTheNextAnalysis)
{
    addPhotos();
    run();
    const std::vector<std::string> named = cropsOfTheIndexOnDisk();
    changeEveryPhoto();
    f.store->markChanged();
    f.store->saveNow();
    ASSERT_FALSE(f.store->error()) << *f.store->error();

    const fs::path log = f.dir / "hijo.log";
    test::ChildProcess child({"ulv_faces_tests", std::string("--gtest_filter=") + kChildTest},
                             test::childEnvironment(kFolderVariable, f.dir.path()), log);
    ASSERT_TRUE(child.started());
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status) << "the child never ended:\n" << test::readFile(log);
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status << "\n"
                                                                      << test::readFile(log);
    // The killed run wrote a crop for each photo before the one it was killed at; no index names them.
    ASSERT_EQ(cropsOfTheIndexOnDisk(), named);
    std::vector<std::string> left = crops();
    ASSERT_EQ(left.size(), named.size() + kKilledAtPhoto - 1) << ::testing::PrintToString(left);
    EXPECT_TRUE(holds(left, named));
    // What a kill in the middle of writing a crop leaves, and a file that is not a crop.
    const std::string unfinished = "." + Uuid::random().toString() + ".jpg.tmp-Ab12Cd";
    test::writeFile(f.cropFolder() / unfinished, "medio recorte");
    test::writeFile(f.cropFolder() / "notas.txt", "no es un recorte");

    // The next analysis removes them before it describes its first photo; the saved faces keep theirs.
    Gate gate;
    f.networks->onDetect = gate.centredFaceOncePassed();
    model.startFaceAnalysis();
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    std::vector<std::string> expected = named;
    expected.push_back("notas.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(crops(), expected);

    // At its end the faces it replaced keep their crops only while the backup names them.
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !model.running() && !f.store->processingImages(); }));
    ASSERT_EQ(cropsOfTheIndexOnDisk().size(), static_cast<std::size_t>(kPhotos));
    EXPECT_EQ(cropsOfTheBackup(), named);
    expected = unionOf(cropsOfTheIndexOnDisk(), named);
    expected.push_back("notas.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(crops(), expected);
}

} // namespace
} // namespace ulv::faces
