// Scans of a library folder: the first scan of new photos against one ExifTool batch read of the
// same files, and the rescan of an unchanged library, which must hash nothing and start no ExifTool.

#include "catalog/CaptureMetadataReader.h"
#include "catalog/OriginalsScan.h"
#include "platform/Sha256.h"
#include "support/Corpus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace ulv::bench {
namespace {

void BM_FirstScanOfNewPhotos(benchmark::State& state)
{
    static PhotoFolder photos("ulv-bench-first-scan", 2000);
    double seconds = 0;
    double exiftool = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        CaptureMetadataReader reader; // cold cache: every file goes to ExifTool
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            scanOriginals(photos.folder.path(), {}, CancellationToken(), realFileSystem(), reader);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs += reader.toolRunCount();
        if (result.assets.size() != photos.files.size()) {
            state.SkipWithError("the scan missed files");
        }
        // One run over all the files, right after each scan so both meet the same load.
        exiftool += exiftoolBatchSeconds(photos.files);
    }
    seconds /= static_cast<double>(state.iterations());
    exiftool /= static_cast<double>(state.iterations());
    // ExifTool alone, in runs of the scan's size one after the other (what the scan would take if
    // reading the files cost nothing), and in runs of 128, the size the scan used before: each run
    // costs its start besides its files.
    const auto runsOf = [&](std::size_t size) {
        double total = 0;
        for (std::size_t i = 0; i < photos.files.size(); i += size) {
            const auto end = std::min(photos.files.size(), i + size);
            total += exiftoolBatchSeconds({photos.files.begin() + static_cast<std::ptrdiff_t>(i),
                                           photos.files.begin() + static_cast<std::ptrdiff_t>(end)});
        }
        return total;
    };
    const double scanRuns = runsOf(kScanCaptureRunSize);
    const double runsOf128 = runsOf(128);
    state.counters["files_per_s"] = static_cast<double>(photos.files.size()) / seconds;
    state.counters["exiftool_batch_s"] = exiftool;
    state.counters["exiftool_scan_runs_s"] = scanRuns;
    state.counters["exiftool_runs_of_128_s"] = runsOf128;
    state.counters["scan_over_exiftool"] = seconds / exiftool;
    state.counters["exiftool_runs"] = static_cast<double>(runs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstScanOfNewPhotos)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RescanOfUnchangedLibrary(benchmark::State& state)
{
    static PhotoFolder photos("ulv-bench-rescan", 10000);
    static const auto catalog = scanOriginals(photos.folder.path(), {}, CancellationToken()).assets;
    std::uint64_t hashed = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        // A new reader, as after a restart: its cache is empty, yet nothing needs ExifTool.
        CaptureMetadataReader reader;
        const auto hashedBefore = sha256OfFileCount();
        const auto result =
            scanOriginals(photos.folder.path(), catalog, CancellationToken(), realFileSystem(), reader);
        hashed += sha256OfFileCount() - hashedBefore;
        runs += reader.toolRunCount();
        const auto merged = Catalog::mergeScan(catalog, result.assets, result.complete);
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["files"] = static_cast<double>(photos.files.size());
    state.counters["files_hashed"] = static_cast<double>(hashed);
    state.counters["exiftool_runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_RescanOfUnchangedLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace ulv::bench
