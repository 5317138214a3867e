#pragma once

// What both face detectors do with the boxes their networks propose: a score read as a probability,
// the overlap of two boxes, and the suppression that keeps one box a face.

#include "media/neural/FaceNetworks.h"

#include <QRectF>

#include <cstddef>
#include <vector>

namespace ulv::neural {

// Candidates below this are not faces for either detector; the face analysis sets its own, higher bar.
inline constexpr float kMinScore = 0.5f;
inline constexpr int kMaxFaces = 100;
// Only a face the analysis can use hides a small-face candidate under it: a weak detection of the
// main detector must not drop a clear small face.
inline constexpr float kUsableScore = 0.65f;

using Detection = ScoredBox;

float sigmoid(float x);

// The area two boxes share over the area they cover together; 0 for two empty boxes.
double overlap(const QRectF& a, const QRectF& b);

// The candidates scoring over kMinScore, by descending score (ties in their order), each dropped that
// overlaps one kept before it by more than `threshold`; at most kMaxFaces. Indices into `boxes`.
std::vector<std::size_t> suppress(const std::vector<QRectF>& boxes, const std::vector<float>& scores,
                                  double threshold);

} // namespace ulv::neural
