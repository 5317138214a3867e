#pragma once

// `StudioEngine`: the studio's image service, one per process. It renders every output of a batch
// at one exact size (renderOutput), measures the colour statistics of look transfer and holds the
// super-resolution backend whose status the sheet shows. It never writes a file: it reads the
// original and returns data.
//
// Threads: any thread may call; requests run one at a time on the caller's thread (a mutex makes
// the service serial). The sheet calls it from pool threads, never from the main thread.

#include "media/OutputRendering.h"
#include "media/Upscaling.h"
#include "platform/Cancellation.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ulv::studio {

// Mean and variance of red, green and blue in linear light.
struct ColorStatistics
{
    std::array<double, 3> mean{};
    std::array<double, 3> variance{};
};

class StudioEngine
{
public:
    // The process-wide instance, made on first use with the local super-resolution engine.
    static StudioEngine& shared();

    explicit StudioEngine(std::unique_ptr<SuperResolutionBackend> backend);

    using TileProgress = ulv::TileProgress;

    // The JPEG of one photo with its edits at exactly settings.width x settings.height.
    std::string renderOutput(const std::filesystem::path& source, const Adjustments& edits,
                             const StudioOutputSettings& settings, const CancellationToken& cancel = {},
                             const TileProgress& tileProgress = {});

    // Statistics of the file read upright (reduced: 64 x 64 samples are all that is measured) with
    // `edits` applied. Throws CatalogError::format when it cannot be read or no pixel is opaque.
    ColorStatistics measure(const std::filesystem::path& file, const Adjustments& edits);

    NativeEngineStatus engineStatus();
    // Throws the backend's OrganizationError.
    void prepareModel();

    // Tests replace the backend (a fake model).
    void setBackend(std::unique_ptr<SuperResolutionBackend> backend);

private:
    std::mutex m_serial;
    std::unique_ptr<SuperResolutionBackend> m_backend;
};

// The statistics of a picture: scaled to 64 x 64 (each axis on its own), then every pixel whose
// alpha exceeds 0.9 counted. Throws CatalogError::format when none counts.
ColorStatistics colorStatistics(const LinearImage& image);

} // namespace ulv::studio
