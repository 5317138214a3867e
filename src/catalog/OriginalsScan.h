#pragma once

// The scan of a library's originals folder: every medium below the root read into a fresh
// PhotoAsset, reusing the records of unchanged files. Catalog::mergeScan (declared in
// CatalogRecords.h, defined in OriginalsScan.cpp) then reconciles the result with the catalog.
//
// Threads: scanOriginals and enumerateOriginals run on the caller's background thread and block it
// (ExifTool runs, hashing); never on the main thread. scanOriginals reads the files and runs ExifTool
// on two threads of its own meanwhile; the file system and the reader must allow that. Several scans
// may run at once; their ExifTool runs queue on the serial capture-date reader.

#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogRecords.h"
#include "platform/Cancellation.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ulv {

// Files per ExifTool run of the inbox scan and of planning.
inline constexpr std::size_t kCaptureBatchSize = 128;
// Files per ExifTool run of a library scan. Each run costs its start (the tool loads its tables,
// 0.15 to 0.25 s) besides its files; the runs overlap the reading of the files, so with small files
// the starts are most of what a first scan adds to one run over all of them: four runs for 2,000
// photos instead of sixteen.
inline constexpr std::size_t kScanCaptureRunSize = 512;

struct ScanResult
{
    std::vector<PhotoAsset> assets; // in enumeration order; new ids, default personal data
    bool complete = true;           // exactly when unreadableFolders and vanishedFiles are 0
    std::size_t unreadableFolders = 0;
    // Files listed that were gone when they were read (moved or renamed during the scan): the scan
    // did not see the whole library, so nothing may be marked missing from it.
    std::size_t vanishedFiles = 0;
    // Entries left out because their names are not valid UTF-8 (the catalog's JSON cannot hold
    // them). They do not make the scan incomplete: see enumerateOriginals.
    std::size_t skippedNonUtf8Names = 0;
};

struct EnumeratedOriginals
{
    std::vector<std::filesystem::path> files; // regular files, depth first, names in byte order
    std::size_t unreadableCount = 0;          // folders that could not be listed
    std::size_t skippedNonUtf8Names = 0;
    // Of those, the photo and video files (by their extension) and the folders other than packages:
    // what a listing of media leaves out for its name alone.
    std::size_t skippedNonUtf8Media = 0;
    std::size_t skippedNonUtf8Folders = 0;
};

// Every regular file below the root. Names starting with "." are skipped and never entered; package
// folders (".app", ".photoslibrary", ".photolibrary", any letter case) are not entered; symbolic links
// are left out and never followed; a folder that cannot be listed is counted and the walk goes on;
// an entry whose name is not valid UTF-8 is skipped (a folder with all it holds) and counted apart.
// Throws CatalogError::unavailable when the root itself cannot be listed, CancelledError when
// cancelled (checked at every entry).
EnumeratedOriginals enumerateOriginals(const std::filesystem::path& root,
                                       const CancellationToken& cancellation,
                                       const FileSystem& fileSystem = realFileSystem());

// Reads every medium below the root. `existing` is the catalog's current asset list (records of
// unchanged files are reused; matched by file identity). Before the files of each slice of
// kScanCaptureRunSize are read, those of them that cannot be reused go to ExifTool in one run (which
// overlaps the reading of the slice before), so a rescan of an unchanged library starts no tool and
// hashes nothing.
// Throws CatalogError::unavailable (root missing, not a folder or unreadable),
// CatalogError::photosLibrary (root inside a photo library), CancelledError, or the error of a
// failed ExifTool run (see CaptureMetadataReader::readCaptureDates).
ScanResult scanOriginals(const std::filesystem::path& root, const std::vector<PhotoAsset>& existing,
                         const CancellationToken& cancellation,
                         const FileSystem& fileSystem = realFileSystem(),
                         CaptureMetadataReader& captureReader = CaptureMetadataReader::shared());

// Whether a folder name is a package that scans never enter.
bool isPackageName(std::string_view name);

// Whether any component of the path names a photo library (".photoslibrary", ".photolibrary").
bool isInsidePhotoLibrary(const std::filesystem::path& path);

} // namespace ulv
