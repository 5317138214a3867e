/*
 * Reduces the raw boxes and scores that the networks give to a short list of faces. suppress()
 * ranks parallel arrays of boxes and scores and returns indices, so a caller can fetch both the
 * box and the score of what was kept. withSmallFaces() then adds a second detector's faces to the
 * first's, and both steps tell duplicates by overlap().
 */
#include "media/neural/FaceBoxes.h"

#include <algorithm>
#include <cmath>

namespace ulv::neural {

namespace {

// The small-face pass keeps what the main detector is too coarse to see at its 512 pixels.
constexpr double kSmallFaceSide = 120;

} // namespace

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

double overlap(const QRectF& a, const QRectF& b)
{
    const auto common = a.intersected(b);
    // Boxes that do not meet give an intersection of zero size, hence 0. Two 10 by 10 boxes set 5
    // apart sideways share 50 of 150, an overlap of a third.
    const double shared = common.width() * common.height();
    const double total = a.width() * a.height() + b.width() * b.height() - shared;
    return total > 0 ? shared / total : 0;
}

std::vector<std::size_t> suppress(const std::vector<QRectF>& boxes, const std::vector<float>& scores,
                                  double threshold)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] > kMinScore) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return scores[a] > scores[b]; });
    std::vector<std::size_t> kept;
    for (const auto candidate : order) {
        if (kept.size() >= static_cast<std::size_t>(kMaxFaces)) {
            break;
        }
        // Compared with kept boxes only: a box that was itself dropped suppresses nothing.
        const bool clear = std::none_of(kept.begin(), kept.end(), [&](auto k) {
            return overlap(boxes[candidate], boxes[k]) > threshold;
        });
        if (clear) {
            kept.push_back(candidate);
        }
    }
    return kept;
}

std::vector<ScoredBox> withSmallFaces(std::vector<ScoredBox> found, const std::vector<ScoredBox>& small)
{
    // Counted before the loop appends, so a small face is compared with the main detector's faces
    // and not with other small ones.
    const auto mainFaces = found.size();
    for (const ScoredBox& candidate : small) {
        const bool smallEnough = std::max(candidate.box.width(), candidate.box.height()) < kSmallFaceSide;
        const bool seen =
            std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(mainFaces),
                        [&](const ScoredBox& face) {
                            return face.score >= kUsableScore && overlap(face.box, candidate.box) > 0.3;
                        });
        if (smallEnough && !seen) {
            found.push_back(candidate);
        }
    }
    return found;
}

} // namespace ulv::neural
