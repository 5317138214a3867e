#pragma once

// Look transfer: a batch photo takes on a reference photo's tonal settings and, as a per-channel
// gain and bias in linear light, its colour statistics. The look is never burnt into pixels: the
// result is the photo's new reversible edits, which the caller stores. Running the same look twice
// gives the same edits, because a photo is measured without the colour transform it had.
//
// Threads: any thread; the measurements go through the studio engine, one after the other.

#include "catalog/CatalogRecords.h"
#include "media/StudioEngine.h"
#include "platform/Cancellation.h"

#include <filesystem>

namespace ulv::studio {

inline constexpr double kDefaultStrength = 0.65;

// The transform that moves a source's statistics towards a reference's: per channel the ratio of
// standard deviations (variances floored at 0.0001) held to 0.55...1.8 and the bias
// reference mean - gain x source mean held to -0.2...0.2, both weighted by the strength (held to
// 0...1; NaN gives 0).
ColorTransform colorTransformBetween(const ColorStatistics& source, const ColorStatistics& reference,
                                     double strength);

struct LookSettings
{
    bool copyAdjustments = true;
    bool matchPalette = true;
    double strength = kDefaultStrength;
};

// The photo's new edits. copyAdjustments takes the reference's eight tonal values (turns, square
// crop and colour transform stay the photo's); matchPalette replaces the colour transform with one
// measured against the reference, except on the reference itself, which loses any it had. Without
// matchPalette or for the reference no file is read. Throws CatalogError::format for a file that
// cannot be read, CancelledError.
Adjustments prepareStudioEdits(const PhotoAsset& photo, const PhotoAsset& reference,
                               const std::filesystem::path& photoFile,
                               const std::filesystem::path& referenceFile, const LookSettings& look,
                               StudioEngine& engine, const CancellationToken& cancel = {});

} // namespace ulv::studio
