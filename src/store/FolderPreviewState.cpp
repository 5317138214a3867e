/*
 * Builds one value per stage of a folder scan and turns it into the status line in Spanish. Each
 * factory starts from a default idle state and sets the kind together with the values that kind
 * carries. statusText() then picks its wording by kind, so a new kind needs both a factory and a
 * case there.
 */
#include "store/FolderPreviewState.h"

#include "store/CountedNoun.h"

#include <utility>

namespace ulv {

FolderPreviewState FolderPreviewState::loading(std::int64_t processed, std::int64_t total, std::int64_t found)
{
    FolderPreviewState state;
    state.m_kind = Kind::loading;
    state.m_processed = processed;
    state.m_total = total;
    state.m_found = found;
    return state;
}

// All six counts share one type, so swapped arguments compile unnoticed.
FolderPreviewState FolderPreviewState::ready(std::int64_t total, std::int64_t found, std::int64_t unreadable,
                                             std::int64_t withoutPreview, std::int64_t nonUtf8Files,
                                             std::int64_t nonUtf8Folders)
{
    FolderPreviewState state;
    state.m_kind = Kind::ready;
    state.m_total = total;
    state.m_found = found;
    state.m_unreadable = unreadable;
    state.m_withoutPreview = withoutPreview;
    state.m_nonUtf8Files = nonUtf8Files;
    state.m_nonUtf8Folders = nonUtf8Folders;
    return state;
}

FolderPreviewState FolderPreviewState::cancelled(std::int64_t found)
{
    FolderPreviewState state;
    state.m_kind = Kind::cancelled;
    state.m_found = found;
    return state;
}

FolderPreviewState FolderPreviewState::failed(std::string message)
{
    FolderPreviewState state;
    state.m_kind = Kind::failed;
    state.m_message = std::move(message);
    return state;
}

std::string FolderPreviewState::statusText() const
{
    switch (m_kind) {
    case Kind::loading:
        // A zero total would read as "0 de 0", so the searching text stands in until a total
        // arrives.
        if (m_total == 0) {
            return "Buscando fotos y vídeos…";
        }
        return "Leyendo " + std::to_string(m_processed) + " de " + std::to_string(m_total) + " · " +
               countedNoun(m_found, "disponible", "disponibles");
    // Zero counts are left out: ready(10, 8, 2, 0) gives the noun for 8, then " · 2 sin acceso".
    // The total and the non-UTF-8 counts never appear here.
    case Kind::ready: {
        std::string text = countedNoun(m_found, "archivo encontrado", "archivos encontrados");
        if (m_unreadable >= 1) {
            text += " · " + std::to_string(m_unreadable) + " sin acceso";
        }
        if (m_withoutPreview >= 1) {
            text += " · " + std::to_string(m_withoutPreview) + " sin vista previa";
        }
        return text;
    }
    case Kind::cancelled:
        return "Lectura detenida · " + countedNoun(m_found, "archivo disponible", "archivos disponibles");
    case Kind::failed:
        // Passed on unchanged, so an empty message gives an empty line.
        return m_message;
    // Leaves the switch for the prompt below, which also ends the function for a value outside the
    // enum.
    case Kind::idle:
        break;
    }
    return "Elige una carpeta con fotografías o vídeos.";
}

} // namespace ulv
