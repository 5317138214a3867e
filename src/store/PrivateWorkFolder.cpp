/*
 * Turns a refused private temporary folder into an error the user can act on: the catch rebuilds
 * the folder's path, and the second function inspects that path to word the reason.
 */
#include "store/PrivateWorkFolder.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ulv {

std::filesystem::path privateWorkFolder(std::string_view failure)
{
    try {
        return privateTemporaryFolder();
    } catch (const CatalogError&) {
        // The name privateTemporaryFolder() refused.
        std::error_code ignored;
        std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
        // With an error code, temp_directory_path returns an empty path instead of throwing; user
        // id 1000 then gives /tmp/ulv-fotos-1000.
        if (base.empty()) {
            base = "/tmp";
        }
        throw OrganizationError(std::string(failure) +
                                refusedPrivateFolderText(base / ("ulv-fotos-" + std::to_string(::getuid()))));
    }
}

std::string refusedPrivateFolderText(const std::filesystem::path& folder)
{
    const std::string start = "la carpeta temporal privada " + folder.string();
    const std::string remedy = " y no se usa. Quita o renombra lo que hay en esa ruta y vuelve a intentarlo.";
    struct stat info
    {};
    // lstat examines a link itself; stat would follow it, so the link test below could never
    // match.
    if (::lstat(folder.c_str(), &info) != 0) {
        return start + " no se pudo crear.";
    }
    if (S_ISLNK(info.st_mode)) {
        return start + " es un enlace" + remedy;
    }
    if (!S_ISDIR(info.st_mode)) {
        return start + " es un archivo" + remedy;
    }
    if (info.st_uid != ::getuid()) {
        return start + " es de otro usuario" + remedy;
    }
    // Reached only by elimination: a real folder owned by this user.
    return start + " no se puede cerrar a otros usuarios" + remedy;
}

} // namespace ulv
