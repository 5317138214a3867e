#pragma once

// Helpers of the store tests: a data directory per test, stores with short timers and scripted
// panels, library folders with real pictures, and waiting on the event loop.

#include "store/DesktopServices.h"
#include "store/LibraryPreferences.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulv::test {

// Runs the event loop until the condition holds or the time is up; returns the condition. The
// default limit is generous: ExifTool runs slow on a loaded two-core machine.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(120));
// Runs the event loop for a while.
void spin(std::chrono::milliseconds duration);

// Answers the panels from a script and records what the store asked for.
class FakeDesktop : public DesktopServices
{
public:
    std::deque<std::optional<std::filesystem::path>> folders;
    std::deque<std::optional<std::filesystem::path>> saveFiles;
    std::vector<FolderRequest> folderRequests;
    std::vector<SaveRequest> saveRequests;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> opened;

    std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveFile(const SaveRequest& request) override;
    void revealFile(const std::filesystem::path& file) override;
    void openFolder(const std::filesystem::path& folder) override;
};

// A scanner that lets a test hold a scan until it releases it, and counts the scans.
class GatedScanner
{
public:
    // Scans with scanOriginals unless `fake` is set, after waiting for the gate when it is closed.
    LibraryScanner scanner();
    void close();
    void open();
    int started() const { return m_started.load(); }
    // Scans that have returned (or thrown): what such a scan brings is on its way to the store.
    int finished() const { return m_finished.load(); }
    std::function<ScanResult(const std::filesystem::path&, const std::vector<PhotoAsset>&)> fake;

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::atomic<int> m_started{0};
    std::atomic<int> m_finished{0};
};

// Options for a test store: no process arguments but those given, timers shortened.
PhotoStoreOptions testOptions(std::vector<std::string> arguments = {});

// A libraries.json naming the folder (by a fresh bookmark) as the current library.
LibraryReference rememberLibrary(const std::filesystem::path& dataDirectory,
                                 const std::filesystem::path& folder);

// A PNG photo of the given size; the default size is small.
void writePicture(const std::filesystem::path& file, int width = 16, int height = 12);

// The inode of a file, or 0 when it does not exist: each atomic write gives the file a new one.
std::uint64_t inodeOf(const std::filesystem::path& file);

// A photo record for catalogs built in code.
PhotoAsset makeAsset(const std::string& relativePath, std::optional<std::string> captureText = std::nullopt);

} // namespace ulv::test
