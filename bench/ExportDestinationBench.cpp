// The export rule on a library of 100,000 originals (and an inbox of 2,000 files): the check of a
// new file name, which examines only the originals of that name, and of a name that leads to an
// existing file, which looks up every original and inbox file to find whether it is one of them
// under another name (a hard link, a trailing dot on a FAT drive). Both run on the main thread,
// before the export and again right before its file takes its name. The new name is also checked
// among 100,000 accented names, which a drive could take for it by rules of their own.
//
// The same check on an exFAT drive served through exfat-fuse, in a folder of 50,000 names: there a
// name that reaches an entry costs the listing of its folder, to find whether the folder lists it
// by that name. Mounting needs root, /dev/fuse and a loop device; the drive's 50,000 files take a
// minute or two to make, once a run. On three other such drives, folders of 100,000 accented names:
// the check of a name typed in another spelling there, beside a plain listing of that folder (their
// files take 15 to 25 minutes to make).

#include "platform/LooseNames.h"
#include "store/ExportDestination.h"
#include "store/PhotoStore.h"
#include "support/Corpus.h"
#include "support/FuseDrive.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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

// A store on the library folder, its data in `data`; the catalog set afterwards is what its scans keep.
std::unique_ptr<PhotoStore> storeOn(const fs::path& library, const fs::path& data)
{
    PhotoStoreOptions options;
    options.arguments = std::vector<std::string>{"ulv-fotos"};
    options.saveDelay = std::chrono::hours(1);
    options.rescanInterval = std::chrono::hours(1);
    options.scanner = [](const fs::path&, const std::vector<PhotoAsset>& existing, const CancellationToken&) {
        ScanResult result;
        result.assets = existing;
        return result;
    };
    fs::create_directories(library);
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, std::move(options));
    store->openLibrary(library, LibraryReference{Uuid::random(), "", ""});
    while (store->openingLibrary() || store->scanning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return store;
}

struct ExportFixture
{
    ScratchFolder folder{"ulv-bench-export"};
    std::unique_ptr<PhotoStore> store;
    fs::path outside = folder.path() / "Copias";

    ExportFixture()
    {
        const fs::path library = folder.path() / "Fotos";
        store = storeOn(library, folder.path() / "datos");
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

// A library of 100,000 originals whose names hold accented letters, as a camera's or a phone's
// names do not but a user's own do ("Cumpleaños de Begoña 12345.jpg"): a new name is compared with
// every one of them as a drive that takes names loosely could take it. The files are not made: the
// check of a new name reads only the catalog's names.
struct AccentedFixture
{
    ScratchFolder folder{"ulv-bench-export-accented"};
    std::unique_ptr<PhotoStore> store;
    fs::path outside = folder.path() / "Copias";

    AccentedFixture()
    {
        store = storeOn(folder.path() / "Fotos", folder.path() / "datos");
        Catalog catalog = store->catalog();
        for (int i = 0; i < kOriginals; ++i) {
            PhotoAsset asset;
            asset.relativePath = "Año " + std::to_string(2000 + i / 5000) + "/Cumpleaños de Begoña " +
                                 std::to_string(i) + ".jpg";
            asset.kind = "JPG";
            catalog.assets.push_back(std::move(asset));
        }
        store->setCatalog(std::move(catalog));
        fs::create_directories(outside);
    }
};

AccentedFixture& accentedFixture()
{
    static AccentedFixture instance;
    return instance;
}

// Each iteration after the first reads the catalog the first one did.
void BM_ExportRuleNewNameAccented(benchmark::State& state)
{
    AccentedFixture& data = accentedFixture();
    for (auto _ : state) {
        const ExportFile file = ExportFile::open(data.outside / "Cumpleaños de Begoña.jpg");
        benchmark::DoNotOptimize(file.refusal(*data.store, FileExport::bookPdf));
    }
    state.counters["originals"] = static_cast<double>(data.store->catalog().assets.size());
}
BENCHMARK(BM_ExportRuleNewNameAccented)->Unit(benchmark::kMillisecond);

// The same check once after each change of the catalog that keeps every name (a photo's title
// edited, as the window does between two exports).
void BM_ExportRuleNewNameAccentedAfterAnEdit(benchmark::State& state)
{
    AccentedFixture& data = accentedFixture();
    for (auto _ : state) {
        state.PauseTiming();
        data.store->editCatalog([](Catalog& catalog) { catalog.assets.front().personal.title += "."; });
        state.ResumeTiming();
        const ExportFile file = ExportFile::open(data.outside / "Cumpleaños de Begoña.jpg");
        benchmark::DoNotOptimize(file.refusal(*data.store, FileExport::bookPdf));
    }
}
BENCHMARK(BM_ExportRuleNewNameAccentedAfterAnEdit)->Unit(benchmark::kMillisecond);

// The same check once after each read of a catalog whose names all differ from the last one's (a
// library opened, or another one), so that every name is new to the check.
void BM_ExportRuleNewNameAccentedAfterARead(benchmark::State& state)
{
    AccentedFixture& data = accentedFixture();
    std::array<Catalog, 2> catalogs = {data.store->catalog(), data.store->catalog()};
    for (PhotoAsset& asset : catalogs[1].assets) {
        asset.relativePath.insert(asset.relativePath.size() - 4, " (2)");
    }
    std::size_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        data.store->setCatalog(catalogs[++read % 2]);
        state.ResumeTiming();
        const ExportFile file = ExportFile::open(data.outside / "Cumpleaños de Begoña.jpg");
        benchmark::DoNotOptimize(file.refusal(*data.store, FileExport::bookPdf));
    }
}
BENCHMARK(BM_ExportRuleNewNameAccentedAfterARead)->Unit(benchmark::kMillisecond);

constexpr int kNamesInTheFolder = 50000;
constexpr int kOriginalsOnTheDrive = 1000;
constexpr int kAccentedNamesOnTheDrive = 100000;

// An exFAT drive: the user's folder "Copias" of `names` files named by `nameOf`, and the library
// "Fotos" of `originals` originals in "Fotos/2024".
struct ExfatFixture
{
    ScratchFolder folder{"ulv-bench-exfat"};
    std::unique_ptr<test::FuseDrive> drive;
    std::unique_ptr<PhotoStore> store;
    std::string cannotRun;

    ExfatFixture(int names, const std::function<std::string(int)>& nameOf, int originals)
    {
        fs::create_directories(folder.path() / "imagen");
        drive =
            std::make_unique<test::FuseDrive>(test::FuseDrive::Driver::exfatFuse, folder.path() / "imagen");
        if (!drive->mounted()) {
            cannotRun = drive->cannotMount().empty() ? drive->failure() : drive->cannotMount();
            return;
        }
        for (int i = 0; i < names; ++i) {
            touch(*drive / "Copias" / nameOf(i));
        }
        const fs::path library = *drive / "Fotos";
        store = storeOn(library, folder.path() / "datos");
        Catalog catalog = store->catalog();
        for (int i = 0; i < originals; ++i) {
            PhotoAsset asset;
            asset.relativePath = "2024/IMG_" + std::to_string(i) + ".jpg";
            asset.kind = "JPG";
            touch(library / asset.relativePath);
            catalog.assets.push_back(std::move(asset));
        }
        store->setCatalog(std::move(catalog));
    }

    ~ExfatFixture()
    {
        if (store) {
            store->shutdown();
        }
    }
};

// 50,000 camera names and 1,000 originals.
ExfatFixture& exfatFixture()
{
    static ExfatFixture instance(
        kNamesInTheFolder, [](int i) { return "IMG_" + std::to_string(i) + ".jpg"; }, kOriginalsOnTheDrive);
    return instance;
}

// The destinations, below the drive.
const char* const kExfatDestinations[] = {
    "Copias/nueva.jpg",       // a new name: nothing is listed
    "Copias/IMG_25000.jpg",   // an existing file by its own name: its folder listed once
    "copias/img_25000.JPG",   // the same file by another spelling: both folders listed
    "fotos/2024/IMG_500.JPG", // an original by another spelling, refused
};

void BM_ExportRuleOnExfat(benchmark::State& state)
{
    ExfatFixture& data = exfatFixture();
    if (!data.cannotRun.empty()) {
        state.SkipWithError(("no exFAT drive here: " + data.cannotRun).c_str());
        return;
    }
    const char* destination = kExfatDestinations[state.range(0)];
    state.SetLabel(destination);
    for (auto _ : state) {
        const ExportFile file = ExportFile::open(*data.drive / destination);
        benchmark::DoNotOptimize(file.refusal(*data.store, FileExport::bookPdf));
    }
    state.counters["names"] = kNamesInTheFolder;
    state.counters["originals"] = static_cast<double>(data.store->catalog().assets.size());
}
BENCHMARK(BM_ExportRuleOnExfat)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Folders of 100,000 names with accented letters, each on an exFAT drive of its own, and in each a
// name typed in another spelling (in capitals, with ".JPG"): the check lists the folder to find the
// one name the drive takes for it. Where the names differ from it decides what tells them apart:
// their letters (every name holds the typed name's number), digits that are not ASCII (fullwidth
// "５"), or ASCII digits. The drives are filled at once, each file's making costing a search of
// its whole folder in exfat-fuse.
struct AccentedFolder
{
    const char* label;
    std::function<std::string(int)> nameOf;
};

// Four letters of "a" to "z" with "ñ" among them, different for each number below 27^4.
std::string lettersOf(int number)
{
    static const std::array<const char*, 27> letters = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                        "j", "k", "l", "m", "n", "ñ", "o", "p", "q",
                                                        "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    std::string word;
    for (int place = 0; place < 4; ++place) {
        word += letters[static_cast<std::size_t>(number % 27)];
        number /= 27;
    }
    return word;
}

std::string fullwidthDigitsOf(int number)
{
    std::string digits;
    for (const char digit : std::to_string(number)) {
        // U+FF10 to U+FF19: EF BC 90 to EF BC 99.
        digits += "\xEF\xBC";
        digits += static_cast<char>(0x90 + (digit - '0'));
    }
    return digits;
}

const AccentedFolder kAccentedFolders[] = {
    {"letters", [](int i) { return "Cumpleaños de Begoña " + lettersOf(i) + " 50000.jpg"; }},
    {"fullwidth digits", [](int i) { return "Cumpleaños de Begoña " + fullwidthDigitsOf(i) + ".jpg"; }},
    {"ASCII digits", [](int i) { return "Cumpleaños de Begoña " + std::to_string(i) + ".jpg"; }},
};
constexpr int kTypedAccentedName = 50000;

// The name of file kTypedAccentedName of `folder` typed in another spelling: in capitals, ".JPG".
std::string typedNameIn(const AccentedFolder& folder)
{
    const std::string listed = folder.nameOf(kTypedAccentedName);
    return QString::fromStdString(listed.substr(0, listed.size() - 4)).toUpper().toStdString() + ".JPG";
}

struct ExfatAccentedFixture
{
    std::vector<std::unique_ptr<ExfatFixture>> drives;

    ExfatAccentedFixture()
    {
        for (std::size_t i = 0; i < std::size(kAccentedFolders); ++i) {
            drives.push_back(std::make_unique<ExfatFixture>(
                0, [](int) { return std::string(); }, 1));
        }
        std::vector<std::thread> makers;
        for (std::size_t i = 0; i < drives.size(); ++i) {
            if (drives[i]->cannotRun.empty()) {
                makers.emplace_back([&drive = *drives[i], &folder = kAccentedFolders[i]] {
                    for (int k = 0; k < kAccentedNamesOnTheDrive; ++k) {
                        touch(*drive.drive / "Copias" / folder.nameOf(k));
                    }
                });
            }
        }
        for (std::thread& maker : makers) {
            maker.join();
        }
    }
};

// The drive of folder `index`, or nothing after saying why the benchmark cannot run.
ExfatFixture* exfatAccentedDrive(benchmark::State& state, std::int64_t index)
{
    static ExfatAccentedFixture instance;
    ExfatFixture& data = *instance.drives[static_cast<std::size_t>(index)];
    state.SetLabel(kAccentedFolders[index].label);
    state.counters["names"] = kAccentedNamesOnTheDrive;
    if (!data.cannotRun.empty()) {
        state.SkipWithError(("no exFAT drive here: " + data.cannotRun).c_str());
        return nullptr;
    }
    return &data;
}

// A folder of 100,000 accented names listed, and nothing else: what the check of a name there is
// measured against.
void BM_ExfatAccentedFolderListing(benchmark::State& state)
{
    const ExfatFixture* data = exfatAccentedDrive(state, state.range(0));
    if (data == nullptr) {
        return;
    }
    const fs::path listed = *data->drive / "Copias";
    for (auto _ : state) {
        DIR* entries = ::opendir(listed.c_str());
        if (entries == nullptr) {
            state.SkipWithError(("cannot list " + listed.string()).c_str());
            return;
        }
        int count = 0;
        while (::readdir(entries) != nullptr) {
            ++count;
        }
        ::closedir(entries);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ExfatAccentedFolderListing)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The check of an existing file of that folder typed in another spelling: the folder is listed to
// find the name it lists for it, comparing each name as a drive that takes names loosely might.
void BM_ExportRuleOnExfatAccented(benchmark::State& state)
{
    const ExfatFixture* data = exfatAccentedDrive(state, state.range(0));
    if (data == nullptr) {
        return;
    }
    const fs::path destination = *data->drive / "Copias" / typedNameIn(kAccentedFolders[state.range(0)]);
    for (auto _ : state) {
        const ExportFile file = ExportFile::open(destination);
        benchmark::DoNotOptimize(file.refusal(*data->store, FileExport::bookPdf));
    }
}
BENCHMARK(BM_ExportRuleOnExfatAccented)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The loose comparison alone, over the same 100,000 names held in memory: what the check adds to a
// listing of the folder, without the drive.
void BM_LooseNameAmongAccented(benchmark::State& state)
{
    const AccentedFolder& folder = kAccentedFolders[state.range(0)];
    state.SetLabel(folder.label);
    std::vector<std::string> names;
    names.reserve(kAccentedNamesOnTheDrive);
    for (int k = 0; k < kAccentedNamesOnTheDrive; ++k) {
        names.push_back(folder.nameOf(k));
    }
    const std::string typed = typedNameIn(folder);
    for (auto _ : state) {
        const LooseName loose(typed);
        int alike = 0;
        for (const std::string& name : names) {
            alike += loose.matches(name) ? 1 : 0;
        }
        if (alike != 1) {
            state.SkipWithError("the typed name should match exactly one listed name");
            return;
        }
    }
    state.counters["ns_per_name"] =
        benchmark::Counter(static_cast<double>(kAccentedNamesOnTheDrive) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LooseNameAmongAccented)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
