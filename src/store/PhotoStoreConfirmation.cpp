// Why a confirmation would be refused: the same checks as confirmOrganization, in its order, each
// with the text the preview sheet shows instead of closing in silence. Main thread.

#include "store/PhotoStore.h"

#include "organizer/MoveChecks.h"

namespace ulv {

std::optional<std::string> PhotoStore::confirmationRefusal(const ImportPlan& plan) const
{
    requireOwnThread();
    if (m_organizing) {
        return "Ya hay una organización o una restauración en curso. Cuando termine, vuelve a preparar la "
               "vista previa; no se movió ningún archivo.";
    }
    if (m_processingImages) {
        return "Termina o detén el procesamiento de imágenes antes de mover fotografías; no se movió ningún "
               "archivo.";
    }
    if (m_demo) {
        return "En las fotografías de demostración no se mueve ningún archivo. Elige primero tu propia "
               "carpeta de fotografías.";
    }
    if (m_root && resolvedPath(*m_root) != plan.root) {
        return "La vista previa se preparó para otra carpeta de fotografías. No se movió ningún archivo; "
               "vuelve a prepararla.";
    }
    try {
        checkCanOrganize();
    } catch (const std::exception& failure) {
        return organizationErrorMessage(failure);
    }
    return std::nullopt;
}

} // namespace ulv
