// The preparation of private copies stopped at every step of its work (support/StopPoints.h) with the
// window's "Cancelar": each photo read, each look of the face detector, each copy encoded.

#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "media/JpegCodec.h"
#include "sharing/SharingSession.h"
#include "support/JobStopSteps.h"
#include "support/OwnTemporaryFolder.h"
#include "support/StopPoints.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ulv::sharing {
namespace {

using test::StopPoint;

constexpr int kPhotos = 3;

// A detector that finds one face in the middle of every picture; each look is a step once a point is
// given.
class SteppedFaces : public neural::FaceNetworks
{
public:
    explicit SteppedFaces(std::atomic<StopPoint*>& point) : m_point(point) {}

    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        if (StopPoint* point = m_point.load()) {
            point->step();
        }
        neural::FaceCandidate face;
        face.box = QRectF(picture.width() * 0.4, picture.height() * 0.3, picture.width() * 0.2,
                          picture.height() * 0.3);
        face.confidence = 0.9f;
        return {face};
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

private:
    std::atomic<StopPoint*>& m_point;
};

class NoLauncher : public ProgramLauncher
{
public:
    bool launch(const QString&, const QStringList&) override { return false; }
    void run(const QString&, const QStringList&, std::function<void(std::optional<int>)> done) override
    {
        done(std::nullopt);
    }
};

struct PreparationEnd
{
    test::StepRecord record;
    std::string message;
    bool failed = false;
    std::size_t offered = 0; // copies handed to the share menu
    bool lastShown = false;  // the sheet's preview showed the last photo
};

// The steps of one copy: its photo read; then, at each of its two looks (the copy as it would be
// written, and again once its face is hidden), the copy encoded, decoded and looked at; the last
// JPEG looked at is the copy. The photo the sheet shows is its preview's very picture, hidden in the
// preview's steps without a look: its photo read and its copy encoded.
constexpr int kStepsOfACopy = 7;
constexpr int kStepsOfTheShownCopy = 2;

// Prepares private copies of three photos with their faces hidden, stopped at `at` (0: never),
// and checks what every run must leave: in the copies' folder only whole copies, numbered from 1
// without a gap, and the originals as they were.
PreparationEnd prepareStoppedAt(test::StopAt at)
{
    test::LibraryFixture library;
    const test::OwnTemporaryFolder temporary(library.dir / "tmp");
    std::vector<PhotoAsset> photos;
    std::unordered_set<Uuid> selected;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string path = "2024/IMG_000" + std::to_string(i + 1) + ".jpg";
        test::writeDetailedPhoto(library.library / path, 600, 400, static_cast<unsigned>(i + 1));
        photos.push_back(library.photo(path));
        selected.insert(photos.back().id);
    }
    library.setPhotos(photos);
    library.store->setSelected(selected);
    const test::FileContents originals = test::contentsBelow({library.library});

    std::atomic<StopPoint*> stepping = nullptr;
    PrivateShareEngine engine([&stepping] { return std::make_unique<SteppedFaces>(stepping); });
    SharingSession::Services services;
    services.engine = &engine;
    services.launcher = std::make_unique<NoLauncher>();
    SharingSession session(*library.store, std::move(services));
    PhotoShareOptions options = session.options();
    options.hideFaces = true;
    session.setOptions(options);
    // The sheet's preview is drawn first; only the preparation's steps are counted.
    EXPECT_TRUE(test::waitUntil([&] { return session.preview().has_value() && !session.previewPending(); }));

    PreparationEnd end;
    StopPoint point(at, [&library] { library.store->imageTask()->cancel(); });
    {
        const test::JobStopSteps jobSteps(point);
        stepping = &point;
        session.prepareShareCopies();
        EXPECT_TRUE(session.busy());
        EXPECT_TRUE(test::waitUntil([&] { return !session.busy(); }));
        stepping = nullptr;
    }
    EXPECT_FALSE(library.store->processingImages());
    end.record = point.record();
    end.message = session.message().value_or("").toStdString();
    end.failed = session.messageIsFailure();
    end.offered = session.urls().size();
    end.lastShown = session.currentPhoto() && session.currentPhoto()->id == photos.back().id;

    // Whatever was written stays (the sheet never deletes its folders), each copy whole.
    const std::vector<std::string> names = test::namesIn(session.folder());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], std::to_string(i + 1) + "-IMG_000" + std::to_string(i + 1) + ".jpg");
        const std::optional<Bitmap> copy = decodeJpeg(test::readFile(session.folder() / names[i]), 0);
        EXPECT_TRUE(copy && copy->width() == 600 && copy->height() == 400) << names[i] << " is not whole";
    }
    EXPECT_TRUE(end.offered == 0 || end.offered == names.size());
    EXPECT_EQ(test::contentsBelow({library.library}), originals) << "an original changed";
    return end;
}

TEST(SharingStop, EndsWithTheCancellationWhereverItIsStoppedBeforeItsLastCopy)
{
    const PreparationEnd whole = prepareStoppedAt(0);
    ASSERT_FALSE(whole.failed) << whole.message;
    ASSERT_EQ(whole.offered, static_cast<std::size_t>(kPhotos));
    // Every copy is encoded (a write) at least once.
    const test::LeastSteps least{(kPhotos - 1) * kStepsOfACopy + kStepsOfTheShownCopy, kPhotos};
    const int lastCopyFrom = whole.record.steps - (whole.lastShown ? kStepsOfTheShownCopy : kStepsOfACopy);
    test::forEachStop(whole.record, least, 24, [&](test::StopAt at) {
        const PreparationEnd end = prepareStoppedAt(at);
        if (end.record.stoppedStep > lastCopyFrom && !end.failed) {
            // Stopped while the last copy was made: a render that runs finishes first, and with no
            // photo after it nothing is left to stop.
            EXPECT_EQ(end.offered, static_cast<std::size_t>(kPhotos));
            EXPECT_EQ(end.message, whole.message);
            return end.record;
        }
        EXPECT_TRUE(end.failed);
        EXPECT_EQ(end.message, CancelledError().what());
        EXPECT_EQ(end.offered, 0u) << "no copy is offered after a stop";
        return end.record;
    });
}

} // namespace
} // namespace ulv::sharing
