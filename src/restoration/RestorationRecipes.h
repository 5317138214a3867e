#pragma once

// The rules of restoration recipes without widgets: which photos can be restored, the recipe a photo
// opens with, saving a recipe into restorations.json, the checks strokes get before they are used, the
// brush's geometry on the canvas and the texts the screen derives from them.
//
// Plain functions on values; the ones that take the FeatureLibrary run on the main thread.

#include "catalog/CatalogRecords.h"
#include "store/FeatureRecords.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ulv {
class FeatureLibrary;
} // namespace ulv

namespace ulv::restoration {

// The brush slider's range and start, as fractions of the photo's shorter side.
inline constexpr double kBrushMinimum = 0.002;
inline constexpr double kBrushMaximum = 0.035;
inline constexpr double kBrushDefault = 0.012;
// The widest stroke accepted from a file: a brush this wide already paints more than the repair takes.
inline constexpr double kStrokeRadiusLimit = 0.25;
// Points far outside the photo are pulled in to this margin, so a stroke from an edited file cannot
// ask the mask for coordinates beyond what the drawing engine handles.
inline constexpr double kStrokePointMargin = 1.0;

inline constexpr const char* kSavedMessage = "Ajustes guardados. El archivo original conserva su imagen.";

// A recipe value as the engine uses it: limited to 0...1, NaN counts as 0.
double limitedAmount(double value);

// A stroke fit to draw: points with a non-finite coordinate are dropped, the others held within a
// margin around the photo; a non-finite radius becomes the default brush and the radius is limited to
// 0...kStrokeRadiusLimit.
HealingStroke checkedStroke(HealingStroke stroke);
// The recipe with every stroke checked; the three values are left as they are (the engine limits them).
RestorationRecipe checkedRecipe(RestorationRecipe recipe);

// Photos the screen offers, in catalog order: not hidden, not videos, available.
std::vector<const PhotoAsset*> restorablePhotos(const Catalog& catalog);
// The restorable photo with this id, or none.
const PhotoAsset* restorablePhoto(const Catalog& catalog, const std::optional<Uuid>& id);
// The photo the screen opens on: a restorable one of the selection (the first in catalog order), else
// the first restorable photo, else none.
std::optional<Uuid> initialPhoto(const Catalog& catalog, const std::unordered_set<Uuid>& selected);

// The recipe saved for the photo, with its strokes checked, or the default recipe.
RestorationRecipe savedRecipe(const FeatureLibrary& features, const std::optional<Uuid>& photo);

// Replaces the photo's project by one with this recipe at the end of the list and writes the file.
// Returns the message for the screen: kSavedMessage only when restorations.json was really written;
// otherwise the feature library's own error (files blocked because they could not be read, or a
// failed write).
std::string saveRecipe(FeatureLibrary& features, const Uuid& photo, const RestorationRecipe& recipe,
                       Date now = Date::now());
// Whether the last save left restorations.json written.
bool recipesSaved(const FeatureLibrary& features);

// The proposed name of a restored copy: the original's file name without its extension followed by
// "-restaurada.jpg".
std::string proposedCopyName(const std::string& relativePath);

// A slider's value as a whole percentage, cut toward zero: "25 %".
std::string percentText(double value);

// ---- The brush on the canvas --------------------------------------------------------------------

// Where an image of `imageSize` pixels stands when fitted and centred in a canvas (origin top left).
QRectF fittedRect(QSizeF canvas, QSizeF imageSize);
// The point of a location inside the fitted rectangle (left and top edges included, right and bottom
// excluded), bottom-up; none outside.
std::optional<BrushPoint> brushPoint(QPointF location, const QRectF& fitted);
// A stored point back in canvas coordinates.
QPointF canvasPoint(const BrushPoint& point, const QRectF& fitted);

} // namespace ulv::restoration
