#pragma once

// The x4 enlargement of restored copies. It goes through the studio's super-resolution backend,
// which this program does not link yet: `superResolutionStatus` is the one hook where that backend's
// status and its enlargement come in. Until then it reports the enlargement as unavailable, the
// screen keeps its switch off and every export is written at its restored size.
//
// Pure functions; any thread.

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

namespace ulv::restoration {

struct EnlargementStatus
{
    bool superResolution = false; // the backend exists on this computer
    bool modelReady = false;      // its model is in place and checked
    std::string message;          // shown under the switch
};

// The hook: what the super-resolution backend reports.
EnlargementStatus superResolutionStatus();

// Where the restored JPEG waits for the enlargement: "ULV-Restauracion-<UUID>.jpg" in the user's
// private temporary folder (throws CatalogError::unavailable when that folder cannot be used).
std::filesystem::path newEnlargementTemporaryPath();

// The size of an enlarged copy: f = min(4, 16384 / the longer side, sqrt(100,000,000 / the area)),
// each side times f cut toward zero.
cv::Size enlargedSize(cv::Size restored);

} // namespace ulv::restoration
