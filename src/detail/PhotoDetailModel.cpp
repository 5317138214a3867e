/*
 * Turns photo records into the Spanish texts of the detail screen, converts slider positions to
 * adjustment values and back, and works out zoom and stepping. Missing metadata gives a fallback
 * text or is left out of a joined line. The catalog is changed only through editCatalogPhoto; the
 * other functions read what they are given and return new values.
 */
#include "detail/PhotoDetailModel.h"

#include "catalog/PhotoDateCache.h"
#include "platform/NumberText.h"
#include "platform/OnDemandReaders.h"
#include "store/PhotoStore.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ulv {

bool editCatalogPhoto(PhotoStore& store, const Uuid& id, const std::function<void(PhotoAsset&)>& change)
{
    // Checked before editing, so that an unknown id neither publishes a catalog nor restarts the
    // save. The edit then finds the photo again, in the catalog that editCatalog hands over.
    const auto& assets = store.catalog().assets;
    if (std::none_of(assets.begin(), assets.end(), [&](const PhotoAsset& a) { return a.id == id; })) {
        return false;
    }
    store.editCatalog([&](Catalog& catalog) {
        for (PhotoAsset& asset : catalog.assets) {
            if (asset.id == id) {
                change(asset);
                return;
            }
        }
    });
    store.markChanged();
    return true;
}

std::optional<Uuid> adjacentPhotoID(const std::vector<const PhotoAsset*>& visible, const Uuid& id, int step)
{
    const auto found =
        std::find_if(visible.begin(), visible.end(), [&](const PhotoAsset* p) { return p->id == id; });
    if (found == visible.end()) {
        return std::nullopt;
    }
    // The sum is signed, so a step back from the first photo gives -1 and is refused below instead
    // of wrapping to a huge index.
    const auto target = (found - visible.begin()) + step;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(visible.size())) {
        return std::nullopt;
    }
    return visible[static_cast<std::size_t>(target)]->id;
}

std::string headerDateText(const PhotoAsset& photo)
{
    if (photo.original.captureText) {
        // Capture text that cannot be parsed falls through to the same answer as no text at all.
        if (const auto date = PhotoDateCache::shared().parseCaptureDate(*photo.original.captureText)) {
            return PhotoDateCache::shared().formatDisplayDate(*date, "d MMM yyyy · HH:mm:ss");
        }
    }
    return "Sin fecha de captura";
}

double toggledZoom(double zoom)
{
    // The exact comparison works after a pinch too, because clamping returns exactly 1.0 at the
    // lower limit. A zoom of 1.5 goes back to 1.
    return zoom == 1.0 ? 2.0 : 1.0;
}

double pinchedZoom(double zoomAtStart, double magnification)
{
    const double zoom = zoomAtStart * magnification;
    // std::clamp would let a NaN through, so a result that is not finite leaves the zoom where the
    // gesture began.
    if (!std::isfinite(zoom)) {
        return zoomAtStart;
    }
    return std::clamp(zoom, kMinimumZoom, kMaximumZoom);
}

const std::vector<AdjustmentSlider>& adjustmentSliders()
{
    // Each row names the Adjustments field it edits through a member pointer, followed by its
    // lower and upper bounds. The neutral value is not listed here; adjustmentSliderValue reads it
    // from a default Adjustments.
    static const std::vector<AdjustmentSlider> sliders = {
        {"Exposición", &Adjustments::exposure, -2, 2},  {"Contraste", &Adjustments::contrast, 0.5, 1.8},
        {"Luces", &Adjustments::highlights, 0, 1},      {"Sombras", &Adjustments::shadows, 0, 1},
        {"Saturación", &Adjustments::saturation, 0, 2}, {"Temperatura", &Adjustments::warmth, -1800, 1800},
        {"Nitidez", &Adjustments::sharpness, 0, 1.5},   {"Reducción de ruido", &Adjustments::noise, 0, 0.1},
    };
    return sliders;
}

int adjustmentSliderPosition(const AdjustmentSlider& slider, double value)
{
    // For exposure, from -2 to 2, the value 1 is at fraction 0.75 and so at position 750.
    const double fraction = (value - slider.lower) / (slider.upper - slider.lower);
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kAdjustmentSliderSteps));
}

double adjustmentSliderValue(const AdjustmentSlider& slider, int position)
{
    // Steps rarely fall exactly on the neutral value. For contrast, from 0.5 to 1.8, a neutral
    // value of 1 is nearest position 385, which the formula below would turn into 1.0005, so a
    // photo put back there would still count as edited.
    const double neutral = Adjustments{}.*slider.field;
    if (position == adjustmentSliderPosition(slider, neutral)) {
        return neutral;
    }
    return slider.lower + (slider.upper - slider.lower) * position / kAdjustmentSliderSteps;
}

std::string sliderValueText(double value, double upper)
{
    return formatDecimal(value, upper > 100 ? 0 : 2);
}

std::string defaultCopyName(const std::string& relativePath)
{
    // Only the last extension is removed: "viaje/IMG_1.HEIC" gives "IMG_1-ULV.jpg".
    return std::filesystem::path(relativePath).filename().stem().string() + "-ULV.jpg";
}

std::string cameraSummary(const OriginalMetadata& original)
{
    std::vector<std::string> parts;
    if (original.focal) {
        parts.push_back(formatDecimal(*original.focal, 0) + " mm");
    }
    if (original.aperture) {
        parts.push_back("ƒ/" + formatDecimal(*original.aperture, 1));
    }
    // Zero and negative times are left out, and so is NaN, since it fails the comparison.
    if (original.shutter && *original.shutter > 0) {
        const double shutter = *original.shutter;
        if (shutter < 1) {
            const double reciprocal = std::round(1 / shutter);
            // The limit lies just under the largest long long, so the cast stays defined for
            // extremely short times. A normal 0.004 gives 250 and the text "1/250 s".
            if (std::isfinite(reciprocal) && reciprocal < 9.2e18) {
                parts.push_back("1/" + std::to_string(static_cast<long long>(reciprocal)) + " s");
            }
        } else if (std::isfinite(shutter)) {
            parts.push_back(formatShortestDecimal(shutter) + " s");
        }
    }
    if (original.iso && std::isfinite(*original.iso) && std::fabs(*original.iso) < 9.2e18) {
        parts.push_back("ISO " + std::to_string(static_cast<long long>(*original.iso)));
    }
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : " · ") + part;
    }
    return joined;
}

std::string cameraText(const OriginalMetadata& original)
{
    std::string text;
    for (const auto* part : {&original.make, &original.model, &original.lens}) {
        if (*part) {
            text += (text.empty() ? "" : "\n") + **part;
        }
    }
    return text.empty() ? "No consta" : text;
}

std::string gpsText(const OriginalMetadata& original)
{
    // One coordinate without the other is treated as no position.
    if (!original.latitude || !original.longitude) {
        return "Sin coordenadas GPS";
    }
    return formatDecimal(*original.latitude, 5) + "°, " + formatDecimal(*original.longitude, 5) + "°";
}

std::string durationText(double seconds)
{
    return formatDecimal(seconds, 1) + " segundos";
}

std::string fileCreatedText(Date created)
{
    // A date that is not finite has no instant to convert, so the text is empty.
    if (!std::isfinite(created.seconds)) {
        return {};
    }
    // The Spanish formatter works in UTC: the date is moved by the local offset at that instant.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(created.toUnix() * 1000)), QTimeZone::utc());
    // Taking the offset at the file's own instant applies the daylight saving of that day, not of
    // today. At two hours ahead of UTC it is 7200 seconds, and 12:30 UTC is shown as 14:30.
    const int offset = instant.toLocalTime().offsetFromUtc();
    return PhotoDateCache::shared().formatDisplayDate(Date{created.seconds + offset}, "d MMM yyyy, HH:mm");
}

std::string fileText(const PhotoAsset& photo)
{
    return std::filesystem::path(photo.relativePath).filename().string() + "\n" + photo.kind + " · " +
           std::to_string(photo.original.width) + " × " + std::to_string(photo.original.height);
}

std::string assignmentStatusText(const DateAssignment& assignment)
{
    const std::string assigned =
        PhotoDateCache::shared().formatDisplayDate(assignment.assigned, PhotoDateCache::kCaptureFormat);
    // The comparison is between texts, so the assigned date must first be written in the capture
    // format. Without a previous capture text the date counts as assigned by the user.
    return assignment.previousCapture && *assignment.previousCapture == assigned
               ? "Organizada por su fecha de captura"
               : "Fecha asignada por ti en la línea de vida";
}

std::vector<std::string> splitPersonalList(const std::string& text)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start <= text.size()) {
        // After the last comma, find returns npos and min turns it into the text's end, so the
        // final piece is taken too and the next start ends the loop. "a, ,b" gives "a" and "b".
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = text.substr(start, comma - start);
        const auto first = piece.find_first_not_of(" \t");
        if (first != std::string::npos) {
            piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
            list.push_back(piece);
        }
        start = comma + 1;
    }
    return list;
}

std::string joinPersonalList(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& item : list) {
        // The blank after each comma is trimmed again by splitPersonalList.
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

std::vector<Story> storiesContaining(const Catalog& catalog, const Uuid& photoID)
{
    std::vector<Story> stories;
    for (const Story& story : catalog.stories) {
        if (catalog.storyPhotoIDs(story).count(photoID) > 0) {
            // Stories are copied, so the result does not depend on the catalog staying alive or
            // unchanged.
            stories.push_back(story);
        }
    }
    return stories;
}

std::string stateNotice(const PhotoAsset& photo)
{
    switch (photo.state) {
    case AssetState::available:
        return {};
    case AssetState::missing:
        return "El original falta en la carpeta. Tus anotaciones se conservan.";
    // Both states first ask whether a reader library is lacking for this kind of file, and use the
    // general sentence when there is no such text.
    case AssetState::damaged:
    case AssetState::unsupported:
        return missingReaderText(photo.relativePath, photo.kind == "video")
            .value_or("Este archivo no tiene vista previa disponible.");
    }
    return {};
}

} // namespace ulv
