/*
 * Runs renders and colour measurements one after the other under m_serial and gives renders the
 * current super-resolution backend. The backend pointer has a lock of its own, m_backendMutex,
 * held only while it is copied or swapped, so status and preparation work on their own copy
 * without waiting for a render. Where both locks are needed m_serial is taken first; the reverse
 * order could deadlock. colorStatistics uses none of this state: it shrinks a picture to a fixed
 * grid and takes mean and variance per channel.
 */
#include "media/StudioEngine.h"

#include "catalog/CatalogErrors.h"
#include "platform/ResourcePaths.h"

#include <opencv2/imgproc.hpp>

namespace ulv {

namespace {

constexpr int kStatisticsSide = 64;
// Decoding for a measurement: enough pixels that the 64 x 64 average sees the same picture.
constexpr int kMeasuredPixels = 512;

} // namespace

StudioEngine& StudioEngine::shared()
{
    // Building the backend reads no model file; the digests are checked at the first status or
    // prepare.
    static StudioEngine engine(makeLocalSuperResolution(
        resourceDirectory().value_or(std::filesystem::path()) / "models" / "esrgan-medium"));
    return engine;
}

StudioEngine::StudioEngine(std::shared_ptr<SuperResolutionBackend> backend) : m_backend(std::move(backend)) {}

std::shared_ptr<SuperResolutionBackend> StudioEngine::currentBackend()
{
    const std::lock_guard lock(m_backendMutex);
    return m_backend;
}

std::string StudioEngine::renderOutput(const std::filesystem::path& source, const Adjustments& edits,
                                       const StudioOutputSettings& settings, const CancellationToken& cancel,
                                       const TileProgress& tileProgress)
{
    // Checked before the lock, so a bad size fails at once instead of waiting for a running
    // render.
    checkOutputSize(settings.width, settings.height);
    const std::lock_guard lock(m_serial);
    // The temporary shared_ptr lives until the call returns, which keeps the raw pointer valid for
    // the whole render.
    return ulv::renderOutput(source, edits, settings, currentBackend().get(), cancel, tileProgress);
}

ColorStatistics StudioEngine::measure(const std::filesystem::path& file, const Adjustments& edits)
{
    const std::lock_guard lock(m_serial);
    return colorStatistics(loadEditedImage(file, edits, kMeasuredPixels));
}

NativeEngineStatus StudioEngine::engineStatus()
{
    const std::shared_ptr<SuperResolutionBackend> current = currentBackend();
    if (!current) {
        return {kProcessorName, false, false, kEngineUnavailable, 0};
    }
    return current->status();
}

void StudioEngine::prepareModel()
{
    // Not behind the serial lock: loading the network takes seconds, and renders that do not need it
    // go on meanwhile.
    const std::shared_ptr<SuperResolutionBackend> current = currentBackend();
    if (!current) {
        throw OrganizationError(kEngineNotSupported);
    }
    current->prepare();
}

std::shared_ptr<SuperResolutionBackend>
StudioEngine::setBackend(std::shared_ptr<SuperResolutionBackend> replacement)
{
    const std::lock_guard serial(m_serial);
    const std::lock_guard lock(m_backendMutex);
    std::swap(m_backend, replacement);
    return replacement;
}

ColorStatistics colorStatistics(const LinearImage& image)
{
    if (image.width() <= 0 || image.height() <= 0) {
        throw CatalogError(CatalogError::Case::format);
    }
    const cv::Size side(kStatisticsSide, kStatisticsSide);
    cv::Mat rgb;
    // Area averaging: a 512 x 384 picture gives cells of 8 x 6 pixels. The variance below is that
    // of the cell averages, so detail finer than a cell does not count.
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
            // Written as a negation so that a NaN alpha is skipped too.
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
    for (std::size_t c = 0; c < 3; ++c) {
        statistics.mean[c] = sum[c] / static_cast<double>(count);
        // Mean of the squares less the square of the mean: 0.2 and 0.4 in equal number give 0.10 -
        // 0.09 = 0.01. Rounding can push a flat colour just below zero, hence the floor.
        statistics.variance[c] =
            std::max(squares[c] / static_cast<double>(count) - statistics.mean[c] * statistics.mean[c], 0.0);
    }
    return statistics;
}

} // namespace ulv
