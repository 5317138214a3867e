// The photo store on a 100,000-asset catalog: the visible photos (filter, search text, sort), the
// timeline's dated index, the deferred save and the periodic rescan. Each view redraw reads the
// visible photos, so every call must stay well under the time of a frame burst (150 ms); the save
// runs on the main thread between two events (1 s at most); the rescan comes every 15 s and must not
// freeze the window either.

#include "store/PhotoStore.h"
#include "support/Corpus.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ulv::bench {
namespace {

constexpr int kAssets = 100000;

struct StoreFixture
{
    ScratchFolder folder{"ulv-bench-store"};
    std::unique_ptr<PhotoStore> store;

    StoreFixture()
    {
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
        options.saveDelay = std::chrono::hours(1);
        store = std::make_unique<PhotoStore>(folder.path() / "data", std::nullopt, options);
        Catalog catalog = makeLargeCatalog(kAssets);
        // Some hidden, favourite and undated photos, so that every rule has work to do.
        for (std::size_t i = 0; i < catalog.assets.size(); i += 7) {
            catalog.assets[i].personal.favorite = true;
        }
        for (std::size_t i = 3; i < catalog.assets.size(); i += 50) {
            catalog.assets[i].personal.hidden = true;
        }
        for (std::size_t i = 5; i < catalog.assets.size(); i += 40) {
            catalog.assets[i].original.captureText.reset();
        }
        store->setCatalog(std::move(catalog));
    }

    void reset()
    {
        store->setQuery("");
        store->setFilter(PhotoFilter::all);
        store->setDestination(Destination::photos);
        store->setStoryID(std::nullopt);
    }
};

StoreFixture& fixture()
{
    static StoreFixture instance;
    return instance;
}

void BM_VisiblePhotosAll(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    for (auto _ : state) {
        auto photos = f.store->visiblePhotos();
        benchmark::DoNotOptimize(photos.data());
    }
    state.counters["photos"] = static_cast<double>(f.store->visiblePhotos().size());
}
BENCHMARK(BM_VisiblePhotosAll)->Unit(benchmark::kMillisecond);

void BM_VisiblePhotosFilter(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    f.store->setDestination(Destination::favorites);
    f.store->setFilter(PhotoFilter::noGPS);
    for (auto _ : state) {
        auto photos = f.store->visiblePhotos();
        benchmark::DoNotOptimize(photos.data());
    }
    state.counters["photos"] = static_cast<double>(f.store->visiblePhotos().size());
}
BENCHMARK(BM_VisiblePhotosFilter)->Unit(benchmark::kMillisecond);

void BM_VisiblePhotosDuplicates(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    f.store->setFilter(PhotoFilter::duplicates);
    for (auto _ : state) {
        auto photos = f.store->visiblePhotos();
        benchmark::DoNotOptimize(photos.data());
    }
}
BENCHMARK(BM_VisiblePhotosDuplicates)->Unit(benchmark::kMillisecond);

// The first search folds every photo's text once (what the first query after opening a library
// pays); later queries reuse the folded texts. The store lends the search its user-initiated pool
// (as many threads as cores); the second figure is the same work on the calling thread alone.
void BM_SearchTextsFirstFold(benchmark::State& state)
{
    auto& f = fixture();
    QThreadPool pool;
    for (auto _ : state) {
        PhotoSearchIndex index(&pool);
        index.update(f.store->catalog(), 1);
        benchmark::DoNotOptimize(index.foldedText(0).data());
    }
}
BENCHMARK(BM_SearchTextsFirstFold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchTextsFirstFoldOneThread(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        PhotoSearchIndex index;
        index.update(f.store->catalog(), 1);
        benchmark::DoNotOptimize(index.foldedText(0).data());
    }
}
BENCHMARK(BM_SearchTextsFirstFoldOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VisiblePhotosSearch(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    f.store->setQuery("viaje");
    f.store->visiblePhotos(); // folds every text once
    const char* queries[] = {"viaje", "méxico 2019", "IMG_1234", "familia foto"};
    std::size_t n = 0;
    for (auto _ : state) {
        f.store->setQuery(queries[n++ % 4]);
        auto photos = f.store->visiblePhotos();
        benchmark::DoNotOptimize(photos.data());
    }
}
BENCHMARK(BM_VisiblePhotosSearch)->Unit(benchmark::kMillisecond);

// After an edit the search texts are checked photo by photo and the edited one is folded again.
void BM_VisiblePhotosSearchAfterEdit(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    f.store->setQuery("familia");
    f.store->visiblePhotos();
    for (auto _ : state) {
        state.PauseTiming();
        f.store->editCatalog([](Catalog& catalog) { catalog.assets[500].personal.notes += "y"; });
        state.ResumeTiming();
        auto photos = f.store->visiblePhotos();
        benchmark::DoNotOptimize(photos.data());
    }
}
BENCHMARK(BM_VisiblePhotosSearchAfterEdit)->Unit(benchmark::kMillisecond);

// The dated index rebuilt after a change of its key (what the timeline pays once per change).
void BM_DatedIndexRebuild(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    // A blank query matches every photo, but the cache compares the untrimmed text: each read rebuilds
    // the index of all 98,000 visible photos.
    bool blank = false;
    for (auto _ : state) {
        f.store->setQuery(blank ? " " : "");
        blank = !blank;
        const DatedPhotoIndex index = f.store->cachedVisiblePhotos();
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["photos"] = static_cast<double>(f.store->cachedVisiblePhotos().size());
}
BENCHMARK(BM_DatedIndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_DatedIndexWithSearch(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    f.store->setQuery("foto");
    f.store->visiblePhotos();
    const char* queries[] = {"foto", "viaje"};
    std::size_t n = 0;
    for (auto _ : state) {
        f.store->setQuery(queries[n++ % 2]);
        const DatedPhotoIndex index = f.store->cachedVisiblePhotos();
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_DatedIndexWithSearch)->Unit(benchmark::kMillisecond);

void BM_DatedIndexCached(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    f.store->cachedVisiblePhotos();
    for (auto _ : state) {
        const DatedPhotoIndex index = f.store->cachedVisiblePhotos();
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_DatedIndexCached)->Unit(benchmark::kMicrosecond);

// The write the deferred save performs: the whole index, pretty-printed, after keeping the previous
// one as index.backup.json.
void BM_DeferredSave(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    for (auto _ : state) {
        f.store->markChanged();
        f.store->saveNow();
        if (f.store->needsSave()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.store->indexURL())) / 1e6;
}
BENCHMARK(BM_DeferredSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- The periodic rescan --------------------------------------------------------------------------
//
// A library of 100,000 unchanged files: the scanner stands in for scanOriginals and answers, on its
// pool thread, what a scan of an unchanged folder gives (every record reused under a new id, personal
// data cleared). What counts is the time the main thread is held: starting the scan, then applying
// its result.

struct RescanFixture
{
    ScratchFolder folder{"ulv-bench-rescan"};
    std::unique_ptr<PhotoStore> store;

    RescanFixture()
    {
        std::filesystem::create_directories(folder.path() / "library");
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
        options.saveDelay = std::chrono::hours(1);
        options.rescanInterval = std::chrono::hours(1); // the benchmark starts each rescan itself
        options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing,
                             const CancellationToken&) {
            ScanResult result;
            result.assets.reserve(existing.size());
            for (const PhotoAsset& asset : existing) {
                PhotoAsset& reused = result.assets.emplace_back(asset);
                reused.id = Uuid::random();
                reused.personal = PersonalInfo();
            }
            return result;
        };
        store = std::make_unique<PhotoStore>(folder.path() / "data", std::nullopt, options);
        store->openLibrary(folder.path() / "library", LibraryReference{Uuid::random(), "", ""});
        waitForScan(); // the empty library's first scan
        store->setCatalog(Catalog(fixture().store->catalog()));
    }

    void waitForScan()
    {
        while (store->scanning() || store->openingLibrary()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
};

RescanFixture& rescanFixture()
{
    static RescanFixture instance;
    return instance;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The main thread's share of starting a rescan (refreshLibrary).
void BM_RescanStart(benchmark::State& state)
{
    auto& f = rescanFixture();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.store->refreshLibrary(true);
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        f.waitForScan();
    }
    state.counters["photos"] = static_cast<double>(f.store->catalog().assets.size());
}
BENCHMARK(BM_RescanStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The main thread's share of applying the result (merge, comparison, proposals, publication): the
// pass of the event loop that delivers it.
void BM_RescanApply(benchmark::State& state)
{
    auto& f = rescanFixture();
    for (auto _ : state) {
        f.store->refreshLibrary(true);
        double delivery = 0;
        while (f.store->scanning()) {
            const auto start = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            delivery = millisecondsSince(start);
        }
        state.SetIterationTime(delivery / 1000.0);
    }
    state.counters["photos"] = static_cast<double>(f.store->catalog().assets.size());
}
BENCHMARK(BM_RescanApply)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
} // namespace ulv::bench
