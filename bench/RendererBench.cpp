// The renderer: thumbnails of large photos against vipsthumbnail on the same files, the first
// display of 100 thumbnails through the serial service, the full-size export with every edit (and
// the time of each filter), and the cache's memory bound.
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "support/Corpus.h"
#include "support/MediaFixtures.h"
#include "support/PhotoLike.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <fstream>
#include <unistd.h>

namespace ulv::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    // duration<double> counts in fractional seconds, so 250 ms comes back as 0.25; callers
    // multiply by 1000 for their millisecond counters.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photograph-like JPEG (about 4 MB at 12 MP), as our own encoder writes it: no restart markers.
void writePhotoLikeJpeg(const std::filesystem::path& file, int width, int height)
{
    const cv::Mat picture = photoLikePicture(width, height);
    Bitmap bitmap;
    // The encoder is given a four-channel Bitmap, while the generated picture is BGR; the
    // conversion allocates the pixels and fills alpha with 255.
    cv::cvtColor(picture, bitmap.pixels, cv::COLOR_BGR2BGRA);
    const std::optional<std::string> bytes = encodeJpeg(bitmap, 92);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anyone links or reads it.
    std::ofstream(file, std::ios::binary) << *bytes;
}

struct Corpus
{
    // Must stay the first member: the paths below are initialised from folder.path(), and members
    // are initialised in declaration order.
    ScratchFolder folder{"ulv-render-bench"};
    std::filesystem::path photo12 = folder.path() / "photo-12mp.jpg";
    std::filesystem::path photo24 = folder.path() / "photo-24mp.jpg";
    std::vector<std::filesystem::path> copies12; // distinct names of the same 12 MP file

    Corpus()
    {
        writePhotoLikeJpeg(photo12, 4000, 3000);
        writePhotoLikeJpeg(photo24, 6000, 4000);
        for (int i = 0; i < 100; ++i) {
            const auto copy = folder.path() / ("copy-" + std::to_string(i) + ".jpg");
            // Hard links give 100 distinct paths without storing the photo 100 times. They need
            // one file system, which the shared folder ensures, and the call throws if the name
            // already exists.
            std::filesystem::create_hard_link(photo12, copy);
            copies12.push_back(copy);
        }
    }
};

Corpus& corpus()
{
    // Built on the first call and shared by all benchmarks afterwards, so a run that never asks
    // for it does not pay for encoding the two large photos.
    static Corpus instance;
    return instance;
}

// The renderer without a cache: every request decodes.
PhotoRendererOptions uncached()
{
    PhotoRendererOptions options;
    options.cacheCountLimit = 0;
    return options;
}

// Ours and vipsthumbnail, each over the same ten files, in turn; the reported time is ours per file.
void thumbnailAgainstVips(benchmark::State& state, int maxPixel)
{
    // Taking the list here also builds the corpus before the first clock reading.
    const std::vector<std::filesystem::path> files(corpus().copies12.begin(), corpus().copies12.begin() + 10);
    // Every iteration asks for the same ten files, so with a cache all but the first would measure
    // lookups instead of decoding.
    PhotoRenderer renderer(uncached());
    // vipsthumbnail replaces %s with the base name of each input, so the ten outputs do not
    // overwrite each other. One command takes all the files, so the start of the process is paid
    // once per ten thumbnails.
    std::vector<std::string> vips = {"/usr/bin/vipsthumbnail", "--size", std::to_string(maxPixel), "-o",
                                     (corpus().folder.path() / "vips-%s.v").string()};
    for (const auto& file : files) {
        vips.push_back(file.string());
    }
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& file : files) {
            // result() blocks until the picture is ready, so the files are rendered one after
            // another and never overlap.
            const QImage image = renderer.thumbnail(file, "", Adjustments{}, false, maxPixel).result();
            // The longer side must match exactly, for example 600 x 450 from 4000 x 3000;
            // otherwise the two programs would be compared on different work. SkipWithError marks
            // the run as failed but does not leave this inner loop.
            if (std::max(image.width(), image.height()) != maxPixel) {
                state.SkipWithError("wrong size");
            }
        }
        const double seconds = secondsSince(start);
        // Read before the vips command starts, so its run time stays out of the reported figure.
        state.SetIterationTime(seconds / files.size());
        ours += seconds;
        theirs += timeCommand(vips);
    }
    // The sums cover all files and iterations: 2 s over 5 iterations of 10 files gives 1000 * 2 /
    // 10 / 5 = 40 ms per file. The ratio needs no such division, as both sides did the same
    // number; below 1 means ours is faster.
    state.counters["ours_ms"] = 1000 * ours / files.size() / state.iterations();
    state.counters["vips_ms"] = 1000 * theirs / files.size() / state.iterations();
    state.counters["ratio"] = ours / theirs;
}

void BM_Thumbnail600AgainstVips(benchmark::State& state)
{
    thumbnailAgainstVips(state, 600);
}
// Manual time makes the framework use the value from SetIterationTime; wall time would also
// include the vips runs inside the loop.
BENCHMARK(BM_Thumbnail600AgainstVips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Thumbnail2200AgainstVips(benchmark::State& state)
{
    thumbnailAgainstVips(state, 2200);
}
BENCHMARK(BM_Thumbnail2200AgainstVips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void thumbnailOfMadeFile(benchmark::State& state, const std::filesystem::path& file)
{
    PhotoRenderer renderer(uncached());
    for (auto _ : state) {
        for (const int maxPixel : {600, 2200}) {
            const auto start = Clock::now();
            if (renderer.thumbnail(file, "", Adjustments{}, false, maxPixel).result().isNull()) {
                state.SkipWithError("no picture");
            }
            // Each iteration overwrites the counters, so they show the last one, while the
            // benchmark's own time covers both sizes together.
            state.counters[maxPixel == 600 ? "ms_600" : "ms_2200"] = 1000 * secondsSince(start);
        }
    }
}

void BM_ThumbnailHeic12MP(benchmark::State& state)
{
    const auto file = corpus().folder.path() / "photo-12mp.heic";
    // The framework may call a benchmark function several times, for example with repetitions, and
    // the fixture is costly to make, so an existing file is reused.
    if (!std::filesystem::exists(file)) {
        test::makeHeic(file, 4000, 3000);
    }
    thumbnailOfMadeFile(state, file);
}
BENCHMARK(BM_ThumbnailHeic12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 12 MP DNG made once under `name`.
std::filesystem::path twelveMegapixelDng(const std::string& name, bool withPreview)
{
    const auto file = corpus().folder.path() / name;
    // Only the name decides whether a file is reused, not `withPreview`: the two variants need
    // different names, or the second caller would get the first one's file.
    if (!std::filesystem::exists(file)) {
        test::DngFixture dng;
        dng.width = 4000;
        dng.height = 3000;
        dng.withPreview = withPreview;
        test::makeDng(file, dng);
    }
    return file;
}

void BM_ThumbnailRaw12MP(benchmark::State& state)
{
    thumbnailOfMadeFile(state, twelveMegapixelDng("photo-12mp.dng", true));
}
BENCHMARK(BM_ThumbnailRaw12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

// A phone-like HEIC (4032 x 3024, a photograph-like picture at heif-enc's quality 50), made once.
std::filesystem::path phoneLikeHeic()
{
    const auto file = corpus().folder.path() / "phone-12mp.heic";
    if (!std::filesystem::exists(file)) {
        const auto source = corpus().folder.path() / "phone-12mp.png";
        const cv::Mat picture = photoLikePicture(4032, 3024);
        // This QImage wraps the matrix's memory without copying it, so `picture` must outlive the
        // save. The row stride is passed explicitly, and BGR888 matches OpenCV's channel order.
        QImage(picture.data, picture.cols, picture.rows, static_cast<qsizetype>(picture.step[0]),
               QImage::Format_BGR888)
            .save(QString::fromStdString(source.string()));
        timeCommand({"/usr/bin/heif-enc", "-q", "50", "-o", file.string(), source.string()});
        std::filesystem::remove(source);
    }
    return file;
}

// Our 600-pixel thumbnail of `file` (`decodeStill`), then `tool` doing the same decoding alone on the
// same file, in turn. Without the tool only our time is reported.
void thumbnailAgainstTool(benchmark::State& state, const std::filesystem::path& file,
                          const std::vector<std::string>& tool)
{
    // The first element of `tool` is the path of the executable, so this checks whether it is
    // installed.
    const bool compared = std::filesystem::exists(tool.front());
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Called directly on this thread, without the renderer's service or cache, to compare
        // decoding with decoding. After a failure the loop is left at once, before any time is
        // recorded.
        if (!decodeStill(file, 600)) {
            state.SkipWithError("no picture");
            break;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        ours += seconds;
        if (compared) {
            theirs += timeCommand(tool);
        }
    }
    // With MinTime the framework chooses the number of iterations, so the sums have to be averaged
    // over the count actually run.
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    if (compared) {
        state.counters["tool_ms"] = 1000 * theirs / n;
        state.counters["ratio"] = ours / theirs;
    } else {
        state.SetLabel(tool.front() + " missing: not compared");
    }
}

// heif-thumbnailer (Debian package heif-thumbnailer) decodes the primary image, scales it and writes
// a PNG.
void BM_HeicThumbnailAgainstHeifThumbnailer(benchmark::State& state)
{
    const auto file = phoneLikeHeic();
    // -p makes the tool start from the primary image even if the file embeds a thumbnail, and 600
    // matches the size decodeStill is asked for.
    thumbnailAgainstTool(state, file,
                         {"/usr/bin/heif-thumbnailer", "-p", "-s", "600", file.string(),
                          (corpus().folder.path() / "heif-thumbnail.png").string()});
}
BENCHMARK(BM_HeicThumbnailAgainstHeifThumbnailer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// dcraw_emu (Debian package libraw-bin) develops at half size with the camera's white balance, as
// the thumbnail does, and writes a PPM.
void BM_DngThumbnailAgainstDcrawEmu(benchmark::State& state)
{
    // Without a preview, as the thumbnail is developed from the sensor data anyway.
    const auto file = twelveMegapixelDng("sensor-12mp.dng", false);
    thumbnailAgainstTool(state, file,
                         {"/usr/bin/dcraw_emu", "-w", "-h", "-Z",
                          (corpus().folder.path() / "dcraw-half.ppm").string(), file.string()});
}
BENCHMARK(BM_DngThumbnailAgainstDcrawEmu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// From the first request to the last picture, 100 distinct 12 MP photos through the shared service.
void BM_FirstDisplayOf100Thumbnails(benchmark::State& state)
{
    for (auto _ : state) {
        // A new renderer per iteration starts with an empty cache; a reused one could answer the
        // second round from memory. It is constructed before the clock starts.
        PhotoRenderer renderer;
        const auto start = Clock::now();
        std::vector<QFuture<QImage>> futures;
        for (const auto& file : corpus().copies12) {
            // All the requests are queued before any is waited for, as when a grid of photos
            // opens.
            futures.push_back(renderer.thumbnail(file, "", Adjustments{}, false, 600));
        }
        // Waiting in request order is enough: the loop ends only when every picture is ready,
        // whichever finishes last.
        for (auto& future : futures) {
            if (future.result().isNull()) {
                state.SkipWithError("no picture");
            }
        }
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_FirstDisplayOf100Thumbnails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

Adjustments everyEdit()
{
    Adjustments edits;
    edits.quarterTurns = 1;
    edits.exposure = 0.4;
    edits.contrast = 1.2;
    edits.saturation = 1.1;
    edits.warmth = 600;
    edits.highlights = 0.7;
    edits.shadows = 0.3;
    edits.sharpness = 0.6;
    edits.noise = 0.03;
    // A square of a 6000 x 4000 photo holds at most 16 MP, so the crop stays off to keep the later
    // filters on all 24 MP.
    edits.cropSquare = false;
    // Has to be set, because the export benchmark dereferences it for its colour step.
    edits.colorMatch = ColorTransform{{1.05, 1.0, 0.95}, {0.01, 0.0, -0.01}};
    return edits;
}

// The whole export (decode, chain, encode), then each filter of the chain alone on the same picture.
void BM_Export24MPEveryEdit(benchmark::State& state)
{
    const Adjustments edits = everyEdit();
    for (auto _ : state) {
        auto start = Clock::now();
        const QByteArray jpeg = PhotoRenderer::renderJpeg(corpus().photo24, edits);
        state.counters["export_s"] = secondsSince(start);
        state.counters["jpeg_MB"] = jpeg.size() / 1e6;

        start = Clock::now();
        const std::optional<Bitmap> decoded = decodeStill(corpus().photo24, 0);
        state.counters["decode_ms"] = 1000 * secondsSince(start);
        start = Clock::now();
        LinearImage image = toLinear(*decoded);
        state.counters["to_linear_ms"] = 1000 * secondsSince(start);
        // The steps change `image` in place, so each one works on the output of the one before,
        // and moving a call changes the input of those after it.
        const auto timed = [&](const char* name, const std::function<void()>& step) {
            const auto stepStart = Clock::now();
            step();
            state.counters[name] = 1000 * secondsSince(stepStart);
        };
        // clone() makes a deep copy, so the in-place filters below write to a buffer of their own,
        // whatever framed returned. The copy counts in turn_ms.
        timed("turn_ms", [&] { image.rgb = framed(image.rgb, edits).clone(); });
        timed("exposure_ms", [&] { applyExposure(image.rgb, edits.exposure); });
        timed("color_controls_ms", [&] { applyColorControls(image.rgb, edits.contrast, edits.saturation); });
        // The warmth is an offset from 6500: 600 gives a target of 7100.
        timed("temperature_ms", [&] { applyTemperature(image.rgb, 6500, 6500 + edits.warmth); });
        timed("highlight_shadow_ms",
              [&] { applyHighlightShadow(image.rgb, edits.highlights, edits.shadows); });
        timed("noise_reduction_ms", [&] { applyNoiseReduction(image.rgb, edits.noise, 0.2); });
        timed("sharpen_ms", [&] { applySharpenLuminance(image.rgb, edits.sharpness); });
        timed("color_match_ms", [&] { applyColorMatrix(image.rgb, *edits.colorMatch); });
        Bitmap result;
        timed("to_srgb_ms", [&] { result = toBitmap8(image); });
        timed("encode_ms",
              [&] { benchmark::DoNotOptimize(encodeJpeg(result, PhotoRenderer::kExportQuality)); });
    }
}
BENCHMARK(BM_Export24MPEveryEdit)->Unit(benchmark::kMillisecond)->Iterations(2);

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    // The second field of statm is the resident size in pages; the first is read only to get past
    // it. With 4096-byte pages, 25600 pages are 100 MiB. If the file cannot be read, the result is
    // 0.
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// 300 distinct 2200-pixel thumbnails (14.5 MB each by the cache's measure) through one renderer.
void BM_CacheStaysWithinItsLimit(benchmark::State& state)
{
    const auto source = corpus().folder.path() / "photo-2200.jpg";
    // Already 2200 pixels wide, the size requested below. At four bytes per pixel that is 2200 *
    // 1650 * 4 = 14.52 MB, so 300 of them would need about 4.36 GB if none were dropped.
    writePhotoLikeJpeg(source, 2200, 1650);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 300; ++i) {
        files.push_back(corpus().folder.path() / ("big-" + std::to_string(i) + ".jpg"));
        // create_hard_link throws on an existing name, which a repeated call of this function
        // would meet; removing a missing file is harmless.
        std::filesystem::remove(files.back());
        std::filesystem::create_hard_link(source, files.back());
    }
    for (auto _ : state) {
        PhotoRenderer renderer;
        const std::size_t before = residentBytes();
        std::size_t largest = 0;
        for (const auto& file : files) {
            renderer.thumbnail(file, "", Adjustments{}, false, 2200).waitForFinished();
            // Sampled after each request, since the final total alone would hide an earlier peak.
            largest = std::max(largest, renderer.cache().totalCost());
        }
        state.counters["cache_MiB"] = renderer.cache().totalCost() / 1048576.0;
        state.counters["largest_MiB"] = largest / 1048576.0;
        state.counters["entries"] = static_cast<double>(renderer.cache().count());
        // Converted to double before subtracting, because unsigned values would wrap if resident
        // memory had shrunk. The renderer is still alive here, so whatever its cache holds is
        // included.
        state.counters["rss_growth_MiB"] =
            (static_cast<double>(residentBytes()) - static_cast<double>(before)) / 1048576.0;
    }
}
BENCHMARK(BM_CacheStaysWithinItsLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace ulv::bench

namespace ulv::bench {
namespace {

// The decoding alone (scaled DCT and reduction), on the calling thread: the floor of a thumbnail.
void BM_JpegDecode12MP(benchmark::State& state)
{
    // Read into memory once before the loop, so disk access is not part of the decoding time.
    const std::string bytes = [] {
        std::ifstream in(corpus().photo12, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    state.counters["file_MB"] = bytes.size() / 1e6;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeJpeg(bytes, static_cast<int>(state.range(0))));
    }
}
BENCHMARK(BM_JpegDecode12MP)->Arg(600)->Arg(2200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
