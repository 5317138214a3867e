/*
 * Draws brush strokes into a grey mask and fills the marked pixels of a float picture from their
 * surroundings. repairScratches checks the inputs and picks the channel count; repairWith then
 * seeds the marked pixels, splits them into connected areas and smooths each area over many
 * passes. The threads share no locks: seeding reads the untouched input, and a pass reads one
 * buffer while writing another. Cancellation raises a flag inside the passes and is thrown once
 * the parallel work has ended.
 */
#include "restoration/ScratchRepair.h"

#include "catalog/CatalogErrors.h"
#include "restoration/RestorationRecipes.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace ulv::restoration {

namespace {

// The mask is antialiased, so this cut decides which edge pixels count: 127 is kept, 128 is
// repaired. Seeding, area labelling and the painted share must use the same cut, or pixels would
// be seeded but not healed.
constexpr std::uint8_t kInside = 128;
// An area at least this large shares each of its passes among the threads.
constexpr std::size_t kSharedPassPixels = 32768;

// The masked pixels as flat indices, row by row.
std::vector<int> maskedPixels(const cv::Mat& mask)
{
    // Indices count y * cols + x without row padding; repairWith splits them again with % and / by
    // the width.
    std::vector<int> pixels;
    for (int y = 0; y < mask.rows; ++y) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (row[x] >= kInside) {
                pixels.push_back(y * mask.cols + x);
            }
        }
    }
    return pixels;
}

// Seeds one masked pixel: the mean of the first unmasked pixels on its eight rays, weighted by
// 1 / r^2, over odd radii up to the limit.
template <int Channels> void seedPixel(const cv::Mat& image, const cv::Mat& mask, int x, int y, float* out)
{
    constexpr std::array<std::array<int, 2>, 8> kDirections = {
        {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    std::array<float, Channels> sum{};
    float weights = 0;
    const int lastX = image.cols - 1;
    const int lastY = image.rows - 1;
    // Odd radii 1, 3, ... 79 are tried. A ray does not end at its first unmasked pixel: until the
    // loop stops, each radius adds whatever it finds unmasked, so a lone masked pixel gathers from
    // radii 1 to 11.
    for (int r = 1; r < kSeedRadiusLimit; r += 2) {
        // The weight follows the step count, also on diagonals: a pixel at r = 3 weighs 1/9 of one
        // at r = 1.
        const float weight = 1.0f / static_cast<float>(r * r);
        for (const auto& [dx, dy] : kDirections) {
            // A ray that leaves the picture is held at the border, so the same border pixel can be
            // counted at several radii with falling weight.
            const int qx = std::clamp(x + dx * r, 0, lastX);
            const int qy = std::clamp(y + dy * r, 0, lastY);
            if (mask.at<std::uint8_t>(qy, qx) >= kInside) {
                continue;
            }
            const float* source = image.ptr<float>(qy) + qx * Channels;
            for (int c = 0; c < Channels; ++c) {
                sum[static_cast<std::size_t>(c)] += source[c] * weight;
            }
            weights += weight;
        }
        // Radii up to 9 are all sampled even after a hit, which spreads the seed over more of the
        // surroundings; 11 is the first radius that can end the search.
        if (weights > 0 && r > kSeedMinimumRadius) {
            break;
        }
    }
    // With nothing unmasked in reach, out is left alone and keeps the value the caller put there,
    // which in repairWith is the original pixel.
    if (weights > 0) {
        for (int c = 0; c < Channels; ++c) {
            out[c] = sum[static_cast<std::size_t>(c)] / weights;
        }
    }
}

// One 4-connected area of masked pixels, laid out for the diffusion passes. Unmasked pixels never
// change, so an area does not affect another, and what its unmasked neighbours add is summed once.
template <int Channels> struct HealedArea
{
    std::vector<int> pixels; // flat picture indices
    std::vector<std::array<int, 4>>
        masked;                // positions in `values` of the neighbours; unmasked: the zero slot
    std::vector<float> fixed;  // per pixel and channel: the sum of unmasked neighbours
    std::vector<float> values; // per pixel and channel: the current estimate, then a zero slot
};

// Labels the masked pixels and gives each area compact arrays, so the passes need neither the mask
// nor picture coordinates. The seeded picture is addressed through one pointer with flat indices
// and must therefore be continuous in memory, as the clone made in repairWith is.
template <int Channels>
std::vector<HealedArea<Channels>> healedAreas(const cv::Mat& seeded, const cv::Mat& mask)
{
    cv::Mat inside;
    // Greater than 127 is the same test as the >= 128 used in seeding.
    cv::compare(mask, kInside - 1, inside, cv::CMP_GT);
    cv::Mat labels;
    const int count = cv::connectedComponents(inside, labels, 4, CV_32S);
    // connectedComponents counts the background as label 0, so label n belongs to areas[n - 1] and
    // an empty mask gives no areas.
    std::vector<HealedArea<Channels>> areas(static_cast<std::size_t>(std::max(count - 1, 0)));
    // Filled in for masked pixels alone; elsewhere the content is uninitialised, so a label must
    // be checked before a position is read.
    cv::Mat position(mask.size(), CV_32S);
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            const int label = labels.at<int>(y, x);
            if (label > 0) {
                HealedArea<Channels>& area = areas[static_cast<std::size_t>(label - 1)];
                position.at<int>(y, x) = static_cast<int>(area.pixels.size());
                area.pixels.push_back(y * mask.cols + x);
            }
        }
    }
    const float* source = seeded.ptr<float>();
    for (HealedArea<Channels>& area : areas) {
        area.masked.resize(area.pixels.size());
        area.fixed.assign(area.pixels.size() * Channels, 0.0f);
        // The slot after the last pixel stays 0, so every pixel sums four slots without a branch.
        const int zeroSlot = static_cast<int>(area.pixels.size());
        area.values.assign((area.pixels.size() + 1) * Channels, 0.0f);
        for (std::size_t i = 0; i < area.pixels.size(); ++i) {
            const int x = area.pixels[i] % mask.cols;
            const int y = area.pixels[i] / mask.cols;
            // Clamping makes a pixel on the picture's border its own neighbour on the outer side,
            // so its current estimate stands in for the absent one.
            const std::array<cv::Point, 4> neighbours = {
                cv::Point(std::max(x - 1, 0), y), cv::Point(std::min(x + 1, mask.cols - 1), y),
                cv::Point(x, std::max(y - 1, 0)), cv::Point(x, std::min(y + 1, mask.rows - 1))};
            for (std::size_t n = 0; n < neighbours.size(); ++n) {
                const cv::Point q = neighbours[n];
                area.masked[i][n] = labels.at<int>(q) > 0 ? position.at<int>(q) : zeroSlot;
                // Real positions run from 0 to size - 1, so the zero slot's index can mean nothing
                // but an unmasked neighbour. In an area of 3 pixels that index is 3.
                if (area.masked[i][n] == zeroSlot) {
                    const float* value =
                        source + static_cast<std::ptrdiff_t>(q.y * mask.cols + q.x) * Channels;
                    for (int c = 0; c < Channels; ++c) {
                        area.fixed[i * Channels + static_cast<std::size_t>(c)] += value[c];
                    }
                }
            }
            const float* own = source + static_cast<std::ptrdiff_t>(area.pixels[i]) * Channels;
            std::copy(own, own + Channels, area.values.begin() + static_cast<std::ptrdiff_t>(i * Channels));
        }
    }
    return areas;
}

// One diffusion pass over pixels [begin, end) of an area: each becomes the mean of its four neighbours.
template <int Channels>
void healPass(const HealedArea<Channels>& area, const float* from, float* to, std::size_t begin,
              std::size_t end)
{
    // With unmasked neighbours summing to 0.8 and masked ones at 0.2 and 0.6, the pixel becomes
    // 0.25 * 1.6 = 0.4. Results go to a separate buffer, so the order of pixels and the split into
    // ranges do not alter them. The trailing zero slot is not written.
    for (std::size_t i = begin; i < end; ++i) {
        std::array<float, Channels> sum;
        std::copy_n(area.fixed.begin() + static_cast<std::ptrdiff_t>(i * Channels), Channels, sum.begin());
        for (const int neighbour : area.masked[i]) {
            for (int c = 0; c < Channels; ++c) {
                sum[static_cast<std::size_t>(c)] +=
                    from[static_cast<std::size_t>(neighbour) * Channels + static_cast<std::size_t>(c)];
            }
        }
        for (int c = 0; c < Channels; ++c) {
            to[i * Channels + static_cast<std::size_t>(c)] = 0.25f * sum[static_cast<std::size_t>(c)];
        }
    }
}

// Returns a new picture and leaves the input as it was. The order is fixed: the areas copy their
// starting values and their unmasked neighbours' sums from the seeded picture, so seeding must be
// complete before they are built.
template <int Channels>
cv::Mat repairWith(const cv::Mat& image, const cv::Mat& mask, const CancellationToken& cancel)
{
    const std::vector<int> masked = maskedPixels(mask);
    cv::Mat current = image.clone();
    if (masked.empty()) {
        return current;
    }
    const int width = image.cols;
    const int count = static_cast<int>(masked.size());
    // Each index writes its own pixel of current and reads from image, so no seed depends on
    // another seed or on thread timing.
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int x = masked[static_cast<std::size_t>(i)] % width;
            const int y = masked[static_cast<std::size_t>(i)] / width;
            seedPixel<Channels>(image, mask, x, y, current.ptr<float>(y) + x * Channels);
        }
    });
    cancel.throwIfCancelled();

    std::vector<HealedArea<Channels>> areas = healedAreas<Channels>(current, mask);
    // Atomic because several small areas may set and read it at once; one area that notices the
    // cancellation ends the others too.
    std::atomic<bool> stopped{false};
    const auto healArea = [&](HealedArea<Channels>& area, bool shared) {
        // Starts as zeros, which gives this buffer a valid zero slot as well; without it, every
        // second pass would read garbage for unmasked neighbours.
        std::vector<float> other(area.values.size());
        for (int pass = 0; pass < kHealPasses && !stopped; ++pass) {
            // True at passes 0, 48, ... 336, so an area checks 8 times in its 384 passes.
            if (pass % kHealPassesPerBatch == 0 && cancel.isCancelled()) {
                stopped = true;
            }
            if (!shared) {
                healPass<Channels>(area, area.values.data(), other.data(), 0, area.pixels.size());
            } else {
                cv::parallel_for_(cv::Range(0, static_cast<int>(area.pixels.size())),
                                  [&](const cv::Range& range) {
                                      healPass<Channels>(area, area.values.data(), other.data(),
                                                         static_cast<std::size_t>(range.start),
                                                         static_cast<std::size_t>(range.end));
                                  });
            }
            // Leaves the newest estimate in area.values whatever the number of passes. It must
            // wait until the whole pass is done, which parallel_for_ ensures by returning after
            // its last range.
            std::swap(area.values, other);
        }
    };
    // A large area shares each pass among the threads; the small ones run side by side, each whole.
    std::vector<HealedArea<Channels>*> small;
    for (HealedArea<Channels>& area : areas) {
        if (area.pixels.size() >= kSharedPassPixels) {
            healArea(area, true);
        } else {
            small.push_back(&area);
        }
    }
    cv::parallel_for_(cv::Range(0, static_cast<int>(small.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            healArea(*small[static_cast<std::size_t>(i)], false);
        }
    });
    // Throws here, outside the parallel bodies, and before half-smoothed values could be copied
    // into the result.
    cancel.throwIfCancelled();
    float* out = current.ptr<float>();
    for (const HealedArea<Channels>& area : areas) {
        // Stops at the last real pixel, so the zero slot is not copied out. Unmasked pixels still
        // hold the values of the clone.
        for (std::size_t i = 0; i < area.pixels.size(); ++i) {
            std::copy_n(area.values.begin() + static_cast<std::ptrdiff_t>(i * Channels), Channels,
                        out + static_cast<std::ptrdiff_t>(area.pixels[i]) * Channels);
        }
    }
    return current;
}

} // namespace

cv::Mat strokeMask(int width, int height, const std::vector<HealingStroke>& strokes)
{
    // Negative sizes are raised to 0, which yields a null image and so the format error below.
    QImage picture(std::max(width, 0), std::max(height, 0), QImage::Format_Grayscale8);
    if (picture.isNull()) {
        throw CatalogError(CatalogError::Case::format);
    }
    picture.fill(0);
    {
        // The inner scope ends the painter before the image's rows are read.
        QPainter painter(&picture);
        if (!painter.isActive()) {
            throw CatalogError(CatalogError::Case::format);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const double shorter = std::min(width, height);
        // Bitmap rows run bottom-up in the stored points.
        const auto place = [&](const BrushPoint& point) {
            // A stored y of 0.75 in a picture 1000 rows high lands at 250 from the top.
            return QPointF(point.x * width, (1.0 - point.y) * height);
        };
        for (const HealingStroke& given : strokes) {
            const HealingStroke stroke = checkedStroke(given);
            if (stroke.points.empty()) {
                continue;
            }
            // A radius of 0.012 on 4000 x 3000 gives m = 36 and a pen 72 pixels wide. The floor of
            // 1 keeps a zero radius visible in the mask.
            const double m = std::max(stroke.radius * shorter, 1.0);
            QPainterPath path(place(stroke.points.front()));
            for (std::size_t i = 1; i < stroke.points.size(); ++i) {
                path.lineTo(place(stroke.points[i]));
            }
            painter.setPen(QPen(Qt::white, 2 * m, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            // A path of one point has no line to stroke; the dot is what makes a single click mark
            // something.
            painter.drawEllipse(place(stroke.points.front()), m, m);
        }
    }
    cv::Mat mask(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        // Copied row by row because QImage pads its rows to 4 bytes: a width of 5 occupies 8.
        std::memcpy(mask.ptr<std::uint8_t>(y), picture.constScanLine(y), static_cast<std::size_t>(width));
    }
    return mask;
}

double paintedShare(const cv::Mat& mask)
{
    // Also avoids dividing by a total of zero.
    if (mask.empty()) {
        return 0;
    }
    cv::Mat inside;
    cv::compare(mask, kInside - 1, inside, cv::CMP_GT);
    return static_cast<double>(cv::countNonZero(inside)) / static_cast<double>(mask.total());
}

cv::Mat repairScratches(const cv::Mat& image, const cv::Mat& mask, const CancellationToken& cancel)
{
    // The mask is indexed with the image's coordinates, so a size mismatch would read outside it.
    CV_Assert(mask.type() == CV_8UC1 && mask.size() == image.size());
    if (paintedShare(mask) > kMaxRepairedShare) {
        throw OrganizationError(kMaskTooLargeMessage);
    }
    cancel.throwIfCancelled();
    // The channel count becomes a template argument, which fixes the length of the inner loops. A
    // fourth channel is filled like the other three.
    switch (image.type()) {
    case CV_32FC3:
        return repairWith<3>(image, mask, cancel);
    case CV_32FC4:
        return repairWith<4>(image, mask, cancel);
    default:
        CV_Error(cv::Error::StsUnsupportedFormat, "the repair works on float pictures of 3 or 4 channels");
    }
}

} // namespace ulv::restoration
