// Organising 500 photos of about 3 MB from an inbox into the library, by their own dates (automatic
// arrangement, nothing rewritten) and dropped on a month (ExifTool rewrites every staged copy).
// Reports the executor's seconds and where they go: hashing, copying, flushing, the journal, the
// asset reads and ExifTool. The photos' capture dates are read in batches first, as the inbox scan
// does before any plan, and planning is timed apart. A second benchmark organises 500 and 5,000
// smaller photos, to see how the cost grows with their number.

#include "catalog/CaptureMetadataReader.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizationPlanner.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/FileOperations.h"
#include "platform/IcuDates.h"
#include "platform/ImageMetadata.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "support/Corpus.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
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

// The real file layer, timing each kind of call and counting how often each file is hashed. The
// engine calls it from its one worker.
class TimedFiles : public FileOperations
{
public:
    double hashing = 0;
    double copying = 0;
    double flushing = 0;
    double journal = 0;    // the manifest and its log, written and flushed
    double fsyncs = 0;     // every fsync, also those that end a copy or a journal write
    double removing = 0;   // removals
    double otherCalls = 0; // looks, folder walks, creations and renames
    double hashedBytes = 0;
    std::map<fs::path, int> hashesPerFile;

    std::string sha256(const fs::path& file) override
    {
        return timedHash(file, [&] { return FileOperations::sha256(file); });
    }
    std::string sha256At(const OpenFolder& folder, const std::string& name) override
    {
        return timedHash(folder.path() / name, [&] { return FileOperations::sha256At(folder, name); });
    }
    void copyFile(const fs::path& from, const fs::path& to, std::optional<mode_t> mode) override
    {
        timed(copying, [&] { FileOperations::copyFile(from, to, mode); });
    }
    void copyFileInto(const fs::path& from, const OpenFolder& folder, const std::string& name) override
    {
        timed(copying, [&] { FileOperations::copyFileInto(from, folder, name); });
    }
    void syncFile(const fs::path& file) override
    {
        timed(isJournal(file) ? journal : flushing, [&] { FileOperations::syncFile(file); });
    }
    void syncDirectory(const fs::path& folder) override
    {
        timed(flushing, [&] { FileOperations::syncDirectory(folder); });
    }
    void syncFolder(const OpenFolder& folder) override
    {
        timed(flushing, [&] { FileOperations::syncFolder(folder); });
    }
    void writeFileAtomically(const fs::path& file, std::string_view data) override
    {
        timed(isJournal(file) ? journal : flushing, [&] { FileOperations::writeFileAtomically(file, data); });
    }
    void appendToFile(const fs::path& file, std::string_view data) override
    {
        timed(journal, [&] { FileOperations::appendToFile(file, data); });
    }
    // The times of a run of `total` seconds.
    void report(benchmark::State& state, double total) const
    {
        state.counters["hashing_s"] = hashing;
        state.counters["copying_s"] = copying;
        state.counters["flushing_s"] = flushing;
        state.counters["journal_s"] = journal;
        state.counters["journal_share"] = journal / total;
        state.counters["fsync_s"] = fsyncs;
        state.counters["removing_s"] = removing;
        state.counters["other_calls_s"] = otherCalls;
    }

    std::optional<FileStatus> linkStatus(const fs::path& path) override
    {
        return timed(otherCalls, [&] { return FileOperations::linkStatus(path); });
    }
    bool isAccessible(const fs::path& path, int mode) override
    {
        return timed(otherCalls, [&] { return FileOperations::isAccessible(path, mode); });
    }
    std::optional<std::uint32_t> inodeFlags(const fs::path& path) override
    {
        return timed(otherCalls, [&] { return FileOperations::inodeFlags(path); });
    }
    void createEmptyFile(const fs::path& file) override
    {
        timed(otherCalls, [&] { FileOperations::createEmptyFile(file); });
    }
    void removeFile(const fs::path& file) override
    {
        timed(removing, [&] { FileOperations::removeFile(file); });
    }
    OpenFolder openGrantedFolder(const GrantedFolder& folder) override
    {
        return timed(otherCalls, [&] { return FileOperations::openGrantedFolder(folder); });
    }
    OpenFolder openFolderBelow(const OpenFolder& base, const fs::path& relative, bool create) override
    {
        return timed(otherCalls, [&] { return FileOperations::openFolderBelow(base, relative, create); });
    }
    std::optional<FileStatus> statusAt(const OpenFolder& folder, const std::string& name) override
    {
        return timed(otherCalls, [&] { return FileOperations::statusAt(folder, name); });
    }
    void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        timed(otherCalls, [&] { FileOperations::publishAt(folder, from, to); });
    }
    void replaceAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        timed(otherCalls, [&] { FileOperations::replaceAt(folder, from, to); });
    }
    void removeFileAt(const OpenFolder& folder, const std::string& name) override
    {
        timed(removing, [&] { FileOperations::removeFileAt(folder, name); });
    }

protected:
    void flushDescriptor(int descriptor, const fs::path& what) override
    {
        const auto start = Clock::now();
        FileOperations::flushDescriptor(descriptor, what);
        fsyncs += secondsSince(start);
    }

private:
    static bool isJournal(const fs::path& file)
    {
        return file.filename() == "manifest.json" || file.filename() == "manifest.log";
    }
    // Nested calls (a walk inside a check) are counted once, by the outermost.
    template <typename Call> auto timed(double& total, const Call& call) -> decltype(call())
    {
        const auto start = Clock::now();
        struct Add
        {
            double& total;
            Clock::time_point start;
            int& depth;
            ~Add()
            {
                if (--depth == 0) {
                    total += secondsSince(start);
                }
            }
        } add{total, start, ++m_depth};
        return call();
    }
    template <typename Call> std::string timedHash(const fs::path& file, const Call& call)
    {
        const auto start = Clock::now();
        auto digest = call();
        hashing += secondsSince(start);
        hashedBytes += static_cast<double>(fs::file_size(file));
        ++hashesPerFile[file];
        return digest;
    }

    int m_depth = 0;
};

// Seconds added up from several threads.
class SharedSeconds
{
public:
    template <typename Call> auto time(const Call& call)
    {
        const auto start = Clock::now();
        struct Add
        {
            SharedSeconds& seconds;
            Clock::time_point start;
            ~Add()
            {
                const std::lock_guard lock(seconds.m_mutex);
                seconds.m_total += secondsSince(start);
            }
        } add{*this, start};
        return call();
    }
    double total() const
    {
        const std::lock_guard lock(m_mutex);
        return m_total;
    }

private:
    mutable std::mutex m_mutex;
    double m_total = 0;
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

// A scratch folder with an inbox, a library folder and a data directory.
struct OrganizeFolders
{
    ScratchFolder scratch;
    fs::path inbox = scratch.path() / "Buzón";
    fs::path root = scratch.path() / "Fotos";
    fs::path data = scratch.path() / "datos";

    explicit OrganizeFolders(const char* prefix) : scratch(prefix)
    {
        fs::create_directories(root);
        fs::create_directories(data);
    }
};

void organize(benchmark::State& state, ImportDateMode mode)
{
    const int count = static_cast<int>(state.range(0));
    const OrganizeFolders folders("ulv-bench-organize");
    const auto& [scratch, inbox, root, data] = folders;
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

    // The inbox has long been on disk when a user organises it: its writing is not left to overlap
    // the run (it did, and grew with the number of photos).
    ::sync();
    TimedFiles files;
    SharedSeconds assetReads;
    SharedSeconds rewriting;
    double readingBack = 0;
    double total = 0;
    std::size_t readerRuns = 0;
    for (auto _ : state) {
        OrganizerServices services;
        services.files = &files;
        const auto realRead = defaultAssetReader();
        services.readAsset = [&](const fs::path& file, const fs::path& folder, bool quick) {
            return assetReads.time([&] { return realRead(file, folder, quick); });
        };
        const auto realPriming = defaultCaptureDatePriming();
        services.primeCaptureDates = [&](const std::vector<fs::path>& batch, const CancellationToken& token) {
            const auto start = Clock::now();
            realPriming(batch, token);
            readingBack += secondsSince(start);
        };
        services.rewriteCaptureDate = [&](const fs::path& file, Date date,
                                          const std::optional<std::string>& zone, bool isVideo) {
            rewriting.time([&] { rewriteCaptureDate(file, date, zone, isVideo); });
        };
        const auto runsBefore = reader.toolRunCount();
        const auto start = Clock::now();
        const auto journal = executeOrganization(plan, data, Catalog{}, {}, CancellationToken(), services);
        total = secondsSince(start);
        state.SetIterationTime(total);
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
    files.report(state, total);
    state.counters["hash_GBps"] = files.hashing > 0 ? files.hashedBytes / files.hashing / 1e9 : 0;
    state.counters["hashes_per_file_max"] = maxHashes;
    state.counters["hashes_per_item"] = static_cast<double>(hashes) / static_cast<double>(sources.size());
    // Added up over the threads that run them at once: hashing, decoding and ExifTool reading inside.
    state.counters["asset_reads_s"] = assetReads.total();
    state.counters["exiftool_rewrite_s"] = rewriting.total(); // added up over the threads
    state.counters["exiftool_read_back_s"] = readingBack;     // the new dates, 128 copies a run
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

// Organising `count` photos of about 300 KB by their own dates, with the plan made here (the planner
// is measured apart): how the execution's cost grows with the number of photos, and the journal's part.
void BM_OrganizeScaling(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const OrganizeFolders folders("ulv-bench-scaling");
    const auto& [scratch, inbox, root, data] = folders;
    makeTaggedPhotos(inbox, count, 250000);
    const auto sources = filesBelow(inbox);

    ImportPlan plan;
    plan.root = root;
    plan.dateMode = ImportDateMode::captureMetadata;
    plan.grantedRoots = {grantFolder(inbox), grantFolder(root)};
    double sourceBytes = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ImportItem item;
        item.source = sources[i];
        char month[8];
        std::snprintf(month, sizeof month, "%02zu", 1 + i % 12);
        item.destination = root / "2019" / month / sources[i].filename();
        item.originalHash = sha256OfFile(sources[i]);
        item.sourceBytes = static_cast<std::int64_t>(fs::file_size(sources[i]));
        sourceBytes += static_cast<double>(item.sourceBytes);
        plan.items.push_back(std::move(item));
    }

    // The inbox has long been on disk when a user organises it: its writing is not left to overlap
    // the run (it did, and grew with the number of photos).
    ::sync();
    TimedFiles files;
    double total = 0;
    for (auto _ : state) {
        OrganizerServices services;
        services.files = &files;
        const auto start = Clock::now();
        const auto journal = executeOrganization(plan, data, Catalog{}, {}, CancellationToken(), services);
        total = secondsSince(start);
        state.SetIterationTime(total);
        benchmark::DoNotOptimize(journal.records.size());
    }
    state.counters["files"] = static_cast<double>(sources.size());
    state.counters["MB_per_file"] = sourceBytes / static_cast<double>(sources.size()) / 1e6;
    state.counters["ms_per_file"] = total * 1e3 / static_cast<double>(sources.size());
    files.report(state, total);
}

BENCHMARK(BM_OrganizeScaling)->Arg(500)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The CPU time and context switches of this process's threads so far.
struct ProcessTimes
{
    double cpuSeconds = 0;
    double voluntarySwitches = 0;
    double involuntarySwitches = 0;

    ProcessTimes& operator+=(const ProcessTimes& other)
    {
        cpuSeconds += other.cpuSeconds;
        voluntarySwitches += other.voluntarySwitches;
        involuntarySwitches += other.involuntarySwitches;
        return *this;
    }

    ProcessTimes operator-(const ProcessTimes& other) const
    {
        return {cpuSeconds - other.cpuSeconds, voluntarySwitches - other.voluntarySwitches,
                involuntarySwitches - other.involuntarySwitches};
    }
};

ProcessTimes processTimes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_nvcsw),
            static_cast<double>(usage.ru_nivcsw)};
}

// Planning alone: 500 photos of about 3 MB whose capture dates the reader has cached (as after the
// inbox scan). Every planned file is read in full (checksum, decoding check); no ExifTool runs.
void plan(benchmark::State& state, ImportDateMode mode)
{
    const int count = static_cast<int>(state.range(0));
    ScratchFolder scratch("ulv-bench-plan");
    const auto inbox = scratch.path() / "Buzón";
    const auto root = scratch.path() / "Fotos";
    fs::create_directories(root);
    makePhotos(inbox, count, 3e6);
    const auto sources = filesBelow(inbox);
    auto& reader = CaptureMetadataReader::shared();
    for (std::size_t i = 0; i < sources.size(); i += 128) {
        const auto end = std::min(sources.size(), i + 128);
        reader.readCaptureDates(std::vector<fs::path>(sources.begin() + static_cast<long>(i),
                                                      sources.begin() + static_cast<long>(end)));
    }
    std::size_t items = 0;
    std::size_t runs = 0;
    // Whether the reading threads wait for one another or for cores: the process's CPU time over
    // the wall time is how many of them ran on average; its voluntary switches are waits (locks,
    // the pipeline, the disk), the involuntary ones cores taken by other programs.
    double wall = 0;
    ProcessTimes used;
    for (auto _ : state) {
        const auto runsBefore = reader.toolRunCount();
        const ProcessTimes before = processTimes();
        const auto start = Clock::now();
        const auto planned = planOrganization(sources, root, appCalendar().date(2023, 7, 1),
                                              DropPrecision::month, nullptr, mode);
        wall += secondsSince(start);
        used += processTimes() - before;
        runs += reader.toolRunCount() - runsBefore;
        items = planned.items.size();
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["threads_running_on_average"] = used.cpuSeconds / wall;
    state.counters["waits_per_file"] =
        used.voluntarySwitches / iterations / static_cast<double>(sources.size());
    state.counters["preemptions_per_file"] =
        used.involuntarySwitches / iterations / static_cast<double>(sources.size());
    // The same reads one file after the other on one thread, as planning made them before.
    const auto read = defaultAssetReader();
    const auto start = Clock::now();
    for (const auto& file : sources) {
        if (mode == ImportDateMode::captureMetadata) {
            benchmark::DoNotOptimize(read(file, file.parent_path(), true));
        }
        benchmark::DoNotOptimize(read(file, file.parent_path(), false));
    }
    state.counters["reads_on_one_thread_s"] = secondsSince(start);
    // Where one photo's reads go, on one thread: the checksum, the decoding check, and the rest (the
    // metadata read once or twice, the file's status, the cached capture date).
    auto partStart = Clock::now();
    for (const auto& file : sources) {
        benchmark::DoNotOptimize(sha256OfFile(file));
    }
    const double hashing = secondsSince(partStart);
    partStart = Clock::now();
    for (const auto& file : sources) {
        benchmark::DoNotOptimize(decodesThumbnail(file));
    }
    const double decoding = secondsSince(partStart);
    const double perFile = 1e3 / static_cast<double>(sources.size());
    state.counters["one_thread_hash_ms_per_file"] = hashing * perFile;
    state.counters["one_thread_decoding_check_ms_per_file"] = decoding * perFile;
    state.counters["one_thread_rest_ms_per_file"] =
        (state.counters["reads_on_one_thread_s"] - hashing - decoding) * perFile;
    state.counters["files"] = static_cast<double>(sources.size());
    state.counters["items"] = static_cast<double>(items);
    state.counters["exiftool_runs"] = static_cast<double>(runs);
}

void BM_PlanAutomaticArrangement(benchmark::State& state)
{
    plan(state, ImportDateMode::captureMetadata);
}

void BM_PlanAssignedDate(benchmark::State& state)
{
    plan(state, ImportDateMode::assignedDate);
}

BENCHMARK(BM_OrganizeAutomaticArrangement)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OrganizeAssignedDate)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PlanAutomaticArrangement)->Arg(500)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_PlanAssignedDate)->Arg(500)->Iterations(2)->Unit(benchmark::kSecond);

} // namespace
} // namespace ulv::bench
