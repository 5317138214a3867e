// The photo store's organising road as the window drives it: the plan preview of an inbox arranged
// by its own capture dates, set against one ExifTool batch read of the same photos; the completion
// of an organisation after its files moved, and the scan of a large inbox with the memory its
// preview takes, both against one ExifTool batch; and the reload of the change history, which must
// publish within 200 ms so that the history opens at once.

#include "catalog/CaptureMetadataReader.h"
#include "design/SheetFrame.h"
#include "inbox/views/ImportPreviewSheet.h"
#include "organizer/ChangeHistory.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Sha256.h"
#include "screens/ScreenRegistry.h"
#include "store/Bookmark.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ulv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kInboxPhotos = 2000;
constexpr std::size_t kJournals = 200;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

PhotoStoreOptions benchOptions()
{
    PhotoStoreOptions options;
    options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
    options.saveDelay = std::chrono::hours(1);
    options.rescanInterval = std::chrono::hours(1);
    return options;
}

// Sleeps in the event loop until `done` holds, so that the main thread is idle while the store's
// workers run, as in the window.
void runEventsUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The capture-date cache keys each file by its change fingerprint (modification and status-change
// times among them): after this every file is new to it, while its bytes stay the same.
void touchFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    }
}

// A store on `workspace`/datos with the empty library `workspace`/Fotos open.
std::unique_ptr<PhotoStore> openEmptyLibrary(const fs::path& workspace,
                                             PhotoStoreOptions options = benchOptions())
{
    const fs::path library = workspace / "Fotos";
    fs::create_directories(library);
    auto store = std::make_unique<PhotoStore>(workspace / "datos", std::nullopt, std::move(options));
    store->openLibrary(library, LibraryReference{Uuid::random(), "", ""});
    runEventsUntil([&] { return !store->openingLibrary() && !store->scanning(); });
    return store;
}

// Reads the inbox and waits for its preview; false when the scan failed.
bool scanInbox(PhotoStore& store, const fs::path& inbox)
{
    store.startStagingScan(inbox);
    runEventsUntil([&] { return store.stagingScanState().kind() != FolderPreviewState::Kind::loading; });
    return store.stagingScanState().kind() == FolderPreviewState::Kind::ready;
}

// ---- Plan preview of the inbox --------------------------------------------------------------------

struct InboxFixture
{
    PhotoFolder inbox{"ulv-bench-inbox", kInboxPhotos};
    ScratchFolder workspace{"ulv-bench-organizing"};
    std::unique_ptr<PhotoStore> store;
    double exiftoolBatch = 0;

    InboxFixture() : store(openEmptyLibrary(workspace.path()))
    {
        exiftoolBatch = exiftoolBatchSeconds(inbox.files);
    }

    void touchPhotos() const { touchFiles(inbox.files); }
};

InboxFixture& inboxFixture()
{
    static InboxFixture instance;
    return instance;
}

enum class CaptureCache
{
    warmFromScan, // the normal road: the inbox scan has just read every capture date
    cold,         // the files changed since the scan, so the planner reads them with ExifTool again
};

// Each iteration reads the inbox as new (every file changed since the last look), then times the
// preview from the request to the published plan. A cold cache here still finds the files in the
// page cache: only the capture dates are read afresh.
void previewInbox(benchmark::State& state, CaptureCache cache)
{
    auto& f = inboxFixture();
    auto& reader = CaptureMetadataReader::shared();
    double scanning = 0;
    double planning = 0;
    std::size_t scanRuns = 0;
    std::size_t planRuns = 0;
    std::size_t planned = 0;
    std::string failure;
    for (auto _ : state) {
        f.touchPhotos();
        auto runsBefore = reader.toolRunCount();
        auto start = Clock::now();
        const bool scanned = scanInbox(*f.store, f.inbox.folder.path());
        scanning += secondsSince(start);
        scanRuns += reader.toolRunCount() - runsBefore;
        if (!scanned) {
            state.SkipWithError("the inbox scan failed");
            break;
        }
        if (cache == CaptureCache::cold) {
            f.touchPhotos();
        }

        runsBefore = reader.toolRunCount();
        start = Clock::now();
        f.store->previewAutomaticArrangement();
        runEventsUntil([&] { return !f.store->loadingStaging(); });
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        planning += seconds;
        planRuns += reader.toolRunCount() - runsBefore;
        if (!f.store->importPlan()) {
            failure = f.store->error().value_or("no plan");
            state.SkipWithError(failure.c_str());
            break;
        }
        planned = f.store->importPlan()->items.size();
        f.store->setImportPlan(std::nullopt);
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["photos_planned"] = static_cast<double>(planned);
    state.counters["inbox_scan_s"] = scanning / iterations;
    state.counters["scan_exiftool_runs"] = static_cast<double>(scanRuns) / iterations;
    state.counters["plan_exiftool_runs"] = static_cast<double>(planRuns) / iterations;
    state.counters["exiftool_batch_s"] = f.exiftoolBatch;
    state.counters["plan_over_exiftool"] = planning / iterations / f.exiftoolBatch;
}

void BM_InboxPlanPreview(benchmark::State& state)
{
    previewInbox(state, CaptureCache::warmFromScan);
}
BENCHMARK(BM_InboxPlanPreview)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InboxPlanPreviewColdCache(benchmark::State& state)
{
    previewInbox(state, CaptureCache::cold);
}
BENCHMARK(BM_InboxPlanPreviewColdCache)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The completion after moving, and large inboxes ------------------------------------------------

// One ExifTool run with a scan's reading arguments over all `files`, which it takes from a file
// (ExifTool's -@), so that any number of them fits.
double exiftoolListSeconds(const std::vector<std::string>& files, const fs::path& scratch)
{
    std::vector<std::string> args = exifToolReadingArguments("/usr/bin/exiftool", files);
    // The script and its -config pair must stay on the command line.
    const fs::path list = scratch / "exiftool-args.txt";
    {
        std::ofstream out(list);
        for (std::size_t i = 3; i < args.size(); ++i) {
            out << args[i] << '\n';
        }
    }
    return timeCommand({"/usr/bin/perl", args[0], args[1], args[2], "-@", list.string()});
}

// The peak resident memory (VmHWM) of this process since the last resetPeakMemory, in MiB.
// A figure of /proc/self/status in MiB ("VmHWM:" the peak, "VmRSS:" the present).
double statusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        double kilobytes = 0;
        if (key == field && status >> kilobytes) {
            return kilobytes / 1024.0;
        }
    }
    return -1;
}

// Processor seconds (user and system) of this process or of its reaped children so far.
double processorSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakMemoryMiB()
{
    return statusMiB("VmHWM:");
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// "<what>_s" and "exiftool_batch_s" per iteration from the totals over all iterations, their ratio
// "<what>_over_exiftool", and the ExifTool runs per iteration.
void reportAgainstExifTool(benchmark::State& state, const std::string& what, double seconds, double exiftool,
                           std::size_t runs)
{
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters[what + "_s"] = seconds / iterations;
    state.counters["exiftool_batch_s"] = exiftool / iterations;
    state.counters[what + "_over_exiftool"] = seconds / exiftool;
    state.counters["exiftool_runs"] = static_cast<double>(runs) / iterations;
}

// When the completion's ExifTool runs over the moved files began and ended, seen through the store's
// priming of their capture dates (the real one, wrapped; the files themselves are read with the real
// reader meanwhile). Only the read-back primes capture dates in an automatic arrangement.
class ReadBackClock
{
public:
    OrganizerServices services()
    {
        OrganizerServices services;
        services.primeCaptureDates = [this, prime = defaultCaptureDatePriming()](
                                         const std::vector<fs::path>& files, const CancellationToken& stop) {
            {
                const std::lock_guard lock(m_mutex);
                m_start = m_start.value_or(Clock::now());
            }
            prime(files, stop);
            const std::lock_guard lock(m_mutex);
            m_end = Clock::now();
        };
        return services;
    }

    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_start.reset();
        m_end.reset();
    }

    std::optional<std::pair<Clock::time_point, Clock::time_point>> span()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_start || !m_end) {
            return std::nullopt;
        }
        return std::pair(*m_start, *m_end);
    }

private:
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_start;
    std::optional<Clock::time_point> m_end;
};

// From the moment the last file has moved (the progress reaches its end) to the completion's end
// on the main thread: every moved file read again (checksum, decoding check, capture date) and
// the catalog written. Each iteration organises a new inbox of 2,000 photos into an empty library,
// so the capture dates of the moved files are new to the reader, as after a real move. Then one
// ExifTool batch over the moved files. The completion is reported in three parts: from the last
// move to the read-back's first ExifTool run (the engine's end of the journal), the read-back's
// runs, and from their end to the completion's end on the main thread (the reads not yet done
// then, the catalog written and published).
void BM_CompletionAfterMoving(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto& reader = CaptureMetadataReader::shared();
    ReadBackClock readBack;
    double completion = 0;
    double exiftool = 0;
    double journalEnd = 0;
    double toolRuns = 0;
    double afterRuns = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        ScratchFolder workspace("ulv-bench-completion");
        const fs::path inbox = workspace.path() / "Buzón";
        makeTaggedPhotos(inbox, count);
        PhotoStoreOptions options = benchOptions();
        options.organizer = readBack.services();
        auto store = openEmptyLibrary(workspace.path(), std::move(options));
        std::optional<ImportPlan> plan;
        if (scanInbox(*store, inbox)) {
            store->previewAutomaticArrangement();
            runEventsUntil([&] { return !store->loadingStaging(); });
            plan = store->importPlan();
        }
        if (!plan || plan->items.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("no plan of every photo");
            break;
        }
        std::optional<Clock::time_point> moved;
        QObject::connect(store.get(), &PhotoStore::organizationProgressChanged, store.get(), [&] {
            if (!moved && store->organizationProgress() >= 1.0) {
                moved = Clock::now();
            }
        });
        readBack.reset();
        const std::size_t runsBefore = reader.toolRunCount();
        store->confirmOrganization(*plan);
        runEventsUntil([&] { return !store->organizing(); });
        const auto ended = Clock::now();
        const auto readSpan = readBack.span();
        if (!moved || !readSpan || store->error()) {
            state.SkipWithError(store->error().value_or("the progress never reached its end").c_str());
            break;
        }
        const double seconds = std::chrono::duration<double>(ended - *moved).count();
        state.SetIterationTime(seconds);
        completion += seconds;
        journalEnd += std::chrono::duration<double>(readSpan->first - *moved).count();
        toolRuns += std::chrono::duration<double>(readSpan->second - readSpan->first).count();
        afterRuns += std::chrono::duration<double>(ended - readSpan->second).count();
        runs += reader.toolRunCount() - runsBefore;
        std::vector<std::string> destinations;
        for (const ImportItem& item : plan->items) {
            destinations.push_back(item.destination.string());
        }
        exiftool += exiftoolListSeconds(destinations, workspace.path());
    }
    reportAgainstExifTool(state, "completion", completion, exiftool, runs);
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["journal_end_s"] = journalEnd / iterations;
    state.counters["read_back_runs_s"] = toolRuns / iterations;
    state.counters["after_runs_s"] = afterRuns / iterations;
}
BENCHMARK(BM_CompletionAfterMoving)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The part of that completion that reads the moved files again (readMovedFiles, as a restore reads
// its files too) over 2,000 photos whose capture dates are new to the reader, against one ExifTool
// batch over them, in pairs whose order alternates: the same batch run twice in a row differs by a
// third on a loaded machine, so `read_back_over_exiftool_median`, the median of the pairs' ratios,
// says more than the ratio of the sums. Apart: `read_back_runs_s` from the first ExifTool run's start
// to the last one's end, `after_runs_s` from then to the read-back's end, the processor time of this
// process (`reading_cpu_s`, the reading threads) and of the tool (`tool_cpu_s`) during the
// read-back, and the tool's in the batch (`exiftool_batch_cpu_s`).
void BM_ReadBackOfMovedFiles(benchmark::State& state)
{
    static PhotoFolder photos("ulv-bench-read-back", 2000);
    std::vector<ChangeRecord> records(photos.files.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].destination = photos.files[i];
    }
    auto& reader = CaptureMetadataReader::shared();
    ReadBackClock readBack;
    const OrganizerServices services = readBack.services();
    double reading = 0;
    double exiftool = 0;
    double toolRuns = 0;
    double afterRuns = 0;
    double readingCpu = 0;
    double toolCpu = 0;
    double batchCpu = 0;
    std::vector<double> ratios;
    std::size_t runs = 0;
    const auto batch = [&] {
        const double before = processorSeconds(RUSAGE_CHILDREN);
        const double seconds = exiftoolListSeconds(photos.files, photos.folder.path());
        batchCpu += processorSeconds(RUSAGE_CHILDREN) - before;
        exiftool += seconds;
        return seconds;
    };
    for (auto _ : state) {
        const bool batchFirst = ratios.size() % 2 == 1;
        const double batchBefore = batchFirst ? batch() : 0;
        touchFiles(photos.files);
        readBack.reset();
        const std::size_t runsBefore = reader.toolRunCount();
        const double selfBefore = processorSeconds(RUSAGE_SELF);
        const double childrenBefore = processorSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        const auto assets = readMovedFiles(records, photos.folder.path(), services);
        const auto ended = Clock::now();
        const double seconds = std::chrono::duration<double>(ended - start).count();
        readingCpu += processorSeconds(RUSAGE_SELF) - selfBefore;
        toolCpu += processorSeconds(RUSAGE_CHILDREN) - childrenBefore;
        state.SetIterationTime(seconds);
        reading += seconds;
        runs += reader.toolRunCount() - runsBefore;
        const auto span = readBack.span();
        if (!span || std::count_if(assets.begin(), assets.end(), [](const auto& asset) {
                         return asset.has_value();
                     }) != static_cast<std::ptrdiff_t>(records.size())) {
            state.SkipWithError("a moved file was not read");
            break;
        }
        toolRuns += std::chrono::duration<double>(span->second - span->first).count();
        afterRuns += std::chrono::duration<double>(ended - span->second).count();
        ratios.push_back(seconds / (batchFirst ? batchBefore : batch()));
    }
    reportAgainstExifTool(state, "read_back", reading, exiftool, runs);
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["read_back_runs_s"] = toolRuns / iterations;
    state.counters["after_runs_s"] = afterRuns / iterations;
    state.counters["reading_cpu_s"] = readingCpu / iterations;
    state.counters["tool_cpu_s"] = toolCpu / iterations;
    state.counters["exiftool_batch_cpu_s"] = batchCpu / iterations;
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        const std::size_t middle = ratios.size() / 2;
        state.counters["read_back_over_exiftool_median"] =
            ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    }
}
BENCHMARK(BM_ReadBackOfMovedFiles)->Iterations(6)->UseManualTime()->Unit(benchmark::kSecond);

// The inbox scan of `range(0)` new photos until its preview is ready, against one ExifTool batch
// over the same files, and the process's peak memory while it scans and while the arrangement's
// plan preview is made over all of them and shown in its sheet; also how long the plan took and
// what was resident when it started. 100,000 photos only when
// ULV_BENCH_LARGE_INBOX=1 (making them and reading them takes many minutes), or N photos with
// ULV_BENCH_LARGE_INBOX=N.
void BM_LargeInboxScan(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ScratchFolder workspace("ulv-bench-large-inbox");
    const fs::path inbox = workspace.path() / "Buzón";
    makeTaggedPhotos(inbox, count);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(inbox)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    auto store = openEmptyLibrary(workspace.path());
    auto& reader = CaptureMetadataReader::shared();
    double scanning = 0;
    double exiftool = 0;
    double scanPeak = 0;
    double planning = 0;
    double beforePlan = 0;
    double planningPeak = 0;
    double planPeak = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        touchFiles(files);
        resetPeakMemory();
        const std::size_t runsBefore = reader.toolRunCount();
        const auto start = Clock::now();
        const bool scanned = scanInbox(*store, inbox);
        const double seconds = secondsSince(start);
        runs += reader.toolRunCount() - runsBefore;
        scanPeak = std::max(scanPeak, peakMemoryMiB());
        if (!scanned || store->stagingAssets().size() != files.size()) {
            state.SkipWithError("the inbox scan missed photos");
            break;
        }
        state.SetIterationTime(seconds);
        scanning += seconds;
        resetPeakMemory();
        beforePlan = std::max(beforePlan, statusMiB("VmRSS:"));
        const auto planStart = Clock::now();
        store->previewAutomaticArrangement();
        runEventsUntil([&] { return !store->loadingStaging(); });
        planning += secondsSince(planStart);
        if (!store->importPlan()) {
            state.SkipWithError("no plan preview");
            break;
        }
        planningPeak = std::max(planningPeak, peakMemoryMiB());
        {
            // The preview as the user sees it: the sheet listing every file, shown.
            design::SheetFrame sheet(nullptr, screens::sheetWidth(screens::SheetKind::importPreview));
            fillImportPreview(*store, store->sharedImportPlan(), sheet);
            sheet.show();
            QCoreApplication::processEvents();
            planPeak = std::max(planPeak, peakMemoryMiB());
        }
        store->setImportPlan(std::nullopt);
        exiftool += exiftoolListSeconds(files, workspace.path());
    }
    reportAgainstExifTool(state, "scan", scanning, exiftool, runs);
    state.counters["scan_peak_MiB"] = scanPeak;
    // Where the preview's peak comes from: what was resident when it started, and the peak until
    // the plan was made, before the sheet.
    state.counters["planning_s"] =
        planning / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["before_plan_MiB"] = beforePlan;
    state.counters["planning_peak_MiB"] = planningPeak;
    state.counters["plan_preview_peak_MiB"] = planPeak;
}
BENCHMARK(BM_LargeInboxScan)
    ->Apply([](benchmark::internal::Benchmark* benchmark) {
        benchmark->Arg(2000);
        // "1": 100,000 photos; a larger number: that many (20000 shows the memory in a few minutes).
        const char* large = std::getenv("ULV_BENCH_LARGE_INBOX");
        const long count = large != nullptr ? std::strtol(large, nullptr, 10) : 0;
        if (count == 1) {
            benchmark->Arg(100000);
        } else if (count > 1) {
            benchmark->Arg(count);
        }
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---- Change history -------------------------------------------------------------------------------

// A finished organisation of 5 to 20 photos from the inbox into the library, as the engine leaves
// its journal; every tenth one was restored since.
void writeJournal(const fs::path& dataDirectory, const fs::path& inbox, const fs::path& library,
                  const std::vector<std::string>& bookmarks, int number)
{
    const bool restored = number % 10 == 3;
    ChangeJournal journal;
    journal.id = Uuid::random();
    journal.created = Date{780000000.0 + number * 86400.0};
    journal.state = std::string(restored ? journal_state::restored : journal_state::complete);
    const fs::path folder = journalFolder(dataDirectory, journal.id);
    const int records = 5 + number % 16;
    for (int r = 0; r < records; ++r) {
        const std::string name = "IMG_" + std::to_string(10000 + number * 20 + r) + ".JPG";
        ChangeRecord& record = journal.records.emplace_back();
        record.id = Uuid::random();
        record.source = inbox / ("lote-" + std::to_string(number % 4)) / name;
        record.destination =
            library / std::to_string(2010 + number % 15) / ("0" + std::to_string(1 + number % 9)) / name;
        record.backup = folder / kOriginalsFolderName / (record.id.toString() + ".JPG");
        record.beforeHash = sha256Hex(name);
        record.afterHash = record.beforeHash; // arranged by its own date: nothing rewritten
        record.oldCapture = "2019:05:12 10:" + std::to_string(10 + r) + ":00";
        record.assigned = Date{560000000.0 + number * 3600.0 + r * 60.0};
        record.state = std::string(restored ? record_state::restored : record_state::committed);
    }
    journal.catalogBackup = folder / kCatalogBackupName;
    journal.accessBookmarks = bookmarks;
    fs::create_directories(folder);
    writeManifest(journal, folder);
}

struct HistoryFixture
{
    ScratchFolder workspace{"ulv-bench-history"};
    fs::path dataDirectory = workspace.path() / "datos";
    std::unique_ptr<PhotoStore> store;
    std::optional<Clock::time_point> publishedAt;

    HistoryFixture()
    {
        const fs::path inbox = workspace.path() / "Buzón";
        const fs::path library = workspace.path() / "Fotos";
        fs::create_directories(inbox);
        fs::create_directories(library);
        const std::vector<std::string> bookmarks{makeBookmark(inbox), makeBookmark(library)};
        for (std::size_t number = 0; number < kJournals; ++number) {
            writeJournal(dataDirectory, inbox, library, bookmarks, static_cast<int>(number));
        }
        store = std::make_unique<PhotoStore>(dataDirectory, std::nullopt, benchOptions());
        QObject::connect(store.get(), &PhotoStore::changeHistoryChanged, store.get(),
                         [this] { publishedAt = Clock::now(); });
        runEventsUntil([this] { return store->changeHistory().size() == kJournals; }); // read at start-up
    }
};

// From the call to the publication of the history on the main thread.
void BM_HistoryReload(benchmark::State& state)
{
    static HistoryFixture f;
    for (auto _ : state) {
        f.publishedAt.reset();
        const auto start = Clock::now();
        f.store->reloadHistory();
        runEventsUntil([&] { return f.publishedAt.has_value(); });
        state.SetIterationTime(std::chrono::duration<double>(*f.publishedAt - start).count());
    }
    if (f.store->changeHistory().size() != kJournals) {
        state.SkipWithError("journals were lost");
    }
    std::size_t records = 0;
    for (const ChangeJournal& journal : f.store->changeHistory()) {
        records += journal.records.size();
    }
    constexpr int kLoads = 10;
    const auto start = Clock::now();
    for (int i = 0; i < kLoads; ++i) {
        benchmark::DoNotOptimize(loadJournals(f.dataDirectory).data());
    }
    state.counters["load_journals_ms"] = secondsSince(start) * 1000.0 / kLoads;
    state.counters["journals"] = static_cast<double>(kJournals);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_HistoryReload)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The catalog work a completion does on the main thread in a library of 100,000 photos: 200 of them
// dropped on a month written into the catalog (applyOrganization), then the operation restored
// (mergeRestoredCatalog). The catalog copies made around them are not timed.
void BM_CompletionCatalogWork(benchmark::State& state)
{
    const Catalog catalog = makeLargeCatalog(100000);
    const fs::path root = catalog.rootPath;
    ChangeJournal journal;
    journal.id = Uuid::random();
    journal.state = "complete";
    std::vector<PhotoAsset> moved;
    std::unordered_map<std::string, PhotoAsset> fresh;
    for (int i = 0; i < 200; ++i) {
        const PhotoAsset& asset = catalog.assets[static_cast<std::size_t>(i) * 499];
        ChangeRecord record;
        record.id = Uuid::random();
        record.source = root / asset.relativePath;
        record.destination = root / "2030" / "01" / fs::path(asset.relativePath).filename();
        record.state = "committed";
        journal.records.push_back(record);
        PhotoAsset after = asset;
        after.relativePath = record.destination.lexically_relative(root).string();
        moved.push_back(std::move(after));
        fresh.emplace(record.source.string(), asset);
    }
    double applySeconds = 0;
    double mergeSeconds = 0;
    for (auto _ : state) {
        Catalog working = catalog;
        auto start = Clock::now();
        applyOrganization(working, journal, moved, root, Date{});
        const double apply = secondsSince(start);
        start = Clock::now();
        const Catalog merged = mergeRestoredCatalog(working, catalog, journal, fresh, root, Date{});
        const double merge = secondsSince(start);
        if (merged.assets.size() != catalog.assets.size()) {
            state.SkipWithError("the restore changed the number of photos");
        }
        applySeconds += apply;
        mergeSeconds += merge;
        state.SetIterationTime(apply + merge);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["apply_ms"] = applySeconds * 1000.0 / iterations;
    state.counters["merge_ms"] = mergeSeconds * 1000.0 / iterations;
}
BENCHMARK(BM_CompletionCatalogWork)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
