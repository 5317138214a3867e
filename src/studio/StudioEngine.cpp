/*
 * Does the studio's image work one request at a time: the StudioEngine methods that render,
 * measure or use the backend take the same mutex first, so a long render makes a measurement or a
 * status query wait. Rendering is handed to ulv::renderOutput together with the backend. Measuring
 * loads a reduced picture and passes it to the free function colorStatistics, which needs no lock
 * because it works only on its argument. The backend may be null: the status then reports it as
 * unavailable and preparation throws.
 */
#include "studio/StudioEngine.h"

#include "catalog/CatalogErrors.h"
#include "platform/ResourcePaths.h"

#include <opencv2/imgproc.hpp>

namespace ulv::studio {

namespace {

constexpr int kStatisticsSide = 64;
// Decoding for a measurement: enough pixels that the 64 x 64 average sees the same picture.
constexpr int kMeasuredPixels = 512;

} // namespace

StudioEngine& StudioEngine::shared()
{
    // A function-local static is built once even when several threads make the first call
    // together.
    static StudioEngine engine(makeLocalSuperResolution(
        resourceDirectory().value_or(std::filesystem::path()) / "models" / "esrgan-medium"));
    return engine;
}

StudioEngine::StudioEngine(std::unique_ptr<SuperResolutionBackend> backend) : m_backend(std::move(backend)) {}

std::string StudioEngine::renderOutput(const std::filesystem::path& source, const Adjustments& edits,
                                       const StudioOutputSettings& settings, const CancellationToken& cancel,
                                       const TileProgress& tileProgress)
{
    // Checked before the lock, so a refused size does not wait behind a running render.
    checkOutputSize(settings.width, settings.height);
    const std::lock_guard lock(m_serial);
    // The ulv:: is needed: inside the class the plain name would find this member function instead
    // of the free one.
    return ulv::renderOutput(source, edits, settings, m_backend.get(), cancel, tileProgress);
}

ColorStatistics StudioEngine::measure(const std::filesystem::path& file, const Adjustments& edits)
{
    const std::lock_guard lock(m_serial);
    return colorStatistics(loadEditedImage(file, edits, kMeasuredPixels));
}

NativeEngineStatus StudioEngine::engineStatus()
{
    const std::lock_guard lock(m_serial);
    if (!m_backend) {
        return {kProcessorName, false, false, kEngineUnavailable, 0};
    }
    return m_backend->status();
}

void StudioEngine::prepareModel()
{
    const std::lock_guard lock(m_serial);
    if (!m_backend) {
        throw OrganizationError(kEngineNotSupported);
    }
    m_backend->prepare();
}

void StudioEngine::setBackend(std::unique_ptr<SuperResolutionBackend> backend)
{
    // Under the lock no request is still using the old backend when the assignment destroys it.
    const std::lock_guard lock(m_serial);
    m_backend = std::move(backend);
}

ColorStatistics colorStatistics(const LinearImage& image)
{
    if (image.width() <= 0 || image.height() <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    const cv::Size side(kStatisticsSide, kStatisticsSide);
    cv::Mat rgb;
    // INTER_AREA averages the source pixels that fall in each sample when shrinking: a 512 x 256
    // picture gives one sample for every 8 x 4 pixels.
    cv::resize(image.rgb, rgb, side, 0, 0, cv::INTER_AREA);
    cv::Mat alpha;
    if (!image.alpha.empty()) {
        cv::resize(image.alpha, alpha, side, 0, 0, cv::INTER_AREA);
    }
    std::array<double, 3> sum{};
    std::array<double, 3> squares{};
    std::int64_t count = 0;
    for (int y = 0; y < kStatisticsSide; ++y) {
        const auto* pixel = rgb.ptr<float>(y);
        const float* a = alpha.empty() ? nullptr : alpha.ptr<float>(y);
        for (int x = 0; x < kStatisticsSide; ++x, pixel += 3) {
            // Written as a negation so that a NaN alpha is skipped too; exactly 0.9f is skipped as
            // well.
            if (a != nullptr && !(a[x] > 0.9f)) {
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += pixel[c];
                squares[c] += static_cast<double>(pixel[c]) * pixel[c];
            }
            ++count;
        }
    }
    if (count == 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    ColorStatistics statistics;
    // The variance is the mean of the squares less the square of the mean: 0.2 and 0.4 give 0.10 -
    // 0.09 = 0.01. In a flat channel rounding can take the difference just below zero, hence the
    // clamp.
    for (std::size_t c = 0; c < 3; ++c) {
        statistics.mean[c] = sum[c] / static_cast<double>(count);
        statistics.variance[c] =
            std::max(squares[c] / static_cast<double>(count) - statistics.mean[c] * statistics.mean[c], 0.0);
    }
    return statistics;
}

} // namespace ulv::studio
