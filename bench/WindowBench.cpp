// The window from process start: the time until the signed-in workspace is first painted, with the
// demonstration library and with a library of 100,000 photos (painted while its catalog loads), the
// time until that catalog is open, and the peak resident memory then. Each iteration starts the
// probe program (window/WindowProbe.cpp), the program signed in, as a new process on the offscreen
// platform. Beside it, in turn, a bare Qt Widgets window (window/BareWindowProbe.cpp) started the
// same way: the yardstick of the first paint, run under the same load.
#include "support/Corpus.h"
#include "window/ProbeAccount.h"

#include "platform/AtomicFile.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "store/Bookmark.h"
#include "store/LibraryPreferences.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace ulv;

std::filesystem::path probePath(const char* name = "ulv_window_probe")
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

struct ProbeRun
{
    double paintedSeconds = 0;
    double readySeconds = 0;
    double peakMegabytes = 0;
    int sharedLibraries = 0;
};

// The signed-in account's data directory under the probe's data directory, with its life profile.
std::filesystem::path makeAccountDirectory(const std::filesystem::path& data)
{
    const std::filesystem::path account = data / "Accounts" / sha256Hex(bench::kProbeSubject);
    std::filesystem::create_directories(account);
    writeFileAtomically(account / "life-profile.json", R"({"birthday":-31622400.0})");
    return account;
}

// Runs a probe to its end, timing its lines from the process's start. `untilPainted` ends it after
// its first paint.
ProbeRun runProbe(const std::filesystem::path& program, QStringList arguments, bool untilPainted)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // As a desktop starts it: without the huge-page setting this benchmark's own restart gave it, so
    // that the probe sets its heap up itself, at its cost, as the program does.
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (untilPainted) {
        arguments << QStringLiteral("--until-painted");
    }
    ProbeRun run;
    QElapsedTimer clock;
    clock.start();
    probe.start(QString::fromStdString(program.string()), arguments);
    QByteArray pending;
    while (probe.state() != QProcess::NotRunning || probe.bytesAvailable() > 0) {
        probe.waitForReadyRead(100);
        pending += probe.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            if (line == "painted") {
                run.paintedSeconds = seconds;
            } else if (line == "ready") {
                run.readySeconds = seconds;
            } else if (line.startsWith("peak-kb ")) {
                run.peakMegabytes = line.mid(8).toDouble() / 1024.0;
            } else if (line.startsWith("libraries ")) {
                run.sharedLibraries = line.mid(10).toInt();
            }
        }
        if (probe.state() == QProcess::NotRunning && probe.bytesAvailable() == 0) {
            break;
        }
    }
    probe.waitForFinished();
    if (probe.exitCode() != 0 || run.paintedSeconds == 0 || (!untilPainted && run.readySeconds == 0)) {
        throw std::runtime_error("the window probe failed");
    }
    return run;
}

ProbeRun runProgram(const std::filesystem::path& data, bool demo, bool untilPainted = false)
{
    QStringList arguments{QStringLiteral("--data-dir"), QString::fromStdString(data.string())};
    if (demo) {
        arguments << QStringLiteral("--demo");
    }
    return runProbe(probePath(), arguments, untilPainted);
}

ProbeRun runBareWindow()
{
    return runProbe(probePath("ulv_bare_window_probe"), {}, true);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(benchmark::State& state, const std::filesystem::path& data, bool demo)
{
    double ready = 0;
    double peak = 0;
    int libraries = 0;
    for (auto _ : state) {
        const ProbeRun run = runProgram(data, demo);
        state.SetIterationTime(run.paintedSeconds);
        ready += run.readySeconds;
        peak = std::max(peak, run.peakMegabytes);
        libraries = run.sharedLibraries;
    }
    state.counters["catalog_ready_s"] = ready / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = peak;
    state.counters["shared_libraries"] = libraries;
}

void BM_WindowFirstPaintDemo(benchmark::State& state)
{
    bench::ScratchFolder data("ulv-window-demo");
    makeAccountDirectory(data.path());
    report(state, data.path(), true);
}
BENCHMARK(BM_WindowFirstPaintDemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A remembered library folder (empty: every photo of the catalog is missing, as after the folder was
// emptied) whose index holds 100,000 photos, for the account under `data`.
void makeLargeLibrary(const std::filesystem::path& data)
{
    const std::filesystem::path account = makeAccountDirectory(data);
    const std::filesystem::path library = data / "Fotos";
    std::filesystem::create_directories(library);
    const LibraryReference reference{Uuid::random(), makeBookmark(library), library.string()};
    LibraryPreferences preferences;
    preferences.libraries.push_back(reference);
    preferences.current = reference.id;
    writeFileAtomically(account / "libraries.json", encodeLibraryPreferences(preferences));
    Catalog catalog = bench::makeLargeCatalog(100000);
    catalog.rootPath = library.string();
    const std::filesystem::path index = account / "Libraries" / reference.id.toString() / "index.json";
    std::filesystem::create_directories(index.parent_path());
    catalog.save(index);
}

// The large library's data folder. With ULV_BENCH_WINDOW_DATA=<folder> it is made there once and kept,
// so that the probes can be timed as whole processes by other tools:
//   ulv_window_probe --data-dir <folder> --until-painted   against   ulv_bare_window_probe --until-painted
class LargeLibraryData
{
public:
    LargeLibraryData()
    {
        if (const char* kept = std::getenv("ULV_BENCH_WINDOW_DATA"); kept != nullptr && *kept != '\0') {
            m_path = kept;
            if (!std::filesystem::exists(m_path / "Accounts")) {
                makeLargeLibrary(m_path);
            }
        } else {
            m_scratch = std::make_unique<bench::ScratchFolder>("ulv-window-large");
            m_path = m_scratch->path();
            makeLargeLibrary(m_path);
        }
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::unique_ptr<bench::ScratchFolder> m_scratch;
    std::filesystem::path m_path;
};

void BM_WindowFirstPaintLargeLibrary(benchmark::State& state)
{
    const LargeLibraryData data;
    report(state, data.path(), false);
}
BENCHMARK(BM_WindowFirstPaintLargeLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The first paint with the large library against the bare window, the two started in turn so that
// both meet the same load: the time is the program's, `ratio_to_bare` the median of each pair's
// ratio. Both end right after their first paint.
void BM_WindowFirstPaintBesideBareWindow(benchmark::State& state)
{
    const LargeLibraryData data;
    std::vector<double> program;
    std::vector<double> bare;
    std::vector<double> ratios;
    int programLibraries = 0;
    int bareLibraries = 0;
    runBareWindow();
    runProgram(data.path(), false, true);
    for (auto _ : state) {
        const ProbeRun yardstick = runBareWindow();
        const ProbeRun run = runProgram(data.path(), false, true);
        state.SetIterationTime(run.paintedSeconds);
        program.push_back(run.paintedSeconds);
        bare.push_back(yardstick.paintedSeconds);
        ratios.push_back(run.paintedSeconds / yardstick.paintedSeconds);
        programLibraries = run.sharedLibraries;
        bareLibraries = yardstick.sharedLibraries;
    }
    state.counters["median_s"] = median(program);
    state.counters["bare_median_s"] = median(bare);
    state.counters["ratio_to_bare"] = median(ratios);
    state.counters["shared_libraries"] = programLibraries;
    state.counters["bare_shared_libraries"] = bareLibraries;
}
BENCHMARK(BM_WindowFirstPaintBesideBareWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

} // namespace
