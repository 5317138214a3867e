// The face networks shipped with the program: detection of a 2200-pixel photo with six faces (the
// main detector, the small-face pass and the landmarks of every face), the description of one
// aligned face, and the face engine's whole work on photo files (reading them, the networks, the
// alignments, both descriptions of every face, the crops), on one thread (argument 1) and on the
// threads the networks choose (argument 0).
#include "faces/FaceEngine.h"
#include "media/neural/FaceNetworks.h"
#include "platform/ResourcePaths.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <optional>

namespace ulv::bench {
namespace {

std::unique_ptr<neural::FaceNetworks> shippedNetworks()
{
    const auto resources = resourceDirectory();
    return neural::makeFaceNetworks(
        QString::fromStdString(resources ? (*resources / "models/faces").string() : ""));
}

// The package's photo of six people, enlarged to the face analysis's 2200 pixels.
QImage samplePhoto()
{
    const QImage photo(QString::fromStdString(std::string(ULV_BENCH_FACE_PACKAGE) + "/demo/sample5.jpg"));
    return photo.isNull() ? photo : photo.scaled(2200, 2200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs the benchmark body with OpenCV's thread count set for it, then puts the count back.
class Threads
{
public:
    explicit Threads(bool one) : m_saved(cv::getNumThreads())
    {
        if (one) {
            cv::setNumThreads(1);
        }
    }
    ~Threads() { cv::setNumThreads(m_saved); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

private:
    int m_saved;
};

// The sample photo, the networks with their detectors loaded and the faces found in it; nothing when
// the package is missing or finds no face, and the benchmark is skipped.
struct Prepared
{
    QImage picture;
    std::unique_ptr<neural::FaceNetworks> networks;
    std::vector<neural::FaceCandidate> faces;
};

std::optional<Prepared> prepare(benchmark::State& state)
{
    Prepared prepared{samplePhoto(), shippedNetworks(), {}};
    if (prepared.picture.isNull()) {
        state.SkipWithError("the face package is not installed (scripts/install-deps.sh)");
        return std::nullopt;
    }
    prepared.faces = prepared.networks->detect(prepared.picture);
    if (prepared.faces.empty()) {
        state.SkipWithError("no face found in the sample photo");
        return std::nullopt;
    }
    return prepared;
}

void BM_FaceDetection2200(benchmark::State& state)
{
    auto prepared = prepare(state);
    if (!prepared) {
        return;
    }
    const Threads threads(state.range(0) == 1);
    std::size_t faces = 0;
    for (auto _ : state) {
        faces = prepared->networks->detect(prepared->picture).size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_FaceDetection2200)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A close-up: a face of the package's sample4.jpg cut out (as the reference script's close-ups are)
// and enlarged to 2200 pixels, the face filling the picture. The whole picture gives the detector no
// usable face, so it also runs on the picture zoomed out: the dearest detection at this size.
void BM_FaceDetection2200CloseUp(benchmark::State& state)
{
    auto prepared = prepare(state);
    if (!prepared) {
        return;
    }
    const QImage closeUp =
        QImage(QString::fromStdString(std::string(ULV_BENCH_FACE_PACKAGE) + "/demo/sample4.jpg"))
            .copy(629, 52, 258, 258)
            .scaled(2200, 2200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const Threads threads(state.range(0) == 1);
    std::vector<neural::FaceCandidate> faces;
    for (auto _ : state) {
        faces = prepared->networks->detect(closeUp);
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["usable_faces"] =
        static_cast<double>(std::count_if(faces.begin(), faces.end(), [](const neural::FaceCandidate& face) {
            return face.confidence >= 0.65f;
        }));
    state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_FaceDetection2200CloseUp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FaceDescription(benchmark::State& state)
{
    auto prepared = prepare(state);
    if (!prepared) {
        return;
    }
    const auto face = prepared->picture.copy(prepared->faces.front().box.toAlignedRect())
                          .scaled(neural::kAlignedFaceSide, neural::kAlignedFaceSide, Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
    benchmark::DoNotOptimize(prepared->networks->describe(face)); // loads the model
    const Threads threads(state.range(0) == 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(prepared->networks->describe(face));
    }
    state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_FaceDescription)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the analysis spends on a photo in the face engine: the package's six sample photos (1920
// pixels wide, 21 usable faces), each read from its file, detected, and every usable face aligned,
// described (the face and its mirror image) and cut out for its crop. The time is of the six.
void BM_FaceEnginePhotos(benchmark::State& state)
{
    std::vector<std::filesystem::path> photos;
    for (int i = 1; i <= 6; ++i) {
        photos.push_back(std::filesystem::path(ULV_BENCH_FACE_PACKAGE) / "demo" /
                         ("sample" + std::to_string(i) + ".jpg"));
        if (!std::filesystem::exists(photos.back())) {
            state.SkipWithError("the face package is not installed (scripts/install-deps.sh)");
            return;
        }
    }
    faces::FaceEngine engine(shippedNetworks());
    benchmark::DoNotOptimize(engine.detectFaces(photos.front()).size()); // loads the models
    const Threads threads(state.range(0) == 1);
    std::size_t faces = 0;
    for (auto _ : state) {
        faces = 0;
        for (const auto& photo : photos) {
            faces += engine.detectFaces(photo).size();
        }
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_FaceEnginePhotos)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ulv::bench
