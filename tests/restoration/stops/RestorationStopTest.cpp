// The restored copy with its x4 enlargement stopped at every step of its work
// (support/StopPoints.h) with the window's "Cancelar": the photo read and restored, its JPEG, the
// enlargement's read, each of its tiles and the enlarged copy's JPEG.

#include "RestorationTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "catalog/PrivateTemporary.h"
#include "media/StudioEngine.h"
#include "restoration/RestorationExport.h"
#include "store/FeatureLibrary.h"
#include "support/JpegStopSteps.h"
#include "support/OwnTemporaryFolder.h"
#include "support/StopPoints.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace ulv::restoration {
namespace {

using test::StopPoint;

// A network that enlarges x4 in tiles of 64 source pixels, each tile a step.
class SteppedUpscaler : public SuperResolutionBackend
{
public:
    explicit SteppedUpscaler(std::function<void()> tile) : m_tile(std::move(tile)) {}

    NativeEngineStatus status() override { return {kProcessorName, true, true, engineReadyMessage(4), 4}; }
    void prepare() override {}
    cv::Mat enlarge(const cv::Mat& frame) override
    {
        m_tile();
        cv::Mat enlarged;
        cv::resize(frame, enlarged, {frame.cols * 4, frame.rows * 4}, 0, 0, cv::INTER_CUBIC);
        return enlarged;
    }
    TileLayout layout() const override { return {64, 8}; }

private:
    std::function<void()> m_tile;
};

struct ExportEnd
{
    int steps = 0;
    std::string message;
    bool succeeded = false;
};

// Exports the restored copy of a 200 x 150 photo enlarged to 800 x 600, stopped at step `at` (0:
// never), and checks what every run must leave: the copy whole under its name or nothing there, no
// file of the export's own left beside it or in the private folder, the original as it was, and the
// recipe saved only with the copy.
ExportEnd exportStoppedAt(int at)
{
    test::LibraryFixture fixture;
    const test::OwnTemporaryFolder temporary(fixture.dir / "tmp");
    FeatureLibrary features{fixture.dir / "data"};
    const PhotoAsset photo = fixture.photo("Abuelos/retrato.jpg");
    test::writeJpeg(fixture.library / photo.relativePath,
                    test::agedPicture(test::landscapePicture(200, 150)).picture);
    fixture.setPhotos({photo});
    features.activate(*fixture.store);
    const test::FileContents originals = test::contentsBelow({fixture.library});
    const std::filesystem::path destination = fixture.dir / "Copias" / "retrato-restaurada.jpg";
    std::filesystem::create_directories(destination.parent_path());

    std::optional<ExportEnd> end;
    StopPoint point(at, [&fixture] { fixture.store->imageTask()->cancel(); });
    {
        StudioEngine engine(std::make_shared<SteppedUpscaler>([&point] { point.step(); }));
        const test::JpegStopSteps jpegSteps(point);
        RestorationExport* job = RestorationExport::start(
            *fixture.store, features, photo, RestorationRecipe{}, destination,
            [&end](const std::string& message, bool succeeded) {
                end = ExportEnd{0, message, succeeded};
            },
            nullptr, &engine);
        EXPECT_NE(job, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return end.has_value(); }));
        EXPECT_FALSE(fixture.store->processingImages());
    }
    if (!end) {
        return {};
    }
    end->steps = point.steps();
    EXPECT_EQ(point.stopped(), at > 0);
    EXPECT_EQ(test::namesIn(destination.parent_path()),
              end->succeeded ? std::vector<std::string>{"retrato-restaurada.jpg"}
                             : std::vector<std::string>{})
        << "nothing of the export's own stays beside the copy";
    if (end->succeeded) {
        const std::optional<Bitmap> copy = decodeJpeg(test::readFile(destination), 0);
        EXPECT_TRUE(copy && copy->width() == 800 && copy->height() == 600) << "the copy is not whole";
    }
    EXPECT_TRUE(test::namesIn(privateTemporaryFolder()).empty()) << "a temporary file stayed";
    EXPECT_EQ(test::contentsBelow({fixture.library}), originals) << "the original changed";
    EXPECT_EQ(features.restorations().size(), end->succeeded ? 1u : 0u);
    return *end;
}

TEST(RestoredCopyStop, EndsCancelledWithNothingWrittenWhereverItIsStopped)
{
    const ExportEnd whole = exportStoppedAt(0);
    ASSERT_TRUE(whole.succeeded) << whole.message;
    EXPECT_EQ(whole.message, "Copia restaurada guardada · retrato-restaurada.jpg");
    test::forEachStop(whole.steps, 24, [&](int at) {
        const ExportEnd end = exportStoppedAt(at);
        EXPECT_FALSE(end.succeeded);
        EXPECT_EQ(end.message, kExportCancelled);
    });
}

} // namespace
} // namespace ulv::restoration
