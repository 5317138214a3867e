// main() of the benchmarks: a headless Qt application with widgets (the corpus generator draws
// images, the screens' benchmarks paint), then Google Benchmark.
#include "platform/HugePageHeap.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // As the application does: large catalogs load much faster from a huge-page heap.
    ulv::restartWithHugePageHeap(argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
