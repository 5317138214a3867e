#pragma once

// The photographs of the studio's benchmarks: the real photographs Debian's wallpaper packages carry
// (unpacked into the package cache by `ULV_BENCH_PHOTOS=1 scripts/install-deps.sh`), and pictures
// made at cameras' and phones' own sizes, some cropped to sides that are no multiple of eight, with
// camera-like detail, written as cameras and phones write their JPEGs.

#include "support/Corpus.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace ulv::bench {

struct CameraPhoto
{
    std::filesystem::path file;
    // "exif": a camera's file or one edited from it, with the camera's Exif; "photo": a real
    // photograph whose Exif was taken out; "made": made here.
    std::string kind;
    cv::Size size;
};

class CameraPhotos
{
public:
    // The packaged photographs when they are unpacked, and made ones up to `count` in all.
    explicit CameraPhotos(int count);

    const std::vector<CameraPhoto>& photos() const { return m_photos; }
    // Why the packaged photographs are missing (empty when they are all there).
    const std::string& missing() const { return m_missing; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

private:
    ScratchFolder m_folder{"ulv-camera-photos"};
    std::vector<CameraPhoto> m_photos;
    std::string m_missing;
};

// A JPEG of `size` made like a camera's (4:2:2, a restart marker every 4 MCUs) or a phone's (4:2:0,
// every 204), quality 92, from a picture with camera-like detail: soft light, textures at several
// scales, sharp edges and sensor noise. The same for the same size and seed.
void writeCameraLikeJpeg(const std::filesystem::path& file, cv::Size size, bool phone, unsigned seed);

} // namespace ulv::bench
