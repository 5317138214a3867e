// The inbox browser on an inbox of 20,000 files: the model's filtering, searching and grouping on
// the main thread, one frame of its grid, and opening the organisation preview of a 2,000-photo
// plan.

#include "support/Corpus.h"

#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/ImportPreviewSheet.h"
#include "platform/IcuDates.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ulv::bench {
namespace {

constexpr int kInboxFiles = 20000;
constexpr int kPlanItems = 2000;

// Words the file names and folders are made of, some with accents, so searches fold them.
constexpr std::array<const char*, 8> kWords = {"Oaxaca", "cumpleaños", "playa", "Mérida",
                                               "boda",   "escaneo",    "viaje", "Navidad"};

struct InboxFixture
{
    ScratchFolder folder{"ulv-bench-inbox"};
    std::unique_ptr<PhotoStore> store;

    InboxFixture()
    {
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
        options.saveDelay = std::chrono::hours(1);
        store = std::make_unique<PhotoStore>(folder.path() / "data", LifeProfile{}, options);
        std::vector<PhotoAsset> photos = makeLargeCatalog(kInboxFiles).assets;
        // Dates over 15 years, one in ten without a date and one in twenty with a second,
        // disagreeing candidate; names from the words above in folders of 200.
        std::mt19937 random(20);
        std::uniform_int_distribution<int> year(2010, 2024);
        std::uniform_int_distribution<int> month(1, 12);
        std::uniform_int_distribution<int> day(1, 28);
        for (std::size_t index = 0; index < photos.size(); ++index) {
            PhotoAsset& photo = photos[index];
            const std::string folderName =
                std::string(kWords[index / 200 % kWords.size()]) + " " + std::to_string(index / 200);
            photo.relativePath =
                folderName + "/IMG_" + std::to_string(index) + " " + kWords[index % kWords.size()] + ".jpg";
            if (index % 10 == 0) {
                photo.original.captureText.reset();
                photo.original.captureCandidates.reset();
                continue;
            }
            char text[32];
            std::snprintf(text, sizeof text, "%04d:%02d:%02d 12:00:00", year(random), month(random),
                          day(random));
            photo.original.captureText = text;
            photo.original.captureCandidates =
                std::vector<CaptureDateCandidate>{{text, "EXIF · DateTimeOriginal", std::nullopt, false}};
            if (index % 20 == 1) {
                photo.original.captureCandidates->push_back(
                    {"2001:01:01 00:00:00", "XMP · fecha original", std::nullopt, false});
            }
        }
        store->setStagingRoot(folder.path() / "Buzón");
        store->setStagingAssets(std::move(photos));
        store->setStagingScanState(FolderPreviewState::ready(kInboxFiles, kInboxFiles, 0, 0));
        store->setInboxMode(true);
    }
};

InboxFixture& fixture()
{
    static InboxFixture instance;
    return instance;
}

// The store published a new list: the model copies it, works out each photo's date facts, filters
// and groups (what runs once the inbox read delivers its files).
void BM_InboxRefresh(benchmark::State& state)
{
    InboxBrowserModel model(*fixture().store);
    for (auto _ : state) {
        model.refreshNow();
        benchmark::DoNotOptimize(model.groups().size());
    }
    state.counters["groups"] = static_cast<double>(model.groups().size());
}
BENCHMARK(BM_InboxRefresh)->Unit(benchmark::kMillisecond);

// A chip clicked: the list filtered and grouped again.
void BM_InboxFilter(benchmark::State& state)
{
    InboxBrowserModel model(*fixture().store);
    model.refreshNow();
    std::size_t next = 0;
    for (auto _ : state) {
        model.setInboxFilter(kAllInboxFilters[++next % kAllInboxFilters.size()]);
        benchmark::DoNotOptimize(model.groups().size());
    }
}
BENCHMARK(BM_InboxFilter)->Unit(benchmark::kMillisecond);

// A search typed: folded, matched against every file's folded name and folder, and grouped. The
// first search folds the names once (argument 1 measures it each time).
void BM_InboxSearch(benchmark::State& state)
{
    InboxBrowserModel model(*fixture().store);
    model.refreshNow();
    const bool fresh = state.range(0) != 0;
    const std::array<std::string, 3> queries = {"merida", "CUMPLEANOS 12", "playa"};
    std::size_t next = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            model.refreshNow();
            state.ResumeTiming();
        }
        model.setSourceQuery(queries[++next % queries.size()]);
        found = model.filteredPhotos().size();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_InboxSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// "Ver por" changed: the list grouped again by year, month or day.
void BM_InboxGroupLevel(benchmark::State& state)
{
    InboxBrowserModel model(*fixture().store);
    model.refreshNow();
    int level = 0;
    for (auto _ : state) {
        level = (level + 1) % 3;
        model.setVirtualLevel(level);
        benchmark::DoNotOptimize(model.groups().size());
    }
}
BENCHMARK(BM_InboxGroupLevel)->Unit(benchmark::kMillisecond);

// One frame of the browser's grid at the inbox pane's usual size, scrolled into the list: the whole
// grid repainted (a thumbnail arrived, the selection changed).
void BM_InboxGridPaint(benchmark::State& state)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    fixture().store->setInboxGuideDismissed(true);
    ImportBrowser browser(*fixture().store, nullptr);
    browser.resize(1100, 520);
    browser.show();
    const auto settle = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    settle();
    browser.grid()->verticalScrollBar()->setValue(browser.grid()->verticalScrollBar()->maximum() / 3);
    settle();
    // Argument 1: every tile is drawn anew (its kept picture forgotten), as when the list changed.
    const bool anew = state.range(0) != 0;
    for (auto _ : state) {
        if (anew) {
            browser.grid()->clearCellPictures();
        }
        browser.grid()->viewport()->repaint();
    }
}
BENCHMARK(BM_InboxGridPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The preview sheet of a plan of 2,000 photos built and shown (its list is virtualised).
void BM_InboxPreviewSheetOpen(benchmark::State& state)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    ImportPlan plan;
    plan.root = fixture().folder.path() / "Fotos";
    plan.target = appCalendar().date(2023, 2, 1, 0, 0);
    plan.precision = DropPrecision::month;
    const auto& photos = fixture().store->stagingAssets();
    for (int index = 0; index < kPlanItems; ++index) {
        const PhotoAsset& photo = photos[static_cast<std::size_t>(index)];
        ImportItem item;
        item.source = fixture().folder.path() / "Buzón" / photo.relativePath;
        item.destination = plan.root / "2023" / "02" / item.source.filename();
        item.originalHash = std::string(64, 'a');
        item.originalDate = photo.original.captureText;
        item.assigned = appCalendar().date(2023, 2, 1 + index % 28, 12, 0);
        item.sourceBytes = 3'000'000;
        item.dateSource = "EXIF · DateTimeOriginal";
        plan.items.push_back(std::move(item));
    }
    const auto shared = std::make_shared<const ImportPlan>(std::move(plan));
    for (auto _ : state) {
        design::SheetFrame sheet(nullptr, 700);
        fillImportPreview(*fixture().store, shared, sheet);
        sheet.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(sheet.isVisible());
        sheet.hide();
    }
}
BENCHMARK(BM_InboxPreviewSheetOpen)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
