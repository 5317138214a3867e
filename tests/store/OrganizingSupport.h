#pragma once

// Organising through the store without ExifTool: "photos" are small text files "foto:<capture
// text>" (or "foto:" without a date) named .jpg, read and rewritten by fakes of the asset reader and
// the date rewrite, so the planner, the real engine with its real file steps and journal, the store's
// scans and the restore all run on real files, fast and deterministically.

#include "StoreTestSupport.h"

#include "platform/FileOperations.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulv::test {

// The instant of a capture text "yyyy:MM:dd HH:mm:ss" (which must parse).
Date captureDate(std::string_view captureText);

// Writes a fake photo; no capture text makes a photo without date.
void writeFakePhoto(const std::filesystem::path& file, const std::optional<std::string>& captureText);
// Writes `count` fake photos "f0.jpg", "f1.jpg" ... into the folder.
void writeFakePhotos(const std::filesystem::path& folder, std::size_t count, const std::string& captureText);
// The capture text a fake photo carries, if any.
std::optional<std::string> fakeCaptureText(const std::filesystem::path& file);
// The fake reader: none for a missing file; `quick` leaves the checksum out.
std::optional<PhotoAsset> readFakePhoto(const std::filesystem::path& file, const std::filesystem::path& root,
                                        bool quick);

// Reads every non-hidden file below a folder with the fake reader, in path order.
ScanResult scanFakeFolder(const std::filesystem::path& folder, bool quick);

// The fakes wired into store options. `failRereads` makes the completion's reading of moved files
// fail (the engine itself never reads in automatic arrangements).
struct FakeMedia
{
    std::shared_ptr<std::atomic<bool>> failRereads = std::make_shared<std::atomic<bool>>(false);
    void install(PhotoStoreOptions& options) const;
};

// What the organiser's services read of the files below one folder: the sizes of the capture-date
// runs over them, and how many full reads came before the run that held their file.
struct BatchedReads
{
    std::mutex mutex;
    std::vector<std::size_t> batches;
    std::set<std::filesystem::path> primed;
    std::size_t reads = 0;
    std::size_t readsBeforeTheirRun = 0;

    // Expects `count` files read, each after the run of its slice of the library scan's size.
    void expectEachSliceRunBeforeItsReads(std::size_t count);
    void clear();
};
// Wraps options.organizer's reader and priming (set them first) to record into the result.
std::shared_ptr<BatchedReads> recordBatchedReads(PhotoStoreOptions& options,
                                                 const std::filesystem::path& folder);

// The real file operations, except that copies wait while the test holds them: an organisation can
// be caught in the middle.
class HoldingFileOperations : public FileOperations
{
public:
    void hold() { m_held = true; }
    void release() { m_held = false; }
    // Copies started so far (including one that waits).
    int copies() const { return m_copies.load(); }

    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::optional<mode_t> mode) override;

private:
    std::atomic<bool> m_held{false};
    std::atomic<int> m_copies{0};
};

// A store on a data directory with a library folder "Fotos" and an inbox "Buzón" of fake photos.
class OrganizingFixture : public ::testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path data;
    std::filesystem::path library;
    std::filesystem::path inbox;
    FakeDesktop* desktop = nullptr;
    FakeMedia media;
    HoldingFileOperations files;
    // Every status line the store showed: the quiet rescan that follows an operation replaces it.
    std::vector<std::string> statuses;

    OrganizingFixture();

    PhotoStoreOptions options();
    // Remembers the library, makes the store, waits for the library and the history, and reads
    // the inbox when `readInbox`.
    std::unique_ptr<PhotoStore> openStore(PhotoStoreOptions storeOptions, bool readInbox = true);
    std::unique_ptr<PhotoStore> openStore() { return openStore(options()); }

    // Waits for the plan preview to end; the published plan, if any.
    static std::optional<ImportPlan> awaitPlan(PhotoStore& store);
    // Confirms and waits until the organisation (or its restore) has ended.
    static void confirmAndWait(PhotoStore& store, const ImportPlan& plan);
    // Waits until the history holds `count` journals.
    static void awaitHistory(PhotoStore& store, std::size_t count);

    bool showed(const std::string& status) const;

    static const PhotoAsset* assetAt(const PhotoStore& store, const std::string& relativePath);
    // The photos of a folder tree: relative path -> SHA-256, hidden names and the data folder left out.
    static std::map<std::string, std::string> treeOf(const std::filesystem::path& folder);
};

} // namespace ulv::test
