// File checksums against `openssl dgst -sha256` on the same files, both from the page cache.

#include "platform/Sha256.h"
#include "support/Corpus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ulv::bench {
namespace {

// Fills a scratch folder with pseudo-random files once, reads each through sha256OfFile before
// timing, then times whole passes over the list. The same paths then go to one openssl command,
// and both times become throughput over the same byte count.
constexpr int kFiles = 4;
// 64 MiB, or 67,108,864 bytes: a multiple of 8, so the 8-byte fill below leaves no tail.
constexpr std::size_t kFileBytes = 64u << 20;

struct HashFixture
{
    ScratchFolder folder{"ulv-bench-sha"};
    std::vector<std::string> files;
    HashFixture()
    {
        // The fixed seed repeats the same data each run; the generator carries on between files,
        // so their contents differ.
        std::mt19937_64 random(1);
        std::string block(kFileBytes, '\0');
        for (int i = 0; i < kFiles; ++i) {
            for (std::size_t k = 0; k + 8 <= block.size(); k += 8) {
                const auto value = random();
                std::memcpy(block.data() + k, &value, 8);
            }
            const auto path = folder.path() / ("file-" + std::to_string(i) + ".bin");
            // The temporary stream closes at the end of this statement, before the path is listed.
            std::ofstream(path, std::ios::binary)
                .write(block.data(), static_cast<std::streamsize>(block.size()));
            files.push_back(path.string());
        }
    }
};

void BM_Sha256OfFile(benchmark::State& state)
{
    static HashFixture f;
    for (const auto& file : f.files) {
        benchmark::DoNotOptimize(sha256OfFile(file)); // warm the page cache
    }
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : f.files) {
            benchmark::DoNotOptimize(sha256OfFile(file));
        }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ours /= static_cast<double>(state.iterations());
    std::vector<std::string> argv{"/usr/bin/openssl", "dgst", "-sha256"};
    argv.insert(argv.end(), f.files.begin(), f.files.end());
    // Starts high so the first run replaces it; the fastest of three is kept.
    double openssl = 1e9;
    for (int i = 0; i < 3; ++i) {
        openssl = std::min(openssl, timeCommand(argv));
    }
    // Decimal megabytes per pass: 4 x 67,108,864 / 1e6, about 268.4.
    const double megabytes = static_cast<double>(kFiles) * static_cast<double>(kFileBytes) / 1e6;
    state.counters["ours_MBps"] = megabytes / ours;
    state.counters["openssl_MBps"] = megabytes / openssl;
    // Times are inverted to give a speed ratio: 0.5 s for openssl against 0.25 s here gives 2.
    state.counters["ours_over_openssl"] = openssl / ours;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles *
                            static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace ulv::bench
