#pragma once

// The records of a studio batch: one input per photo, one item per photo in the report, and the
// report itself with its texts of state. Plain values; any thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv::studio {

inline constexpr const char* kStatePending = "Pendiente";
inline constexpr const char* kStateProcessing = "Procesando";
inline constexpr const char* kStateCompleted = "Completada";
inline constexpr const char* kStateFailed = "Error";
inline constexpr const char* kStateCancelled = "Cancelada";

inline constexpr const char* kFolderVanished =
    "La carpeta de exportación ya no está disponible. Conéctala o elige otra; tus originales no cambiaron.";
inline constexpr const char* kFolderFull =
    "No queda espacio en la carpeta de exportación. Libera espacio o elige otra carpeta.";
inline constexpr const char* kFolderReadOnly =
    "La carpeta de exportación es de solo lectura. Elige una carpeta en la que puedas escribir.";
inline constexpr const char* kPhotoUnreadable = "No se pudo leer esta fotografía; su original no cambió.";

struct StudioBatchInput
{
    Uuid id;
    std::filesystem::path source;
    Adjustments edits;
};

struct StudioBatchItem
{
    Uuid id;
    std::string name; // the source's file name
    std::string state;
    std::optional<std::string> output; // the written copy
    std::optional<std::string> error;

    friend bool operator==(const StudioBatchItem&, const StudioBatchItem&) = default;
};

struct StudioBatchReport
{
    Uuid id = Uuid::random();
    Date created = Date::now();
    std::int64_t sequence = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<StudioBatchItem> items;

    int count(std::string_view state) const;
    int completed() const { return count(kStateCompleted); }
    int failed() const { return count(kStateFailed); }
    int cancelled() const { return count(kStateCancelled); }

    friend bool operator==(const StudioBatchReport&, const StudioBatchReport&) = default;
};

} // namespace ulv::studio
