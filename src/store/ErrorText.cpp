#include "store/ErrorText.h"

#include <cerrno>
#include <string_view>
#include <system_error>

namespace ulv {
namespace {

const char* errnoText(int code)
{
    switch (code) {
    case ENOENT:
        return "El archivo o la carpeta no existe.";
    case EACCES:
    case EPERM:
        return "No hay permiso para leer o escribir el archivo.";
    case ENOSPC:
    case EDQUOT:
        return "No queda espacio en el disco.";
    case EROFS:
        return "El disco es de solo lectura.";
    case EEXIST:
        return "Ya existe un archivo con ese nombre.";
    case ENOTDIR:
        return "Una parte de la ruta no es una carpeta.";
    case EISDIR:
        return "La ruta es una carpeta, no un archivo.";
    case EIO:
        return "Error de lectura o escritura en el disco.";
    case ENAMETOOLONG:
        return "El nombre del archivo es demasiado largo.";
    default:
        return nullptr;
    }
}

} // namespace

std::string describeError(const std::exception& error)
{
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category()) {
            if (const char* text = errnoText(system->code().value())) {
                // std::system_error puts what it was given before ": ": a path, or the name of the
                // failed call and the path ("rename /a/b"). Only the path is shown.
                std::string_view what = system->what();
                const auto colon = what.find(": ");
                if (colon == std::string_view::npos || colon == 0) {
                    return text;
                }
                what = what.substr(0, colon);
                const auto call = what.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
                if (call != std::string_view::npos && call > 0 && what.substr(call).starts_with(" /")) {
                    what.remove_prefix(call + 1);
                }
                return std::string(text) + " (" + std::string(what) + ")";
            }
        }
    }
    return error.what();
}

std::string describeCurrentError()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return describeError(error);
    } catch (...) {
        return "Error desconocido.";
    }
}

} // namespace ulv
