// The window from process start: the time until the signed-in workspace is first painted, with the
// demonstration library and with a library of 100,000 photos (painted while its catalog loads), the
// time until that catalog is open, and the peak resident memory then. Each iteration starts the
// probe program (window/WindowProbe.cpp), the program signed in, as a new process on the offscreen
// platform.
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

#include <filesystem>
#include <stdexcept>

namespace {

using namespace ulv;

std::filesystem::path probePath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ulv_window_probe";
}

struct ProbeRun
{
    double paintedSeconds = 0;
    double readySeconds = 0;
    double peakMegabytes = 0;
};

// The signed-in account's data directory under the probe's data directory, with its life profile.
std::filesystem::path makeAccountDirectory(const std::filesystem::path& data)
{
    const std::filesystem::path account = data / "Accounts" / sha256Hex(bench::kProbeSubject);
    std::filesystem::create_directories(account);
    writeFileAtomically(account / "life-profile.json", R"({"birthday":-31622400.0})");
    return account;
}

ProbeRun runProbe(const std::filesystem::path& data, bool demo)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ProbeRun run;
    QElapsedTimer clock;
    clock.start();
    QStringList arguments{QStringLiteral("--data-dir"), QString::fromStdString(data.string())};
    if (demo) {
        arguments << QStringLiteral("--demo");
    }
    probe.start(QString::fromStdString(probePath().string()), arguments);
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
            }
        }
        if (probe.state() == QProcess::NotRunning && probe.bytesAvailable() == 0) {
            break;
        }
    }
    probe.waitForFinished();
    if (probe.exitCode() != 0 || run.paintedSeconds == 0 || run.readySeconds == 0) {
        throw std::runtime_error("the window probe failed");
    }
    return run;
}

void report(benchmark::State& state, const std::filesystem::path& data, bool demo)
{
    double ready = 0;
    double peak = 0;
    for (auto _ : state) {
        const ProbeRun run = runProbe(data, demo);
        state.SetIterationTime(run.paintedSeconds);
        ready += run.readySeconds;
        peak = std::max(peak, run.peakMegabytes);
    }
    state.counters["catalog_ready_s"] = ready / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = peak;
}

void BM_WindowFirstPaintDemo(benchmark::State& state)
{
    bench::ScratchFolder data("ulv-window-demo");
    makeAccountDirectory(data.path());
    report(state, data.path(), true);
}
BENCHMARK(BM_WindowFirstPaintDemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowFirstPaintLargeLibrary(benchmark::State& state)
{
    // A remembered library folder (empty: every photo of the catalog is missing, as after the folder
    // was emptied) whose index holds 100,000 photos.
    bench::ScratchFolder data("ulv-window-large");
    const std::filesystem::path account = makeAccountDirectory(data.path());
    const std::filesystem::path library = data.path() / "Fotos";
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
    report(state, data.path(), false);
}
BENCHMARK(BM_WindowFirstPaintLargeLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
