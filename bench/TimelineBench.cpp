// The timeline on 100,000 dated photos spread over 40 years: every change of the anchor or the
// scale computes the year range, the buckets of the scale with their photos and the photos of each
// year for the life strip. That must fit in one frame (16 ms). Painting the period strip must take
// at most 4 ms a frame; a change of scale, from the request to the painted strip, is reported. The
// photos are the demonstration pictures, so the cards show real thumbnails.

#include "design/Typography.h"
#include "design/UlvaraBackdrop.h"
#include "photoviews/PhotoThumbnail.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"
#include "timeline/TimeBuckets.h"
#include "timeline/TimelineModel.h"
#include "timeline/views/PeriodCard.h"
#include "timeline/views/PeriodStrip.h"
#include "timeline/views/TimelineScreen.h"

#include <QApplication>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ulv::bench {
namespace {

constexpr int kPhotos = 100000;
constexpr int kFirstYear = 1986;
constexpr int kYears = 40;

struct TimelineFixture
{
    ScratchFolder folder{"ulv-bench-timeline"};
    std::unique_ptr<PhotoStore> store;

    TimelineFixture()
    {
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
        options.saveDelay = std::chrono::hours(1);
        store = std::make_unique<PhotoStore>(folder.path() / "data", LifeProfile{}, options);
        Catalog catalog = makeLargeCatalog(kPhotos);
        // Capture times spread evenly at random over the 40 years, to the second.
        std::mt19937 random(40);
        std::uniform_int_distribution<int> year(kFirstYear, kFirstYear + kYears - 1);
        std::uniform_int_distribution<int> month(1, 12);
        std::uniform_int_distribution<int> day(1, 28);
        std::uniform_int_distribution<int> second(0, 86399);
        constexpr const char* kPictures[] = {"cafe.png", "merida.png", "cdmx.png"};
        std::size_t index = 0;
        for (PhotoAsset& photo : catalog.assets) {
            // One checksum per picture: the renderer decodes each picture once and serves the rest
            // from its cache, as it would for a library's repeated views.
            photo.relativePath = kPictures[index % 3];
            photo.sha256 = std::string(64, "abc"[index++ % 3]);
            photo.kind = "PNG";
            photo.original.orientation = 1;
            const int s = second(random);
            char text[32];
            std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year(random), month(random),
                          day(random), s / 3600, s / 60 % 60, s % 60);
            photo.original.captureText = text;
        }
        store->setCatalog(std::move(catalog));
        store->setDestination(Destination::time);
        store->setLifeProfile(LifeProfile{startOfYear(kFirstYear)});
        store->setTimeAnchor(appCalendar().date(2006, 6, 14, 15, 30));
        store->cachedVisiblePhotos(); // built once; every view reads the cached index
    }
};

TimelineFixture& fixture()
{
    static TimelineFixture instance;
    return instance;
}

// What the screen computes when the anchor or the scale changes (the store's index is cached).
void BM_TimelineBuckets(benchmark::State& state)
{
    TimelineFixture& f = fixture();
    const TimeScale scale = static_cast<TimeScale>(state.range(0));
    std::size_t photos = 0;
    std::size_t buckets = 0;
    for (auto _ : state) {
        const DatedPhotoIndex index = f.store->cachedVisiblePhotos();
        const std::vector<int> years = yearRange(f.store->timeAnchor(), f.store->lifeProfile(), index);
        const std::vector<TimeBucket> row = timeBuckets(scale, f.store->timeAnchor(), years, index);
        const auto byYear = photosByCaptureYear(index);
        photos = 0;
        for (const TimeBucket& bucket : row) {
            photos += bucket.count();
        }
        buckets = row.size();
        benchmark::DoNotOptimize(byYear.size());
    }
    state.SetLabel(std::string(title(scale)));
    state.counters["buckets"] = static_cast<double>(buckets);
    state.counters["photos"] = static_cast<double>(photos);
}
BENCHMARK(BM_TimelineBuckets)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The "Tiempo" screen on that store, shown offscreen at the window's usual detail size over the
// window's backdrop (or over a plain canvas, to tell the strip's own painting from the backdrop's
// beneath it), with every thumbnail loaded.
struct ShownTimeline
{
    std::unique_ptr<QWidget> window;
    TimelineScreen* screen;

    explicit ShownTimeline(bool backdrop = true)
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        ulv::design::loadBundledFonts();
        if (backdrop) {
            window = std::make_unique<ulv::design::UlvaraBackdrop>();
        } else {
            window = std::make_unique<QWidget>();
            window->setAutoFillBackground(true);
        }
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new TimelineScreen(*fixture().store, window.get());
        layout->addWidget(screen);
        window->resize(1100, 820);
        window->show();
        settle();
    }

    PeriodStrip& strip() const { return *screen->strip(); }

    // Runs the event loop until every thumbnail shown (cards and year chips) has its picture, so
    // that no decoding runs beside the measured frames (at most 20 s).
    void settle() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const QList<PhotoThumbnail*> thumbnails = screen->findChildren<PhotoThumbnail*>();
            const auto waiting =
                std::count_if(thumbnails.begin(), thumbnails.end(), [](const PhotoThumbnail* thumbnail) {
                    return thumbnail->isVisible() && thumbnail->image().isNull();
                });
            if (waiting == 0) {
                return;
            }
        }
    }
};

// One frame of the strip: every visible card with its photo, texts and badges, and what lies
// beneath the strip (the backdrop; argument 1) or a plain canvas (argument 0).
void BM_TimelineStripPaint(benchmark::State& state)
{
    fixture().store->setTimelineScale(static_cast<int>(state.range(0)));
    ShownTimeline shown(state.range(1) != 0);
    PeriodStrip& strip = shown.strip();
    for (auto _ : state) {
        strip.viewport()->repaint();
    }
    state.SetLabel(std::string(title(shown.screen->model().scale())) +
                   (state.range(1) != 0 ? ", fondo" : ""));
    state.counters["cards"] = static_cast<double>(strip.cards().size());
}
BENCHMARK(BM_TimelineStripPaint)->ArgsProduct({{0, 1, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

// A scale button pressed: the store saves the scale and the period, the buckets, cards, header and
// life strip follow, the strip scrolls to the anchor and is painted (new thumbnails still loading).
// The counters split it into the request itself (everything the press does at once) and the turn
// of the event loop that scrolls and paints.
void BM_TimelineScaleChange(benchmark::State& state)
{
    fixture().store->setTimelineScale(rawValue(TimeScale::months));
    ShownTimeline shown;
    TimelineModel& model = shown.screen->model();
    bool days = false;
    double requestSeconds = 0;
    for (auto _ : state) {
        days = !days;
        const auto start = std::chrono::steady_clock::now();
        model.setScale(days ? TimeScale::days : TimeScale::months);
        requestSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QApplication::processEvents();
        shown.strip().viewport()->repaint();
    }
    state.counters["request_ms"] =
        benchmark::Counter(requestSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TimelineScaleChange)->Unit(benchmark::kMillisecond);

// The store's part of a scale change alone: the scale and the period assigned, each assignment
// saving inbox-state.json (written atomically and flushed to disk).
void BM_TimelineScaleChangeStoreOnly(benchmark::State& state)
{
    PhotoStore& store = *fixture().store;
    bool days = false;
    for (auto _ : state) {
        days = !days;
        const TimeScale scale = days ? TimeScale::days : TimeScale::months;
        store.setTimelineScale(rawValue(scale));
        store.selectTimelinePeriod(store.timeAnchor(), precision(scale));
    }
}
BENCHMARK(BM_TimelineScaleChangeStoreOnly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
