// Face analysis stopped at every step of its work (support/StopPoints.h) with the People screen's
// "Detener": each photo read, each look of the detector, each face described, each crop encoded, and
// the index saved.

#include "FaceTestSupport.h"

#include "faces/FaceAnalysis.h"
#include "faces/PeopleModel.h"
#include "media/JpegCodec.h"
#include "platform/Json.h"
#include "store/FeatureRecords.h"
#include "support/JobStopSteps.h"
#include "support/StopPoints.h"

#include <gtest/gtest.h>

namespace ulv::faces {
namespace {

using test::StopPoint;

constexpr int kPhotos = 3;

struct AnalysisEnd
{
    test::StepRecord record;
    std::string message;
    std::size_t analysed = 0; // photos whose faces were stored
};

// Analyses three photos of two faces each, stopped at `at` (0: never), and checks what every run
// must leave: the faces of the photos it finished stored with one whole crop each and no other crop,
// the catalog and the originals as they were.
AnalysisEnd analyseStoppedAt(test::StopAt at)
{
    test::FacesFixture fixture;
    const QColor colours[kPhotos] = {Qt::red, Qt::blue, Qt::green};
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string path = "2024/IMG_000" + std::to_string(i + 1) + ".jpg";
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(colours[i]);
        std::filesystem::create_directories((fixture.library / path).parent_path());
        EXPECT_TRUE(picture.save(QString::fromStdString((fixture.library / path).string()), "JPG", 92));
        photos.push_back(fixture.photo(path));
    }
    fixture.setPhotos(photos);
    const test::FileContents originals = test::contentsBelow({fixture.library});
    const std::vector<PhotoAsset> catalog = fixture.store->catalog().assets;

    PeopleModel people(*fixture.store, *fixture.features, fixture.engine);
    StopPoint point(at, [&people] { people.stopAnalysis(); });
    fixture.networks->onDetect = [&point](const QImage& picture) {
        point.step();
        const double w = picture.width();
        const double h = picture.height();
        return std::vector<neural::FaceCandidate>{
            test::templateFace(QRectF(w * 0.05, h * 0.2, w * 0.4, h * 0.6)),
            test::templateFace(QRectF(w * 0.55, h * 0.2, w * 0.4, h * 0.6))};
    };
    fixture.networks->onDescribe = [&point](const QImage& face) {
        point.step();
        return test::colourDescription(face);
    };
    AnalysisEnd end;
    {
        const test::JobStopSteps jobSteps(point);
        people.startFaceAnalysis();
        EXPECT_TRUE(people.running());
        EXPECT_TRUE(test::waitUntil([&] { return !people.running() && !fixture.store->processingImages(); }));
    }
    end.record = point.record();
    end.message = people.message().value_or("");

    const FaceLibrary& faces = fixture.features->faces();
    end.analysed = faces.revisions.size();
    EXPECT_EQ(faces.samples.size(), 2 * end.analysed);
    std::vector<std::string> crops;
    for (const FaceSample& sample : faces.samples) {
        EXPECT_TRUE(faces.revisions.contains(sample.assetID.toString())) << "a face of an unfinished photo";
        crops.push_back(sample.id.toString() + ".jpg");
        const std::optional<Bitmap> crop = decodeJpeg(test::readFile(people.cropFile(sample.id)), 0);
        EXPECT_TRUE(crop && crop->width() > 0) << "the crop of " << sample.id.toString() << " is not whole";
    }
    std::sort(crops.begin(), crops.end());
    const std::filesystem::path cropFolder = fixture.cropFolder();
    EXPECT_EQ(std::filesystem::exists(cropFolder) ? test::namesIn(cropFolder) : std::vector<std::string>{},
              crops)
        << "a crop of no stored face";
    // The index on disk is whole and is the one kept.
    EXPECT_NO_THROW({
        const FaceLibrary saved = decodeFaceLibrary(
            json::Document::parse(test::readFile(fixture.features->directory() / FeatureLibrary::kFacesFile))
                .root());
        EXPECT_EQ(saved.samples.size(), faces.samples.size());
        EXPECT_EQ(saved.revisions, faces.revisions);
    });
    EXPECT_EQ(fixture.store->catalog().assets, catalog);
    EXPECT_EQ(test::contentsBelow({fixture.library}), originals) << "an original changed";
    return end;
}

TEST(FaceAnalysisStop, KeepsWhatItFinishedAndSaysWhatIsLeftWhereverItIsStopped)
{
    const AnalysisEnd whole = analyseStoppedAt(0);
    ASSERT_EQ(whole.analysed, static_cast<std::size_t>(kPhotos)) << whole.message;
    EXPECT_FALSE(whole.message.starts_with(kAnalysisStopped)) << whole.message;
    // Each photo read and looked at, each of its two faces described as it is and mirrored and its
    // crop encoded, and the index saved: the crops and the index are writes.
    const int least = kPhotos * (2 + 2 * (2 + 1)) + 1;
    test::forEachStop(whole.record, {least, kPhotos * 2 + 1}, 24, [&](test::StopAt at) {
        const AnalysisEnd end = analyseStoppedAt(at);
        if (end.record.stoppedStep == whole.record.steps) {
            // The index was being saved with every photo: the stop is too late to matter.
            EXPECT_EQ(end.analysed, static_cast<std::size_t>(kPhotos));
            EXPECT_EQ(end.message, whole.message);
        } else {
            EXPECT_EQ(end.message,
                      kAnalysisStopped + unanalysedAfterStop(kPhotos - static_cast<int>(end.analysed)));
        }
        return end.record;
    });
}

} // namespace
} // namespace ulv::faces
