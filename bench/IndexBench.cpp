// The index file of a 100,000-asset library: load (parse and strict decode) and save (encode with
// sorted keys, backup, atomic write). Python's json module reads the same file for comparison.

#include "catalog/CatalogRecords.h"
#include "support/Corpus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace ulv::bench {
namespace {

constexpr int kAssets = 100000;

struct IndexFixture
{
    ScratchFolder folder{"ulv-bench-index"};
    std::filesystem::path index = folder.path() / "index.json";
    Catalog catalog = makeLargeCatalog(kAssets);
    IndexFixture() { catalog.save(index); }
};

IndexFixture& fixture()
{
    static IndexFixture instance;
    return instance;
}

void BM_IndexLoad(benchmark::State& state)
{
    auto& f = fixture();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Catalog loaded = Catalog::load(f.index);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(loaded.assets.data());
        state.PauseTiming();
        loaded = Catalog{};
        state.ResumeTiming();
    }
    const double ours = total / static_cast<double>(state.iterations());
    std::string printed;
    timeCommand({"/usr/bin/python3", "-c",
                 "import json,sys,time\nt=time.perf_counter()\njson.load(open(sys.argv[1],'rb'))\n"
                 "print(time.perf_counter()-t)",
                 f.index.string()},
                &printed);
    const double python = std::stod(printed);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.index)) / 1e6;
    state.counters["python_json_s"] = python;
    state.counters["python_over_ours"] = python / ours;
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IndexSave(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        f.catalog.save(f.index);
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(f.index)) / 1e6;
}
BENCHMARK(BM_IndexSave)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace ulv::bench
