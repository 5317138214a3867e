#include "restoration/RestorationEngine.h"

#include "catalog/CatalogErrors.h"
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "restoration/RestorationRecipes.h"
#include "restoration/ScratchRepair.h"
#include "store/CountedNoun.h"

#include <QCoreApplication>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace ulv::restoration {

namespace {

constexpr double kGrainLevelBase = 0.005;
constexpr double kGrainLevelRange = 0.08;
// The grain filter's radius is one pixel for every this many pixels of the shorter side, at least 2.
constexpr double kGrainRadiusDivisor = 500;
constexpr double kLevelsLowShare = 0.005;
constexpr double kLevelsHighShare = 0.995;
// A channel whose levels span less than this is stretched at most four times.
constexpr float kLevelsMinimumSpan = 0.25f;
constexpr double kLocalContrastAmount = 0.35;
// The wide blur of the local contrast: 2 % of the shorter side, taken on a picture an eighth the size.
constexpr double kLocalContrastReach = 0.02;
constexpr int kLocalContrastReduction = 8;
constexpr double kDetailRadius = 1.2;
constexpr double kDetailIntensity = 0.65;
constexpr double kStripePixels = 262144;

// Rows in parallel, in stripes of about kStripePixels: a preview's picture wakes a few threads, not
// all of them, which a busy machine answers much sooner.
template <typename RowFunction> void forEachRow(cv::Mat& image, const RowFunction& function)
{
    const double stripes = std::max(1.0, static_cast<double>(image.total()) / kStripePixels);
    cv::parallel_for_(
        cv::Range(0, image.rows),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                function(y);
            }
        },
        stripes);
}

// The luma of each pixel on the sRGB curve (CV_32FC1).
cv::Mat encodedLuma(cv::Mat& rgb)
{
    cv::Mat luma(rgb.size(), CV_32FC1);
    forEachRow(rgb, [&](int y) {
        const float* p = rgb.ptr<float>(y);
        float* out = luma.ptr<float>(y);
        for (int x = 0; x < rgb.cols; ++x, p += 3) {
            out[x] = fastLinearToSrgb(lumaOf(p[0], p[1], p[2]));
        }
    });
    return luma;
}

// Gives each pixel the new encoded luma, keeping its chromaticity (a black pixel is lifted evenly).
void replaceLuma(cv::Mat& rgb, const cv::Mat& before, const cv::Mat& after)
{
    forEachRow(rgb, [&](int y) {
        float* p = rgb.ptr<float>(y);
        const float* from = before.ptr<float>(y);
        const float* to = after.ptr<float>(y);
        for (int x = 0; x < rgb.cols; ++x, p += 3) {
            const float old = fastSrgbToLinear(from[x]);
            const float target = to[x] > 0.0f ? fastSrgbToLinear(to[x]) : 0.0f;
            if (old > 1e-6f) {
                const float ratio = target / old;
                p[0] *= ratio;
                p[1] *= ratio;
                p[2] *= ratio;
            } else {
                p[0] += target - old;
                p[1] += target - old;
                p[2] += target - old;
            }
        }
    });
}

cv::Mat boxMean(const cv::Mat& image, int radius)
{
    cv::Mat mean;
    cv::boxFilter(image, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), true,
                  cv::BORDER_REFLECT);
    return mean;
}

// The value below which `share` of the samples lie, from a histogram of 0...1 in 1024 steps.
float percentile(const std::array<std::uint64_t, 1024>& histogram, std::uint64_t total, double share)
{
    const auto wanted = static_cast<std::uint64_t>(share * static_cast<double>(total));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        seen += histogram[i];
        if (seen > wanted) {
            return static_cast<float>(i) / 1023.0f;
        }
    }
    return 1.0f;
}

// Reduces or enlarges with Lanczos; a reduction below one half is first done by area averaging to
// twice the target, so no input pixel is skipped.
cv::Mat resizedLanczos(const cv::Mat& image, cv::Size size)
{
    cv::Mat source = image;
    if (size.width * 2 < image.cols && size.height * 2 < image.rows) {
        cv::resize(image, source, cv::Size(size.width * 2, size.height * 2), 0, 0, cv::INTER_AREA);
    }
    cv::Mat result;
    cv::resize(source, result, size, 0, 0, cv::INTER_LANCZOS4);
    return result;
}

std::string engineLabel()
{
    return "CPU · " + countedNoun(std::max(cv::getNumThreads(), 1), "hilo", "hilos");
}

QImage toImage(const cv::Mat& rgb)
{
    return toQImage(toBitmap8(LinearImage{rgb, {}}));
}

} // namespace

void cleanGrain(cv::Mat& rgb, double amount)
{
    const double n = limitedAmount(amount);
    if (n <= 0 || rgb.empty()) {
        return;
    }
    const double level = n * kGrainLevelRange + kGrainLevelBase;
    const auto epsilon = static_cast<float>(level * level);
    const int radius =
        std::max(2, static_cast<int>(std::lround(std::min(rgb.cols, rgb.rows) / kGrainRadiusDivisor)));
    const cv::Mat luma = encodedLuma(rgb);
    const cv::Mat mean = boxMean(luma, radius);
    const cv::Mat meanOfSquares = boxMean(luma.mul(luma), radius);
    // Per window: a = variance / (variance + epsilon), b = mean x (1 - a); flat windows take their
    // mean, windows holding an edge keep their pixels.
    cv::Mat a(luma.size(), CV_32FC1);
    cv::Mat b(luma.size(), CV_32FC1);
    forEachRow(a, [&](int y) {
        const float* m = mean.ptr<float>(y);
        const float* mm = meanOfSquares.ptr<float>(y);
        float* ay = a.ptr<float>(y);
        float* by = b.ptr<float>(y);
        for (int x = 0; x < a.cols; ++x) {
            const float variance = std::max(mm[x] - m[x] * m[x], 0.0f);
            ay[x] = variance / (variance + epsilon);
            by[x] = m[x] * (1.0f - ay[x]);
        }
    });
    const cv::Mat meanA = boxMean(a, radius);
    const cv::Mat meanB = boxMean(b, radius);
    cv::Mat smoothed(luma.size(), CV_32FC1);
    forEachRow(smoothed, [&](int y) {
        const float* in = luma.ptr<float>(y);
        const float* ma = meanA.ptr<float>(y);
        const float* mb = meanB.ptr<float>(y);
        float* out = smoothed.ptr<float>(y);
        for (int x = 0; x < smoothed.cols; ++x) {
            out[x] = ma[x] * in[x] + mb[x];
        }
    });
    replaceLuma(rgb, luma, smoothed);
}

void recoverTone(cv::Mat& rgb, double amount)
{
    const double c = limitedAmount(amount);
    if (c <= 0 || rgb.empty()) {
        return;
    }
    // Levels of each channel on the sRGB curve, measured on every second row and column.
    std::array<std::array<std::uint64_t, 1024>, 3> histograms{};
    std::uint64_t total = 0;
    for (int y = 0; y < rgb.rows; y += 2) {
        const float* p = rgb.ptr<float>(y);
        for (int x = 0; x < rgb.cols; x += 2) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const float encoded =
                    std::clamp(fastLinearToSrgb(p[3 * x + static_cast<int>(channel)]), 0.0f, 1.0f);
                ++histograms[channel][static_cast<std::size_t>(encoded * 1023.0f + 0.5f)];
            }
            ++total;
        }
    }
    std::array<float, 3> low{};
    std::array<float, 3> scale{};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        low[channel] = percentile(histograms[channel], total, kLevelsLowShare);
        const float high = percentile(histograms[channel], total, kLevelsHighShare);
        const float span = std::max(high - low[channel], kLevelsMinimumSpan);
        // A span that would push the white point past 1 starts lower instead.
        low[channel] = std::min(low[channel], 1.0f - span);
        scale[channel] = 1.0f / span;
    }
    cv::Mat enhanced(rgb.size(), CV_32FC3);
    forEachRow(enhanced, [&](int y) {
        const float* in = rgb.ptr<float>(y);
        float* out = enhanced.ptr<float>(y);
        for (int i = 0; i < rgb.cols * 3; ++i) {
            const std::size_t channel = static_cast<std::size_t>(i % 3);
            const float encoded = (fastLinearToSrgb(in[i]) - low[channel]) * scale[channel];
            out[i] = encoded > 0.0f ? fastSrgbToLinear(encoded) : 0.0f;
        }
    });
    // Local contrast: the luma moved away from its wide blur, which is taken small and enlarged.
    const cv::Mat luma = encodedLuma(enhanced);
    const cv::Size small(std::max(1, luma.cols / kLocalContrastReduction),
                         std::max(1, luma.rows / kLocalContrastReduction));
    cv::Mat reduced;
    cv::resize(luma, reduced, small, 0, 0, cv::INTER_AREA);
    const double sigma =
        std::max(1.0, kLocalContrastReach * std::min(rgb.cols, rgb.rows) / kLocalContrastReduction);
    cv::GaussianBlur(reduced, reduced, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    cv::Mat wide;
    cv::resize(reduced, wide, luma.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat contrasted = luma + (luma - wide) * kLocalContrastAmount;
    replaceLuma(enhanced, luma, contrasted);
    cv::addWeighted(enhanced, c, rgb, 1.0 - c, 0.0, rgb);
}

void enhanceDetail(cv::Mat& rgb, double amount)
{
    const double d = limitedAmount(amount);
    if (d <= 0 || rgb.empty()) {
        return;
    }
    const cv::Mat luma = encodedLuma(rgb);
    cv::Mat blurred;
    cv::GaussianBlur(luma, blurred, cv::Size(), kDetailRadius, kDetailRadius, cv::BORDER_REFLECT);
    const cv::Mat sharpened = luma + (luma - blurred) * (d * kDetailIntensity);
    replaceLuma(rgb, luma, sharpened);
}

void repairStrokes(cv::Mat& rgb, const std::vector<HealingStroke>& strokes, const CancellationToken& cancel)
{
    const int width = rgb.cols;
    const int height = rgb.rows;
    const double scale = std::min(static_cast<double>(kRepairPixels) / std::max(width, height), 1.0);
    const cv::Size working(std::max(1, static_cast<int>(std::lround(width * scale))),
                           std::max(1, static_cast<int>(std::lround(height * scale))));
    const bool reduced = working != rgb.size();
    const cv::Mat workingMask = strokeMask(working.width, working.height, strokes);
    cv::Mat repaired = repairScratches(reduced ? resizedLanczos(rgb, working) : rgb, workingMask, cancel);
    // The full-size mask takes repaired pixels only where the brush went; the rest keeps its own
    // resolution, and the soft stroke edges mix the two.
    const cv::Mat mask = reduced ? strokeMask(width, height, strokes) : workingMask;
    if (reduced) {
        repaired = resizedLanczos(repaired, rgb.size());
    }
    forEachRow(rgb, [&](int y) {
        float* out = rgb.ptr<float>(y);
        const float* fill = repaired.ptr<float>(y);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const float weight = static_cast<float>(m[x]) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] += weight * (fill[3 * x + c] - out[3 * x + c]);
            }
        }
    });
}

std::string restoreLinear(cv::Mat& rgb, const RestorationRecipe& recipe, const CancellationToken& cancel)
{
    cleanGrain(rgb, recipe.noise);
    cancel.throwIfCancelled();
    recoverTone(rgb, recipe.color);
    cancel.throwIfCancelled();
    enhanceDetail(rgb, recipe.detail);
    std::string label = engineLabel();
    if (!recipe.strokes.empty()) {
        cancel.throwIfCancelled();
        repairStrokes(rgb, recipe.strokes, cancel);
        label += " · reparación de marcas";
    }
    return label;
}

cv::Mat loadEdited(const std::filesystem::path& file, const Adjustments& edits, int maxPixel)
{
    const std::optional<Bitmap> decoded = decodeStill(file, maxPixel);
    if (!decoded) {
        throw CatalogError(CatalogError::Case::format);
    }
    LinearImage image = applyAdjustments(toLinear(*decoded), edits);
    if (!image.alpha.empty()) {
        // Old prints have no transparency; a picture that has some is laid on white, as exports are.
        forEachRow(image.rgb, [&](int y) {
            float* p = image.rgb.ptr<float>(y);
            const float* a = image.alpha.ptr<float>(y);
            for (int x = 0; x < image.rgb.cols; ++x, p += 3) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = p[c] * a[x] + (1.0f - a[x]);
                }
            }
        });
    }
    return image.rgb;
}

RestorationOutput restoreLoaded(cv::Mat rgb, const RestorationRecipe& recipe, const CancellationToken& cancel)
{
    RestorationOutput output;
    output.original = toImage(rgb);
    output.engine = restoreLinear(rgb, checkedRecipe(recipe), cancel);
    cancel.throwIfCancelled();
    const Bitmap restored = toBitmap8(LinearImage{rgb, {}});
    const std::optional<std::string> jpeg = encodeJpeg(restored, kJpegQuality);
    if (!jpeg) {
        throw CatalogError(CatalogError::Case::format);
    }
    output.restored = toQImage(restored);
    output.data = QByteArray(jpeg->data(), static_cast<qsizetype>(jpeg->size()));
    return output;
}

RestorationOutput restorePhoto(const std::filesystem::path& file, const Adjustments& edits,
                               const RestorationRecipe& recipe, bool preview, const CancellationToken& cancel)
{
    cancel.throwIfCancelled();
    return restoreLoaded(loadEdited(file, edits, preview ? kPreviewPixels : kExportPixels), recipe, cancel);
}

RestorationOutput takeResult(const QFuture<RestorationOutput>& future)
{
    try {
        return future.result();
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) {
            std::rethrow_exception(wrapped.exception());
        }
        throw;
    }
}

RestorationEngine& RestorationEngine::shared()
{
    // Waited for when the application object goes, before the image plugins a running restore still
    // uses are unloaded (a request left by a closed screen would crash the quitting program); the
    // object itself is never destroyed.
    static RestorationEngine* const engine = [] {
        auto* made = new RestorationEngine;
        qAddPostRoutine([] { shared().m_service.waitForDone(); });
        return made;
    }();
    return *engine;
}

RestorationEngine::RestorationEngine()
{
    m_service.setMaxThreadCount(1);
}

RestorationEngine::~RestorationEngine()
{
    m_service.waitForDone();
}

QFuture<RestorationOutput> RestorationEngine::restore(std::filesystem::path file, Adjustments edits,
                                                      RestorationRecipe recipe, bool preview,
                                                      CancellationToken cancel)
{
    return QtConcurrent::run(
        &m_service, [file = std::move(file), edits = std::move(edits), recipe = std::move(recipe), preview,
                     cancel] { return restorePhoto(file, edits, recipe, preview, cancel); });
}

} // namespace ulv::restoration
