#pragma once

// Carries out a confirmed plan in two phases, so that no original is touched until every file has a
// verified backup and a verified, finished copy ready:
//   1. preparation: per item a backup in Changes/<plan id>/Originals and a staged copy in Staged,
//      both verified by SHA-256; with assigned dates ExifTool rewrites the staged copy, which is read
//      back to prove the new date (the copies of up to 128 items are read back in one ExifTool run);
//   2. commit: per record the staged copy is put at its destination without ever replacing another
//      file (or, for an original already at its place, replaces it), verified, and only then is the
//      original removed.
// Every state change is journalled (JournalLog.h: the manifest at the start and the end, a flushed
// log in between). Everything the removal of a source depends on (backup, destination copy, their
// folders, the journal state that lets the restore undo it) is flushed to disk first. Sources and
// destinations must lie in the plan's granted folders, which must still be the folders granted when
// the plan was made; the user's folders are only ever changed through folders opened from them
// without following links (FileOperations.h). Any failure after the first manifest restores what was
// moved (restoreChanges) before it is reported.
//
// Threads: the organisation worker, never the main thread; one organisation at a time. With
// assigned dates, the ExifTool runs of up to 128 staged copies go on at once, as many as there are
// processor cores, on threads of their own that the worker waits for; so do the reads of their
// originals and of the rewritten copies. Progress is reported on the worker's thread; the caller
// carries it to the main thread.

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Cancellation.h"
#include "platform/FileOperations.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

// Reads one file like readAsset(file, root, no existing record, quick).
using AssetReadFunction = std::function<std::optional<PhotoAsset>(
    const std::filesystem::path& file, const std::filesystem::path& root, bool quick)>;
// Writes a capture date into a staged copy like rewriteCaptureDate(file, date, zone, isVideo). Called
// for several files at once (see above), as is the asset reader.
using CaptureDateRewriter = std::function<void(const std::filesystem::path& file, Date date,
                                               const std::optional<std::string>& zone, bool isVideo)>;
// Reads the capture dates of a batch of files ahead, so that the reads of each file that follow find
// them (the shared capture-date reader's cache).
using CaptureDatePriming = std::function<void(const std::vector<std::filesystem::path>& files,
                                              const CancellationToken& cancellation)>;
using BookmarkMaker = std::function<std::optional<std::string>(const std::filesystem::path& folder)>;
using ProgressCallback = std::function<void(int done, int total)>;

// The services the engine uses; tests replace any of them. Empty functions mean the real ones:
// readAsset with the shared capture-date reader (whose cache is filled ahead only when readAsset is
// the real one) and ExifTool (killed when the operation is stopped). Bookmarks belong to the store
// (store/Bookmark.h, which builds on this engine): without makeBookmark the journal's
// accessBookmarks list is empty.
struct OrganizerServices
{
    FileOperations* files = &realFileOperations();
    AssetReadFunction readAsset;
    CaptureDatePriming primeCaptureDates;
    CaptureDateRewriter rewriteCaptureDate;
    BookmarkMaker makeBookmark;
};

// The real readAsset of the catalog (shared capture-date reader).
AssetReadFunction defaultAssetReader();
// One run of the shared capture-date reader over the files; its failures are left to the reads.
CaptureDatePriming defaultCaptureDatePriming();
// The priming that goes with a reader: `priming` when given, else the shared reader's run when
// `readAsset` is the real one (empty), else none.
CaptureDatePriming captureDatePrimingFor(const AssetReadFunction& readAsset, CaptureDatePriming priming);
// Full reads at once: as many as the machine has cores, within reason (RAW files take much memory
// while they are decoded).
std::size_t assetReadingThreads();

// Files of the library read again under its root, one result per file in order, with
// services.readAsset. With the real reader, their capture dates are read in as few ExifTool runs as
// the list allows (one per 4,096 files) while the files are hashed and decoded on several threads,
// so that what the read-back adds to the tool's runs is little more than the last file's read. With
// a replaced reader, the capture dates of each slice of kScanCaptureRunSize files are primed before
// any file of the slice is read, while the files of the slice before are read. Never stops early:
// the files have moved, and the caller decides what becomes of them. Worker thread; rethrows what a
// read or a priming throws.
std::vector<std::optional<PhotoAsset>> readFilesInBatches(const std::vector<std::filesystem::path>& files,
                                                          const std::filesystem::path& root,
                                                          const OrganizerServices& services);
// readFilesInBatches over the destinations of a finished organisation's records.
std::vector<std::optional<PhotoAsset>> readMovedFiles(const std::vector<ChangeRecord>& records,
                                                      const std::filesystem::path& root,
                                                      const OrganizerServices& services);

inline constexpr std::string_view kFolderLeadsOutsideMessage =
    "La carpeta de destino apunta fuera de la ubicación elegida.";

inline constexpr std::string_view kRecoveryNeededPrefix =
    "La operación se detuvo. Hay archivos que requieren recuperación desde ";

// Returns the journal in state "complete". Throws the errors of the move checks (nothing made), the
// set-up's file or coding error (what was made stays, nothing restored), or, after the journal
// exists, the failure's own error once restoreChanges has put everything back; when that restore
// fails too, OrganizationError "La operación se detuvo. Hay archivos que requieren recuperación
// desde <journal folder>. No se borraron los respaldos.". CancelledError when stopped (also restored).
ChangeJournal executeOrganization(const ImportPlan& plan, const std::filesystem::path& dataDirectory,
                                  const Catalog& catalog, const ProgressCallback& progress = {},
                                  const CancellationToken& cancellation = CancellationToken(),
                                  const OrganizerServices& services = OrganizerServices());

} // namespace ulv
