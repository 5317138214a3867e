// Restoration of old photos: the preview at 1200 pixels after a stroke, the export at 6144
// pixels, whole and step by step, on a drawn scan with grain and three painted scratches, and the
// x4 enlargement of a restored copy.

#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "media/MediaDecoding.h"
#include "restoration/RestorationEngine.h"
#include "restoration/RestorationEnlargement.h"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <fstream>
#include <iterator>

namespace {

using namespace ulv;
using namespace ulv::restoration;

// A faded scan: a warm gradient with soft discs, grain of about 7 levels, saved as JPEG.
std::filesystem::path writeScan(const std::filesystem::path& folder, int width, int height)
{
    cv::Mat scan(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* row = scan.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(90 + 60 * v), cv::saturate_cast<uchar>(110 + 50 * u),
                               cv::saturate_cast<uchar>(150 + 40 * (u - v)));
        }
    }
    for (int i = 0; i < 12; ++i) {
        cv::circle(scan, cv::Point((i * 977) % width, (i * 613) % height), width / 12,
                   cv::Scalar(60 + i * 9, 120, 170 - i * 6), cv::FILLED, cv::LINE_AA);
    }
    cv::Mat grain(scan.size(), CV_16SC3);
    cv::randn(grain, 0, 7);
    cv::Mat noisy;
    scan.convertTo(noisy, CV_16SC3);
    noisy += grain;
    noisy.convertTo(scan, CV_8UC3);
    const QImage image(scan.data, width, height, static_cast<qsizetype>(scan.step), QImage::Format_BGR888);
    const std::filesystem::path file = folder / ("scan-" + std::to_string(width) + ".jpg");
    image.save(QString::fromStdString(file.string()), "JPG", 92);
    return file;
}

RestorationRecipe recipeWithStrokes()
{
    RestorationRecipe recipe;
    recipe.noise = 0.5;
    recipe.color = 0.6;
    recipe.detail = 0.3;
    recipe.strokes = {HealingStroke{Uuid::random(), {{0.1, 0.9}, {0.3, 0.6}, {0.45, 0.3}}, 0.006},
                      HealingStroke{Uuid::random(), {{0.55, 0.9}, {0.62, 0.5}}, 0.005},
                      HealingStroke{Uuid::random(), {{0.7, 0.3}, {0.92, 0.2}}, 0.006}};
    return recipe;
}

// The preview that follows a stroke, through the engine's service, once the photo is on screen (an
// earlier preview read its file, so the system's cache holds it): the engine reads the file again,
// repairs the three strokes and cleans, recovers and sharpens the picture.
void BM_RestorationPreviewAfterStroke(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path file = writeScan(dir.path().toStdString(), 4000, 3000);
    RestorationEngine engine;
    takeResult(engine.restore(file, Adjustments{}, RestorationRecipe{}, true, {}));
    const RestorationRecipe recipe = recipeWithStrokes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(takeResult(engine.restore(file, Adjustments{}, recipe, true, {})));
    }
}
BENCHMARK(BM_RestorationPreviewAfterStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first preview of a photo: the same work called directly, without the engine's service.
void BM_RestorationPreviewFirst(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path file = writeScan(dir.path().toStdString(), 4000, 3000);
    const RestorationRecipe recipe = recipeWithStrokes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(restorePhoto(file, Adjustments{}, recipe, true));
    }
}
BENCHMARK(BM_RestorationPreviewFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestorationExport6144(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path file = writeScan(dir.path().toStdString(), 6144, 4096);
    const RestorationRecipe recipe = recipeWithStrokes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(restorePhoto(file, Adjustments{}, recipe, false));
    }
}
BENCHMARK(BM_RestorationExport6144)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One step of a restore, its picture read at most {1200 (the preview), 6144 (the export)} pixels from a
// 6144 x 4096 scan: 0 reading and edits, 1 grain, 2 tone, 3 detail, 4 scratch repair, 5 JPEG encoding.
void BM_RestorationStep(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path file = writeScan(dir.path().toStdString(), 6144, 4096);
    const RestorationRecipe recipe = recipeWithStrokes();
    const int pixels = static_cast<int>(state.range(1));
    const LinearImage decoded = applyAdjustments(toLinear(*decodeStill(file, pixels)), Adjustments{});
    const std::array<const char*, 6> names = {"lectura", "grano", "tonos", "detalle", "marcas", "jpeg"};
    state.SetLabel(names[static_cast<std::size_t>(state.range(0))]);
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat rgb = decoded.rgb.clone();
        state.ResumeTiming();
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(applyAdjustments(toLinear(*decodeStill(file, pixels)), Adjustments{}));
            break;
        case 1:
            cleanGrain(rgb, recipe.noise);
            break;
        case 2:
            recoverTone(rgb, recipe.color);
            break;
        case 3:
            enhanceDetail(rgb, recipe.detail);
            break;
        case 4:
            repairStrokes(rgb, recipe.strokes, {});
            break;
        default:
            benchmark::DoNotOptimize(encodeJpeg(toBitmap8(LinearImage{rgb, {}}), kJpegQuality));
        }
    }
}
BENCHMARK(BM_RestorationStep)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {kPreviewPixels, kExportPixels}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The export's extra step with "Detalle 4× al exportar": a restored JPEG of {600 x 400, 1200 x 800}
// pixels enlarged four times by the shipped x4 network, through its intermediate file.
void BM_RestorationEnlargement(benchmark::State& state)
{
    const EnlargementStatus prepared = prepareSuperResolution(StudioEngine::shared());
    if (!prepared.modelReady) {
        state.SkipWithError(("red de ampliación no disponible: " + prepared.message).c_str());
        return;
    }
    QTemporaryDir dir;
    const int width = static_cast<int>(state.range(0));
    const int height = width * 2 / 3;
    std::ifstream in(writeScan(dir.path().toStdString(), width, height), std::ios::binary);
    const std::string restored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(enlargeRestoredCopy(restored, {width, height}, StudioEngine::shared(), {}));
    }
    state.counters["MP_salida"] = 16.0 * width * height / 1e6;
}
BENCHMARK(BM_RestorationEnlargement)
    ->Arg(600)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
