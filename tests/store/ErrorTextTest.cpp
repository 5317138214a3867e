// Errors without a Spanish message of their own reach the user in Spanish: the system's reason, then
// the file concerned, never the English name of the call that failed nor the library's own text.
#include "store/ErrorText.h"

#include "catalog/CatalogErrors.h"
#include "platform/DestinationFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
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

// A folder whose path has grown past what the system can say (its folders renamed longer): the
// reason and the folder as it was opened, never the words of the check that asked.
TEST(ErrorTextTest, AFolderWhosePlaceCannotBeSaidIsNamedAlone)
{
    const test::TempDir dir;
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < 20 && folder >= 0; ++depth) {
        const std::string name(250, 'c');
        ::mkdirat(folder, name.c_str(), 0755);
        const int below = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = below;
    }
    ASSERT_GE(folder, 0);
    const OpenFolder deep(folder, dir / "Salida");
    try {
        (void)currentPathOf(deep);
        ADD_FAILURE() << "its place was said";
    } catch (const std::system_error& error) {
        ASSERT_EQ(error.code(), std::errc::filename_too_long);
        const std::string text = describeError(error);
        EXPECT_TRUE(text.ends_with(" (" + (dir / "Salida").string() + ")")) << text;
        EXPECT_EQ(text.find("where"), std::string::npos) << text;
    }
}

} // namespace
} // namespace ulv
