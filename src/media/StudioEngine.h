#pragma once

// `StudioEngine`: the image service of the studio and of restoration's enlarged export, one per
// process. It renders outputs at one exact size (renderOutput), measures the colour statistics of
// the studio's look transfer and holds the one super-resolution backend of the program, so a model
// prepared from either screen is ready for both and only one network is ever loaded. It never
// writes a file: it reads the original and returns data.
//
// Threads: any thread may call. Renders and measurements run one at a time on the caller's thread
// (a mutex makes the service serial); the status and the preparation do not wait for them, so the
// window's thread may read the status while a long enlargement runs.

#include "media/OutputRendering.h"
#include "media/Upscaling.h"
#include "platform/Cancellation.h"

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace ulv {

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

    explicit StudioEngine(std::shared_ptr<SuperResolutionBackend> backend);

    // The JPEG of one photo with its edits at exactly settings.width x settings.height.
    std::string renderOutput(const std::filesystem::path& source, const Adjustments& edits,
                             const StudioOutputSettings& settings, const CancellationToken& cancel = {},
                             const TileProgress& tileProgress = {});

    // Statistics of the file read upright (reduced: 64 x 64 samples are all that is measured) with
    // `edits` applied. Throws CatalogError::format when it cannot be read or no pixel is opaque.
    ColorStatistics measure(const std::filesystem::path& file, const Adjustments& edits);

    NativeEngineStatus engineStatus();
    // Throws the backend's OrganizationError. The backend loads its model once, whoever asks.
    void prepareModel();

    // Tests replace the backend (a fake model) once the running request has ended; returns the
    // one it replaced.
    std::shared_ptr<SuperResolutionBackend> setBackend(std::shared_ptr<SuperResolutionBackend> replacement);

private:
    std::shared_ptr<SuperResolutionBackend> currentBackend();

    std::mutex m_serial;
    std::mutex m_backendMutex;
    std::shared_ptr<SuperResolutionBackend> m_backend;
};

// The statistics of a picture: scaled to 64 x 64 (each axis on its own), then every pixel whose
// alpha exceeds 0.9 counted. Throws CatalogError::format when none counts.
ColorStatistics colorStatistics(const LinearImage& image);

} // namespace ulv
