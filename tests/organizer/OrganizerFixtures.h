#pragma once

// Shared pieces of the organiser tests: a file layer that fails, "crashes" or loses power at the k-th
// call, a fast stand-in for the asset reader and ExifTool (the real ones are tested on their own), a
// small realistic library with an inbox, and snapshots of folder trees by SHA-256.

#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizerRecords.h"
#include "platform/FileOperations.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulv::test {

// A temporary folder in memory (tmpfs) where there is one: the fault and power-cut tests run the
// engine hundreds of times, and a flush costs nothing there. Every flush is still asked for.
class MemoryTempDir
{
public:
    MemoryTempDir();
    ~MemoryTempDir();
    MemoryTempDir(const MemoryTempDir&) = delete;
    MemoryTempDir& operator=(const MemoryTempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Thrown to stop the engine as a crash or a power cut would: it is no std::exception, so none of the
// engine's failure handling (restore, removal of its own temporary files) runs.
struct SimulatedCrash
{
    std::size_t step = 0;
};

// The real layer, with every call numbered and announced before and after it runs, so that a test
// double can fail it or stop there. Copies name the file they create.
class InterceptedFileOperations : public FileOperations
{
public:
    std::size_t calls() const { return m_calls; }
    // "call path" of every call so far, in order.
    const std::vector<std::string>& log() const { return m_log; }

    std::optional<FileStatus> linkStatus(const std::filesystem::path& path) override;
    bool isAccessible(const std::filesystem::path& path, int mode) override;
    std::optional<std::uint32_t> inodeFlags(const std::filesystem::path& path) override;
    std::vector<DirectoryEntry> listDirectory(const std::filesystem::path& folder) override;
    std::string sha256(const std::filesystem::path& file) override;
    void createDirectories(const std::filesystem::path& folder, mode_t mode) override;
    void createEmptyFile(const std::filesystem::path& file) override;
    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::optional<mode_t> mode) override;
    void syncFile(const std::filesystem::path& file) override;
    void syncDirectory(const std::filesystem::path& folder) override;
    void publish(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void removeFile(const std::filesystem::path& file) override;
    void writeFileAtomically(const std::filesystem::path& file, std::string_view data) override;
    void appendToFile(const std::filesystem::path& file, std::string_view data) override;
    std::string readWholeFile(const std::filesystem::path& file) override;
    std::optional<std::string> volumeIdentifier(const std::filesystem::path& path) override;
    std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path) override;
    OpenFolder openFolder(const std::filesystem::path& folder) override;
    OpenFolder openGrantedFolder(const GrantedFolder& folder) override;
    OpenFolder openFolderBelow(const OpenFolder& base, const std::filesystem::path& relative,
                               bool create) override;
    std::optional<FileStatus> statusAt(const OpenFolder& folder, const std::string& name) override;
    std::string sha256At(const OpenFolder& folder, const std::string& name) override;
    bool beginsFileAt(const OpenFolder& folder, const std::string& name,
                      const std::filesystem::path& whole) override;
    void createEmptyFileAt(const OpenFolder& folder, const std::string& name) override;
    void copyFileInto(const std::filesystem::path& from, const OpenFolder& folder,
                      const std::string& name) override;
    void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to) override;
    void replaceAt(const OpenFolder& folder, const std::string& from, const std::string& to) override;
    void exchangeAt(const OpenFolder& folder, const std::string& first, const std::string& second) override;
    void removeFileAt(const OpenFolder& folder, const std::string& name) override;
    bool removeEmptyFolderAt(const OpenFolder& folder, const std::string& name) override;
    void syncFolder(const OpenFolder& folder) override;

protected:
    enum class Kind
    {
        query, // reads or looks
        change,
        copy, // creates the file `path` with another file's bytes
        flush,
    };
    // Before call number `index` (from 0) runs; may throw.
    virtual void before(std::size_t index, const char* what, const std::filesystem::path& path,
                        Kind kind) = 0;
    // After it ran without error; may throw.
    virtual void after(std::size_t index, const char* what, const std::filesystem::path& path, Kind kind) = 0;

private:
    template <typename Call>
    auto intercept(const char* what, const std::filesystem::path& path, Kind kind, Call&& call);

    std::size_t m_calls = 0;
    std::vector<std::string> m_log;
};

enum class Fault
{
    permission, // EACCES before anything is done
    noSpace,    // ENOSPC; a copy leaves nothing behind, as the real layer does
    shortWrite, // a copy ends early without any error; other calls fail with EIO
    crash,      // SimulatedCrash; a copy stops half written and leaves its partial file
    persistent, // EIO from this call on, for every call (a drive that went away)
    afterWork,  // the call does its work, then reports EIO
};

const char* faultName(Fault fault);

// Applies the fault to call number `failAt` (from 0); the others run for real.
class FaultyFileOperations : public InterceptedFileOperations
{
public:
    explicit FaultyFileOperations(std::optional<std::size_t> failAt = std::nullopt,
                                  Fault fault = Fault::permission)
        : m_failAt(failAt), m_fault(fault)
    {}

    bool faulted() const { return m_faulted; }

protected:
    void before(std::size_t index, const char* what, const std::filesystem::path& path, Kind kind) override;
    void after(std::size_t index, const char* what, const std::filesystem::path& path, Kind kind) override;

private:
    std::optional<std::size_t> m_failAt;
    Fault m_fault;
    bool m_faulted = false;
};

// A power-loss model of the file system under one folder. Writes, creations, renames and removals
// stay volatile until the flush that makes them durable: a file's bytes by a flush of the file, the
// entries of a folder by a flush of the folder (an atomic write counts as both, as it flushes its
// file and its folder). cutPower() puts the folder back in its durable state: every entry as its
// folder was last flushed, every file with the bytes it had when it was last flushed (none for a
// file never flushed). Folders that survive keep their identity, so granted folders stay granted.
// With `cutAt`, call number `cutAt` stops the engine with SimulatedCrash before it runs.
class PowerLossFileOperations : public InterceptedFileOperations
{
public:
    PowerLossFileOperations(const std::filesystem::path& folder, std::optional<std::size_t> cutAt);
    ~PowerLossFileOperations() override;

    // The change to `file` that is about to be made outside this layer (ExifTool's rename of a new
    // file over it): the file's present bytes are no longer reachable by its name.
    void forget(const std::filesystem::path& file);
    void cutPower();

    // The calls before which a cut finds another state than a cut before the previous one: the
    // first, and each one that follows a change or a flush (a cut between two reads is the same
    // cut). Of a run without a cut.
    const std::vector<std::size_t>& distinctCuts() const { return m_distinctCuts; }

protected:
    void before(std::size_t index, const char* what, const std::filesystem::path& path, Kind kind) override;
    void after(std::size_t index, const char* what, const std::filesystem::path& path, Kind kind) override;
    void flushDescriptor(int descriptor, const std::filesystem::path& what) override;

private:
    struct Model;
    std::unique_ptr<Model> m_model;
    std::optional<std::size_t> m_cutAt;
    std::vector<std::size_t> m_distinctCuts;
    bool m_changedSinceLastCall = true;
};

// Stand-ins for the asset reader and ExifTool that understand the files of makeFakePhoto: a
// capture date is the last "DATE=" line, a zone the last "ZONE=" line; ".mov" files are videos.
std::string fakePhotoContent(const std::string& name, const std::string& captureText,
                             const std::optional<std::string>& zone = std::nullopt);
AssetReadFunction fakeAssetReader();
CaptureDateRewriter fakeRewriter();
// The content the fake rewriter gives a file.
std::string fakeRewrittenContent(const std::string& content, Date date);
OrganizerServices fakeServices(FileOperations& files);

// Regular files below the folders (any depth), keyed by absolute path, valued by SHA-256.
using TreeSnapshot = std::map<std::filesystem::path, std::string>;
TreeSnapshot snapshotTree(const std::vector<std::filesystem::path>& folders);
std::string describeDifference(const TreeSnapshot& expected, const TreeSnapshot& actual);

std::string fileHash(const std::filesystem::path& file);

// A library with an inbox and foreign files, and a hand-made plan over it:
//   inbox/a.jpg        -> Fotos/2023/07/a.jpg     (month folder exists, holds a foreign file)
//   inbox/sub/a.jpg    -> Fotos/2023/07/a-2.jpg   (same name)
//   inbox/clip.mov     -> Fotos/2024/01/clip.mov  (video with a zone; folders made at commit)
//   Fotos/2023/07/in-place.jpg stays where it is   (already at its place)
// Foreign files that must never change: Fotos/2023/07/x.jpg, Fotos/notas.txt, inbox/otra.jpg.
struct SampleLibrary
{
    std::filesystem::path base;
    std::filesystem::path dataDirectory;
    std::filesystem::path library;
    std::filesystem::path inbox;
    ImportPlan plan;
    std::vector<std::filesystem::path> foreignFiles;
    std::map<std::filesystem::path, std::string> originalContent; // by source

    std::vector<std::filesystem::path> trees() const { return {library, inbox}; }
    // The folders the plan was granted (inbox and library), as they were when it was made.
    const std::vector<GrantedFolder>& grantedFolders() const { return plan.grantedRoots; }
    // What the destination holds once the item is organised.
    std::string expectedAfterHash(const ImportItem& item) const;
};

SampleLibrary makeSampleLibrary(const std::filesystem::path& base, ImportDateMode mode);

} // namespace ulv::test
