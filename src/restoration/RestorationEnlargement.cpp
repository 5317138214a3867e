/*
 * Turns a restored JPEG into a larger one through the studio engine it is handed, and reports
 * whether that engine's super-resolution is ready. The target size comes from the pixel dimensions
 * alone. The engine takes its input as a path, so the bytes go through a private temporary file
 * first. No state is kept here between calls.
 */
#include "restoration/RestorationEnlargement.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"
#include "store/ErrorText.h"
#include "store/PrivateWorkFolder.h"

#include <algorithm>
#include <cmath>

namespace ulv::restoration {

namespace {

constexpr double kMaximumFactor = 4;
constexpr double kMaximumSide = 16384;
constexpr double kMaximumPixels = 100'000'000;

} // namespace

EnlargementStatus superResolutionStatus(StudioEngine& engine)
{
    const NativeEngineStatus status = engine.engineStatus();
    return {status.superResolution, status.modelReady, status.message};
}

EnlargementStatus prepareSuperResolution(StudioEngine& engine)
{
    try {
        engine.prepareModel();
    } catch (const std::exception& error) {
        // The network's own failures (a file that fails to load, memory) are reported the same way.
        EnlargementStatus status = superResolutionStatus(engine);
        // Only the message is replaced: the two flags are read again after the failure, so they
        // show the engine's present state.
        status.message = describeError(error);
        return status;
    }
    return superResolutionStatus(engine);
}

std::filesystem::path newEnlargementTemporaryPath()
{
    return privateWorkFolder("No se pudo ampliar la copia: ") /
           newPrivateTemporaryName(kRestorationTemporary);
}

cv::Size enlargedSize(cv::Size restored)
{
    // An empty size counts as 1 x 1, which keeps the divisions below away from zero.
    const double width = std::max(restored.width, 1);
    const double height = std::max(restored.height, 1);
    // The tightest limit wins: 6144 x 4096 allows 4, 2.67 and about 1.993, so the area decides and
    // the copy is 12247 x 8164.
    const double factor = std::min({kMaximumFactor, kMaximumSide / std::max(width, height),
                                    std::sqrt(kMaximumPixels / (width * height))});
    return {static_cast<int>(width * factor), static_cast<int>(height * factor)};
}

std::string enlargeRestoredCopy(std::string_view restoredJpeg, cv::Size restored, StudioEngine& engine,
                                const CancellationToken& cancel)
{
    // A request already cancelled ends here, before a temporary file is made.
    cancel.throwIfCancelled();
    const cv::Size size = enlargedSize(restored);
    // Held while the engine reads it, so that another program's clean-up leaves it alone; it goes
    // when this returns or throws.
    PrivateTemporaryFile temporary = PrivateTemporaryFile::create(newEnlargementTemporaryPath());
    temporary.write(restoredJpeg);
    StudioOutputSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.cropToFill = false;
    settings.superResolution = true;
    // The edits are left empty because the restore has already applied the photo's own; passing
    // them again would apply them twice.
    return engine.renderOutput(temporary.path(), Adjustments{}, settings, cancel);
}

} // namespace ulv::restoration
