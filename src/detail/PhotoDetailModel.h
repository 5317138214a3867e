#pragma once

// The pure parts of the photo detail screen, its edit panel, its copy export and its information
// panel: stepping, zoom arithmetic, texts, the export's refusal rule, and the catalog edit pattern.
// Everything here runs on the main thread (it reads the store) or is a pure function.

#include "catalog/CatalogRecords.h"
#include "platform/Uuid.h"
#include "store/ExportDestination.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

class PhotoStore;

// ---- Catalog edit pattern ------------------------------------------------------------------

// Finds the photo by id in the store's catalog and changes it there, publishing the catalog and
// restarting the delayed save; false, with nothing changed, when the catalog no longer holds it.
bool editCatalogPhoto(PhotoStore& store, const Uuid& id, const std::function<void(PhotoAsset&)>& change);

// ---- Detail screen ---------------------------------------------------------------------------

// The photo `step` places away from `id` in the visible list, or none (not listed, past an end).
std::optional<Uuid> adjacentPhotoID(const std::vector<const PhotoAsset*>& visible, const Uuid& id, int step);

// "d MMM yyyy · HH:mm:ss" of the capture text, or "Sin fecha de captura".
std::string headerDateText(const PhotoAsset& photo);

inline constexpr double kMinimumZoom = 1.0;
inline constexpr double kMaximumZoom = 4.0;
// A double click: 2 from exactly 1, otherwise back to 1.
double toggledZoom(double zoom);
// A pinch: the zoom when the gesture began times the gesture's magnification, kept within 1 to 4
// (a second pinch goes on from where the first ended).
double pinchedZoom(double zoomAtStart, double magnification);

// ---- Edit panel ------------------------------------------------------------------------------

struct AdjustmentSlider
{
    const char* label;
    double Adjustments::*field;
    double lower;
    double upper;
};
// The eight sliders, in display order.
const std::vector<AdjustmentSlider>& adjustmentSliders();
// A slider's positions, from 0 at `lower` to kAdjustmentSliderSteps at `upper`.
inline constexpr int kAdjustmentSliderSteps = 1000;
// The position nearest the value (clamped to the range).
int adjustmentSliderPosition(const AdjustmentSlider& slider, double value);
// The value at a position. The position nearest the slider's neutral value (that of an unedited
// photo) gives exactly that value, so every slider can bring a photo back to unedited.
double adjustmentSliderValue(const AdjustmentSlider& slider, int position);
// Whole numbers when the upper bound is above 100 ("-900"), otherwise two decimals ("1.30").
std::string sliderValueText(double value, double upper);

// ---- Copy export -----------------------------------------------------------------------------

inline constexpr const char* kExportPanelMessage =
    "Guarda una copia fuera de la carpeta de originales. Los ajustes permanecen en ULV Fotos.";
inline constexpr const char* kExportRefusedMessage = kCopyPlaceRefusal;
inline constexpr const char* kExportFailurePrefix = "No se pudo exportar la copia: ";

// The file name without its extension followed by "-ULV.jpg".
std::string defaultCopyName(const std::string& relativePath);

// ---- Information panel ---------------------------------------------------------------------

// Focal length, aperture, shutter and ISO joined by " · " ("26 mm · ƒ/1.8 · 1/250 s · ISO 50");
// empty without any of them.
std::string cameraSummary(const OriginalMetadata& original);
// Make, model and lens on their own lines, or "No consta".
std::string cameraText(const OriginalMetadata& original);
// "20.96702°, -89.62372°", or "Sin coordenadas GPS" without both.
std::string gpsText(const OriginalMetadata& original);
// "3.2 segundos".
std::string durationText(double seconds);
// File name, a line break, then kind · width × height.
std::string fileText(const PhotoAsset& photo);
// When the file was created on disk: "15 dic 2026, 14:30", in the user's time zone (as the file
// manager shows it), unlike capture dates, in the program's Spanish.
std::string fileCreatedText(Date created);
// "Organizada por su fecha de captura" or "Fecha asignada por ti en la línea de vida".
std::string assignmentStatusText(const DateAssignment& assignment);
// Split at commas, blanks and tabs trimmed from each piece, empty pieces dropped; order and
// duplicates kept.
std::vector<std::string> splitPersonalList(const std::string& text);
std::string joinPersonalList(const std::vector<std::string>& list);
// The catalog's stories (in catalog order) whose photo set holds the photo, an Event through its
// Moments too; each once.
std::vector<Story> storiesContaining(const Catalog& catalog, const Uuid& photoID);
// The state notice, or empty for an available photo. A photo without a picture whose kind needs a
// library the computer lacks (libheif, LibRaw, FFmpeg) names that library; the first call for such
// a kind loads its library.
std::string stateNotice(const PhotoAsset& photo);

} // namespace ulv
