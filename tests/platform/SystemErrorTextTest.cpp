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
    // The search minds case, so some words lack their first letter: "ermission" finds both
    // "Permission" and "permission". The blank after "not " and "too " keeps them from matching
    // inside longer words, as "not" would in the Spanish "nota".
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

// Works in three passes: exact sentences for common errors, then codes that must have some
// sentence of their own whatever its wording, then a sweep of the whole low range for leftover
// English.
TEST(SystemErrorText, EveryErrnoHasASpanishReason)
{
    // EACCES and EPERM share one sentence. The last two rows pin the fallback, which carries the
    // number so that the error can still be looked up: 9999 gives "error del sistema 9999".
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
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // exactly when the reason opens with the fallback's words, and npos otherwise.
        EXPECT_NE(errnoReason(code).rfind("error del sistema", 0), 0u) << code << " has a text of its own";
    }
    // Runs from 1 to 133, gaps included, so a number without an errno name must also get a reason
    // free of English.
    for (int code = 1; code < 134; ++code) {
        const std::string reason = errnoReason(code);
        EXPECT_FALSE(hasEnglishWord(reason)) << code << ": " << reason;
        // This glibc call gives the untranslated English description whatever the locale, and null
        // for a number it does not know; those numbers have nothing to compare with.
        if (const char* english = ::strerrordesc_np(code)) {
            EXPECT_EQ(reason.find(english), std::string::npos) << code;
        }
    }
}

// What removable, network and encrypted drives answer, besides the errors of any disk.
TEST(SystemErrorText, WhatADriveCanAnswerHasASpanishReason)
{
    // Several codes share a sentence where the user could do nothing different, such as
    // ECONNABORTED, ECONNRESET and ENOLINK. Others that look alike must stay apart: EOVERFLOW is a
    // file too large to read, EFBIG one too large for the disk. On Linux ENOTSUP and EOPNOTSUPP
    // are the same number, so their two rows have to agree.
    const std::vector<std::pair<int, std::string>> reasons = {
        {ENOLCK, "el disco o la carpeta de red no permite bloquear el archivo"},
        {EDEADLK, "el archivo está bloqueado por otra operación"},
        {ESTALE, "la carpeta de red ya no está disponible"},
        {EREMOTEIO, "error de lectura o escritura en el disco externo o de red"},
        {ENOTCONN, "el disco de red no está conectado"},
        {EHOSTDOWN, "el equipo que comparte la carpeta de red está apagado"},
        {EHOSTUNREACH, "no se llega por la red al equipo que comparte la carpeta"},
        {ENETUNREACH, "no se llega por la red al equipo que comparte la carpeta"},
        {ENETDOWN, "la red no está disponible"},
        {ECONNABORTED, "se cortó la conexión con la carpeta de red"},
        {ECONNRESET, "se cortó la conexión con la carpeta de red"},
        {ENOLINK, "se cortó la conexión con la carpeta de red"},
        {ECONNREFUSED, "el equipo que comparte la carpeta de red rechazó la conexión"},
        {EPROTO, "falló la comunicación con el disco o la carpeta de red"},
        {ETIMEDOUT, "se agotó el tiempo de espera"},
        {EAGAIN, "el recurso no está disponible por ahora"},
        {ENXIO, "el dispositivo no está disponible"},
        {ENODEV, "el dispositivo no está disponible"},
        {ENOMEDIUM, "no hay ningún disco ni tarjeta en la unidad"},
        {EMEDIUMTYPE, "la unidad no reconoce el disco que tiene puesto"},
        {EUCLEAN, "el sistema de archivos del disco está dañado y necesita una revisión"},
        {EBADMSG, "los datos guardados en el disco están dañados"},
        {ENOTSUP, "el disco no admite esta operación"},
        {EOPNOTSUPP, "el disco no admite esta operación"},
        {ENOTTY, "el disco no admite esta operación"},
        {EOVERFLOW, "el archivo es demasiado grande para leerlo"},
        {EFBIG, "el archivo es demasiado grande para el disco"},
        {EDQUOT, "se agotó el espacio que tu usuario puede ocupar en el disco"},
        {ETXTBSY, "el archivo está en uso por un programa"},
        {EMLINK, "la carpeta tiene demasiados enlaces"},
        {ENAMETOOLONG, "el nombre del archivo es demasiado largo"},
        {EILSEQ, "el nombre del archivo tiene caracteres que el disco no admite"},
        {ELOOP, "la ruta pasa por un enlace simbólico que no se sigue, o por demasiados enlaces"},
        {ENOKEY, "la carpeta está cifrada y sigue bloqueada"},
        {EKEYEXPIRED, "la clave que abre la carpeta cifrada ya no es válida"},
        {ENODATA, "el archivo no tiene los datos pedidos"},
    };
    for (const auto& [code, reason] : reasons) {
        // The English description appears only in the failure message, to show which error a bare
        // number stands for. It is not null here, as each row uses a named errno constant.
        EXPECT_EQ(errnoReason(code), reason) << code << " (" << ::strerrordesc_np(code) << ")";
    }
}

// Feeds in messages worded as the dynamic loader writes them. The texts are fixed, so no library
// has to be missing or damaged on the computer that runs the test.
TEST(SystemErrorText, TheLoadersFailuresNameTheFileInSpanish)
{
    // A bare name is reported as a missing library, and a name with a folder as a missing file.
    // The first three rows share the words "cannot open shared object file", so only the ending
    // tells absence from lack of permission, and the latter must end in the same sentence
    // errnoReason gives for EACCES. In the version row the library before the colon is named, not
    // the module in brackets that requires it. An empty message has no file to name and gets a
    // general sentence.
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
