#pragma once

// Turns dropped files and folders, or the inbox photos of an automatic arrangement, into an
// ImportPlan: an item with its capture date and its place root/yyyy/MM/name for every file that can
// be organised, and a reason for every file left out. Only reads: nothing is created or changed.
//
// Threads: the plan preview's background worker, never the main thread. The files are read on up
// to eight threads of the planner's own (the reader and the priming must allow that), while one
// more primes the capture dates of the next slice; the plan itself is made on the worker, in
// candidate order, and the progress callback runs there.

#include "catalog/OriginalsScan.h"
#include "organizer/ChangeHistory.h"
#include "organizer/OrganizationExecutor.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Cancellation.h"
#include "platform/FileOperations.h"
#include "platform/ScopedFileAccess.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ulv {

namespace skip_reason {
inline constexpr std::string_view unreadable = "No tiene una lectura válida";
inline constexpr std::string_view unverified =
    "No se pudieron verificar las fechas; revisar antes de acomodar";
inline constexpr std::string_view conflicting =
    "Fechas de captura contradictorias; revisar antes de acomodar";
inline constexpr std::string_view noDate = "Sin fecha de captura en los metadatos";
inline constexpr std::string_view changedWhileReading = "No se pudo verificar la fotografía y su fecha";
inline constexpr std::string_view nameNotText = "El nombre no es texto válido; renombrar antes de acomodar";
inline constexpr std::string_view nameTooLong =
    "La ruta de destino sería demasiado larga; acortar el nombre antes de acomodar";
inline constexpr std::string_view heldByUnfinishedOperation =
    "Una organización interrumpida lo tiene pendiente; restaurarla en Historial antes de acomodar";
inline constexpr std::string_view heldByUnfinishedRestore =
    "Una restauración interrumpida lo tiene pendiente; volver a restaurarla en Historial antes de acomodar";
} // namespace skip_reason

using FolderScanFunction =
    std::function<ScanResult(const std::filesystem::path& folder, const CancellationToken& cancellation)>;

// Empty functions mean the real ones (readAsset with the shared capture-date reader, scanOriginals).
// primeCaptureDates is called with the paths of each slice of 128 files to read, before any of them
// is read; empty means the shared reader's run when readAsset is the real one too, else no priming.
struct PlannerServices
{
    FileOperations* files = &realFileOperations();
    AssetReadFunction readAsset;
    FolderScanFunction scanFolder;
    CaptureDatePriming primeCaptureDates;
};

// The photo's date moved into the dropped period: the parts above the precision come from the
// target, the rest from the photo (its day clamped to the target month's length; for a week, the
// day of the target's week on the photo's weekday). No photo date: the target. Whole seconds.
Date dropTargetDate(std::optional<Date> photoDate, Date target, DropPrecision precision);

// Throws OrganizationError, CatalogError, a file system error or CancelledError; see the texts in
// the implementation. A file that cannot be read is left out with its reason in both date modes;
// only when nothing could be planned does a drop end with an error, which names every such file. `progress`
// gets (candidates done, candidates in all) after every candidate, also the one whose error ends planning.
// A file at the place of one of `held` with its content is left out too, in both date modes (its
// operation's restore decides where it stays), with the reason that names what holds it (an
// organisation or a restore cut short); when nothing else could be planned, planning ends with an
// error that names every such file.
ImportPlan planOrganization(std::vector<std::filesystem::path> sources, const std::filesystem::path& root,
                            Date target, DropPrecision precision, SharedFileAccess fileAccess,
                            ImportDateMode dateMode, const ProgressCallback& progress = {},
                            const CancellationToken& cancellation = CancellationToken(),
                            const PlannerServices& services = PlannerServices(),
                            const std::vector<HeldOriginal>& held = {});

// Whether the file system holding `folder` (or its nearest existing folder) treats names that
// differ only in letter case as one: asked of an entry's case-swapped name where the folder has a
// lettered entry, else told by the file system type (vfat, exFAT, CIFS, HFS) or the folder's
// case-folding flag.
bool namesFoldCase(const std::filesystem::path& folder, FileOperations& files = realFileOperations());

} // namespace ulv
