// An enlarged restored copy made through the shipped x4 network, from the export's start to the
// written file: the program's own path to the network (the resource folder beside the program), the
// intermediate file in the per-user folder, and the original left as it was. Skipped where the
// network is not installed.

#include "RestorationTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "platform/Sha256.h"
#include "restoration/RestorationEnlargement.h"
#include "restoration/RestorationExport.h"
#include "restoration/RestorationRecipes.h"
#include "store/FeatureLibrary.h"
#include "support/OwnTemporaryFolder.h"

#include <QImage>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace ulv::restoration {
namespace {

// A QImage as 8-bit RGB for OpenCV (the pixels are copied).
cv::Mat rgbPixels(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   rgb.bytesPerLine())
        .clone();
}

std::vector<std::filesystem::path> intermediateFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

class EnlargedExportTest : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    FeatureLibrary features{fixture.dir / "data"};
    PhotoAsset photo = fixture.photo("Álbum/abuelos.jpg");
    std::optional<std::pair<std::string, bool>> finished;
    // The per-user folder lives under this test's own temporary folder, so only this export's files
    // can appear in it.
    const test::OwnTemporaryFolder temporary{fixture.dir / "tmp"};

    void SetUp() override
    {
        const EnlargementStatus status = superResolutionStatus(StudioEngine::shared());
        if (!status.superResolution) {
            GTEST_SKIP()
                << "The super-resolution model is not installed; scripts/install-deps.sh fetches it.";
        }
        // As the screen's "Preparar motor" does before its switch can be turned on.
        const EnlargementStatus prepared = prepareSuperResolution(StudioEngine::shared());
        ASSERT_TRUE(prepared.modelReady) << prepared.message;

        test::writeJpeg(fixture.library / photo.relativePath,
                        test::agedPicture(test::landscapePicture(160, 120)).picture);
        fixture.setPhotos({photo});
        features.activate(*fixture.store);
    }
};

TEST_F(EnlargedExportTest, WritesTheCopyFourTimesLargerAndLeavesNothingBehind)
{
    const std::filesystem::path original = fixture.library / photo.relativePath;
    const std::string before = sha256OfFile(original);
    const std::filesystem::path destination = fixture.dir / "Álbum" / "abuelos-restaurada.jpg";
    std::filesystem::create_directories(destination.parent_path());
    RestorationRecipe recipe;
    recipe.strokes = test::agedPicture(test::landscapePicture(160, 120)).scratches;

    ASSERT_NE(RestorationExport::start(
                  *fixture.store, features, photo, recipe, destination,
                  [this](const std::string& message, bool succeeded) {
                      finished = {message, succeeded};
                  },
                  nullptr, &StudioEngine::shared()),
              nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished->first, "Copia restaurada guardada · abuelos-restaurada.jpg");
    ASSERT_TRUE(finished->second);
    EXPECT_FALSE(fixture.store->processingImages());

    const QImage written(QString::fromStdString(destination.string()));
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(640, 480));
    // The network's picture is the restored one enlarged: brought back to its size, it stays close
    // (a swapped channel, a shifted tile or a blank output would not).
    const RestorationOutput restored = restorePhoto(original, photo.personal.edits, recipe, false);
    cv::Mat reduced;
    cv::resize(rgbPixels(written), reduced, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
    EXPECT_GT(cv::PSNR(reduced, rgbPixels(restored.restored)), 32.0);

    EXPECT_TRUE(intermediateFiles(fixture.dir / "tmp" / ("ulv-fotos-" + std::to_string(::getuid()))).empty());
    EXPECT_EQ(sha256OfFile(original), before);
    EXPECT_EQ(savedRecipe(features, photo.id), recipe);
}

} // namespace
} // namespace ulv::restoration
