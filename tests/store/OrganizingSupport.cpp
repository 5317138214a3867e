/*
 * Fakes a photo library out of small text files, so that planning, scanning, copying and restoring
 * can run on real files without a metadata tool. The fake writer and reader share one format, a
 * fixed prefix followed by the capture text, and the scans, the asset readers and the date rewrite
 * installed in the store options all go through them. The fixture lays out the folders, builds
 * those options, opens a store on them and waits for its background work between steps. Options
 * have to be complete before the store is opened, and a recorder of reads goes on after the fakes
 * because it wraps whatever reader is already set.
 */
#include "OrganizingSupport.h"

#include "catalog/AssetReader.h"
#include "catalog/OriginalsScan.h"
#include "catalog/PhotoDateCache.h"
#include "platform/Sha256.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <thread>

namespace ulv::test {

namespace {

constexpr std::string_view kPrefix = "foto:";

} // namespace

Date captureDate(std::string_view captureText)
{
    return PhotoDateCache::shared().parseCaptureDate(captureText).value();
}

void writeFakePhoto(const std::filesystem::path& file, const std::optional<std::string>& captureText)
{
    // A missing text and an empty one give the same file, the bare prefix, which reads back as a
    // photo without a date.
    writeFile(file, std::string(kPrefix) + captureText.value_or(""));
}

void writeFakePhotos(const std::filesystem::path& folder, std::size_t count, const std::string& captureText)
{
    // The files share one text and so the same bytes and checksum; only their names and identities
    // differ. In path order f10.jpg comes before f2.jpg.
    for (std::size_t i = 0; i < count; ++i) {
        writeFakePhoto(folder / ("f" + std::to_string(i) + ".jpg"), captureText);
    }
}

std::optional<std::string> fakeCaptureText(const std::filesystem::path& file)
{
    const std::string text = readFile(file);
    // A file holding just "foto:" has no date, and neither has one that lacks the prefix;
    // "foto:2024:05:01 10:00:00" gives what follows the fifth character.
    if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) {
        return std::nullopt;
    }
    return text.substr(kPrefix.size());
}

std::optional<PhotoAsset> readFakePhoto(const std::filesystem::path& file, const std::filesystem::path& root,
                                        bool quick)
{
    struct stat st
    {};
    // lstat does not follow links, so a symbolic link is turned away even when it points to a
    // regular file.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    PhotoAsset asset;
    asset.relativePath = relativePathOf(file, root);
    // Device and inode stay the same when a file is renamed within its file system, while a copy
    // gets a new pair.
    asset.fileIdentity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    asset.bytes = st.st_size;
    asset.modified = Date::fromUnix(static_cast<double>(st.st_mtime));
    asset.kind = "JPG";
    asset.original.captureText = fakeCaptureText(file);
    if (!quick) {
        asset.sha256 = sha256OfFile(file);
    }
    return asset;
}

ScanResult scanFakeFolder(const std::filesystem::path& folder, bool quick)
{
    std::vector<std::filesystem::path> files;
    // The loop keeps the iterator itself, since skipping a folder's contents is a call on it. A
    // missing folder throws here.
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != decltype(it)(); ++it) {
        if (it->path().filename().string().starts_with(".")) {
            if (it->is_directory()) {
                // Without this the continue would skip only the hidden folder's own entry, and the
                // walk would still go down into it.
                it.disable_recursion_pending();
            }
            continue;
        }
        // This test follows links, so a link to a file gets into the list; readFakePhoto drops it
        // later.
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    ScanResult result;
    for (const auto& file : files) {
        if (auto asset = readFakePhoto(file, folder, quick)) {
            result.assets.push_back(std::move(*asset));
        }
    }
    return result;
}

void BatchedReads::expectEachSliceRunBeforeItsReads(std::size_t count)
{
    const std::lock_guard lock(mutex);
    std::vector<std::size_t> slices;
    // Cuts the count into full runs and a shorter last one: with a run size of 4, a count of 10
    // gives 4, 4, 2, and a count of 0 gives none.
    for (std::size_t first = 0; first < count; first += kScanCaptureRunSize) {
        slices.push_back(std::min(kScanCaptureRunSize, count - first));
    }
    EXPECT_EQ(batches, slices);
    // The set holds a path once, so together with the matching run sizes this shows that no file
    // was primed twice.
    EXPECT_EQ(primed.size(), count);
    EXPECT_EQ(reads, count);
    EXPECT_EQ(readsBeforeTheirRun, 0u);
}

// Also forgets the primed paths, so a file read after this counts as read too early until a new
// run holds it. The installed wrappers keep recording into the same object.
void BatchedReads::clear()
{
    const std::lock_guard lock(mutex);
    batches.clear();
    primed.clear();
    reads = 0;
    readsBeforeTheirRun = 0;
}

std::shared_ptr<BatchedReads> recordBatchedReads(PhotoStoreOptions& options,
                                                 const std::filesystem::path& folder)
{
    auto record = std::make_shared<BatchedReads>();
    // The closing slash keeps a sibling such as "Fotos2" from matching "Fotos". It is a plain text
    // comparison, so the folder must be spelled as the paths that arrive.
    const auto inFolder = [prefix = folder.string() + "/"](const std::filesystem::path& file) {
        return file.string().starts_with(prefix);
    };
    // The capture copies the earlier function before the assignment replaces it, so the wrapper
    // calls the old one and not itself.
    options.organizer.primeCaptureDates = [record, inFolder, prime = options.organizer.primeCaptureDates](
                                              const std::vector<std::filesystem::path>& batch,
                                              const CancellationToken& cancellation) {
        // The first file decides for the whole batch, and the empty check has to come before
        // front().
        if (!batch.empty() && inFolder(batch.front())) {
            // The lock ends with this block, so the wrapped call runs outside it and parallel
            // calls are not serialised.
            const std::lock_guard lock(record->mutex);
            record->batches.push_back(batch.size());
            record->primed.insert(batch.begin(), batch.end());
        }
        // Priming may be unset, but the wrapped reader below is called unchecked and must be set.
        if (prime) {
            prime(batch, cancellation);
        }
    };
    options.organizer.readAsset = [record, inFolder, read = options.organizer.readAsset](
                                      const std::filesystem::path& file, const std::filesystem::path& root,
                                      bool quick) {
        if (inFolder(file)) {
            const std::lock_guard lock(record->mutex);
            ++record->reads;
            record->readsBeforeTheirRun += record->primed.contains(file) ? 0 : 1;
        }
        return read(file, root, quick);
    };
    return record;
}

void FakeMedia::install(PhotoStoreOptions& options) const
{
    const auto reader = [](const std::filesystem::path& file, const std::filesystem::path& root, bool quick) {
        return readFakePhoto(file, root, quick);
    };
    options.planner.readAsset = reader;
    // Captures the shared flag and not its value, so a test can switch failures on after the store
    // is open. The planner's reader ignores the flag.
    options.organizer.readAsset = [fail = failRereads](const std::filesystem::path& file,
                                                       const std::filesystem::path& root, bool quick) {
        // The engine reads the original and the rewritten copy in its journal folder; the
        // completion reads the moved files inside the library.
        if (fail->load() && file.string().find("/Changes/") == std::string::npos) {
            return std::optional<PhotoAsset>();
        }
        return readFakePhoto(file, root, quick);
    };
    // Replaces the whole content with the new date in the same format, so the next read finds it
    // as the capture text.
    options.organizer.rewriteCaptureDate = [](const std::filesystem::path& file, Date date,
                                              const std::optional<std::string>&, bool) {
        writeFakePhoto(file, PhotoDateCache::shared().formatDisplayDate(date, "yyyy:MM:dd HH:mm:ss"));
    };
    options.scanner = [](const std::filesystem::path& root, const std::vector<PhotoAsset>&,
                         const CancellationToken&) { return scanFakeFolder(root, false); };
    options.inboxScanner = [](const std::filesystem::path& folder, const StagingDelivery& deliver,
                              const CancellationToken&) {
        // A quick scan, so inbox assets carry no checksum, unlike those of the library scan above.
        ScanResult scan = scanFakeFolder(folder, true);
        PreviewScanResult result;
        result.total = static_cast<std::int64_t>(scan.assets.size());
        // Announces the total with no assets first, then delivers everything in one step; the
        // assets are moved out only after that delivery.
        deliver({}, 0, result.total);
        deliver(scan.assets, result.total, result.total);
        result.assets = std::move(scan.assets);
        return result;
    };
}

void HoldingFileOperations::copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                                     std::optional<mode_t> mode)
{
    // Counted before the wait, so a test that holds copies can wait for the count to rise and know
    // that one has reached this point.
    ++m_copies;
    // The copying thread stays here until release() is called, so a test that holds must release
    // before it waits for the organisation to end.
    while (m_held) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FileOperations::copyFile(from, to, mode);
}

OrganizingFixture::OrganizingFixture()
{
    // Resolves links in the temporary path, so the folders built from it have one spelling.
    const auto base = std::filesystem::canonical(dir.path());
    data = base / "datos";
    library = base / "Fotos";
    inbox = base / "Buzón";
    std::filesystem::create_directories(library);
    std::filesystem::create_directories(inbox);
}

PhotoStoreOptions OrganizingFixture::options()
{
    PhotoStoreOptions result = testOptions();
    auto fake = std::make_shared<FakeDesktop>();
    // A plain pointer for the tests; the options, and then the store, keep the object alive.
    // Another call points it at a new desktop.
    desktop = fake.get();
    result.desktop = fake;
    media.install(result);
    // The fixture lends its own object, so the store must be gone before the fixture is.
    result.organizer.files = &files;
    return result;
}

std::unique_ptr<PhotoStore> OrganizingFixture::openStore(PhotoStoreOptions storeOptions, bool readInbox)
{
    // Skipped once the file exists, so a test can open a second store on the data the first one
    // left.
    if (!std::filesystem::exists(data / "libraries.json")) {
        rememberLibrary(data, library);
    }
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, std::move(storeOptions));
    QObject::connect(store.get(), &PhotoStore::statusChanged,
                     [this, raw = store.get()] { statuses.push_back(raw->status()); });
    EXPECT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
    if (readInbox) {
        store->startStagingScan(inbox);
        EXPECT_TRUE(
            waitUntil([&] { return store->stagingScanState().kind() == FolderPreviewState::Kind::ready; }));
    }
    return store;
}

std::optional<ImportPlan> OrganizingFixture::awaitPlan(PhotoStore& store)
{
    EXPECT_TRUE(waitUntil([&] { return !store.loadingStaging(); }));
    return store.importPlan();
}

void OrganizingFixture::confirmAndWait(PhotoStore& store, const ImportPlan& plan)
{
    store.confirmOrganization(plan);
    EXPECT_TRUE(waitUntil([&] { return !store.organizing() && !store.hasOrganizationWorker(); }));
}

void OrganizingFixture::awaitHistory(PhotoStore& store, std::size_t count)
{
    // Waits for the exact number; a history that already holds more entries fails the expectation.
    EXPECT_TRUE(waitUntil([&] { return store.changeHistory().size() == count; }));
}

bool OrganizingFixture::showed(const std::string& status) const
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

const PhotoAsset* OrganizingFixture::assetAt(const PhotoStore& store, const std::string& relativePath)
{
    const auto& assets = store.catalog().assets;
    const auto found = std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& asset) {
        return asset.relativePath == relativePath;
    });
    // Points into the store's catalog, so it must not be kept across a rescan.
    return found == assets.end() ? nullptr : &*found;
}

std::map<std::string, std::string> OrganizingFixture::treeOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> tree;
    // A full scan, because the checksums are what lets two trees be compared by content as well as
    // by path.
    for (const PhotoAsset& asset : scanFakeFolder(folder, false).assets) {
        tree[asset.relativePath] = asset.sha256;
    }
    return tree;
}

} // namespace ulv::test
