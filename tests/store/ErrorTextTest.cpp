// Errors without a Spanish message of their own reach the user in Spanish: the system's reason, then
// the file concerned, never the English name of the call that failed nor the library's own text.
#include "store/ErrorText.h"

#include "catalog/CatalogErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ulv {
namespace {

struct SystemErrorCase
{
    int code;
    std::string what; // what the thrower gave, before ": " and the system's text
    std::string text;
};

TEST(ErrorTextTest, SystemErrorsNameTheFileWithoutTheCall)
{
    const std::vector<SystemErrorCase> cases = {
        {ENOSPC, "/datos/index.json", "No queda espacio en el disco. (/datos/index.json)"},
        {EROFS, "rename /datos/mis fotos/a.json", "El disco es de solo lectura. (/datos/mis fotos/a.json)"},
        {EXDEV, "rename /datos/a.json", "El origen y el destino están en discos distintos. (/datos/a.json)"},
        // A relative path, and calls whose names are not plain letters, lose the call's name too.
        {EIO, "open relativo/a.json", "Error de lectura o escritura en el disco. (relativo/a.json)"},
        {ENOENT, "lstat fotos/IMG 1.jpg", "El archivo o la carpeta no existe. (fotos/IMG 1.jpg)"},
        {ENOENT, "posix_spawn /usr/bin/perl", "El archivo o la carpeta no existe. (/usr/bin/perl)"},
        {ELOOP, "open .. of /datos/Fotos",
         "La ruta pasa por un enlace simbólico que no se sigue, o por demasiados enlaces. (/datos/Fotos)"},
        {ENOLCK, "lock /datos/.ulv-lock",
         "El disco o la carpeta de red no permite bloquear el archivo. (/datos/.ulv-lock)"},
        {EIO, "fsync ", "Error de lectura o escritura en el disco."},
        {EIO, "fsync", "Error de lectura o escritura en el disco."},
        // A relative path that begins with a lower-case word is kept whole, and so is a message of
        // the program's own.
        {ESTALE, "mis fotos/a.jpg", "La carpeta de red ya no está disponible. (mis fotos/a.jpg)"},
        {ENOENT, "No se pudo iniciar el motor ExifTool",
         "El archivo o la carpeta no existe. (No se pudo iniciar el motor ExifTool)"},
    };
    for (const SystemErrorCase& c : cases) {
        EXPECT_EQ(describeError(std::system_error(c.code, std::generic_category(), c.what)), c.text)
            << c.what;
    }
    EXPECT_EQ(describeError(std::system_error(EACCES, std::generic_category())),
              "No hay permiso para leer o escribir el archivo.");
    // Numbers without a sentence of their own are Spanish too.
    EXPECT_EQ(describeError(std::system_error(EHWPOISON, std::system_category())),
              "Error del sistema " + std::to_string(EHWPOISON) + ".");
}

TEST(ErrorTextTest, LibraryErrorsSpeakSpanishAndTheProgramsOwnPassThrough)
{
    // The library's file-system errors are English throughout: their paths are taken alone.
    EXPECT_EQ(
        describeError(std::filesystem::filesystem_error("cannot copy file", "/datos/a.json", "/otro/a.json",
                                                        std::make_error_code(std::errc::no_space_on_device))),
        "No queda espacio en el disco. (/datos/a.json, /otro/a.json)");
    EXPECT_EQ(describeError(std::bad_alloc()), "No queda memoria suficiente.");
    EXPECT_EQ(describeError(std::runtime_error("Texto propio")), "Texto propio");
    EXPECT_EQ(describeError(CatalogError(CatalogError::Case::format)),
              CatalogError::message(CatalogError::Case::format));
    EXPECT_EQ(describeError(OrganizationError("No se movieron archivos.")), "No se movieron archivos.");
}

} // namespace
} // namespace ulv
