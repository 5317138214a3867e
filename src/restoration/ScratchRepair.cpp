#include "restoration/ScratchRepair.h"

#include "catalog/CatalogErrors.h"
#include "restoration/RestorationRecipes.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace ulv::restoration {

namespace {

constexpr std::uint8_t kInside = 128;

// The masked pixels as flat indices, row by row.
std::vector<int> maskedPixels(const cv::Mat& mask)
{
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
    for (int r = 1; r < kSeedRadiusLimit; r += 2) {
        const float weight = 1.0f / static_cast<float>(r * r);
        for (const auto& [dx, dy] : kDirections) {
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
        if (weights > 0 && r > kSeedMinimumRadius) {
            break;
        }
    }
    if (weights > 0) {
        for (int c = 0; c < Channels; ++c) {
            out[c] = sum[static_cast<std::size_t>(c)] / weights;
        }
    }
}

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
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int x = masked[static_cast<std::size_t>(i)] % width;
            const int y = masked[static_cast<std::size_t>(i)] / width;
            seedPixel<Channels>(image, mask, x, y, current.ptr<float>(y) + x * Channels);
        }
    });
    cancel.throwIfCancelled();

    // Only masked pixels change, so each pass walks the list instead of the whole picture; the
    // ping-pong copy starts equal, so its unmasked pixels are the source's too.
    cv::Mat next = current.clone();
    const int lastX = width - 1;
    const int lastY = image.rows - 1;
    for (int pass = 0; pass < kHealPasses; ++pass) {
        if (pass > 0 && pass % kHealPassesPerBatch == 0) {
            cancel.throwIfCancelled();
        }
        cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                const int x = masked[static_cast<std::size_t>(i)] % width;
                const int y = masked[static_cast<std::size_t>(i)] / width;
                const float* left = current.ptr<float>(y) + std::max(x - 1, 0) * Channels;
                const float* right = current.ptr<float>(y) + std::min(x + 1, lastX) * Channels;
                const float* up = current.ptr<float>(std::max(y - 1, 0)) + x * Channels;
                const float* down = current.ptr<float>(std::min(y + 1, lastY)) + x * Channels;
                float* out = next.ptr<float>(y) + x * Channels;
                for (int c = 0; c < Channels; ++c) {
                    out[c] = 0.25f * (left[c] + right[c] + up[c] + down[c]);
                }
            }
        });
        std::swap(current, next);
    }
    return current;
}

} // namespace

cv::Mat strokeMask(int width, int height, const std::vector<HealingStroke>& strokes)
{
    QImage picture(std::max(width, 0), std::max(height, 0), QImage::Format_Grayscale8);
    if (picture.isNull()) {
        throw CatalogError(CatalogError::Case::format);
    }
    picture.fill(0);
    {
        QPainter painter(&picture);
        if (!painter.isActive()) {
            throw CatalogError(CatalogError::Case::format);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const double shorter = std::min(width, height);
        // Bitmap rows run bottom-up in the stored points.
        const auto place = [&](const BrushPoint& point) {
            return QPointF(point.x * width, (1.0 - point.y) * height);
        };
        for (const HealingStroke& given : strokes) {
            const HealingStroke stroke = checkedStroke(given);
            if (stroke.points.empty()) {
                continue;
            }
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
            painter.drawEllipse(place(stroke.points.front()), m, m);
        }
    }
    cv::Mat mask(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        std::memcpy(mask.ptr<std::uint8_t>(y), picture.constScanLine(y), static_cast<std::size_t>(width));
    }
    return mask;
}

double paintedShare(const cv::Mat& mask)
{
    if (mask.empty()) {
        return 0;
    }
    cv::Mat inside;
    cv::compare(mask, kInside - 1, inside, cv::CMP_GT);
    return static_cast<double>(cv::countNonZero(inside)) / static_cast<double>(mask.total());
}

cv::Mat repairScratches(const cv::Mat& image, const cv::Mat& mask, const CancellationToken& cancel)
{
    CV_Assert(mask.type() == CV_8UC1 && mask.size() == image.size());
    if (paintedShare(mask) > kMaxRepairedShare) {
        throw OrganizationError(kMaskTooLargeMessage);
    }
    cancel.throwIfCancelled();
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
