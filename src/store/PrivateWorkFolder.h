#pragma once

// The private temporary folder (catalog/PrivateTemporary.h) for work the user started: a book's
// PDF, restoration's enlargement, the copies to share. When the folder is refused, the catalog's
// own text speaks of a missing disk; what went wrong is the folder or link someone left at its
// name, and the message here says which folder and what stands there. Any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace ulv {

// privateTemporaryFolder(). When it is refused, throws OrganizationError: `failure` (the work that
// could not start, "No se pudo exportar el PDF: ") followed by refusedPrivateFolderText.
std::filesystem::path privateWorkFolder(std::string_view failure);

// Why the folder was refused, from what stands at its name now: "la carpeta temporal privada
// <folder> es un enlace y no se usa. Quita o renombra lo que hay en esa ruta y vuelve a intentarlo."
// (a link, a file, another user's folder, one that cannot be closed to others), or "… no se pudo
// crear." when nothing stands there.
std::string refusedPrivateFolderText(const std::filesystem::path& folder);

} // namespace ulv
