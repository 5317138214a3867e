// The reasons of system errors and of the dynamic loader's failures are told in Spanish: the C
// library's own texts are English on most computers.
#include "platform/SystemErrorText.h"
#include "platform/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulv {
namespace {

// Words of the C library's English texts that are no Spanish words.
bool hasEnglishWord(std::string_view text)
{
    for (const char* word :
         {"No such",      "not ",   "Not ",      "ermission",     "denied", "device",      "file",
          "irectory",     "Too ",   "too ",      "many",          "nvalid", "peration",    "esource",
          "space",        "left",   "Read-only", "busy",          "exists", "ross-device", "link",
          "Input/output", "system", "Unknown",   "shared object", "cannot", "undefined",   "symbol"}) {
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

TEST(SystemErrorText, EveryErrnoHasASpanishReason)
{
    const std::vector<std::pair<int, std::string>> known = {
        {ENOSPC, "no queda espacio en el disco"},
        {EACCES, "no hay permiso para leer o escribir el archivo"},
        {EPERM, "no hay permiso para leer o escribir el archivo"},
        {EROFS, "el disco es de solo lectura"},
        {EIO, "error de lectura o escritura en el disco"},
        {ENOENT, "el archivo o la carpeta no existe"},
        {EEXIST, "ya existe un archivo con ese nombre"},
        {ENAMETOOLONG, "el nombre del archivo es demasiado largo"},
        {EXDEV, "el origen y el destino están en discos distintos"},
        {EDQUOT, "se agotó el espacio que tu usuario puede ocupar en el disco"},
        {EOPNOTSUPP, "el disco no admite esta operación"},
        {EMFILE, "ULV Fotos tiene demasiados archivos abiertos"},
        {ENOMEM, "no queda memoria suficiente"},
        {EHWPOISON, "error del sistema " + std::to_string(EHWPOISON)},
        {9999, "error del sistema 9999"},
    };
    for (const auto& [code, reason] : known) {
        EXPECT_EQ(errnoReason(code), reason) << code;
    }
    for (const int code : {ELOOP, EMLINK, ENOTDIR, EISDIR, EBUSY, ETXTBSY, EINVAL, ENOTSUP, EFBIG, ENOTEMPTY,
                           ENFILE, ESTALE, ENODEV}) {
        EXPECT_NE(errnoReason(code).rfind("error del sistema", 0), 0u) << code << " has a text of its own";
    }
    for (int code = 1; code < 134; ++code) {
        const std::string reason = errnoReason(code);
        EXPECT_FALSE(hasEnglishWord(reason)) << code << ": " << reason;
        if (const char* english = ::strerrordesc_np(code)) {
            EXPECT_EQ(reason.find(english), std::string::npos) << code;
        }
    }
}

TEST(SystemErrorText, TheLoadersFailuresNameTheFileInSpanish)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"libQt6MultimediaWidgets.so.6: cannot open shared object file: No such file or directory",
         "falta la biblioteca «libQt6MultimediaWidgets.so.6»"},
        {"/opt/ulv/ulv-movie-player.so: cannot open shared object file: No such file or directory",
         "falta el archivo «/opt/ulv/ulv-movie-player.so»"},
        {"/opt/ulv/ulv-movie-player.so: cannot open shared object file: Permission denied",
         "no se pudo abrir «/opt/ulv/ulv-movie-player.so»: no hay permiso para leer o escribir el archivo"},
        {"/opt/ulv/ulv-movie-player.so: undefined symbol: ulvMakeMoviePlayer",
         "«/opt/ulv/ulv-movie-player.so» no corresponde a esta versión de ULV Fotos (le falta "
         "«ulvMakeMoviePlayer»)"},
        {"/lib/libQt6Core.so.6: version `Qt_6.7' not found (required by /opt/ulv/ulv-movie-player.so)",
         "«/lib/libQt6Core.so.6» es de una versión distinta de la que necesita ULV Fotos"},
        {"/opt/ulv/ulv-movie-player.so: invalid ELF header",
         "«/opt/ulv/ulv-movie-player.so» está dañado o no es para este equipo"},
        {"", "no se pudo cargar una biblioteca"},
    };
    for (const auto& [message, reason] : cases) {
        EXPECT_EQ(on_demand::loaderFailureReason(message), reason) << message;
    }
}

} // namespace
} // namespace ulv
