#pragma once

// Shared pieces of the organiser tests: a file layer that fails or "crashes" at the k-th call, a
// fast stand-in for the asset reader and ExifTool (the real ones are tested on their own), a small
// realistic library with an inbox, and snapshots of folder trees by SHA-256.

#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizerRecords.h"
#include "platform/FileOperations.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulv::test {

// Thrown by FaultyFileOperations to stop the engine as a crash would: it is no std::exception, so
// none of the engine's failure handling (restore, removal of its own temporary files) runs.
struct SimulatedCrash
{
    std::size_t step = 0;
};

enum class Fault
{
    permission, // EACCES before anything is done
    noSpace,    // ENOSPC; a copy leaves nothing behind, as the real layer does
    shortWrite, // a copy ends early without any error; other calls fail with EIO
    crash,      // SimulatedCrash; a copy stops half written and leaves its partial file
};

const char* faultName(Fault fault);

// Counts every call and applies the fault to call number `failAt` (from 0); the others run for real.
class FaultyFileOperations : public FileOperations
{
public:
    explicit FaultyFileOperations(std::optional<std::size_t> failAt = std::nullopt,
                                  Fault fault = Fault::permission)
        : m_failAt(failAt), m_fault(fault)
    {}

    std::size_t calls() const { return m_calls; }
    bool faulted() const { return m_faulted; }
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
    std::string readWholeFile(const std::filesystem::path& file) override;
    std::optional<std::string> volumeIdentifier(const std::filesystem::path& path) override;
    std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path) override;

private:
    // True when this call is the one to fail; throws for every fault that fails before acting.
    bool enter(const char* what, const std::filesystem::path& path, bool isCopy = false);

    std::optional<std::size_t> m_failAt;
    Fault m_fault;
    std::size_t m_calls = 0;
    bool m_faulted = false;
    std::vector<std::string> m_log;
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
    std::vector<std::filesystem::path> allowedRoots() const { return {library, inbox}; }
    // What the destination holds once the item is organised.
    std::string expectedAfterHash(const ImportItem& item) const;
};

SampleLibrary makeSampleLibrary(const std::filesystem::path& base, ImportDateMode mode);

} // namespace ulv::test
