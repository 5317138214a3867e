// The x4 enlargement's answer to "Cancelar": the time from the cancel to the return of
// upscaleToOutput, the cancel made at a point of the first frame's pass through the shipped network;
// and a whole enlargement of a 1 MP picture with a digest of its pixels, to hold against another
// build; and what the network's stops cost a frame's pass.

#include "media/Upscaling.h"
#include "media/neural/LayerGraph.h"
#include "platform/ResourcePaths.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace {

using namespace ulv;
using Clock = std::chrono::steady_clock;

// The shipped x4 network, prepared once for the program; null when it is not installed.
SuperResolutionBackend* sharedLocalNetwork()
{
    static const std::unique_ptr<SuperResolutionBackend> backend = [] {
        auto local = makeLocalSuperResolution(resourceDirectory().value_or(std::filesystem::path()) /
                                              "models" / "esrgan-medium");
        if (local->status().superResolution) {
            local->prepare();
        }
        return local;
    }();
    return backend->status().modelReady ? backend.get() : nullptr;
}

// Two tiles of 320 side by side, with light and grain, so a cancel within the first frame is seen
// at the latest before the second.
LinearImage twoTiles()
{
    LinearImage picture;
    picture.rgb.create(320, 640, CV_32FC3);
    cv::RNG(11).fill(picture.rgb, cv::RNG::UNIFORM, cv::Scalar::all(0.05), cv::Scalar::all(0.9));
    return picture;
}

struct Outcome
{
    Clock::time_point end;
    bool cancelled = false;
};

Outcome enlarge(const LinearImage& picture, SuperResolutionBackend& backend, const CancellationToken& cancel)
{
    Outcome outcome;
    try {
        const Bitmap output = upscaleToOutput(picture, 2560, 1280, false, backend, cancel);
        benchmark::DoNotOptimize(output.pixels.data);
    } catch (const CancelledError&) {
        outcome.cancelled = true;
    }
    outcome.end = Clock::now();
    return outcome;
}

// The cancel comes at `percent` of one frame's pass (timed once beforehand, two frames halved) after
// the enlargement starts; the time measured runs from the cancel to the return. `worst_ms` is the
// longest of the iterations, `pass_ms` the frame's pass.
void BM_UpscaleCancelLatency(benchmark::State& state)
{
    SuperResolutionBackend* backend = sharedLocalNetwork();
    if (backend == nullptr) {
        state.SkipWithError("the x4 network is not installed (scripts/install-deps.sh)");
        return;
    }
    const LinearImage picture = twoTiles();
    const Clock::time_point started = Clock::now();
    enlarge(picture, *backend, {});
    const auto pass = (Clock::now() - started) / 2;
    const auto delay = pass * state.range(0) / 100;

    double worst = 0;
    int cancelled = 0;
    for (auto _ : state) {
        const CancellationToken cancel;
        std::optional<Outcome> outcome;
        std::thread worker([&] { outcome = enlarge(picture, *backend, cancel); });
        std::this_thread::sleep_for(delay);
        const Clock::time_point asked = Clock::now();
        cancel.cancel();
        worker.join();
        const double seconds = std::max(0.0, std::chrono::duration<double>(outcome->end - asked).count());
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        cancelled += outcome->cancelled ? 1 : 0;
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["pass_ms"] = std::chrono::duration<double, std::milli>(pass).count();
    state.counters["cancelled"] = cancelled;
}
BENCHMARK(BM_UpscaleCancelLatency)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(90)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// FNV-1a of the pixels, folded to 32 bits so that a counter holds it exactly.
double digestOf(const cv::Mat& pixels)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < pixels.rows; ++y) {
        const auto* byte = pixels.ptr<std::uint8_t>(y);
        for (std::size_t x = 0; x < pixels.cols * pixels.elemSize(); ++x) {
            hash = (hash ^ byte[x]) * 1099511628211ull;
        }
    }
    return static_cast<double>(static_cast<std::uint32_t>(hash ^ (hash >> 32)));
}

// x4 of a 1200 x 840 picture of light, shapes and grain (twelve tiles) to 4800 x 3360; `digest` tells
// whether two builds enlarge it to the same bits on one machine (another machine gets other bits).
void BM_UpscaleWhole1MP(benchmark::State& state)
{
    SuperResolutionBackend* backend = sharedLocalNetwork();
    if (backend == nullptr) {
        state.SkipWithError("the x4 network is not installed (scripts/install-deps.sh)");
        return;
    }
    LinearImage picture;
    picture.rgb.create(840, 1200, CV_32FC3);
    cv::RNG random(7);
    random.fill(picture.rgb, cv::RNG::UNIFORM, cv::Scalar::all(0.0), cv::Scalar::all(0.08));
    for (int i = 0; i < 40; ++i) {
        const cv::Scalar colour(0.1 + 0.02 * i, 0.8 - 0.015 * i, 0.3 + 0.01 * (i % 7));
        cv::rectangle(picture.rgb, cv::Rect((i * 211) % 1200, (i * 157) % 840, 90 + i * 3, 60 + i * 2),
                      colour, i % 3 == 0 ? cv::FILLED : 2);
    }
    double digest = 0;
    for (auto _ : state) {
        const Bitmap output = upscaleToOutput(picture, 4800, 3360, false, *backend);
        digest = digestOf(output.pixels);
    }
    state.counters["digest"] = digest;
}
BENCHMARK(BM_UpscaleWhole1MP)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One frame of 384 pixels through the shipped network built without stops and with one before each
// convolution (whose callback tests a token, as the enlargement's does), in turn within each
// iteration and in alternating order, so both see the same load: `plain_ms`, `stops_ms` and their
// ratio `stops_over_plain`.
void BM_UpscaleFramePassStops(benchmark::State& state)
{
    const std::filesystem::path model =
        resourceDirectory().value_or(std::filesystem::path()) / "models" / "esrgan-medium" / "model.json";
    if (sharedLocalNetwork() == nullptr) {
        state.SkipWithError("the x4 network is not installed (scripts/install-deps.sh)");
        return;
    }
    const neural::TfjsModel file = neural::readTfjsModel(model);
    neural::LayerGraph plain = neural::buildLayersModel(file);
    neural::LayerGraph stopped = neural::buildLayersModel(file, neural::PassStops::beforeConvolutions);
    cv::Mat rgb(384, 384, CV_32FC3);
    cv::RNG(5).fill(rgb, cv::RNG::UNIFORM, cv::Scalar::all(0.0), cv::Scalar::all(1.0));
    const cv::Mat input = neural::planarBlob(rgb);
    const CancellationToken cancel;
    const auto timed = [&](neural::LayerGraph& graph, bool stops) {
        const Clock::time_point start = Clock::now();
        const cv::Mat out = stops ? graph.forward(input, [&cancel] { cancel.throwIfCancelled(); }).at(0)
                                  : graph.forward(input).at(0);
        benchmark::DoNotOptimize(out.data);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    timed(plain, false); // dnn sets each network up on its first pass
    timed(stopped, true);
    double plainMs = 0;
    double stopsMs = 0;
    bool stopsFirst = false;
    for (auto _ : state) {
        if (stopsFirst) {
            stopsMs += timed(stopped, true);
            plainMs += timed(plain, false);
        } else {
            plainMs += timed(plain, false);
            stopsMs += timed(stopped, true);
        }
        stopsFirst = !stopsFirst;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainMs / iterations;
    state.counters["stops_ms"] = stopsMs / iterations;
    state.counters["stops_over_plain"] = stopsMs / plainMs;
}
BENCHMARK(BM_UpscaleFramePassStops)->Iterations(10)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
