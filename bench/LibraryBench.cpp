// The photo grid and the story page on a library of 100,000 photos spread over 40 years: grouping
// the visible photos into sections, painting one frame of the grid while it scrolls (its
// thumbnails already at hand), and opening and painting a story page of 5,000 photos.

#include "library/LibraryGrouping.h"
#include "library/views/LibraryView.h"
#include "library/views/PhotoGrid.h"
#include "library/views/StoryDetail.h"
#include "photoviews/CellThumbnails.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ulv::bench {
namespace {

constexpr int kPhotos = 100000;
constexpr int kPictures = 24;      // distinct picture files the photos point to
constexpr int kStoryPhotos = 5000; // photos of the story page
constexpr int kFirstYear = 1986;
constexpr int kYears = 40;

// Waits for the grid's thumbnails, processing events.
void waitForPictures(const CellThumbnails& thumbnails)
{
    QElapsedTimer clock;
    clock.start();
    while (thumbnails.pendingCount() > 0 && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct LibraryFixture
{
    ScratchFolder folder{"ulv-bench-library"};
    std::unique_ptr<PhotoStore> store;
    Uuid storyID;

    LibraryFixture()
    {
        // The library folder holds a few 600 by 450 pictures; every photo of the catalog is one of
        // them, so that the thumbnails come from the renderer's cache once drawn.
        const std::filesystem::path library = folder.path() / "Fotos";
        std::filesystem::create_directories(library / "pics");
        for (int i = 0; i < kPictures; ++i) {
            QImage picture(600, 450, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 360 / kPictures, 120, 200));
            picture.save(
                QString::fromStdString((library / "pics" / ("p" + std::to_string(i) + ".jpg")).string()));
        }
        // The demonstration library with its pictures in that folder: no scan, no saving.
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
        options.saveDelay = std::chrono::hours(1);
        options.demoFolder = library;
        store = std::make_unique<PhotoStore>(folder.path() / "data", LifeProfile{}, options);

        Catalog catalog = store->catalog();
        catalog.assets = makeLargeCatalog(kPhotos).assets;
        std::mt19937 random(40);
        std::uniform_int_distribution<int> year(kFirstYear, kFirstYear + kYears - 1);
        std::uniform_int_distribution<int> month(1, 12);
        std::uniform_int_distribution<int> day(1, 28);
        std::uniform_int_distribution<int> second(0, 86399);
        for (std::size_t i = 0; i < catalog.assets.size(); ++i) {
            PhotoAsset& photo = catalog.assets[i];
            const int picture = static_cast<int>(i % kPictures);
            photo.relativePath = "pics/p" + std::to_string(picture) + ".jpg";
            photo.sha256 = std::string(63, 'a') + static_cast<char>('a' + picture % 6);
            photo.state = AssetState::available;
            photo.kind = "JPG";
            photo.personal.hidden = false;
            const int s = second(random);
            char text[32];
            std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year(random), month(random),
                          day(random), s / 3600, s / 60 % 60, s % 60);
            photo.original.captureText = text;
        }
        Story moment;
        moment.kind = StoryKind::moment;
        moment.title = "Cinco mil fotografías";
        for (int i = 0; i < kStoryPhotos; ++i) {
            moment.photos.push_back(
                catalog.assets[static_cast<std::size_t>(i) * (kPhotos / kStoryPhotos)].id);
        }
        storyID = moment.id;
        catalog.stories = {moment};
        store->setCatalog(std::move(catalog));
    }
};

LibraryFixture& fixture()
{
    static LibraryFixture instance;
    return instance;
}

// The sections of the grid from the visible photos (the list the screen reads once per redraw).
void BM_LibraryGrouping(benchmark::State& state)
{
    PhotoStore& store = *fixture().store;
    store.navigate(Destination::photos);
    const std::vector<const PhotoAsset*> visible = store.visiblePhotos();
    const auto grouping = static_cast<LibraryGrouping>(state.range(0));
    std::size_t sections = 0;
    for (auto _ : state) {
        const GroupedPhotos grouped = groupPhotos(visible, grouping);
        sections = grouped.sections.size();
        benchmark::DoNotOptimize(grouped.photos.data());
    }
    state.counters["photos"] = static_cast<double>(visible.size());
    state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_LibraryGrouping)
    ->Arg(static_cast<int>(LibraryGrouping::years))
    ->Arg(static_cast<int>(LibraryGrouping::months))
    ->Arg(static_cast<int>(LibraryGrouping::days))
    ->Unit(benchmark::kMillisecond);

// What the screen does after a catalog change: the visible photos again, their sections, headers
// and the grid laid out.
void BM_LibraryViewRebuild(benchmark::State& state)
{
    PhotoStore& store = *fixture().store;
    store.navigate(Destination::photos);
    LibraryView view(store);
    view.resize(1100, 800);
    view.show();
    for (auto _ : state) {
        store.editCatalog([](Catalog&) {});
    }
    state.counters["sections"] = static_cast<double>(view.grouped().sections.size());
}
BENCHMARK(BM_LibraryViewRebuild)->Unit(benchmark::kMillisecond);

// One frame of the grid while it scrolls by a wheel step, the thumbnails at hand: a 1100 by 800
// grid of 220-pixel tiles is scrolled up and down over a stretch whose pictures were drawn before.
void BM_LibraryGridScrollFrame(benchmark::State& state)
{
    PhotoStore& store = *fixture().store;
    store.navigate(Destination::photos);
    LibraryView view(store);
    view.resize(1100, 800);
    view.show();
    QCoreApplication::processEvents();
    PhotoGrid& grid = *view.grid();
    QScrollBar& bar = *grid.verticalScrollBar();
    const int start = bar.maximum() / 2;
    const int stretch = 1200;
    for (int position = start; position <= start + stretch + 800; position += 200) {
        bar.setValue(position);
        grid.viewport()->repaint();
        waitForPictures(grid.thumbnails());
    }
    int position = start;
    int step = 48;
    // Argument 1: every tile is drawn anew (its kept picture forgotten) in each frame.
    const bool anew = state.range(0) != 0;
    for (auto _ : state) {
        position += step;
        if (position > start + stretch || position < start) {
            step = -step;
            position += 2 * step;
        }
        bar.setValue(position);
        if (anew) {
            grid.clearCellPictures();
        }
        grid.viewport()->repaint();
    }
    state.counters["pending"] = static_cast<double>(grid.thumbnails().pendingCount());
}
BENCHMARK(BM_LibraryGridScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A story page of 5,000 photos, from its making to its first painted frame (thumbnails not yet
// loaded: they arrive afterwards, tile by tile).
void BM_StoryPageOpen(benchmark::State& state)
{
    PhotoStore& store = *fixture().store;
    store.navigate(Destination::moments);
    store.setStoryID(fixture().storyID);
    for (auto _ : state) {
        StoryDetail page(store, *store.currentStory());
        page.resize(1100, 800);
        page.show();
        page.repaint();
        benchmark::DoNotOptimize(page.grid());
    }
}
BENCHMARK(BM_StoryPageOpen)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
