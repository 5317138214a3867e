#include "organizer/InboxPreviewScan.h"

#include "catalog/AssetReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/OriginalsScan.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;
using namespace std::chrono_literals;

// The real file calls, with chosen paths made unreadable, unlistable or without a status, as a
// permission error or a file going away would (tests run as root, where chmod proves nothing).
class ScriptedFileSystem : public FileSystem
{
public:
    std::set<fs::path> unreadable;
    std::set<fs::path> unlistable;
    std::set<fs::path> withoutStatus;
    mutable std::size_t listings = 0;

    std::error_code listDirectory(const fs::path& folder, std::vector<DirectoryEntry>& entries) const override
    {
        ++listings;
        if (unlistable.count(folder) != 0) {
            return std::make_error_code(std::errc::permission_denied);
        }
        return FileSystem::listDirectory(folder, entries);
    }
    std::error_code linkStatus(const fs::path& path, FileStatus& status) const override
    {
        if (withoutStatus.count(path) != 0) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        return FileSystem::linkStatus(path, status);
    }
    bool isReadable(const fs::path& path) const override
    {
        return unreadable.count(path) == 0 && FileSystem::isReadable(path);
    }
};

template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

// (assets, files handled, total) of one delivery.
using Delivery = std::tuple<std::size_t, std::int64_t, std::int64_t>;

// An inbox scanned with a stand-in for ExifTool that keeps the files of every run and answers "no
// date" for each. Deliveries are made by count only unless a test shortens the interval.
class PreviewScanTest : public ::testing::Test
{
protected:
    PreviewScanTest() : m_inbox(m_dir / "Buzón")
    {
        fs::create_directories(m_inbox);
        writeFile(m_dir / "exiftool", "# stands in for the script\n");
        CaptureReaderConfig config;
        config.scriptPath = m_dir / "exiftool";
        config.runner = [this](const ProcessRequest& request) { return runTool(request); };
        m_reader = std::make_unique<CaptureMetadataReader>(config);
        m_options.captureReader = m_reader.get();
        m_options.deliveryInterval = 1h;
    }

    fs::path photo(const std::string& relative)
    {
        writeFile(m_inbox / relative, "x");
        return m_inbox / relative;
    }

    // Names sort in the order they are made.
    std::vector<std::string> photos(int count)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            photo(name);
            names.emplace_back(name);
        }
        return names;
    }

    PreviewScanResult scan() { return scan(m_inbox); }
    PreviewScanResult scan(const fs::path& folder)
    {
        return scanPreviewFolder(
            folder,
            [this](std::vector<PhotoAsset> assets, std::int64_t processed, std::int64_t total) {
                for (const auto& asset : assets) {
                    m_delivered.push_back(asset.relativePath);
                }
                m_deliveries.emplace_back(assets.size(), processed, total);
                if (m_onDelivery) {
                    m_onDelivery(processed);
                }
            },
            m_cancellation, m_options);
    }

    ProcessResult runTool(const ProcessRequest& request)
    {
        const auto dashes = std::find(request.args.begin(), request.args.end(), "--");
        std::vector<std::string> names;
        std::string answer = "[";
        for (auto file = dashes + 1; file != request.args.end(); ++file) {
            names.push_back(relativePathOf(*file, m_inbox));
            answer += (answer.size() > 1 ? ",{" : "{") + ("\"SourceFile\":\"" + *file + "\"}");
        }
        {
            // Two runs may overlap: kept in the order of their first files.
            const std::lock_guard lock(m_toolRunsMutex);
            m_toolRuns.insert(std::upper_bound(m_toolRuns.begin(), m_toolRuns.end(), names), names);
        }
        ProcessResult result;
        result.outcome = ProcessOutcome::exited;
        result.exitStatus = 0;
        result.standardOutput = answer + "]";
        if (names.size() > 1) { // a batch run, never the single-file read of position 0
            std::this_thread::sleep_for(m_batchRunTime);
            if (m_batchRunsFail) {
                result.outcome = ProcessOutcome::failedToStart;
                result.startError = ENOENT;
            }
        }
        return result;
    }

    static std::vector<std::string> namesOf(const std::vector<PhotoAsset>& assets)
    {
        std::vector<std::string> names;
        for (const auto& asset : assets) {
            names.push_back(asset.relativePath);
        }
        return names;
    }

    TempDir m_dir;
    fs::path m_inbox;
    std::unique_ptr<CaptureMetadataReader> m_reader;
    ScriptedFileSystem m_files;
    PreviewScanOptions m_options;
    CancellationToken m_cancellation;
    std::mutex m_toolRunsMutex;
    std::vector<std::vector<std::string>> m_toolRuns; // files of each run, relative to the inbox
    std::chrono::milliseconds m_batchRunTime{0};
    bool m_batchRunsFail = false;
    std::vector<Delivery> m_deliveries;
    std::vector<std::string> m_delivered;
    std::function<void(std::int64_t processed)> m_onDelivery;
};

TEST_F(PreviewScanTest, ListsMediaInInboxOrderAndLeavesOutTheRest)
{
    // The listing itself gives "A/0.jpg" first: the scan must put files in subfolders last.
    // Names that are not UTF-8 are left out and counted: the media files and the folders among them.
    for (const char* name :
         {"A/0.jpg", "B.jpg", "a.jpg", "clip.mov", "notas.txt", ".oculta.jpg", "vacaci\xf3n.jpg",
          "m\xf3vil.MOV", "nota\xe9.txt", "Fiesta\xe9/1.jpg", "Fiesta\xe9/2.jpg"}) {
        photo(name);
    }

    const PreviewScanResult result = scan();

    EXPECT_EQ(namesOf(result.assets), (std::vector<std::string>{"B.jpg", "a.jpg", "clip.mov", "A/0.jpg"}));
    EXPECT_EQ(m_delivered, namesOf(result.assets));
    EXPECT_EQ(result.total, 4);
    EXPECT_EQ(result.nonUtf8Files, 2);
    EXPECT_EQ(result.nonUtf8Folders, 1);
}

// Kept only in its deliveries, the list is the same, in the same deliveries, and the result holds
// no second copy of it.
TEST_F(PreviewScanTest, WithoutKeepingTheAssetsTheDeliveriesAreTheWholeList)
{
    const std::vector<std::string> names = photos(300);
    photo("clip.mov");
    const PreviewScanResult kept = scan();
    const std::vector<Delivery> keptDeliveries = std::exchange(m_deliveries, {});
    const std::vector<std::string> keptDelivered = std::exchange(m_delivered, {});
    ASSERT_EQ(kept.assets.size(), names.size() + 1);
    EXPECT_FALSE(kept.assetsDelivered);

    m_options.keepAssets = false;
    const PreviewScanResult delivered = scan();
    EXPECT_TRUE(delivered.assets.empty());
    EXPECT_TRUE(delivered.assetsDelivered);
    EXPECT_EQ(m_delivered, namesOf(kept.assets));
    EXPECT_EQ(m_delivered, keptDelivered);
    EXPECT_EQ(m_deliveries, keptDeliveries);
    EXPECT_EQ(delivered.total, kept.total);
}

struct OrderCase
{
    const char* name;
    const char* first;
    const char* second;
    bool firstBefore;
    bool secondBefore;
};

class PreviewOrderTest : public ::testing::TestWithParam<OrderCase>
{};

TEST_P(PreviewOrderTest, ComparesDepthThenCanonicalText)
{
    const OrderCase& c = GetParam();
    EXPECT_EQ(comparePreviewPaths(c.first, c.second), c.firstBefore);
    EXPECT_EQ(comparePreviewPaths(c.second, c.first), c.secondBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewOrderTest,
    ::testing::Values(
        OrderCase{"CapitalsBeforeSmallLetters", "/b/B.jpg", "/b/a.jpg", true, false},
        OrderCase{"ShallowerBeforeDeeper", "/b/z.jpg", "/b/a/a.jpg", true, false},
        // Composed "é" is 0xC3 0xA9 in UTF-8: a plain byte order would put it after "f".
        OrderCase{"AccentsSortByTheirBaseLetter", "/b/\u00e9.jpg", "/b/f.jpg", true, false},
        OrderCase{"CanonicallyEquivalentAreEqual", "/b/\u00e9.jpg", "/b/e\u0301.jpg", false, false},
        // UTF-16 units would put the surrogate pair of U+1F600 before U+FF21.
        OrderCase{"CodePointOrderBeyondTheBasicPlane", "/b/\uff21.jpg", "/b/\U0001F600.jpg", true, false},
        OrderCase{"EqualPathsAreEqual", "/b/a.jpg", "/b/a.jpg", false, false}),
    caseName<OrderCase>);

TEST_F(PreviewScanTest, ReadsCaptureDatesInBatchesAfterTheFirstPhotoAndDeliversByCount)
{
    const std::int64_t count = static_cast<std::int64_t>(kScanCaptureRunSize) + 50;
    const std::vector<std::string> names = photos(static_cast<int>(count));
    const auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(from),
                                        names.begin() + static_cast<std::ptrdiff_t>(to));
    };
    m_options.deliveryInterval = std::chrono::hours(1);

    const PreviewScanResult result = scan();

    // Position 0 alone through the asset reader, then the others in runs of the library scan's size.
    const std::size_t run = kScanCaptureRunSize;
    EXPECT_EQ(m_toolRuns, (std::vector<std::vector<std::string>>{slice(0, 1), slice(1, run + 1),
                                                                 slice(run + 1, names.size())}));
    std::vector<Delivery> byCount{{0, 0, count}, {1, 1, count}};
    for (std::int64_t processed = 129; processed < count; processed += 128) {
        byCount.emplace_back(128, processed, count);
    }
    byCount.emplace_back(static_cast<std::size_t>(count - std::get<1>(byCount.back())), count, count);
    EXPECT_EQ(m_deliveries, byCount);
    EXPECT_EQ(m_delivered, names);
    EXPECT_EQ(namesOf(result.assets), names);
}

TEST_F(PreviewScanTest, DeliversWhatIsPendingOnceTheIntervalHasPassed)
{
    photos(3);
    m_options.deliveryInterval = 10ms;
    m_batchRunTime = 30ms; // the batch run before file 1 outlasts the interval

    scan();

    EXPECT_EQ(m_deliveries, (std::vector<Delivery>{{0, 0, 3}, {1, 1, 3}, {1, 2, 3}, {1, 3, 3}}));
}

TEST_F(PreviewScanTest, CountsWhatCouldNotBeReadAndAssetsWithoutPreview)
{
    test::makeJpeg(m_inbox / "a-buena.jpg", 16, 12);
    photo("b-dañada.jpg"); // not a JPEG inside: an asset, but damaged
    photo("c-borrada.jpg");
    photo("d-sin-estado.jpg");
    photo("privada/e.jpg");
    m_files.unlistable = {m_inbox / "privada"};
    m_files.withoutStatus = {m_inbox / "d-sin-estado.jpg"}; // readable, yet gives no asset
    m_options.fileSystem = &m_files;
    m_onDelivery = [&](std::int64_t processed) {
        if (processed == 0) { // between the listing and the first read
            fs::remove(m_inbox / "c-borrada.jpg");
        }
    };

    const PreviewScanResult result = scan();

    EXPECT_EQ(namesOf(result.assets), (std::vector<std::string>{"a-buena.jpg", "b-dañada.jpg"}));
    ASSERT_EQ(result.assets.size(), 2u);
    EXPECT_EQ(result.assets[0].state, AssetState::available);
    EXPECT_NE(result.assets[1].state, AssetState::available);
    EXPECT_EQ(result.total, 4);
    EXPECT_EQ(result.unreadable, 3); // the folder, the deleted file, the file without status
    EXPECT_EQ(result.withoutPreview, 1);
}

TEST_F(PreviewScanTest, AFolderWithoutMediaMakesOnlyTheFirstDelivery)
{
    photo("notas.txt");
    photo("privada/a.jpg");
    m_files.unlistable = {m_inbox / "privada"};
    m_options.fileSystem = &m_files;

    const PreviewScanResult result = scan();

    EXPECT_EQ(m_deliveries, (std::vector<Delivery>{{0, 0, 0}}));
    EXPECT_TRUE(result.assets.empty());
    EXPECT_EQ(result.total, 0);
    EXPECT_EQ(result.unreadable, 1);
    EXPECT_TRUE(m_toolRuns.empty());
}

TEST_F(PreviewScanTest, AFailedCaptureDateRunEndsTheScanAfterWhatWasDelivered)
{
    const auto names = photos(3);
    m_batchRunsFail = true;

    EXPECT_THROW(scan(), std::system_error);

    EXPECT_EQ(m_delivered, std::vector<std::string>{names.front()});
    EXPECT_EQ(m_deliveries, (std::vector<Delivery>{{0, 0, 3}, {1, 1, 3}}));
}

struct CancelCase
{
    const char* name;
    std::int64_t cancelAtProcessed; // cancelled during the delivery with this count
    std::size_t delivered;
    std::size_t toolRuns;
};

class PreviewScanCancelTest : public PreviewScanTest, public ::testing::WithParamInterface<CancelCase>
{};

TEST_P(PreviewScanCancelTest, StopsBeforeTheNextFileAndKeepsWhatWasDelivered)
{
    const CancelCase& c = GetParam();
    photos(130);
    m_onDelivery = [&](std::int64_t processed) {
        if (processed == c.cancelAtProcessed) {
            m_cancellation.cancel();
        }
    };

    EXPECT_THROW(scan(), CancelledError);

    EXPECT_EQ(m_delivered.size(), c.delivered);
    EXPECT_EQ(m_toolRuns.size(), c.toolRuns);
    EXPECT_EQ(std::get<1>(m_deliveries.back()), c.cancelAtProcessed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewScanCancelTest,
                         ::testing::Values(
                             // No batch run starts once the scan is stopped.
                             CancelCase{"AfterTheFirstPhoto", 1, 1, 1},
                             CancelCase{"AfterTheFirstFullDelivery", 129, 129, 2},
                             // Every file was read (in two runs), yet a stopped scan returns no result.
                             CancelCase{"DuringTheLastDelivery", 130, 130, 2}),
                         caseName<CancelCase>);

struct RefusalCase
{
    const char* name;
    const char* folder; // relative to the test folder
    bool unreadable;    // made unreadable through the file layer
    CatalogError::Case expected;
};

class PreviewScanRefusalTest : public PreviewScanTest, public ::testing::WithParamInterface<RefusalCase>
{};

TEST_P(PreviewScanRefusalTest, FailsBeforeAnyFileIsListedOrRead)
{
    const RefusalCase& c = GetParam();
    writeFile(m_dir / "archivo.jpg", "x");
    writeFile(m_dir / "Fotos.photoslibrary/originals/a.jpg", "x");
    writeFile(m_dir / "Vieja.PhotoLibrary/Masters/a.jpg", "x");
    const fs::path folder = m_dir / c.folder;
    if (c.unreadable) {
        m_files.unreadable = {folder};
    }
    m_options.fileSystem = &m_files;

    try {
        scan(folder);
        ADD_FAILURE() << "no error";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), c.expected);
    }
    EXPECT_EQ(m_files.listings, 0u);
    EXPECT_TRUE(m_deliveries.empty());
    EXPECT_TRUE(m_toolRuns.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewScanRefusalTest,
    ::testing::Values(RefusalCase{"Missing", "no-existe", false, CatalogError::Case::unavailable},
                      RefusalCase{"AFile", "archivo.jpg", false, CatalogError::Case::unavailable},
                      RefusalCase{"Unreadable", "Buzón", true, CatalogError::Case::unavailable},
                      RefusalCase{"InsideAPhotosLibrary", "Fotos.photoslibrary/originals", false,
                                  CatalogError::Case::photosLibrary},
                      RefusalCase{"InsideAPhotoLibraryAnyCase", "Vieja.PhotoLibrary/Masters", false,
                                  CatalogError::Case::photosLibrary}),
    caseName<RefusalCase>);

} // namespace
} // namespace ulv
