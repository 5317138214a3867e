#pragma once

// Capture dates read with ExifTool, in batches, kept in a memory cache guarded by a change
// fingerprint of each file, so that an unchanged file is read by the tool once per process.
//
// Threads: every operation may be called from any background thread. At most kToolRunsAtOnce runs of
// the tool happen at once (a call that needs one waits while that many run); answers from the cache
// do not wait for a run. Never call from the main thread: a run blocks until the tool finishes or its
// time limit passes.

#include "catalog/CaptureDateCandidate.h"
#include "platform/Cancellation.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <unordered_map>
#include <vector>

namespace ulv {

// The text made from lstat of the path (a symbolic link is not followed): inode, size, modification
// seconds and nanoseconds, status-change seconds and nanoseconds, in decimal, joined by ":";
// "missing" when the status cannot be read. Any thread.
std::string fileFingerprint(const std::filesystem::path& file,
                            const FileSystem& fileSystem = realFileSystem());

// The ExifTool script: "ExifTool/exiftool" in the program's resource folder when it is there, else
// Debian's /usr/bin/exiftool. Throws OrganizationError when neither exists. The location never comes
// from argv[0], which whoever starts the program can set. Any thread.
std::filesystem::path exifToolURL();

// The arguments after "/usr/bin/perl" of the reading command: the script, the fixed options and tags,
// "--" and the files.
std::vector<std::string> exifToolReadingArguments(const std::filesystem::path& script,
                                                  const std::vector<std::string>& files);

// What the shared reader uses; tests replace parts of it.
struct CaptureReaderConfig
{
    ProcessRunner runner = defaultProcessRunner();
    std::filesystem::path perlPath = "/usr/bin/perl";
    // The script to run; empty: exifToolURL() at every run. A path that names no file fails
    // like a missing tool.
    std::filesystem::path scriptPath;
    const FileSystem* fileSystem = &realFileSystem(); // for the fingerprints
    // A run may take timeLimitBase plus timeLimitPerFile for each file it reads; then the tool
    // is killed. Generous: ExifTool reads a batch of 128 local photos in about a second, while a
    // slow network share can take far longer, and a hung tool must not block every later scan.
    std::chrono::milliseconds timeLimitBase{30000};
    std::chrono::milliseconds timeLimitPerFile{2000};
    // Entries; when a run would pass it, the entries stored longest ago make room for the run's.
    std::size_t cacheLimit = 100000;
};

class CaptureMetadataReader
{
public:
    struct Entry
    {
        std::string fingerprint; // fileFingerprint when the entry was made
        // Empty: the tool answered and no tag gave a date. Absent: no usable answer for the file.
        std::optional<std::vector<CaptureDateCandidate>> candidates;
        std::uint64_t stored = 0; // when it was stored, in the reader's order of storing
    };

    using Config = CaptureReaderConfig;

    // A run keeps one core busy, reading its files one by one: the scans read the capture dates of
    // two slices at once so that a large folder does not wait on one process.
    static constexpr std::ptrdiff_t kToolRunsAtOnce = 2;

    // The process-wide reader, created on first use (thread-safe) with the default Config.
    static CaptureMetadataReader& shared();

    explicit CaptureMetadataReader(Config config = Config());
    CaptureMetadataReader(const CaptureMetadataReader&) = delete;
    CaptureMetadataReader& operator=(const CaptureMetadataReader&) = delete;

    // Reads the capture dates of the image and RAW files among `files` (distinct paths) that have no
    // fresh cache entry, with at most one tool process, and stores an entry for each of them.
    // Throws CancelledError (the cache is then unchanged), OrganizationError (tool missing, tool
    // killed after its time limit), std::system_error (the tool could not start),
    // json::JsonDecodeError (output is not JSON) or CatalogError::format (not an array of objects).
    void readCaptureDates(const std::vector<std::filesystem::path>& files,
                          const CancellationToken& cancellation = CancellationToken());

    // The candidates of one file, from a fresh cache entry or from a run of the tool on that file
    // alone. Absent when there are none (video and other files, a failed run). Never throws.
    std::optional<std::vector<CaptureDateCandidate>> captureCandidates(const std::filesystem::path& file);

    // Observation for tests, diagnostics and benchmarks. toolRunCount: tool processes this reader
    // tried to start.
    std::size_t toolRunCount() const { return m_toolRuns.load(std::memory_order_relaxed); }
    std::size_t cacheSize() const;
    std::optional<Entry> cachedEntry(const std::filesystem::path& file) const;
    // Whether the cache holds an entry for the file whose fingerprint is the file's current one.
    bool hasFreshEntry(const std::filesystem::path& file) const;

private:
    // Called holding a place among the runs; takes m_cacheMutex only to read and to store entries.
    void readLocked(const std::vector<std::filesystem::path>& files, const CancellationToken& cancellation);
    std::filesystem::path scriptLocked() const;
    // With m_cacheMutex held: drops the entries stored longest ago until `adding` more fit the limit.
    void makeRoomLocked(std::size_t adding);
    // With m_cacheMutex held.
    void storeLocked(const std::string& key, Entry entry);
    // The candidates of a cache entry made under this fingerprint, if there is one.
    std::optional<std::optional<std::vector<CaptureDateCandidate>>>
    freshCandidates(const std::string& key, const std::string& fingerprint) const;

    Config m_config;
    std::counting_semaphore<kToolRunsAtOnce> m_runs{kToolRunsAtOnce}; // places for runs of the tool
    mutable std::mutex m_cacheMutex;                // guards m_cache; never held during a run
    std::unordered_map<std::string, Entry> m_cache; // key: the file's path text
    std::uint64_t m_stores = 0;                     // entries stored so far; guarded by m_cacheMutex
    std::atomic<std::size_t> m_toolRuns{0};
};

} // namespace ulv
