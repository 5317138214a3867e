#pragma once

// Developing a camera RAW file's sensor data with LibRaw: the camera's white balance, LibRaw's sRGB
// output, and the file's flip applied, so the picture stands upright. The thumbnail check of the
// image metadata and the renderer's decoding both develop through here.
//
// Any thread, several at once: each call has its own LibRaw object.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace ulv {

enum class RawHalfSize
{
    always,       // one pixel per 2x2 block of photosites: a quarter of the work
    whenItCovers, // only while the half-size picture's longer side still reaches `coveredPixel`
};

struct RawDevelopment
{
    RawHalfSize halfSize = RawHalfSize::always;
    int coveredPixel = 0;  // with whenItCovers; 0 asks for the full size
    int bitsPerSample = 8; // 8 or 16
    // A sensor of more photosites is refused before its data is unpacked; 0 sets no limit.
    std::uint64_t maxSensorPixels = 0;
    // Runs once the sensor data is read, right before it is developed (seconds for a large sensor);
    // what it throws ends the development and is thrown.
    std::function<void()> beforeDeveloping;
};

// Rows of width x channels samples, packed, RGB or grey, of the asked depth.
struct DevelopedRaw
{
    int width = 0;
    int height = 0;
    int channels = 0; // 3 (RGB) or 1 (grey)
    int bitsPerSample = 0;
    const void* samples = nullptr; // lives as long as `owner`
    std::shared_ptr<const void> owner;
};

// None when LibRaw cannot open, unpack or develop the file, or gives a picture of another kind.
std::optional<DevelopedRaw> developRaw(const std::filesystem::path& file, const RawDevelopment& development);

} // namespace ulv
