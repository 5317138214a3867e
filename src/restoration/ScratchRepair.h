#pragma once

// Scratch repair: the brush strokes become a grey mask, and the masked pixels are filled from the
// unmasked pixels around them. A first pass seeds each masked pixel with the distance-weighted mean
// of the nearest unmasked pixels along eight rays; then 384 diffusion passes smooth the filled area
// while every unmasked pixel keeps its value. Both passes run in parallel rows on the CPU in 32-bit
// float. The repair is meant for localised damage: a mask covering more than 22 % is refused.
//
// Pure functions; any thread, several at once.

#include "platform/Cancellation.h"
#include "store/FeatureRecords.h"

#include <opencv2/core.hpp>

#include <vector>

namespace ulv::restoration {

inline constexpr double kMaxRepairedShare = 0.22;
inline constexpr int kSeedRadiusLimit = 80;
// The search ends after the first odd radius above this one at which anything was found.
inline constexpr int kSeedMinimumRadius = 9;
inline constexpr int kHealPasses = 384;
// Passes between two cancellation checks.
inline constexpr int kHealPassesPerBatch = 48;

inline constexpr const char* kMaskTooLargeMessage =
    "Marca las rayaduras o manchas con un pincel más pequeño. La reparación está pensada para daños "
    "localizados, hasta el 22 % de la imagen.";

// The strokes drawn as an 8-bit mask (CV_8UC1) of width x height: 0 keeps, 255 repairs, antialiased
// edges between. Each stroke is a polyline of width 2m with round caps and joins, m = max(radius x the
// shorter side, 1), plus a filled dot of diameter 2m on its first point; a stroke without points draws
// nothing. Points are bottom-up (y = 0 is the last row). Strokes are checked first (non-finite points
// skipped, radius limited). Throws CatalogError::format when the picture cannot be made.
cv::Mat strokeMask(int width, int height, const std::vector<HealingStroke>& strokes);

// The share of mask pixels of 128 or more.
double paintedShare(const cv::Mat& mask);

// Repairs `image` (CV_32FC3 or CV_32FC4, any value range) inside `mask` (CV_8UC1 of the same size;
// pixels of 128 or more are repaired). Throws OrganizationError(kMaskTooLargeMessage) when more than
// 22 % is painted (exactly 22 % is accepted), CancelledError between batches of passes.
cv::Mat repairScratches(const cv::Mat& image, const cv::Mat& mask, const CancellationToken& cancel = {});

} // namespace ulv::restoration
