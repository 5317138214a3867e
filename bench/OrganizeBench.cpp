// Organising 500 photos of about 3 MB from an inbox into the library, by their own dates (automatic
// arrangement, nothing rewritten) and dropped on a month (ExifTool rewrites every staged copy).
// Reports the executor's seconds and where they go: hashing, copying, flushing, the journal, the
// asset reads and ExifTool. The photos' capture dates are read in batches first, as the inbox scan
// does before any plan, and planning is timed apart.

#include "catalog/CaptureMetadataReader.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizationPlanner.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/FileOperations.h"
#include "platform/IcuDates.h"
#include "support/Corpus.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>

namespace ulv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The real file layer, timing each kind of call and counting how often each file is hashed.
class TimedFiles : public FileOperations
{
public:
    double hashing = 0;
    double copying = 0;
    double flushing = 0;
    double journal = 0;
    double hashedBytes = 0;
    std::map<fs::path, int> hashesPerFile;

    std::string sha256(const fs::path& file) override
    {
        const auto start = Clock::now();
        auto digest = FileOperations::sha256(file);
        hashing += secondsSince(start);
        hashedBytes += static_cast<double>(fs::file_size(file));
        ++hashesPerFile[file];
        return digest;
    }
    void copyFile(const fs::path& from, const fs::path& to, std::optional<mode_t> mode) override
    {
        const auto start = Clock::now();
        FileOperations::copyFile(from, to, mode);
        copying += secondsSince(start);
    }
    void syncFile(const fs::path& file) override
    {
        const auto start = Clock::now();
        FileOperations::syncFile(file);
        flushing += secondsSince(start);
    }
    void syncDirectory(const fs::path& folder) override
    {
        const auto start = Clock::now();
        FileOperations::syncDirectory(folder);
        flushing += secondsSince(start);
    }
    void writeFileAtomically(const fs::path& file, std::string_view data) override
    {
        const auto start = Clock::now();
        FileOperations::writeFileAtomically(file, data);
        journal += secondsSince(start);
    }
};

// `count` distinct JPEGs of noise close to `bytes` each, tagged once with ExifTool (capture date and
// offset) and copied with one distinct capture date each.
void makePhotos(const fs::path& folder, int count, double bytes)
{
    fs::create_directories(folder);
    const auto templatePath = folder / ".plantilla.jpg";
    int side = static_cast<int>(std::sqrt(bytes / 1.17)); // noise at quality 95: ~1.17 bytes a pixel
    for (int attempt = 0; attempt < 3; ++attempt) {
        QImage image(side, side, QImage::Format_RGB32);
        std::mt19937 random(7);
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < side; ++x) {
                line[x] = qRgb(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                               static_cast<int>(random() % 256));
            }
        }
        image.save(QString::fromStdString(templatePath.string()), "JPEG", 95);
        const double ratio = bytes / static_cast<double>(fs::file_size(templatePath));
        if (ratio > 0.95 && ratio < 1.05) {
            break;
        }
        side = static_cast<int>(side * std::sqrt(ratio));
    }
    const std::string marker = "2000:01:01 00:00:00";
    ProcessRequest tag;
    tag.program = "/usr/bin/perl";
    tag.args = {exifToolURL().string(),
                "-overwrite_original",
                "-q",
                "-EXIF:DateTimeOriginal=" + marker,
                "-EXIF:OffsetTimeOriginal=-06:00",
                "-EXIF:Make=ULV",
                "--",
                templatePath.string()};
    tag.timeLimit = std::chrono::seconds(60);
    if (runProcess(tag).exitStatus != 0) {
        throw std::runtime_error("ExifTool could not tag the template");
    }
    std::string content = readWholeFile(templatePath);
    fs::remove(templatePath);
    const auto at = content.find(marker);
    if (at == std::string::npos) {
        throw std::runtime_error("the template carries no capture date");
    }
    for (int i = 0; i < count; ++i) {
        char capture[32];
        std::snprintf(capture, sizeof capture, "2019:%02d:%02d %02d:%02d:00", 1 + i % 12, 1 + i % 28, i % 24,
                      i % 60);
        content.replace(at, marker.size(), capture);
        const auto file =
            folder / ("lote-" + std::to_string(i / 250)) / ("IMG_" + std::to_string(1000 + i) + ".JPG");
        fs::create_directories(file.parent_path());
        writeFileAtomically(file, content, 0644);
    }
}

std::vector<fs::path> filesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void organize(benchmark::State& state, ImportDateMode mode)
{
    const int count = static_cast<int>(state.range(0));
    ScratchFolder scratch("ulv-bench-organize");
    const auto inbox = scratch.path() / "Buzón";
    const auto root = scratch.path() / "Fotos";
    const auto data = scratch.path() / "datos";
    fs::create_directories(root);
    fs::create_directories(data);
    makePhotos(inbox, count, 3e6);
    const auto sources = filesBelow(inbox);
    double sourceBytes = 0;
    for (const auto& file : sources) {
        sourceBytes += static_cast<double>(fs::file_size(file));
    }

    auto& reader = CaptureMetadataReader::shared();
    for (std::size_t i = 0; i < sources.size(); i += 128) {
        const auto end = std::min(sources.size(), i + 128);
        reader.readCaptureDates(std::vector<fs::path>(sources.begin() + static_cast<long>(i),
                                                      sources.begin() + static_cast<long>(end)));
    }
    const auto planStart = Clock::now();
    auto plan =
        planOrganization(sources, root, appCalendar().date(2023, 7, 1), DropPrecision::month, nullptr, mode);
    const double planning = secondsSince(planStart);
    plan.grantedRoots = {grantFolder(inbox), grantFolder(root)};

    TimedFiles files;
    double assetReads = 0;
    double rewriting = 0;
    double readingBack = 0;
    std::size_t readerRuns = 0;
    for (auto _ : state) {
        OrganizerServices services;
        services.files = &files;
        const auto realRead = defaultAssetReader();
        services.readAsset = [&](const fs::path& file, const fs::path& folder, bool quick) {
            const auto start = Clock::now();
            auto asset = realRead(file, folder, quick);
            assetReads += secondsSince(start);
            return asset;
        };
        const auto realPriming = defaultCaptureDatePriming();
        services.primeCaptureDates = [&](const std::vector<fs::path>& batch, const CancellationToken& token) {
            const auto start = Clock::now();
            realPriming(batch, token);
            readingBack += secondsSince(start);
        };
        services.rewriteCaptureDate = [&](const fs::path& file, Date date,
                                          const std::optional<std::string>& zone, bool isVideo) {
            const auto start = Clock::now();
            rewriteCaptureDate(file, date, zone, isVideo);
            rewriting += secondsSince(start);
        };
        const auto runsBefore = reader.toolRunCount();
        const auto start = Clock::now();
        const auto journal = executeOrganization(plan, data, Catalog{}, {}, CancellationToken(), services);
        state.SetIterationTime(secondsSince(start));
        readerRuns = reader.toolRunCount() - runsBefore;
        benchmark::DoNotOptimize(journal.records.size());
    }

    int maxHashes = 0;
    int hashes = 0;
    for (const auto& [file, times] : files.hashesPerFile) {
        maxHashes = std::max(maxHashes, times);
        hashes += times;
    }
    state.counters["files"] = static_cast<double>(sources.size());
    state.counters["MB_per_file"] = sourceBytes / static_cast<double>(sources.size()) / 1e6;
    state.counters["planning_s"] = planning;
    state.counters["hashing_s"] = files.hashing;
    state.counters["hash_GBps"] = files.hashing > 0 ? files.hashedBytes / files.hashing / 1e9 : 0;
    state.counters["hashes_per_file_max"] = maxHashes;
    state.counters["hashes_per_item"] = static_cast<double>(hashes) / static_cast<double>(sources.size());
    state.counters["copying_s"] = files.copying;
    state.counters["flushing_s"] = files.flushing;
    state.counters["journal_s"] = files.journal;
    state.counters["asset_reads_s"] = assetReads; // hashing, decoding and ExifTool reading inside
    state.counters["exiftool_rewrite_s"] = rewriting;
    state.counters["exiftool_read_back_s"] = readingBack; // the new dates, 128 copies a run
    state.counters["exiftool_reader_runs"] = static_cast<double>(readerRuns);
}

void BM_OrganizeAutomaticArrangement(benchmark::State& state)
{
    organize(state, ImportDateMode::captureMetadata);
}

void BM_OrganizeAssignedDate(benchmark::State& state)
{
    organize(state, ImportDateMode::assignedDate);
}

BENCHMARK(BM_OrganizeAutomaticArrangement)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OrganizeAssignedDate)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace ulv::bench
