/*
 * Works out a photo's new edits from a reference photo. Tonal values are copied first, then both
 * files are measured, and the two sets of statistics become a gain and bias per channel. That
 * order matters: the photo is measured with the tonal values it will end up with.
 */
#include "studio/ColorMatching.h"

#include <algorithm>
#include <cmath>

namespace ulv::studio {

namespace {

// std::clamp keeps a NaN; these limits take the lower bound for it.
double held(double value, double low, double high)
{
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

} // namespace

ColorTransform colorTransformBetween(const ColorStatistics& source, const ColorStatistics& reference,
                                     double strength)
{
    const double s = held(strength, 0.0, 1.0);
    ColorTransform transform;
    for (std::size_t c = 0; c < 3; ++c) {
        const double ratio = std::sqrt(std::max(reference.variance[c], 0.0001)) /
                             std::sqrt(std::max(source.variance[c], 0.0001));
        const double gain = held(ratio, 0.55, 1.8);
        // Uses the limited gain, not the raw ratio. Variances 0.01 and 0.04 give ratio 2, held to
        // 1.8; means 0.2 and 0.5 then give bias 0.14. At strength 0.5 the results are gain 1.4 and
        // bias 0.07.
        const double bias = held(reference.mean[c] - gain * source.mean[c], -0.2, 0.2);
        transform.gain.push_back(1.0 + s * (gain - 1.0));
        transform.bias.push_back(s * bias);
    }
    return transform;
}

Adjustments prepareStudioEdits(const PhotoAsset& photo, const PhotoAsset& reference,
                               const std::filesystem::path& photoFile,
                               const std::filesystem::path& referenceFile, const LookSettings& look,
                               StudioEngine& engine, const CancellationToken& cancel)
{
    Adjustments result = photo.personal.edits;
    if (look.copyAdjustments) {
        const Adjustments& from = reference.personal.edits;
        result.exposure = from.exposure;
        result.contrast = from.contrast;
        result.saturation = from.saturation;
        result.warmth = from.warmth;
        result.highlights = from.highlights;
        result.shadows = from.shadows;
        result.sharpness = from.sharpness;
        result.noise = from.noise;
    }
    if (!look.matchPalette) {
        return result;
    }
    // Must come before the measurement, or the old transform would count in the new one.
    result.colorMatch.reset();
    if (photo.id == reference.id) {
        return result;
    }
    // measure() gets no token, so a stop is noticed here only before each measurement.
    cancel.throwIfCancelled();
    const ColorStatistics source = engine.measure(photoFile, result);
    cancel.throwIfCancelled();
    const ColorStatistics target = engine.measure(referenceFile, reference.personal.edits);
    result.colorMatch = colorTransformBetween(source, target, look.strength);
    return result;
}

} // namespace ulv::studio
