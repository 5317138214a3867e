// OpenCV's dnn is loaded with the first network, from the dnn module (media/neural/DnnGraph.h), not
// with the program; the networks' input is laid out without it.

#include "catalog/CatalogErrors.h"
#include "media/Upscaling.h"
#include "media/neural/FaceNetworks.h"
#include "media/neural/LayerGraph.h"
#include "platform/Sha256.h"

#include "support/MappedLibraries.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ulv::neural {
namespace {

using test::isMapped;

const std::filesystem::path kTinyModel = std::filesystem::path(ULV_TEST_MEDIA_FIXTURES) / "tiny-upscaler";

// One 1 x 1 convolution of one channel: 2 x + 1.
std::vector<cv::Mat> doubledPlusOne(const cv::Mat& input)
{
    LayerGraph graph;
    ConvWeights weights = ConvWeights::fromConv(WeightTensor{{1, 1, 1, 1}, {2.0f}});
    weights.addBias(WeightTensor{{1}, {1.0f}});
    graph.output(graph.conv(graph.input(), weights, 1, Padding::valid));
    return graph.forward(input);
}

// In a process of its own, where no network has been made yet.
TEST(DnnModule, IsLoadedWithTheFirstNetwork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool atStart = isMapped("libopencv_dnn") || isMapped("ulv-dnn-graph");
            const cv::Mat input = planarBlob(cv::Mat(2, 3, CV_32FC1, cv::Scalar(4.0f)));
            const bool withInput = isMapped("libopencv_dnn");
            const std::vector<cv::Mat> outputs = doubledPlusOne(input);
            const bool withNetwork = isMapped("libopencv_dnn") && isMapped("ulv-dnn-graph");
            const bool right = outputs.size() == 1 && outputs[0].total() == 6 &&
                               cv::countNonZero(outputs[0].reshape(1, 1) != 9.0f) == 0;
            // The shipped face networks run through the same module.
            QImage picture(64, 64, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            const bool faces =
                makeFaceNetworks(QString::fromUtf8(ULV_TEST_FACE_MODELS))->detect(picture).empty();
            // Without the libraries' finalisers: OpenCV's worker threads may still be running.
            std::_Exit(atStart || withInput ? 1 : !withNetwork ? 2 : !right ? 3 : !faces ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Without the module no network is made: a fault of the model, which each feature already reports as
// a missing or damaged model (a face analysis) or an engine not ready (the local upscaler).
TEST(DnnModule, WithoutItTheNetworksReportAMissingModel)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setDnnModule("/nonexistent/ulv-dnn-graph.so");
            int failed = 0;
            try {
                doubledPlusOne(planarBlob(cv::Mat(2, 3, CV_32FC1, cv::Scalar(4.0f))));
                failed = 1;
            } catch (const ModelFileError& error) {
                failed = std::string(error.what())
                                     .find("dnn module cannot be loaded: /nonexistent/ulv-dnn-graph.so") ==
                                 std::string::npos
                             ? 2
                             : 0;
            }
            QImage picture(64, 64, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            try {
                makeFaceNetworks(QString::fromUtf8(ULV_TEST_FACE_MODELS))->detect(picture);
                failed = failed != 0 ? failed : 3;
            } catch (const OrganizationError& error) {
                failed = failed != 0                                                         ? failed
                         : std::string(error.what()).starts_with("No se encontró el modelo") ? 0
                                                                                             : 4;
            }
            const auto upscaler = makeLocalSuperResolution(
                kTinyModel, {{"model.json", sha256OfFile(kTinyModel / "model.json")}}, {});
            try {
                upscaler->prepare();
                failed = failed != 0 ? failed : 5;
            } catch (const OrganizationError& error) {
                failed = failed != 0 ? failed : std::string(error.what()) == kEngineStillNotReady ? 0 : 6;
            }
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "dnn module cannot be loaded");
}

// Where a program looks for the module: an installed program only beside its library, never in the
// folder it was built in (which may since belong to anyone); the build tree's tests and benchmarks also
// where the build made it.
TEST(DnnModule, AnInstalledProgramNeverLooksInItsBuildTree)
{
    const QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const std::filesystem::path folder = temporary.path().toStdString();
    std::filesystem::create_directories(folder / "lib");
    const std::filesystem::path present = folder / "lib" / "ulv-dnn-graph.so";
    std::ofstream(present) << "module";
    const std::filesystem::path missing = folder / "installed" / "lib" / "ulv-dnn-graph.so";
    const std::filesystem::path tree = "/home/ana/src/ulv/build";
    const std::filesystem::path built = tree / "src/lib/ulv-fotos/ulv-dnn-graph.so";
    struct Case
    {
        std::filesystem::path beside;
        std::filesystem::path executable;
        std::filesystem::path buildTree;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {present, "/usr/bin/ulv_fotos", tree, present},
        {present, tree / "tests/media/ulv_media_tests", tree, present},
        {missing, "/usr/bin/ulv_fotos", tree, missing},
        {missing, tree / "tests/media/ulv_media_tests", tree, built},
        {missing, tree / "../build/bench/ulv_bench", tree, built},
        {missing, "/home/ana/src/ulv/build-old/tests/media/ulv_media_tests", tree, missing},
        {missing, tree / "tests/media/ulv_media_tests", "/home/ana/src/ulv/build/", built},
        {missing, "", tree, missing},
        {missing, tree / "tests/media/ulv_media_tests", "", missing},
        {missing, "build/tests/media/ulv_media_tests", "build", missing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dnnModuleLocation(c.beside, c.executable, c.buildTree, built), c.expected)
            << c.beside << " " << c.executable << " " << c.buildTree;
    }
}

// dnn's own layout (blobFromImage without scaling): a batch of one, channels first, floats.
TEST(PlanarBlob, PutsEachChannelInAPlaneOfFloats)
{
    cv::Mat picture(3, 4, CV_8UC3);
    cv::randu(picture, 0, 256);
    const cv::Mat blob = planarBlob(picture);
    ASSERT_EQ(blob.dims, 4);
    ASSERT_EQ(blob.type(), CV_32F);
    EXPECT_EQ(std::vector<int>(blob.size.p, blob.size.p + 4), (std::vector<int>{1, 3, 3, 4}));
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(blob.ptr<float>(0, c, y)[x], static_cast<float>(picture.at<cv::Vec3b>(y, x)[c]))
                    << c << " " << y << " " << x;
            }
        }
    }
}

} // namespace
} // namespace ulv::neural
