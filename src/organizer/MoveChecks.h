#pragma once

// The checks made before any original moves, and the one mapping of errors to the sentence the
// user sees on the organising road. Every check throws OrganizationError with a fixed Spanish text;
// none changes anything on disk except the short-lived write probe.
//
// Threads: the checks run on the worker of the operation that needs them (plan preparation,
// organisation, export); organizationErrorMessage and isProtectedLocation may also run on the main
// thread. No shared state: two checks at once are harmless (each probe has its own name).

#include "organizer/OrganizerRecords.h"
#include "platform/Cancellation.h"
#include "platform/FileOperations.h"
#include "platform/NumberText.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace ulv {

inline constexpr std::string_view kPermissionMessage =
    "ULV Fotos no tiene permiso de lectura o escritura en una de las carpetas. Vuelve a elegir el origen "
    "como buzón y el destino de organización. Se conservan los respaldos para revisar o restaurar la "
    "operación.";
inline constexpr std::string_view kGeneralFailureMessage =
    "La operación no pudo completarse. Revisa que las carpetas estén conectadas, tengan espacio y "
    "permitan escritura. Los respaldos disponibles aparecen en Historial.";
inline constexpr std::string_view kProtectedDestinationMessage =
    "El destino está dentro de una aplicación o una fototeca protegida. Elige una carpeta de fotografías "
    "en el gestor de archivos.";

// Why a drive is refused where no file can be given its name without risking another's
// (PublishingUnsupportedError): every refusal of such a drive says it in these words.
inline constexpr std::string_view kNoSafeNamingReason =
    "no permite guardar archivos sin riesgo de reemplazar otros (sistema de archivos sin enlaces ni "
    "renombrado sin reemplazo)";

// OrganizationError and CatalogError give their own text; a system error EPERM or EACCES gives the
// permission text; anything else (cancellation included) the general text. The system's own
// description is never shown.
std::string organizationErrorMessage(const std::exception& error);
std::string organizationErrorMessage(const std::exception_ptr& error);

// True when a component of the path (made absolute, "." and ".." applied, links resolved where the
// path exists), lower-cased, ends in ".app", ".photoslibrary" or ".photolibrary".
bool isProtectedLocation(const std::filesystem::path& path);

// The source may be read and removed: local, not protected, not a link, not immutable or
// append-only, readable, in a writable folder. Status failures pass through unchanged.
void checkMovableSource(const std::filesystem::path& source, FileOperations& files = realFileOperations());

// Writes and removes ".ulv-permission-<UUID>" in the nearest existing folder at or above `folder`
// (which is not created), never replacing a file; both through that folder opened once, so the
// probe is removed from where it was made even when the folder's path leads elsewhere meanwhile.
// First the probes that killed programs left in that folder are removed; a probe is held from just
// after it is made until it is removed, so another program's probe on its way stays
// (removeStaleFilesOfKind, catalog/PrivateTemporary.h), and a probe is empty, so a file of a probe's
// name with anything in it stays too.
void checkWritableDestination(const std::filesystem::path& folder,
                              FileOperations& files = realFileOperations());

// Removes the probes killed programs left in the open folder, then makes a probe there (held as
// above), gives it a second name without replacing
// (publishAt) and removes it: whether files can be published and moved aside there. Throws
// PublishingUnsupportedError where the file system can neither rename without replacing nor make a
// hard link (only a file of one's own tells that apart from a refused link to another user's file),
// or the error of any other failure. No probe stays behind either way (a failed removal is tried
// once more, then logged).
void probePublishingAt(const OpenFolder& folder, FileOperations& files = realFileOperations());

// Root and destinations not protected, every source movable, then one write probe per distinct
// source folder, destination folder and the data directory, each as checkWritableDestination makes
// it (the probes killed programs left there go first). In the source and destination folders
// the probe is also published (probePublishingAt), before any original is touched: a drive that
// cannot is refused with kNoSafeNamingReason, naming the inbox or library folder it holds.
// Cancellation is tested before each probe.
void checkPlanLocations(const ImportPlan& plan, const std::filesystem::path& dataDirectory,
                        const CancellationToken& cancellation = CancellationToken(),
                        FileOperations& files = realFileOperations());

// Room for the backups, the staged copies and the moved files: 3 x totalBytes on the data
// directory's volume when the library shares it, else 2 x there and 1 x on the library's volume.
// A capacity that cannot be read passes.
void checkFreeSpace(const std::filesystem::path& root, const std::filesystem::path& dataDirectory,
                    std::int64_t totalBytes, FileOperations& files = realFileOperations());

// Bytes available on the volume of the nearest existing item at or above the path.
std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path,
                                              FileOperations& files = realFileOperations());

// The nearest path at or above `path` (made absolute and normal) at which something exists; "/" at
// the latest. A path whose status cannot be read for another reason than absence counts as existing,
// so a probe there fails instead of testing a folder above it.
std::filesystem::path nearestExistingAncestor(const std::filesystem::path& path,
                                              FileOperations& files = realFileOperations());

// "/a/./b/../c/" -> "/a/c": absolute, lexically normal, without a final slash.
std::filesystem::path standardizedPath(const std::filesystem::path& path);
// Standardized, with the symbolic links of its existing part resolved.
std::filesystem::path resolvedPath(const std::filesystem::path& path);
// Whether `path` lies strictly inside `folder`, comparing whole components of both as they are given
// (standardize or resolve both first).
bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace ulv
