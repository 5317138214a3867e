// Thumbnails of camera-like JPEGs, written as cameras and phones write them (cjpeg with restart
// markers), against a one-thread libjpeg-turbo decoding of the same file at 1/8 scale; and the
// first display of 100 of them through the renderer's serial service.
#include "SerialJpegDecoder.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "support/Corpus.h"
#include "support/PhotoLike.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sys/resource.h>

namespace ulv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// How the file is written: a camera's 4:2:2 with a restart marker every 4 MCUs, or a phone's 4:2:0
// every 204 MCUs (the intervals of the two real files this was first measured on).
enum class Maker
{
    camera,
    phone
};

struct Picture
{
    int width;
    int height;
};

Picture pictureOf(int megapixels)
{
    switch (megapixels) {
    case 12:
        return {4000, 3000};
    case 24:
        return {6000, 4000};
    default:
        return {8000, 6000};
    }
}

class CameraFiles
{
public:
    const std::filesystem::path& file(int megapixels, Maker maker)
    {
        const auto key = std::make_pair(megapixels, maker);
        auto found = m_files.find(key);
        if (found == m_files.end()) {
            found = m_files.emplace(key, write(megapixels, maker)).first;
        }
        return found->second;
    }

    const std::filesystem::path& folder() const { return m_folder.path(); }

private:
    std::filesystem::path write(int megapixels, Maker maker)
    {
        const Picture size = pictureOf(megapixels);
        const cv::Mat picture = photoLikePicture(size.width, size.height);
        const auto input = m_folder.path() / "picture.ppm";
        {
            std::ofstream out(input, std::ios::binary);
            out << "P6\n" << picture.cols << ' ' << picture.rows << "\n255\n";
            for (int row = 0; row < picture.rows; ++row) {
                out.write(picture.ptr<char>(row), static_cast<std::streamsize>(picture.cols * 3));
            }
        }
        const bool camera = maker == Maker::camera;
        const auto output =
            m_folder.path() / ((camera ? "camera-" : "phone-") + std::to_string(megapixels) + "mp.jpg");
        // cjpeg is in libjpeg-turbo-progs (scripts/install-deps.sh).
        timeCommand({"/usr/bin/cjpeg", "-quality", "92", "-sample", camera ? "2x1" : "2x2", "-restart",
                     camera ? "4B" : "204B", "-outfile", output.string(), input.string()});
        std::filesystem::remove(input);
        return output;
    }

    ScratchFolder m_folder{"ulv-camera-bench"};
    std::map<std::pair<int, Maker>, std::filesystem::path> m_files;
};

CameraFiles& cameraFiles()
{
    static CameraFiles files;
    return files;
}

std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The CPU time of the whole process, helper threads included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The file read and decoded at 1/8 by libjpeg-turbo on this thread, as `tjbench -scale 1/8` does.
bool referenceDecoding(const std::filesystem::path& file, cv::Mat& pixels)
{
    const std::string bytes = readBytes(file);
    test::SerialJpegDecoder decoder;
    return decoder.readHeader(bytes, 1) && decoder.readPixels(pixels);
}

// Wall and CPU seconds of one call.
template <class Work> std::pair<double, double> measure(const Work& work)
{
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    work();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return {wall, cpuSeconds() - cpuBefore};
}

// A 600-pixel thumbnail's decoding from the file (read, banded decoding, reduction), then the
// reference on the same file, in turn. Arguments: megapixels, 0 camera / 1 phone.
void BM_CameraThumbnailAgainstLibjpeg(benchmark::State& state)
{
    const auto maker = state.range(1) == 0 ? Maker::camera : Maker::phone;
    const std::filesystem::path& file = cameraFiles().file(static_cast<int>(state.range(0)), maker);
    double oursWall = 0;
    double oursCpu = 0;
    double theirsWall = 0;
    double theirsCpu = 0;
    for (auto _ : state) {
        std::optional<Bitmap> thumbnail;
        const auto [wall, cpu] = measure([&] { thumbnail = decodeStill(file, 600); });
        if (!thumbnail) {
            state.SkipWithError("no picture");
            break;
        }
        cv::Mat reference;
        const auto [referenceWall, referenceCpu] = measure([&] {
            if (!referenceDecoding(file, reference)) {
                state.SkipWithError("libjpeg failed");
            }
        });
        state.SetIterationTime(wall);
        oursWall += wall;
        oursCpu += cpu;
        theirsWall += referenceWall;
        theirsCpu += referenceCpu;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.counters["ours_ms"] = 1000 * oursWall / n;
    state.counters["libjpeg_ms"] = 1000 * theirsWall / n;
    state.counters["ratio"] = oursWall / theirsWall;
    state.counters["cpu_ratio"] = oursCpu / theirsCpu;
}
BENCHMARK(BM_CameraThumbnailAgainstLibjpeg)
    ->ArgsProduct({{12, 24, 48}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// From the first request to the last picture, 100 distinct names of the 12 MP camera file through
// the shared service.
void BM_FirstDisplayOf100CameraThumbnails(benchmark::State& state)
{
    const std::filesystem::path& file = cameraFiles().file(12, Maker::camera);
    std::vector<std::filesystem::path> copies;
    for (int i = 0; i < 100; ++i) {
        copies.push_back(cameraFiles().folder() / ("copy-" + std::to_string(i) + ".jpg"));
        std::filesystem::remove(copies.back());
        std::filesystem::create_hard_link(file, copies.back());
    }
    for (auto _ : state) {
        PhotoRenderer renderer;
        const auto start = Clock::now();
        std::vector<QFuture<QImage>> futures;
        for (const auto& copy : copies) {
            futures.push_back(renderer.thumbnail(copy, "", Adjustments{}, false, 600));
        }
        for (auto& future : futures) {
            if (future.result().isNull()) {
                state.SkipWithError("no picture");
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_FirstDisplayOf100CameraThumbnails)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace ulv::bench
