#pragma once

// The reading of the inbox folder for the inbox browser: the folder is checked, its media files are
// listed in the inbox order, their capture dates are read in ExifTool runs of the library scan's
// size and each file through the asset reader in quick mode (no checksum, no decoding check, no
// video duration or size) on several threads while the next run goes on. The
// assets are handed to the caller in small deliveries while the scan works, so that the first
// photos show at once and a progress line can count up.
//
// Threads: scanPreviewFolder runs on the inbox scan's background worker and blocks it (ExifTool
// runs; the files are read on threads of its own, which it waits for); never on the main thread.
// The delivery is called on that worker, one call at a time and in order; the caller carries each
// delivery to the main thread. comparePreviewPaths: any thread.

#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogRecords.h"
#include "platform/Cancellation.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace ulv {

struct PreviewScanResult
{
    // In scan order; only files that gave an asset. Empty when assetsDelivered.
    std::vector<PhotoAsset> assets;
    std::int64_t total = 0; // media files found
    // Folders the listing could not read, plus files that were not readable or gave no asset.
    std::int64_t unreadable = 0;
    std::int64_t withoutPreview = 0; // assets whose state is not available
    // Photo and video files, and folders, left out because their names are not valid UTF-8 (no
    // catalog can record such a name): neither listed nor in `total`, so that the user can be told.
    std::int64_t nonUtf8Files = 0;
    std::int64_t nonUtf8Folders = 0;
    // The assets were handed over only through the deliveries (PreviewScanOptions::keepAssets
    // false), which then together are the list above.
    bool assetsDelivered = false;
};

// One delivery: the assets read since the last one (possibly none), the files handled so far and
// the number of media files in all.
using StagingDelivery =
    std::function<void(std::vector<PhotoAsset> assets, std::int64_t processed, std::int64_t total)>;

struct PreviewScanOptions
{
    const FileSystem* fileSystem = &realFileSystem();
    CaptureMetadataReader* captureReader = nullptr; // null: CaptureMetadataReader::shared()
    // A delivery is made at the latest this long after the previous one (or at 128 pending assets).
    std::chrono::milliseconds deliveryInterval{150};
    // False: the assets are only delivered, not kept in the result as well, so that a large inbox
    // is not held twice while its deliveries wait on the caller's side.
    bool keepAssets = true;
};

// Throws CatalogError::unavailable (folder missing, not a folder or unreadable),
// CatalogError::photosLibrary (inside a photo library, before anything is read), the error of a
// failed capture-date run (the assets delivered so far stay delivered) or CancelledError (tested
// before every file and at the end).
PreviewScanResult scanPreviewFolder(const std::filesystem::path& folder, const StagingDelivery& deliver,
                                    const CancellationToken& cancellation,
                                    const PreviewScanOptions& options = PreviewScanOptions());

// The order of the inbox: fewer path components first, then the paths as Unicode texts, ascending
// (canonically equivalent texts compare equal). True when a goes before b.
bool comparePreviewPaths(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace ulv
