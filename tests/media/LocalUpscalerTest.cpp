// The local super-resolution engine on a tiny made-up x4 network (scripts/tiny-upscaler.mjs), whose
// output the pure JavaScript TensorFlow.js backend computed: the frame the engine returns, its
// preparation, its refusal of missing or damaged files, tiles that join without a seam, and a cancel
// that ends a frame's pass between layers. Also the shipped network, when installed: four times the
// size and closer to the original than repeating pixels, and its stops change no bit of a frame.

#include "catalog/CatalogErrors.h"
#include "media/Upscaling.h"
#include "media/neural/LayerGraph.h"
#include "platform/Json.h"
#include "platform/Sha256.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QtCore/qtestsupport_core.h>

#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>

namespace ulv::test {
namespace {

const std::filesystem::path kFixtures = ULV_TEST_MEDIA_FIXTURES;
const std::filesystem::path kTinyModel = kFixtures / "tiny-upscaler";
const std::vector<std::string> kTinyFiles{"model.json", "group1-shard1of1.bin"};

// The tiny network's files with the digests they have in the fixtures, so a copy changed later no
// longer matches.
std::vector<ModelFileDigest> tinyDigests()
{
    std::vector<ModelFileDigest> files;
    for (const std::string& name : kTinyFiles) {
        files.push_back({name, sha256OfFile(kTinyModel / name)});
    }
    return files;
}

// A copy of the tiny network in a folder of its own, to damage.
struct TinyCopy
{
    TempDir dir;
    TinyCopy()
    {
        for (const std::string& name : kTinyFiles) {
            std::filesystem::copy_file(kTinyModel / name, dir / name);
        }
    }
    std::unique_ptr<SuperResolutionBackend> backend(TileLayout layout = {}) const
    {
        return makeLocalSuperResolution(dir.path(), tinyDigests(), layout);
    }
};

cv::Mat matFromValues(const json::Value& values, int rows, int columns)
{
    cv::Mat rgb(rows, columns, CV_32FC3);
    auto* target = rgb.ptr<float>();
    for (rapidjson::SizeType i = 0; i < values.Size(); ++i) {
        target[i] = static_cast<float>(values[i].GetDouble());
    }
    return rgb;
}

TEST(LocalUpscaler, EnlargesAFrameAsTheReferenceBackendDoes)
{
    const auto golden = json::Document::parse(readFile(kTinyModel / "golden.json"));
    const auto& root = golden.root();
    const int rows = root["height"].GetInt();
    const int columns = root["width"].GetInt();
    const int scale = root["scale"].GetInt();
    const cv::Mat input = matFromValues(root["input"], rows, columns);
    cv::Mat expected = matFromValues(root["output"], rows * scale, columns * scale);
    cv::max(cv::min(expected, 1.0), 0.0, expected);

    const auto backend = makeLocalSuperResolution(kTinyModel, tinyDigests(), {});
    EXPECT_EQ(backend->status(),
              (NativeEngineStatus{kProcessorName, true, false, kEngineNeedsPreparation, 4}));
    backend->prepare();
    EXPECT_EQ(backend->status(), (NativeEngineStatus{kProcessorName, true, true, engineReadyMessage(4), 4}));

    const cv::Mat enlarged = backend->enlarge(input);
    ASSERT_EQ(enlarged.type(), CV_32FC3);
    ASSERT_EQ(enlarged.size(), expected.size());
    EXPECT_LT(cv::norm(enlarged, expected, cv::NORM_INF), 1e-4);
}

struct Damage
{
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
};

class DamagedModel : public testing::TestWithParam<Damage>
{};

void expectUnavailable(SuperResolutionBackend& backend)
{
    EXPECT_EQ(backend.status(), (NativeEngineStatus{kProcessorName, false, false, kEngineUnavailable, 0}));
    try {
        backend.prepare();
        ADD_FAILURE() << "prepared a damaged model";
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEngineNotSupported);
    }
    try {
        backend.enlarge(cv::Mat(8, 8, CV_32FC3, cv::Scalar::all(0.5)));
        ADD_FAILURE() << "enlarged with a damaged model";
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEnginePrepareFirst);
    }
}

TEST_P(DamagedModel, MakesTheEngineUnavailable)
{
    TinyCopy copy;
    GetParam().apply(copy.dir.path());
    expectUnavailable(*copy.backend());
}

TEST_P(DamagedModel, FoundWhenPreparingAfterTheStatusWasRead)
{
    TinyCopy copy;
    const auto backend = copy.backend();
    ASSERT_TRUE(backend->status().superResolution);
    GetParam().apply(copy.dir.path());
    try {
        backend->prepare();
        ADD_FAILURE() << "prepared a damaged model";
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kEngineNotSupported);
    }
    EXPECT_EQ(backend->status().message, kEngineUnavailable);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedModel,
    testing::Values(
        Damage{"ManifestMissing", [](const auto& dir) { std::filesystem::remove(dir / "model.json"); }},
        Damage{"WeightsMissing",
               [](const auto& dir) { std::filesystem::remove(dir / "group1-shard1of1.bin"); }},
        Damage{"WeightsCutShort",
               [](const auto& dir) { std::filesystem::resize_file(dir / "group1-shard1of1.bin", 1000); }},
        Damage{"OneWeightByteChanged",
               [](const auto& dir) {
                   std::string bytes = readFile(dir / "group1-shard1of1.bin");
                   bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
                   writeFile(dir / "group1-shard1of1.bin", bytes);
               }},
        Damage{"ManifestEdited",
               [](const auto& dir) {
                   std::string text = readFile(dir / "model.json");
                   text.replace(text.find("\"relu\""), 6, "\"tanh\"");
                   writeFile(dir / "model.json", text);
               }},
        Damage{"ManifestIsAFolder",
               [](const auto& dir) {
                   std::filesystem::remove(dir / "model.json");
                   std::filesystem::create_directory(dir / "model.json");
               }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LocalUpscaler, WithoutAnyRecordedFileIsUnavailable)
{
    expectUnavailable(*makeLocalSuperResolution(kTinyModel, {}, {}));
}

// The window reads the status while the network loads (or enlarges a frame) for another screen: the
// status must not wait for it. The load is held on a pipe that stands for the weights file until the
// test feeds it.
TEST(LocalUpscaler, TellsItsStatusWhileTheNetworkLoads)
{
    const TinyCopy copy;
    const auto backend = copy.backend();
    ASSERT_EQ(backend->status().message, kEngineNeedsPreparation);
    const std::filesystem::path weights = copy.dir / kTinyFiles[1];
    const std::filesystem::path kept = copy.dir / "kept.bin";
    std::filesystem::rename(weights, kept);
    ASSERT_EQ(::mkfifo(weights.c_str(), 0600), 0);

    auto preparing = std::async(std::launch::async, [&] { backend->prepare(); });
    // A writer opens the pipe without waiting only once the load is reading it.
    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        writer = ::open(weights.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    auto status = std::async(std::launch::async, [&] { return backend->status(); });
    const bool answered = status.wait_for(std::chrono::minutes(1)) == std::future_status::ready;

    // The load gets the real bytes, then the real file under the name for the network it builds.
    ::fcntl(writer, F_SETFL, 0);
    const std::string bytes = readFile(kept);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::filesystem::rename(kept, weights);
    ::close(writer);
    preparing.get();

    EXPECT_TRUE(answered) << "the status waited for the load";
    EXPECT_EQ(status.get().message, kEngineNeedsPreparation);
    EXPECT_TRUE(backend->status().modelReady);
}

// Light with grain and a hard edge: a tile that reads the wrong pixels or loses its context shows.
LinearImage grainyPicture(int width, int height)
{
    LinearImage image;
    image.rgb.create(height, width, CV_32FC3);
    cv::randu(image.rgb, cv::Scalar::all(0.0), cv::Scalar::all(0.15));
    for (int y = 0; y < height; ++y) {
        auto* pixel = image.rgb.ptr<float>(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            pixel[0] += 0.7f * x / width;
            pixel[1] += x < width / 3 ? 0.1f : 0.6f;
            pixel[2] += 0.5f * y / height;
        }
    }
    return image;
}

TEST(LocalUpscaler, TilesJoinLikeOneFrameOfTheWholePicture)
{
    const LinearImage picture = grainyPicture(53, 38);
    // The tiny network reads three source pixels around each one; the margin of eight covers it.
    const auto tiled = makeLocalSuperResolution(kTinyModel, tinyDigests(), {16, 8});
    const auto whole = makeLocalSuperResolution(kTinyModel, tinyDigests(), {64, 8});
    tiled->prepare();
    whole->prepare();
    const Bitmap many = upscaleToOutput(picture, 212, 152, false, *tiled);
    const Bitmap one = upscaleToOutput(picture, 212, 152, false, *whole);
    ASSERT_EQ(many.pixels.size(), cv::Size(212, 152));
    EXPECT_LE(cv::norm(many.pixels, one.pixels, cv::NORM_INF), 1.0);
}

TEST(LocalUpscaler, StopsBetweenTilesWhenCancelled)
{
    const auto backend = makeLocalSuperResolution(kTinyModel, tinyDigests(), {16, 8});
    backend->prepare();
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(upscaleToOutput(grainyPicture(40, 40), 160, 160, false, *backend, cancel), CancelledError);
}

// The local engine, cancelled as a tile's pass starts or as it ends: upscaleToOutput has tested the
// token for the tile, so only the network can stop the pass, and only upscaleToOutput the placing.
class CancelledAtThePass : public SuperResolutionBackend
{
public:
    CancelledAtThePass(SuperResolutionBackend& local, CancellationToken cancel, bool atTheEnd)
        : m_local(local), m_cancel(std::move(cancel)), m_atTheEnd(atTheEnd)
    {}

    NativeEngineStatus status() override { return m_local.status(); }
    void prepare() override { m_local.prepare(); }
    cv::Mat enlarge(const cv::Mat& frame, const CancellationToken& cancel) override
    {
        if (!m_atTheEnd) {
            m_cancel.cancel();
        }
        cv::Mat enlarged = m_local.enlarge(frame, cancel);
        passesEnded = true;
        if (m_atTheEnd) {
            m_cancel.cancel();
        }
        return enlarged;
    }
    TileLayout layout() const override { return m_local.layout(); }

    bool passesEnded = false;

private:
    SuperResolutionBackend& m_local;
    CancellationToken m_cancel;
    bool m_atTheEnd;
};

TEST(LocalUpscaler, CancelDuringATilesPassEndsThePassAndSkipsThePlacing)
{
    const auto local = makeLocalSuperResolution(kTinyModel, tinyDigests(), {64, 8});
    local->prepare();
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "cancelled in the last layer" : "cancelled in the first layer");
        const CancellationToken cancel;
        CancelledAtThePass backend(*local, cancel, atTheEnd);
        // One tile: a pass run to its end and placed would finish the picture.
        EXPECT_THROW(upscaleToOutput(grainyPicture(40, 40), 160, 160, false, backend, cancel),
                     CancelledError);
        EXPECT_EQ(backend.passesEnded, atTheEnd);
    }
}

// The super-resolution networks with a stop before each convolution, and without.
struct StoppedNetwork
{
    const char* name;
    std::filesystem::path model;
    int convolutions;

    friend void PrintTo(const StoppedNetwork& network, std::ostream* out) { *out << network.name; }
};

class NetworkStops : public testing::TestWithParam<StoppedNetwork>
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(GetParam().model)) {
            GTEST_SKIP()
                << "The super-resolution model is not installed; scripts/install-deps.sh fetches it.";
        }
        const neural::TfjsModel model = neural::readTfjsModel(GetParam().model);
        plain.emplace(neural::buildLayersModel(model));
        stopped.emplace(neural::buildLayersModel(model, neural::PassStops::beforeConvolutions));
    }

    // A frame with grain and a hard edge, as the tiling gives it to the network.
    static cv::Mat frame()
    {
        cv::Mat rgb = grainyPicture(72, 56).rgb;
        cv::min(rgb, 1.0, rgb);
        return neural::planarBlob(rgb);
    }

    std::optional<neural::LayerGraph> plain;
    std::optional<neural::LayerGraph> stopped;
};

bool sameBits(const cv::Mat& a, const cv::Mat& b)
{
    return a.dims == b.dims && std::equal(a.size.p, a.size.p + a.dims, b.size.p) && a.type() == b.type() &&
           a.isContinuous() && b.isContinuous() && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

TEST_P(NetworkStops, ChangeNoBitOfTheFrameAndComeOncePerConvolution)
{
    const cv::Mat input = frame();
    int stops = 0;
    const cv::Mat withStops = stopped->forward(input, [&stops] { ++stops; }).at(0);
    EXPECT_EQ(stops, GetParam().convolutions);
    EXPECT_TRUE(sameBits(withStops, plain->forward(input).at(0)));
}

TEST_P(NetworkStops, ACancelAtTheFirstStopRunsNoFurtherLayer)
{
    const cv::Mat input = frame();
    const CancellationToken cancel;
    int stops = 0;
    EXPECT_THROW(stopped->forward(input,
                                  [&] {
                                      ++stops;
                                      cancel.cancel(); // as "Cancelar" during the first layer
                                      cancel.throwIfCancelled();
                                  }),
                 CancelledError);
    EXPECT_EQ(stops, 1) << "layers ran after the cancel";
    // The next pass runs whole, to the same bits.
    EXPECT_TRUE(sameBits(stopped->forward(input).at(0), plain->forward(input).at(0)));
}

INSTANTIATE_TEST_SUITE_P(
    Networks, NetworkStops,
    testing::Values(StoppedNetwork{"Tiny", kTinyModel / "model.json", 4},
                    StoppedNetwork{"Shipped", std::filesystem::path(ULV_TEST_UPSCALER_MODEL) / "model.json",
                                   28}),
    [](const auto& param) { return std::string(param.param.name); });

double psnr(const cv::Mat& a, const cv::Mat& b)
{
    return cv::PSNR(a, b, 1.0);
}

TEST(LocalUpscaler, ShippedNetworkBeatsRepeatedPixels)
{
    const std::filesystem::path folder = ULV_TEST_UPSCALER_MODEL;
    if (!std::filesystem::exists(folder / "model.json")) {
        GTEST_SKIP() << "The super-resolution model is not installed; scripts/install-deps.sh fetches it.";
    }
    const auto backend = makeLocalSuperResolution(folder);
    backend->prepare();
    ASSERT_EQ(backend->status().scale, 4);

    // A real photograph: the aligned faces kept as fixtures of the face networks.
    for (const char* name : {"face-1.ppm", "face-2.ppm"}) {
        QImage photo(
            QString::fromStdString((kFixtures.parent_path() / "neural" / "fixtures" / name).string()));
        ASSERT_FALSE(photo.isNull()) << name;
        photo = photo.convertToFormat(QImage::Format_RGB888);
        cv::Mat bytes(photo.height(), photo.width(), CV_8UC3, photo.bits(), photo.bytesPerLine());
        cv::Mat original;
        bytes.convertTo(original, CV_32FC3, 1.0 / 255);
        cv::Mat reduced;
        cv::resize(original, reduced, original.size() / 4, 0, 0, cv::INTER_AREA);

        const cv::Mat enlarged = backend->enlarge(reduced);
        ASSERT_EQ(enlarged.size(), original.size()) << name;
        ASSERT_TRUE(cv::checkRange(enlarged)) << name;
        cv::Mat repeated;
        cv::resize(reduced, repeated, original.size(), 0, 0, cv::INTER_NEAREST);
        EXPECT_GT(psnr(enlarged, original), psnr(repeated, original)) << name;
    }
}

} // namespace
} // namespace ulv::test
