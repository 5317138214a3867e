// The restored copy with its x4 enlargement stopped at every step of its work
// (support/StopPoints.h) with the window's "Cancelar": the photo read and restored, its JPEG, the
// enlargement's read, each of its tiles, the enlarged copy's JPEG, its naming and its recipe.

#include "RestorationTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "media/JpegCodec.h"
#include "media/StudioEngine.h"
#include "restoration/RestorationExport.h"
#include "store/FeatureLibrary.h"
#include "support/ExportStops.h"
#include "support/OwnTemporaryFolder.h"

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
    cv::Mat enlarge(const cv::Mat& frame, const CancellationToken& /*cancel*/) override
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

constexpr int kWidth = 200;
constexpr int kHeight = 150;

// Exports the restored copy of a 200 x 150 photo enlarged to 800 x 600, stopped at step `at` (0:
// never), and checks what every run must leave: the copy whole under its name or nothing there, no
// file of the export's own left beside it or in the private folder, the original as it was, and the
// recipe saved only with the copy.
test::ExportEnd exportStoppedAt(test::StopAt at)
{
    test::LibraryFixture fixture;
    const test::OwnTemporaryFolder temporary(fixture.dir / "tmp");
    FeatureLibrary features{fixture.dir / "data"};
    const PhotoAsset photo = fixture.photo("Abuelos/retrato.jpg");
    test::writeJpeg(fixture.library / photo.relativePath,
                    test::agedPicture(test::landscapePicture(kWidth, kHeight)).picture);
    fixture.setPhotos({photo});
    features.activate(*fixture.store);
    const test::FileContents originals = test::contentsBelow({fixture.library});
    const std::filesystem::path destination = fixture.dir / "Copias" / "retrato-restaurada.jpg";
    std::filesystem::create_directories(destination.parent_path());

    StopPoint point = test::cancelExportAt(*fixture.store, at);
    StudioEngine engine(std::make_shared<SteppedUpscaler>([&point] { point.step(); }));
    const test::ExportEnd end = test::runExport(*fixture.store, point, [&](test::ExportFinished finished) {
        return RestorationExport::start(*fixture.store, features, photo, RestorationRecipe{}, destination,
                                        std::move(finished), nullptr, &engine) != nullptr;
    });
    if (end.succeeded) {
        const std::optional<Bitmap> copy = decodeJpeg(test::readFile(destination), 0);
        EXPECT_TRUE(copy && copy->width() == 4 * kWidth && copy->height() == 4 * kHeight)
            << "the copy is not whole";
    }
    test::expectNothingOfItsOwnLeft(destination,
                                    end.succeeded ? std::vector<std::string>{"retrato-restaurada.jpg"}
                                                  : std::vector<std::string>{},
                                    fixture.library, originals);
    EXPECT_EQ(features.restorations().size(), end.succeeded ? 1u : 0u);
    return end;
}

TEST(RestoredCopyStop, EndsCancelledWithNothingWrittenWhereverItIsStoppedBeforeTheCopyIsNamed)
{
    const test::ExportEnd whole = exportStoppedAt(0);
    ASSERT_TRUE(whole.succeeded) << whole.message;
    EXPECT_EQ(whole.message, "Copia restaurada guardada · retrato-restaurada.jpg");
    // The photo read and its restored JPEG, that JPEG read again and enlarged tile by tile, the
    // enlarged copy's JPEG, the copy named and its recipe saved: both JPEGs, the name and the recipe
    // are writes.
    const int tiles = ((kWidth + 63) / 64) * ((kHeight + 63) / 64);
    test::forEachExportStop(whole, {2 + 1 + tiles + 1 + 2, 4}, kExportCancelled, [&](test::StopAt at) {
        const test::ExportEnd end = exportStoppedAt(at);
        // The stop is taken at the step it came at, between the enlargement's read and its decoding
        // too: no step of the export comes after it.
        EXPECT_EQ(end.record.steps, end.record.stoppedStep) << "work went on after the stop";
        return end;
    });
}

} // namespace
} // namespace ulv::restoration
