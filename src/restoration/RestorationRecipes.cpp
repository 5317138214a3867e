/*
 * Turns stored recipes and mouse positions into values the screen and the repair can use, and
 * writes recipes back to the feature library. Strokes go through checkedStroke both when a recipe
 * is read and when it is saved, so non-finite points are dropped in either direction. The photo
 * lookups build on restorablePhotos and therefore agree on what can be restored. brushPoint and
 * canvasPoint are inverse mappings over the rectangle that fittedRect returns.
 */
#include "restoration/RestorationRecipes.h"

#include "store/FeatureLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace ulv::restoration {

namespace {

// What the feature library says when it refuses to write: its load failure while blocked, otherwise
// the failure of the last write.
std::string storageFailure(const FeatureLibrary& features)
{
    if (features.storageError()) {
        return *features.storageError();
    }
    return "No se pudieron guardar los cambios.";
}

} // namespace

double limitedAmount(double value)
{
    // std::clamp would hand NaN back unchanged, since its comparisons are false for it; infinities
    // need no test and end at 0 or 1.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

HealingStroke checkedStroke(HealingStroke stroke)
{
    // Dropping comes before clamping, which would let NaN through and turn an infinite coordinate
    // into a point on the margin. With a margin of 1, a finite x of 3.5 becomes 2.
    std::erase_if(stroke.points,
                  [](const BrushPoint& point) { return !std::isfinite(point.x) || !std::isfinite(point.y); });
    for (BrushPoint& point : stroke.points) {
        point.x = std::clamp(point.x, -kStrokePointMargin, 1.0 + kStrokePointMargin);
        point.y = std::clamp(point.y, -kStrokePointMargin, 1.0 + kStrokePointMargin);
    }
    stroke.radius =
        std::isfinite(stroke.radius) ? std::clamp(stroke.radius, 0.0, kStrokeRadiusLimit) : kBrushDefault;
    return stroke;
}

RestorationRecipe checkedRecipe(RestorationRecipe recipe)
{
    for (HealingStroke& stroke : recipe.strokes) {
        stroke = checkedStroke(std::move(stroke));
    }
    return recipe;
}

std::vector<const PhotoAsset*> restorablePhotos(const Catalog& catalog)
{
    // The pointers refer to elements of catalog.assets and dangle once that vector is replaced or
    // reallocated.
    std::vector<const PhotoAsset*> photos;
    for (const PhotoAsset& asset : catalog.assets) {
        if (!asset.personal.hidden && asset.kind != "video" && asset.state == AssetState::available) {
            photos.push_back(&asset);
        }
    }
    return photos;
}

const PhotoAsset* restorablePhoto(const Catalog& catalog, const std::optional<Uuid>& id)
{
    if (!id) {
        return nullptr;
    }
    for (const PhotoAsset* photo : restorablePhotos(catalog)) {
        if (photo->id == *id) {
            return photo;
        }
    }
    return nullptr;
}

std::optional<Uuid> initialPhoto(const Catalog& catalog, const std::unordered_set<Uuid>& selected)
{
    const std::vector<const PhotoAsset*> photos = restorablePhotos(catalog);
    // The loop runs over the photos because an unordered set has no stable order to take a first
    // element from.
    for (const PhotoAsset* photo : photos) {
        if (selected.contains(photo->id)) {
            return photo->id;
        }
    }
    if (photos.empty()) {
        return std::nullopt;
    }
    return photos.front()->id;
}

RestorationRecipe savedRecipe(const FeatureLibrary& features, const std::optional<Uuid>& photo)
{
    if (photo) {
        for (const RestorationProject& project : features.restorations()) {
            if (project.id == *photo) {
                return checkedRecipe(project.recipe);
            }
        }
    }
    return RestorationRecipe{};
}

bool recipesSaved(const FeatureLibrary& features)
{
    return !features.blocked() && !features.dirty().contains(FeatureLibrary::kRestorationsFile);
}

std::string saveRecipe(FeatureLibrary& features, const Uuid& photo, const RestorationRecipe& recipe, Date now)
{
    std::vector<RestorationProject> projects = features.restorations();
    // Removing before appending keeps one project per photo, even if the list held duplicates.
    std::erase_if(projects, [&](const RestorationProject& project) { return project.id == photo; });
    projects.push_back(RestorationProject{photo, checkedRecipe(recipe), now});
    features.setRestorations(std::move(projects));
    features.save();
    // The result is judged from the library's state after the save: not blocked, and the
    // restorations file no longer marked dirty.
    return recipesSaved(features) ? std::string(kSavedMessage) : storageFailure(features);
}

std::string proposedCopyName(const std::string& relativePath)
{
    const std::filesystem::path name = std::filesystem::path(relativePath).filename();
    std::string stem = name.stem().string();
    if (stem.empty()) {
        stem = name.string();
    }
    return stem + "-restaurada.jpg";
}

std::string percentText(double value)
{
    // 0.259 gives 25.9 and is cut to 25. The clamp on the next line keeps huge values within what
    // the integer cast can hold.
    const double percent = std::isfinite(value) ? std::trunc(value * 100) : 0.0;
    return std::to_string(static_cast<long long>(std::clamp(percent, -1e9, 1e9))) + " %";
}

QRectF fittedRect(QSizeF canvas, QSizeF imageSize)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0) {
        return {};
    }
    // The smaller ratio makes both sides fit: a 4000 x 2000 image in an 800 x 600 canvas gets
    // min(0.2, 0.3) = 0.2, hence 800 x 400 at (0, 100).
    const double scale = std::min(canvas.width() / imageSize.width(), canvas.height() / imageSize.height());
    const double width = scale * imageSize.width();
    const double height = scale * imageSize.height();
    return {(canvas.width() - width) / 2, (canvas.height() - height) / 2, width, height};
}

std::optional<BrushPoint> brushPoint(QPointF location, const QRectF& fitted)
{
    const double maxX = fitted.x() + fitted.width();
    const double maxY = fitted.y() + fitted.height();
    if (fitted.isEmpty() || location.x() < fitted.x() || location.x() >= maxX || location.y() < fitted.y() ||
        location.y() >= maxY) {
        return std::nullopt;
    }
    // In a rectangle of 800 x 400 at (0, 100), the location (200, 200) becomes x = 0.25 and y =
    // (500 - 200) / 400 = 0.75.
    return BrushPoint{(location.x() - fitted.x()) / fitted.width(), (maxY - location.y()) / fitted.height()};
}

QPointF canvasPoint(const BrushPoint& point, const QRectF& fitted)
{
    return {fitted.x() + point.x * fitted.width(), fitted.y() + fitted.height() - point.y * fitted.height()};
}

} // namespace ulv::restoration
