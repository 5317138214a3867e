// The timeline on 100,000 dated photos spread over 40 years: every change of the anchor or the
// scale computes the year range, the buckets of the scale with their photos and the photos of each
// year for the life strip. That must fit in one frame (16 ms).

#include "store/PhotoStore.h"
#include "support/Corpus.h"
#include "timeline/TimeBuckets.h"

#include <benchmark/benchmark.h>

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
        for (PhotoAsset& photo : catalog.assets) {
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

} // namespace
} // namespace ulv::bench
