#include "organizer/MoveChecks.h"
#include "organizer/Logging.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"

#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iterator>
#include <set>
#include <system_error>

namespace ulv {

namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string nameOf(const std::filesystem::path& path)
{
    return path.filename().string();
}

std::string permissionToMoveMessage(const std::string& name)
{
    return "ULV Fotos no tiene permiso para mover «" + name +
           "» desde su carpeta. Vuelve a elegir la carpeta de origen como buzón para autorizar lectura y "
           "escritura. Si está bloqueada o en un disco de solo lectura, revísala en el gestor de archivos. "
           "No se movió ningún archivo.";
}

std::string cannotWriteMessage(const std::filesystem::path& folder)
{
    return "ULV Fotos no puede escribir en «" + nameOf(folder) +
           "». Vuelve a elegir esa carpeta para autorizar el acceso, o elige una ubicación con permiso de "
           "escritura. No se movieron originales.";
}

std::string unsupportedDriveMessage(const std::filesystem::path& folder)
{
    return "La unidad de «" + nameOf(folder) + "» " + std::string(kNoSafeNamingReason) +
           ". Elige para el buzón y la biblioteca carpetas de otra unidad. No se movieron originales.";
}

std::int64_t saturatingMultiply(std::int64_t value, std::int64_t factor)
{
    if (value > 0 && value > INT64_MAX / factor) {
        return INT64_MAX;
    }
    return value * factor;
}

} // namespace

std::string organizationErrorMessage(const std::exception& error)
{
    if (const auto* organization = dynamic_cast<const OrganizationError*>(&error)) {
        return organization->what();
    }
    if (const auto* catalog = dynamic_cast<const CatalogError*>(&error)) {
        return catalog->what();
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& code = system->code();
        const bool posix =
            code.category() == std::generic_category() || code.category() == std::system_category();
        if (posix && (code.value() == EPERM || code.value() == EACCES)) {
            return std::string(kPermissionMessage);
        }
    }
    return std::string(kGeneralFailureMessage);
}

std::string organizationErrorMessage(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return organizationErrorMessage(e);
    } catch (...) {
        qCWarning(organizerLog, "An organisation failed with an exception of unknown type");
    }
    return std::string(kGeneralFailureMessage);
}

std::filesystem::path standardizedPath(const std::filesystem::path& path)
{
    std::error_code ignored;
    auto absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ignored);
    auto normal = absolute.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(standardizedPath(path), error);
    if (error) {
        return standardizedPath(path);
    }
    return standardizedPath(resolved);
}

bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto [folderEnd, pathEnd] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathEnd != path.end();
}

bool isProtectedLocation(const std::filesystem::path& path)
{
    for (const auto& component : resolvedPath(path)) {
        const auto name = asciiLower(component.string());
        if (endsWith(name, ".app") || endsWith(name, ".photoslibrary") || endsWith(name, ".photolibrary")) {
            return true;
        }
    }
    return false;
}

void checkMovableSource(const std::filesystem::path& source, FileOperations& files)
{
    if (source.empty() || !source.is_absolute()) {
        throw OrganizationError("Elige un archivo local para moverlo.");
    }
    const auto name = nameOf(source);
    if (isProtectedLocation(source)) {
        throw OrganizationError(
            "«" + name +
            "» pertenece a una aplicación o a una fototeca protegida. Ese archivo se "
            "conserva en su ubicación. Elige tus fotografías desde una carpeta del buzón; "
            "las fotos de demostración sirven para explorar la interfaz.");
    }
    const auto status = files.linkStatus(source);
    if (!status) {
        throw std::system_error(ENOENT, std::generic_category(), "lstat " + source.string());
    }
    if (status->isSymlink()) {
        throw OrganizationError("«" + name +
                                "» es un enlace. Elige la carpeta que contiene el archivo original.");
    }
    // File systems that keep no inode flags (vfat, NFS) have no locked files.
    const auto flags = files.inodeFlags(source);
    if (flags && (*flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        throw OrganizationError(
            "«" + name +
            "» está bloqueado. Desbloquéalo en el gestor de archivos antes de moverlo; no "
            "se cambió ningún archivo.");
    }
    const auto folder = source.parent_path();
    if (!files.isAccessible(source, R_OK) || !files.isAccessible(folder, W_OK | X_OK)) {
        throw OrganizationError(permissionToMoveMessage(name));
    }
}

std::filesystem::path nearestExistingAncestor(const std::filesystem::path& path, FileOperations& files)
{
    auto current = standardizedPath(path);
    for (;;) {
        try {
            if (files.linkStatus(current)) {
                return current;
            }
        } catch (const std::exception& error) {
            qCDebug(organizerLog, "Taking %s as the nearest folder: %s", current.c_str(), error.what());
            return current;
        }
        if (current == current.root_path() || !current.has_parent_path()) {
            return current;
        }
        current = current.parent_path();
    }
}

namespace {

// A living program holds its probe from just after making it until it is gone, so that a probe a
// killed one left behind is told from one on its way (catalog/PrivateTemporary.h). A probe is made
// empty and stays so: a file of its name with something in it is someone's, and is left alone.
constexpr PrivateTemporaryKind kWriteProbe{".ulv-permission-", "", true};

std::string probeName()
{
    return std::string(kWriteProbe.prefix) + Uuid::random().toString();
}

// Best effort: the caller is already failing, or a removal just failed and is tried once more. The
// name is checked first: nothing of the probe may be there any more.
void removeLeftProbe(FileOperations& files, const OpenFolder& folder, const std::string& probe)
{
    try {
        if (files.statusAt(folder, probe)) {
            files.removeFileAt(folder, probe);
        }
    } catch (const std::exception& error) {
        qCWarning(organizerLog, "Left the probe %s behind: %s", probe.c_str(), error.what());
    }
}

// Creates the probe, with `publishing` gives it a second name without replacing, and removes it;
// throws what failed. The removal of a probe whose creation reported a failure after it was made (a
// late write error of a network file system) is tried; a file that was there before is not ours.
void probeAt(FileOperations& files, const OpenFolder& folder, bool publishing)
{
    std::string probe = probeName();
    try {
        files.createEmptyFileAt(folder, probe);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::file_exists) {
            removeLeftProbe(files, folder, probe);
        }
        throw;
    }
    // Held until it is gone, whichever way this ends.
    const posix::Descriptor held = [&] {
        try {
            return holdAgainstSweeps(folder, probe);
        } catch (const std::system_error&) {
            removeLeftProbe(files, folder, probe);
            throw;
        }
    }();
    if (publishing) {
        const std::string published = probeName();
        try {
            files.publishAt(folder, probe, published);
        } catch (const std::system_error& error) {
            removeLeftProbe(files, folder, probe);
            // A link made before its source could not be removed leaves the probe under both names.
            if (error.code() != std::errc::file_exists) {
                removeLeftProbe(files, folder, published);
            }
            throw;
        } catch (const std::exception&) {
            removeLeftProbe(files, folder, probe);
            throw;
        }
        probe = published;
    }
    try {
        files.removeFileAt(folder, probe);
    } catch (const std::exception& error) {
        qCWarning(organizerLog, "Could not remove the probe %s: %s", probe.c_str(), error.what());
        removeLeftProbe(files, folder, probe);
        throw;
    }
}

// The probe is made and removed in the one folder opened here: a folder swapped for a link
// meanwhile can neither take the probe elsewhere nor leave it behind. `shown` names the folder in a
// refusal of its drive.
void checkFolder(const std::filesystem::path& folder, FileOperations& files, bool publishing,
                 const std::filesystem::path& shown)
{
    const auto ancestor = nearestExistingAncestor(folder, files);
    if (isProtectedLocation(ancestor)) {
        throw OrganizationError(std::string(kProtectedDestinationMessage));
    }
    std::optional<OpenFolder> opened;
    try {
        opened = files.openFolder(ancestor);
    } catch (const std::exception&) {
        throw OrganizationError(cannotWriteMessage(ancestor));
    }
    // What a program killed inside its probe left here goes first.
    removeStaleFilesOfKind(*opened, kWriteProbe);
    try {
        probeAt(files, *opened, publishing);
    } catch (const PublishingUnsupportedError&) {
        throw OrganizationError(unsupportedDriveMessage(shown.empty() ? ancestor : shown));
    } catch (const std::exception&) {
        throw OrganizationError(cannotWriteMessage(ancestor));
    }
}

} // namespace

void checkWritableDestination(const std::filesystem::path& folder, FileOperations& files)
{
    checkFolder(folder, files, false, {});
}

void probePublishingAt(const OpenFolder& folder, FileOperations& files)
{
    // The studio probes its export folder so: what a program killed there left goes first too.
    removeStaleFilesOfKind(folder, kWriteProbe);
    probeAt(files, folder, true);
}

void checkPlanLocations(const ImportPlan& plan, const std::filesystem::path& dataDirectory,
                        const CancellationToken& cancellation, FileOperations& files)
{
    if (isProtectedLocation(plan.root)) {
        throw OrganizationError(std::string(kProtectedDestinationMessage));
    }
    for (const auto& item : plan.items) {
        checkMovableSource(item.source, files);
        if (isProtectedLocation(item.destination)) {
            throw OrganizationError(std::string(kProtectedDestinationMessage));
        }
    }
    // Files are published and moved aside in the source and destination folders; the data
    // directory only takes new files and atomic replacements.
    struct Probe
    {
        std::filesystem::path folder;
        bool publishing = true;
    };
    std::vector<Probe> probes;
    std::set<std::filesystem::path> seen;
    const auto add = [&](const std::filesystem::path& folder, bool publishing) {
        if (seen.insert(folder).second) {
            probes.push_back({folder, publishing});
        }
    };
    for (const auto& item : plan.items) {
        add(item.source.parent_path(), true);
    }
    for (const auto& item : plan.items) {
        add(item.destination.parent_path(), true);
    }
    add(dataDirectory, false);
    // A drive is named by the folder the user chose on it, the inbox or the library.
    const auto chosenFolderOf = [&](const std::filesystem::path& folder) {
        const auto standardized = standardizedPath(folder);
        for (const auto& root : plan.grantedRoots) {
            const auto granted = standardizedPath(root.path);
            if (standardized == granted || isInsideFolder(standardized, granted)) {
                return granted;
            }
        }
        return std::filesystem::path();
    };
    for (const auto& probe : probes) {
        cancellation.throwIfCancelled();
        checkFolder(probe.folder, files, probe.publishing, chosenFolderOf(probe.folder));
    }
}

std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path, FileOperations& files)
{
    try {
        return files.availableCapacity(nearestExistingAncestor(path, files));
    } catch (const std::exception& error) {
        qCWarning(organizerLog, "The free space at %s is unknown: %s", path.c_str(), error.what());
        return std::nullopt;
    }
}

void checkFreeSpace(const std::filesystem::path& root, const std::filesystem::path& dataDirectory,
                    std::int64_t totalBytes, FileOperations& files)
{
    const auto rootVolume = files.volumeIdentifier(nearestExistingAncestor(root, files));
    const auto dataVolume = files.volumeIdentifier(nearestExistingAncestor(dataDirectory, files));
    const bool oneVolume = rootVolume && dataVolume && *rootVolume == *dataVolume;
    const std::int64_t total = std::max<std::int64_t>(totalBytes, 0);
    const std::int64_t dataNeed = saturatingMultiply(total, oneVolume ? 3 : 2);
    const std::int64_t rootNeed = oneVolume ? 0 : total;

    const auto dataAvailable = availableCapacity(dataDirectory, files);
    if (dataAvailable && *dataAvailable < dataNeed) {
        throw OrganizationError(
            "Falta espacio para respaldar y preparar el lote. Se necesitan aproximadamente " +
            formatByteCount(dataNeed) + "; hay " + formatByteCount(*dataAvailable) +
            " disponibles. No se movieron archivos.");
    }
    if (rootNeed >= 1) {
        const auto rootAvailable = availableCapacity(root, files);
        if (rootAvailable && *rootAvailable < rootNeed) {
            throw OrganizationError("No hay espacio suficiente en el destino: se necesitan " +
                                    formatByteCount(rootNeed) + ". No se movieron archivos.");
        }
    }
}

} // namespace ulv
