// The photo store's organising road as the window drives it: the plan preview of an inbox arranged
// by its own capture dates, set against one ExifTool batch read of the same photos, and the reload
// of the change history, which must publish within 200 ms so that the history opens at once.

#include "catalog/CaptureMetadataReader.h"
#include "organizer/ChangeHistory.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Sha256.h"
#include "store/Bookmark.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

// ---- Plan preview of the inbox --------------------------------------------------------------------

struct InboxFixture
{
    PhotoFolder inbox{"ulv-bench-inbox", kInboxPhotos};
    ScratchFolder workspace{"ulv-bench-organizing"};
    std::unique_ptr<PhotoStore> store;
    double exiftoolBatch = 0;

    InboxFixture()
    {
        const fs::path library = workspace.path() / "Fotos";
        fs::create_directories(library);
        store = std::make_unique<PhotoStore>(workspace.path() / "datos", std::nullopt, benchOptions());
        store->openLibrary(library, LibraryReference{Uuid::random(), "", ""});
        runEventsUntil([this] { return !store->openingLibrary() && !store->scanning(); });
        exiftoolBatch = exiftoolBatchSeconds(inbox.files);
    }

    // The capture-date cache keys each file by its change fingerprint (modification and status-change
    // times among them): after this every file is new to it, while its bytes stay the same.
    void touchPhotos() const
    {
        for (const std::string& file : inbox.files) {
            fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
        }
    }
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
        f.store->startStagingScan(f.inbox.folder.path());
        runEventsUntil(
            [&] { return f.store->stagingScanState().kind() != FolderPreviewState::Kind::loading; });
        scanning += secondsSince(start);
        scanRuns += reader.toolRunCount() - runsBefore;
        if (f.store->stagingScanState().kind() != FolderPreviewState::Kind::ready) {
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
