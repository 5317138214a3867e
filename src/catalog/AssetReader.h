#pragma once

// Reads one file on disk into a PhotoAsset: where it lies under its root folder, which file it is on
// its volume, size and dates, SHA-256, kind label, state and what its own metadata says. Images and
// RAW files get their capture date from the ExifTool reader; videos from their container.
//
// Threads: any background thread, several at once (each file is read on the caller's thread; only
// the ExifTool requests queue on the serial reader). Never on the main thread: reading hashes the
// whole file and may wait for ExifTool.

#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogRecords.h"
#include "catalog/MediaClassification.h"
#include "platform/FileSystem.h"
#include "platform/Sha256.h" // sha256OfFile, hexDigest: the file checksum of every reader

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ulv {

// Version of this reader written into `metadataVersion`; records of any other version are read again.
inline constexpr std::int64_t kAssetMetadataVersion = 2;

// What the asset reader takes from the file system for one path (links not followed).
struct FileAttributes
{
    std::string fileIdentity;               // "<device>:<inode>" in decimal
    std::optional<std::string> changeStamp; // "<status-change seconds>:<nanoseconds>"
    Date modified = Date::distantPast();
    std::int64_t bytes = 0;
    std::optional<Date> created; // birth time, where the file system records it
    bool isRegularFile = false;
};

// Absent when the status of the path cannot be read (vanished, no permission). Any thread.
std::optional<FileAttributes> readFileAttributes(const std::filesystem::path& file,
                                                 const FileSystem& fileSystem = realFileSystem());

// Whether `existing` may stand for the file without reading it again: written by this reader
// version, same identity, modification date, size and status-change stamp, and available. An image
// whose capture date could not be verified (read while it changed, or ExifTool failed) is read
// again. The scans use the same test to send only changed files to ExifTool. Pure.
bool canReuseAsset(const PhotoAsset& existing, const FileAttributes& attributes, MediaFileKind kind);

// The file's path relative to the root folder, whether or not the root ends in "/".
std::string relativePathOf(const std::filesystem::path& file, const std::filesystem::path& root);

// The record of one file. `existing` is the caller's previous record of the same file, or null;
// `quick` skips the checksum, the decoding check and the video's duration and size.
// Absent when the file is not a medium, is not a regular file (links, folders and devices are never
// read), its status cannot be read, or its path under the root is not valid UTF-8 (the catalog
// cannot hold it). Every other problem ends in the record's state.
std::optional<PhotoAsset> readAsset(const std::filesystem::path& file, const std::filesystem::path& root,
                                    const PhotoAsset* existing, bool quick,
                                    const FileSystem& fileSystem = realFileSystem(),
                                    CaptureMetadataReader& captureReader = CaptureMetadataReader::shared());

// The same, with the attributes the caller read just before (the scan reads them once to find the
// previous record).
std::optional<PhotoAsset> readAssetWithAttributes(const std::filesystem::path& file,
                                                  const std::filesystem::path& root,
                                                  const PhotoAsset* existing, bool quick,
                                                  const FileAttributes& attributes,
                                                  CaptureMetadataReader& captureReader);

// readAsset in two steps (no previous record), for callers that read files while ExifTool reads
// their capture dates: the record without what the capture-date reader gives, then that part added
// once the reader holds the file's answer (else the reader runs the tool on the file alone).
// Together they give what readAsset gives.
std::optional<PhotoAsset> readAssetApartFromCaptureDates(const std::filesystem::path& file,
                                                         const std::filesystem::path& root, bool quick,
                                                         const FileSystem& fileSystem = realFileSystem());
void addCaptureDates(PhotoAsset& asset, const std::filesystem::path& file,
                     CaptureMetadataReader& captureReader = CaptureMetadataReader::shared());

} // namespace ulv
