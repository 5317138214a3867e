// The studio: a batch of photographs exported at one size beside vipsthumbnail doing the same, the
// quality of one copy beside vipsthumbnail's, the peak memory of one large copy, and the work of one
// refresh of the before-and-after comparison on a 12 MP photograph once its 250 ms pause has passed.

#include "ReferenceLanczos.h"
#include "media/LinearImage.h"
#include "media/MediaDecoding.h"
#include "media/OutputRendering.h"
#include "media/PhotoRenderer.h"
#include "media/Upscaling.h"
#include "platform/ResourcePaths.h"
#include "studio/ColorMatching.h"
#include "studio/StudioBatch.h"
#include "studio/StudioSheetModel.h"
#include "support/CameraPhotos.h"
#include "support/Corpus.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <thread>

#include <malloc.h>
#include <sys/resource.h>

namespace {

using namespace ulv;
using namespace ulv::studio;

double cpuSeconds(const rusage& usage)
{
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A photograph-like JPEG of the given size (gradients and shapes compress like a real photo).
std::filesystem::path writeScene(const std::filesystem::path& file, int width, int height, int hue)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, width, height);
    light.setColorAt(0, QColor::fromHsv(hue, 130, 220));
    light.setColorAt(1, QColor::fromHsv((hue + 90) % 360, 110, 70));
    painter.fillRect(image.rect(), light);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv((hue + i * 23) % 360, 100 + i, 80 + i * 2));
        painter.drawRect((i * 211) % width, (i * 157) % height, width / 9 + i * 3, height / 11 + i * 2);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 90);
    return file;
}

// The fifty photographs of the studio's benchmarks (bench/README.md says which), made once a process.
const bench::CameraPhotos& cameraPhotos()
{
    static const bench::CameraPhotos photos(50);
    return photos;
}

// Ours against vipsthumbnail on the same files, in turn: the batch through the serial engine, then one
// vipsthumbnail process over every file, then six at once (xargs -P6), each fitting the photo in
// 1920 x 1080 with Lanczos and writing it at quality 96 without metadata. The files: the fifty camera
// photographs of mixed sizes (cameraPhotos), each once or twice. The reported time is ours; the
// counters give the tools' times, the ratios, the cores our run kept busy and its page faults per photo.
void BM_StudioBatchExport(benchmark::State& state)
{
    const auto photos = static_cast<int>(state.range(0));
    const bench::CameraPhotos& camera = cameraPhotos();
    if (!camera.missing().empty()) {
        state.SkipWithError(camera.missing().c_str());
        return;
    }
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    std::vector<StudioBatchInput> inputs;
    std::vector<std::string> files;
    for (int k = 0; k < photos; ++k) {
        const auto file = folder / ("foto" + std::to_string(k) + ".jpg");
        std::filesystem::copy_file(camera.photos()[static_cast<std::size_t>(k) % camera.photos().size()].file,
                                   file);
        Adjustments edits;
        edits.exposure = 0.2;
        edits.colorMatch = ColorTransform{{1.1, 1.0, 0.9}, {0.01, 0.0, -0.01}};
        inputs.push_back({Uuid::random(), file, edits});
        files.push_back(file.string());
    }
    const StudioOutputSettings settings{1920, 1080, false, false};
    const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    const std::string vipsOutput = (folder / "vips-%s.jpg[Q=96,strip]").string();
    std::vector<std::string> vips = {"/usr/bin/vipsthumbnail", "--size", size, "-o", vipsOutput};
    vips.insert(vips.end(), files.begin(), files.end());
    std::vector<std::string> xargs = {
        "/bin/sh", "-c",
        "printf '%s\\0' \"$@\" | xargs -0 -P6 -n1 /usr/bin/vipsthumbnail --size " + size + " -o '" +
            vipsOutput + "'",
        "sh"};
    xargs.insert(xargs.end(), files.begin(), files.end());
    StudioEngine engine(nullptr);
    int run = 0;
    double ours = 0;
    double oursCpu = 0;
    double faults = 0;
    double oneVips = 0;
    double oneVipsCpu = 0;
    double sixVips = 0;
    for (auto _ : state) {
        const auto destination = folder / ("lote" + std::to_string(run++));
        std::filesystem::create_directories(destination);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        const StudioBatchReport report =
            runStudioBatch(inputs, destination, {}, settings, nullptr, {},
                           [&](const StudioBatchInput& input, const CancellationToken& cancel) {
                               return engine.renderOutput(input.source, input.edits, settings, cancel);
                           });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        if (report.completed() != photos) {
            state.SkipWithError("not every copy was written");
        }
        state.SetIterationTime(seconds);
        ours += seconds;
        oursCpu += cpuSeconds(after) - cpuSeconds(before);
        faults +=
            static_cast<double>(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt);
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        oneVips += bench::timeCommand(vips);
        rusage childrenAfter{};
        getrusage(RUSAGE_CHILDREN, &childrenAfter);
        oneVipsCpu += cpuSeconds(childrenAfter) - cpuSeconds(children);
        sixVips += bench::timeCommand(xargs);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["photos"] = photos;
    state.counters["s_per_photo"] = ours / iterations / photos;
    state.counters["vips_s"] = oneVips / iterations;
    state.counters["vips_P6_s"] = sixVips / iterations;
    state.counters["ratio_vips"] = ours / oneVips;
    state.counters["ratio_vips_P6"] = ours / sixVips;
    state.counters["cores_busy"] = oursCpu / ours;
    state.counters["vips_cores_busy"] = oneVipsCpu / oneVips;
    state.counters["faults_per_photo"] = faults / iterations / photos;
}
BENCHMARK(BM_StudioBatchExport)
    ->ArgName("photos")
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseManualTime();

// What a refresh of the comparison does after its pause: the look prepared against a reference (two
// measurements), the "Antes" picture from the renderer and the "Después" picture framed to 4K.
void BM_StudioPreviewRefresh12MP(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    PhotoAsset photo;
    photo.relativePath = "foto.jpg";
    PhotoAsset reference;
    reference.relativePath = "referencia.jpg";
    reference.personal.edits.warmth = 0.3;
    reference.personal.edits.exposure = 0.2;
    const auto photoFile = writeScene(folder / photo.relativePath, 4000, 3000, 200);
    const auto referenceFile = writeScene(folder / reference.relativePath, 4000, 3000, 20);
    StudioEngine engine(nullptr);
    const QSize size = previewSize(3840, 2160);
    const StudioOutputSettings settings{size.width(), size.height(), false, false};
    double strength = 0.3;
    for (auto _ : state) {
        // Each refresh follows a change of the strength, as when the slider moves.
        strength = strength > 0.9 ? 0.3 : strength + 0.05;
        QFuture<QImage> before =
            PhotoRenderer::shared().thumbnail(photoFile, "1", photo.personal.edits, false, 960);
        const Adjustments edits =
            prepareStudioEdits(photo, reference, photoFile, referenceFile, {true, true, strength}, engine);
        const std::string after = engine.renderOutput(photoFile, edits, settings);
        benchmark::DoNotOptimize(before.result());
        benchmark::DoNotOptimize(after.size());
    }
}
BENCHMARK(BM_StudioPreviewRefresh12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

cv::Mat rgbOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                    static_cast<std::size_t>(rgb.bytesPerLine()));
    return wrapped.clone();
}

// The process's resident memory now and its peak since the last reset, in MB (/proc/self/status).
std::pair<double, double> residentAndPeakMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    double resident = 0;
    double peak = 0;
    while (std::getline(status, line)) {
        const auto kilobytes = [&] { return std::stod(line.substr(line.find(':') + 1)) / 1024.0; };
        if (line.rfind("VmRSS:", 0) == 0) {
            resident = kilobytes();
        } else if (line.rfind("VmHWM:", 0) == 0) {
            peak = kilobytes();
        }
    }
    return {resident, peak};
}

// Starts the peak anew at what is resident now.
void resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Holds every thread of OpenCV's pool inside one long loop until it is let go, as a thumbnail or an
// edit of another service would: a loop started meanwhile from another thread runs on that thread,
// over all of its range at once.
class BusyPool
{
public:
    BusyPool()
    {
        m_thread = std::thread([this] {
            cv::parallel_for_(cv::Range(0, 4 * cv::getNumThreads()), [this](const cv::Range&) {
                ++m_inside;
                while (!m_release.load()) {
                    std::this_thread::yield();
                }
            });
        });
        while (m_inside.load() == 0) {
            std::this_thread::yield();
        }
    }
    ~BusyPool()
    {
        m_release = true;
        m_thread.join();
    }

private:
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

// Peak memory of one copy of a camera-like 8000 x 6000 JPEG, or one cropped to 7999 x 5999, at 3840 x
// 2880 (decoded at 4/8, 12 megapixels) or 1920 x 1080 (at 3/8), with OpenCV's pool free (0), with one
// thread (1), or busy with another loop (2). peak_MB is the peak above what was resident before the
// render; run it alone, with a filter.
void BM_StudioOutputPeakMemory(benchmark::State& state)
{
    const auto pool = state.range(0);
    const bool odd = state.range(1) != 0;
    const StudioOutputSettings settings = state.range(2) == 3840
                                              ? StudioOutputSettings{3840, 2880, false, false}
                                              : StudioOutputSettings{1920, 1080, false, false};
    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath(QStringLiteral("grande.jpg")).toStdString();
    bench::writeCameraLikeJpeg(file, odd ? cv::Size(7999, 5999) : cv::Size(8000, 6000), false, 7);
    StudioEngine engine(nullptr);
    const int threads = cv::getNumThreads();
    if (pool == 1) {
        cv::setNumThreads(1);
    }
    double peak = 0;
    for (auto _ : state) {
        std::optional<BusyPool> busy;
        if (pool == 2) {
            busy.emplace();
        }
        resetPeakMemory();
        const double before = residentAndPeakMB().first;
        const std::string jpeg = engine.renderOutput(file, Adjustments{}, settings);
        peak = std::max(peak, residentAndPeakMB().second - before);
        benchmark::DoNotOptimize(jpeg.size());
    }
    cv::setNumThreads(threads);
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_StudioOutputPeakMemory)
    ->ArgNames({"pool", "odd", "out"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {3840, 1920}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Rec. 601 luma, 0 to 255, of a picture in red, green, blue: sRGB bytes, or linear light (CV_64FC3)
// put on the sRGB curve first.
cv::Mat lumaOf(const cv::Mat& rgb)
{
    cv::Mat luma(rgb.size(), CV_64F);
    for (int y = 0; y < rgb.rows; ++y) {
        for (int x = 0; x < rgb.cols; ++x) {
            cv::Vec3d value;
            if (rgb.type() == CV_64FC3) {
                const cv::Vec3d linear = rgb.at<cv::Vec3d>(y, x);
                for (int c = 0; c < 3; ++c) {
                    value[c] =
                        255.0 * std::clamp(static_cast<double>(linearToSrgb(static_cast<float>(linear[c]))),
                                           0.0, 1.0);
                }
            } else {
                const cv::Vec3b bytes = rgb.at<cv::Vec3b>(y, x);
                value = {static_cast<double>(bytes[0]), static_cast<double>(bytes[1]),
                         static_cast<double>(bytes[2])};
            }
            luma.at<double>(y, x) = 0.299 * value[0] + 0.587 * value[1] + 0.114 * value[2];
        }
    }
    return luma;
}

double lumaPsnr(const cv::Mat& picture, const cv::Mat& linearReference)
{
    const double squared = cv::norm(lumaOf(picture), lumaOf(linearReference), cv::NORM_L2SQR);
    return 10 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(picture.total())));
}

// Our copy and vipsthumbnail's of photographs, each fitted in the box (1920 x 1080, or 1280 x 720),
// against Lanczos-3 on linear light from the full decode, by the PSNR of their luma. The photographs:
// the first four sample photographs of the face package (set 0: Sony ILCE-7M2, reduced to 1920 pixels
// wide), or the fifty camera photographs of the batch at their full sizes (set 1, cameraPhotos). The
// counters give the means, the smallest difference and each photo's difference (ours less vips's).
void BM_StudioQualityAgainstVips(benchmark::State& state)
{
    const cv::Size box(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 9 / 16);
    std::vector<std::filesystem::path> files;
    if (state.range(1) == 0) {
        for (const char* name : {"sample1.jpg", "sample2.jpg", "sample3.jpg", "sample4.jpg"}) {
            files.emplace_back(std::string(ULV_BENCH_FACE_PACKAGE) + "/demo/" + name);
            if (!std::filesystem::exists(files.back())) {
                state.SkipWithError("the face package's sample photos are not installed");
                return;
            }
        }
    } else {
        const bench::CameraPhotos& camera = cameraPhotos();
        if (!camera.missing().empty()) {
            state.SkipWithError(camera.missing().c_str());
            return;
        }
        for (const bench::CameraPhoto& photo : camera.photos()) {
            files.push_back(photo.file);
        }
    }
    QTemporaryDir folder;
    StudioEngine engine(nullptr);
    const StudioOutputSettings settings{box.width, box.height, false, false};
    double ours = 0;
    double theirs = 0;
    double worstGap = 1e9;
    int photos = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < files.size(); ++k) {
            const std::filesystem::path& file = files[k];
            const std::optional<Bitmap> decoded = decodeStill(file, 0);
            if (!decoded) {
                state.SkipWithError("a photo did not decode");
                return;
            }
            const LinearImage linear = toLinear(*decoded);
            // Ours: the picture's place on the output, without the margin.
            const std::string jpeg = engine.renderOutput(file, Adjustments{}, settings);
            const cv::Mat output = rgbOf(QImage::fromData(QByteArray::fromStdString(jpeg)));
            const double scale = std::min(static_cast<double>(box.width) / linear.width(),
                                          static_cast<double>(box.height) / linear.height());
            const cv::Size placed(static_cast<int>(std::lround(linear.width() * scale)),
                                  static_cast<int>(std::lround(linear.height() * scale)));
            const cv::Mat picture =
                output(cv::Rect((box.width - placed.width) / 2, (box.height - placed.height) / 2,
                                placed.width, placed.height));
            const double oursPsnr = lumaPsnr(picture, ulv::test::definedLanczos3(linear.rgb, placed));
            // vipsthumbnail's, against the reference at its own size.
            const std::string vipsFile = folder.filePath(QStringLiteral("vips.jpg")).toStdString();
            bench::timeCommand({"/usr/bin/vipsthumbnail", file.string(), "--size",
                                std::to_string(box.width) + "x" + std::to_string(box.height), "-o",
                                vipsFile + "[Q=96,strip]"});
            const cv::Mat vips = rgbOf(QImage(QString::fromStdString(vipsFile)));
            const double vipsPsnr = lumaPsnr(vips, ulv::test::definedLanczos3(linear.rgb, vips.size()));
            ours += oursPsnr;
            theirs += vipsPsnr;
            worstGap = std::min(worstGap, oursPsnr - vipsPsnr);
            ++photos;
            const std::string number = (k < 10 ? "0" : "") + std::to_string(k);
            state.counters["gap_" + number + "_" + std::to_string(linear.width()) + "x" +
                           std::to_string(linear.height())] = oursPsnr - vipsPsnr;
        }
    }
    state.counters["psnr_ours"] = ours / photos;
    state.counters["psnr_vips"] = theirs / photos;
    state.counters["worst_gap"] = worstGap;
}
BENCHMARK(BM_StudioQualityAgainstVips)
    ->ArgNames({"box", "set"})
    ->ArgsProduct({{1920, 1280}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The shipped x4 network, prepared; null (and the benchmark skipped) when it is not installed.
std::unique_ptr<SuperResolutionBackend> preparedLocalNetwork(benchmark::State& state)
{
    auto backend = makeLocalSuperResolution(resourceDirectory().value_or(std::filesystem::path()) / "models" /
                                            "esrgan-medium");
    if (!backend->status().superResolution) {
        state.SkipWithError("the x4 network is not installed (scripts/install-deps.sh)");
        return nullptr;
    }
    backend->prepare();
    return backend;
}

// x4 of a 1 MP photograph through the tiles, with the process's peak memory (run it alone, with a
// filter, for the peak to be this benchmark's).
void BM_StudioSuperResolution1MP(benchmark::State& state)
{
    const auto backend = preparedLocalNetwork(state);
    if (!backend) {
        return;
    }
    QTemporaryDir folder;
    const std::filesystem::path file = writeScene(folder.filePath("scene.jpg").toStdString(), 1200, 840, 30);
    const LinearImage edited = loadEditedImage(file, Adjustments{}, 0);
    for (auto _ : state) {
        const Bitmap output = upscaleToOutput(edited, 4800, 3360, false, *backend);
        benchmark::DoNotOptimize(output.pixels.data);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_StudioSuperResolution1MP)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Keys's cubic (a = -0.5), the kernel of the usual bicubic reduction.
double cubicWeight(double x)
{
    x = std::abs(x);
    if (x <= 1) {
        return (1.5 * x - 2.5) * x * x + 1;
    }
    return x < 2 ? ((-0.5 * x + 2.5) * x - 4) * x + 2 : 0;
}

// An 8-bit picture reduced to a quarter on each side: by area averaging, as the renderer reduces, or
// by the bicubic kernel widened four times so it does not alias, as super-resolution training pairs
// are usually made.
cv::Mat quarterOf(const cv::Mat& rgb, bool bicubic)
{
    const cv::Size size(rgb.cols / 4, rgb.rows / 4);
    cv::Mat reduced;
    if (!bicubic) {
        cv::resize(rgb, reduced, size, 0, 0, cv::INTER_AREA);
        return reduced;
    }
    // Sixteen taps around each output pixel's centre, which lies between source pixels 4i + 1 and 4i + 2.
    cv::Mat kernel(16, 1, CV_32F);
    for (int m = 0; m < 16; ++m) {
        kernel.at<float>(m) = static_cast<float>(cubicWeight((m - 7.5) / 4.0));
    }
    kernel /= cv::sum(kernel)[0];
    cv::Mat source;
    rgb.convertTo(source, CV_32F);
    cv::Mat filtered;
    // Anchored at tap 6, pixel 4i of the result is the reduction's pixel i.
    cv::sepFilter2D(source, filtered, CV_32F, kernel, kernel, cv::Point(6, 6), 0, cv::BORDER_REPLICATE);
    cv::resize(filtered, reduced, size, 0, 0, cv::INTER_NEAREST);
    reduced.convertTo(reduced, CV_8U);
    return reduced;
}

// x4 against Lanczos on real photographs reduced to a quarter: the PSNR of each enlargement against
// the photograph itself (the face package's sample photos). Arguments: the reduction (0 area, 1
// bicubic) and a first reduction by area (1 none, 2 to half size, for sharper pixels).
void BM_StudioSuperResolutionQuality(benchmark::State& state)
{
    const auto backend = preparedLocalNetwork(state);
    if (!backend) {
        return;
    }
    const bool bicubic = state.range(0) != 0;
    const int first = static_cast<int>(state.range(1));
    QTemporaryDir folder;
    double network = 0;
    double lanczos = 0;
    int photos = 0;
    for (auto _ : state) {
        for (const char* name : {"sample1.jpg", "sample2.jpg", "sample4.jpg"}) {
            const QImage photo(QString::fromStdString(std::string(ULV_BENCH_FACE_PACKAGE) + "/demo/" + name));
            if (photo.isNull()) {
                state.SkipWithError("the face package's sample photos are not installed");
                return;
            }
            cv::Mat whole = rgbOf(photo);
            if (first > 1) {
                cv::Mat smaller;
                cv::resize(whole, smaller, cv::Size(whole.cols / first, whole.rows / first), 0, 0,
                           cv::INTER_AREA);
                whole = smaller;
            }
            const cv::Mat original = whole(cv::Rect(0, 0, whole.cols / 4 * 4, whole.rows / 4 * 4)).clone();
            const cv::Mat reduced = quarterOf(original, bicubic);
            const QString reducedFile = folder.filePath(QStringLiteral("reduced.png"));
            QImage(reduced.data, reduced.cols, reduced.rows, static_cast<qsizetype>(reduced.step),
                   QImage::Format_RGB888)
                .save(reducedFile);
            const LinearImage edited = loadEditedImage(reducedFile.toStdString(), Adjustments{}, 0);
            const Bitmap enlarged = upscaleToOutput(edited, original.cols, original.rows, false, *backend);
            cv::Mat enlargedRgb;
            cv::cvtColor(enlarged.pixels, enlargedRgb, cv::COLOR_BGRA2RGB);
            cv::Mat byLanczos;
            cv::resize(reduced, byLanczos, original.size(), 0, 0, cv::INTER_LANCZOS4);
            network += cv::PSNR(enlargedRgb, original);
            lanczos += cv::PSNR(byLanczos, original);
            ++photos;
        }
    }
    state.counters["psnr_x4"] = network / photos;
    state.counters["psnr_lanczos"] = lanczos / photos;
}
BENCHMARK(BM_StudioSuperResolutionQuality)
    ->ArgNames({"bicubic", "first"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
