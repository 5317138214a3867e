#pragma once

// The x4 enlargement of restored copies goes through the studio's engine (StudioEngine::shared() in
// the program), whose one super-resolution backend the studio uses too: a network prepared on either
// screen is ready on both. `superResolutionStatus` reports it (unavailable when its model files are
// missing or damaged, so the screen keeps its switch off) and `prepareSuperResolution` loads its
// network.
//
// Any thread; the engine serves its renders one at a time.

#include "media/StudioEngine.h"
#include "platform/Cancellation.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace ulv::restoration {

struct EnlargementStatus
{
    bool superResolution = false; // the backend exists on this computer
    bool modelReady = false;      // its model is in place and checked
    std::string message;          // shown under the switch
};

// What the engine's super-resolution backend reports.
EnlargementStatus superResolutionStatus(StudioEngine& engine);
// Loads the engine's network (checking its files first) and reports the status after it; a failure
// is the status with the failure's sentence as its message.
EnlargementStatus prepareSuperResolution(StudioEngine& engine);

// Where the restored JPEG waits for the enlargement: "ULV-Restauracion-<UUID>.jpg" in the user's
// private temporary folder. Throws OrganizationError naming the folder and what stands there when it
// is refused (store/PrivateWorkFolder.h).
std::filesystem::path newEnlargementTemporaryPath();

// The size of an enlarged copy: f = min(4, 16384 / the longer side, sqrt(100,000,000 / the area)),
// each side times f cut toward zero.
cv::Size enlargedSize(cv::Size restored);

// The restored JPEG enlarged to enlargedSize(restored): written to a temporary file
// (newEnlargementTemporaryPath), rendered from it by `engine` with super-resolution and no edits,
// and the temporary file removed whether that succeeded or not. Throws the render's errors (the size
// message for a picture under 64 pixels once enlarged) and CancelledError. Any thread.
std::string enlargeRestoredCopy(std::string_view restoredJpeg, cv::Size restored, StudioEngine& engine,
                                const CancellationToken& cancel);

} // namespace ulv::restoration
