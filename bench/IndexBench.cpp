// The index file of a 100,000-asset library: load (parse and strict decode) and save (encode with
// sorted keys, backup, atomic write). Python's json module reads the same file for comparison.

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogRecords.h"
#include "platform/ReadFile.h"
#include "support/Corpus.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// A field of /proc/self/status in megabytes (VmRSS, VmHWM).
double statusMegabytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1)) / 1024;
        }
    }
    return 0;
}

// Sets the peak resident memory back to what is resident now; returns that.
double restartPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusMegabytes("VmRSS");
}

void BM_IndexLoad(benchmark::State& state)
{
    auto& f = fixture();
    double total = 0;
    double peak = 0;
    for (auto _ : state) {
        const double resident = restartPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        Catalog loaded = Catalog::load(f.index);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, statusMegabytes("VmHWM") - resident);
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
    state.counters["peak_MB"] = peak;
    state.counters["python_over_ours"] = python / ours;
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the time of a load that parses the whole file at once goes: reading the file, parsing it in
// place, decoding the records (and its peak memory, the file included); and simdjson's parsing of
// the same bytes (into a parser made anew, as a load would), for comparison. Catalog::load parses
// a large index in parts instead (BM_IndexLoad).
void BM_IndexLoadPhases(benchmark::State& state)
{
    auto& f = fixture();
    using Seconds = std::chrono::duration<double>;
    double read = 0;
    double parse = 0;
    double decode = 0;
    double simdjsonParse = 0;
    double wholePeak = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        LargeBuffer text = readDataFileIntoBuffer(f.index, kCatalogSizedFileLimit);
        auto now = std::chrono::steady_clock::now();
        read += Seconds(now - start).count();
        {
            state.PauseTiming();
            const simdjson::padded_string padded(text.data(), text.size());
            state.ResumeTiming();
            start = std::chrono::steady_clock::now();
            simdjson::dom::parser parser;
            simdjson::dom::element root;
            if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
                state.SkipWithError("simdjson refused the index");
            }
            now = std::chrono::steady_clock::now();
            simdjsonParse += Seconds(now - start).count();
        }
        const double resident = restartPeakMemory() - static_cast<double>(text.capacity()) / (1 << 20);
        start = std::chrono::steady_clock::now();
        const auto document = json::Document::parseInSitu(text);
        now = std::chrono::steady_clock::now();
        parse += Seconds(now - start).count();
        start = now;
        Catalog loaded = decodeCatalog(document.root());
        decode += Seconds(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(loaded.assets.data());
        wholePeak = std::max(wholePeak, statusMegabytes("VmHWM") - resident);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["whole_peak_MB"] = wholePeak;
    state.counters["read_ms"] = 1000 * read / n;
    state.counters["parse_ms"] = 1000 * parse / n;
    state.counters["decode_ms"] = 1000 * decode / n;
    state.counters["simdjson_parse_ms"] = 1000 * simdjsonParse / n;
}
BENCHMARK(BM_IndexLoadPhases)->Unit(benchmark::kMillisecond)->Iterations(5);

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
