#include "restoration/RestorationEnlargement.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"
#include "media/OutputRendering.h"
#include "media/Upscaling.h"
#include "platform/AtomicFile.h"
#include "platform/ResourcePaths.h"
#include "platform/Uuid.h"
#include "store/ErrorText.h"

#include <algorithm>
#include <cmath>

namespace ulv::restoration {

namespace {

constexpr double kMaximumFactor = 4;
constexpr double kMaximumSide = 16384;
constexpr double kMaximumPixels = 100'000'000;

// The shipped x4 network; a missing or damaged copy leaves it unavailable.
SuperResolutionBackend& localEngine()
{
    static const std::unique_ptr<SuperResolutionBackend> engine = makeLocalSuperResolution(
        resourceDirectory().value_or(std::filesystem::path()) / "models" / "esrgan-medium");
    return *engine;
}

} // namespace

EnlargementStatus superResolutionStatus()
{
    const NativeEngineStatus status = localEngine().status();
    return {status.superResolution, status.modelReady, status.message};
}

EnlargementStatus prepareSuperResolution()
{
    try {
        localEngine().prepare();
    } catch (const std::exception& error) {
        // The network's own failures (a file that fails to load, memory) are reported the same way.
        EnlargementStatus status = superResolutionStatus();
        status.message = describeError(error);
        return status;
    }
    return superResolutionStatus();
}

std::filesystem::path newEnlargementTemporaryPath()
{
    return privateTemporaryFolder() / ("ULV-Restauracion-" + Uuid::random().toString() + ".jpg");
}

cv::Size enlargedSize(cv::Size restored)
{
    const double width = std::max(restored.width, 1);
    const double height = std::max(restored.height, 1);
    const double factor = std::min({kMaximumFactor, kMaximumSide / std::max(width, height),
                                    std::sqrt(kMaximumPixels / (width * height))});
    return {static_cast<int>(width * factor), static_cast<int>(height * factor)};
}

std::string enlargeRestoredCopy(std::string_view restoredJpeg, cv::Size restored,
                                const CancellationToken& cancel)
{
    cancel.throwIfCancelled();
    const cv::Size size = enlargedSize(restored);
    const std::filesystem::path temporary = newEnlargementTemporaryPath();
    // A failed write of the temporary file ends the export at once; whatever it left goes.
    try {
        writeFileAtomically(temporary, restoredJpeg, 0600);
    } catch (...) {
        removeTemporaryFile(temporary);
        throw;
    }
    StudioOutputSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.cropToFill = false;
    settings.superResolution = true;
    try {
        std::string data = renderOutput(temporary, Adjustments{}, settings, &localEngine(), cancel);
        removeTemporaryFile(temporary);
        return data;
    } catch (...) {
        removeTemporaryFile(temporary);
        throw;
    }
}

} // namespace ulv::restoration
