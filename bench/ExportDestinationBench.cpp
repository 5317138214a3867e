// The export rule on a library of 100,000 originals (and an inbox of 2,000 files): the check of a
// new file name, which examines only the originals of that name, and of a name that leads to an
// existing file, which looks up every original and inbox file to find whether it is one of them
// under another name (a hard link, a trailing dot on a FAT drive). Both run on the main thread,
// before the export and again right before its file takes its name.

#include "store/ExportDestination.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace ulv::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kOriginals = 100000;
constexpr int kInboxFiles = 2000;
constexpr int kPerFolder = 100; // a folder per day of photos

// An empty file at `path`, its folder made when needed.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) {
        ::close(file);
    }
}

std::vector<PhotoAsset> filesIn(const fs::path& folder, int count, const char* prefix)
{
    std::vector<PhotoAsset> assets;
    assets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PhotoAsset asset;
        asset.relativePath =
            std::string(prefix) + std::to_string(i / kPerFolder) + "/IMG_" + std::to_string(i) + ".jpg";
        asset.kind = "JPG";
        touch(folder / asset.relativePath);
        assets.push_back(std::move(asset));
    }
    return assets;
}

struct ExportFixture
{
    ScratchFolder folder{"ulv-bench-export"};
    std::unique_ptr<PhotoStore> store;
    fs::path outside = folder.path() / "Copias";

    ExportFixture()
    {
        PhotoStoreOptions options;
        options.arguments = std::vector<std::string>{"ulv-fotos"};
        options.saveDelay = std::chrono::hours(1);
        options.rescanInterval = std::chrono::hours(1);
        // The catalog is set below; the scan keeps it.
        options.scanner = [](const fs::path&, const std::vector<PhotoAsset>& existing,
                             const CancellationToken&) {
            ScanResult result;
            result.assets = existing;
            return result;
        };
        const fs::path library = folder.path() / "Fotos";
        fs::create_directories(library);
        store = std::make_unique<PhotoStore>(folder.path() / "datos", std::nullopt, std::move(options));
        store->openLibrary(library, LibraryReference{Uuid::random(), "", ""});
        while (store->openingLibrary() || store->scanning()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        Catalog catalog = store->catalog();
        catalog.assets = filesIn(library, kOriginals, "2024-");
        store->setCatalog(std::move(catalog));
        const fs::path inbox = folder.path() / "Tarjeta";
        store->setStagingRoot(inbox);
        store->setStagingAssets(filesIn(inbox, kInboxFiles, "DCIM/"));
        touch(outside / "existente.jpg");
    }
};

ExportFixture& fixture()
{
    static ExportFixture instance;
    return instance;
}

void checkExport(benchmark::State& state, const fs::path& destination)
{
    ExportFixture& data = fixture();
    for (auto _ : state) {
        const ExportFile file = ExportFile::open(destination);
        benchmark::DoNotOptimize(file.refusal(*data.store, FileExport::bookPdf));
    }
    state.counters["originals"] = static_cast<double>(data.store->catalog().assets.size());
    state.counters["inbox"] = static_cast<double>(data.store->stagingAssets().size());
}

void BM_ExportRuleNewName(benchmark::State& state)
{
    checkExport(state, fixture().outside / "nueva.jpg");
}
BENCHMARK(BM_ExportRuleNewName)->Unit(benchmark::kMillisecond);

// No original is that file: every one is looked up.
void BM_ExportRuleExistingFile(benchmark::State& state)
{
    checkExport(state, fixture().outside / "existente.jpg");
}
BENCHMARK(BM_ExportRuleExistingFile)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
