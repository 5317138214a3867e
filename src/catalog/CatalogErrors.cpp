/*
 * Gives each catalog error case its Spanish user text and builds the exception from it: the text
 * goes to the runtime_error base, the case is kept for comparison.
 */
#include "catalog/CatalogErrors.h"

namespace ulv {

CatalogError::CatalogError(Case c) : std::runtime_error(message(c)), m_case(c) {}

const char* CatalogError::message(Case c)
{
    switch (c) {
    case Case::corrupt:
        return "El índice local no se pudo leer. Se conserva intacto; puedes recuperar index.backup.json "
               "desde la "
               "carpeta de datos.";
    case Case::unavailable:
        return "La carpeta no está disponible. Conecta el disco o vuelve a elegir su ubicación. Tu "
               "organización se "
               "conserva.";
    case Case::photosLibrary:
        return "Elige una carpeta de archivos originales del gestor de archivos, fuera de una fototeca de "
               "Apple "
               "Fotos.";
    case Case::format:
        return "El archivo de organización no pertenece a una versión compatible de ULV Fotos.";
    }
    // Reached only by a value outside the enumerators; what() is then empty rather than null.
    return "";
}

} // namespace ulv
