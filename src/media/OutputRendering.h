#pragma once

// One photo rendered at an exact output size as JPEG: the file read upright, the photo's edits
// applied in linear light, optionally enlarged by super-resolution, then fitted inside the size on
// a light margin or filling it and cut, scaled with Lanczos, encoded in sRGB at quality 96 without
// any of the original's metadata. The studio's batch and preview and the restoration's enlarged
// export all render through here. Nothing is written to disk.
//
// Pure functions apart from the backend they are given; any thread, several at once.

#include "catalog/CatalogRecords.h"
#include "media/LinearImage.h"
#include "media/Upscaling.h"
#include "platform/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ulv {

struct StudioOutputSettings
{
    int width = 3840;
    int height = 2160;
    bool cropToFill = false;
    bool superResolution = false;

    friend bool operator==(const StudioOutputSettings&, const StudioOutputSettings&) = default;
};

inline constexpr int kMinOutputSide = 64;
inline constexpr int kMaxOutputSide = 16384;
inline constexpr std::int64_t kMaxOutputPixels = 100'000'000;
inline constexpr int kOutputJpegQuality = 96;
inline constexpr const char* kOutputSizeMessage =
    "El tamaño debe estar entre 64 y 16384 píxeles por lado, con un máximo de 100 megapíxeles.";

// The margin of a fitted picture, in sRGB.
inline constexpr float kMarginColor[3] = {0.97f, 0.98f, 0.96f};

// Each side in 64...16384 and at most 100 MP; sides are compared before they are multiplied.
bool isValidOutputSize(std::int64_t width, std::int64_t height);
// Throws OrganizationError(kOutputSizeMessage) when the size is not valid.
void checkOutputSize(std::int64_t width, std::int64_t height);

// The file read upright with its edits applied. `maxPixel` bounds the decoded picture before the
// edits (0: full size). Throws CatalogError::format when it cannot be read, and CancelledError when
// `cancel` is found set between the file's read and its decoding (media/MediaDecoding.h).
LinearImage loadEditedImage(const std::filesystem::path& file, const Adjustments& edits, int maxPixel,
                            const std::optional<CancellationToken>& cancel = std::nullopt);

// The edited picture scaled by Lanczos (averaged first below a quarter of its size) to fit inside
// width x height on kMarginColor, or to fill it with the overflow cut evenly on both sides; 8-bit
// sRGB, opaque. The picture ends where `edges` say (a JPEG decoded at a DCT scale).
Bitmap framedOutput(const LinearImage& edited, int width, int height, bool cropToFill,
                    const PartialEdges& edges = {});

// The DCT scale, in eighths, a JPEG of `upright` size is decoded at for this output: the smallest
// that leaves Lanczos a reduction of two or more on the picture's place (the decoder's own reduction
// is a box-like one inside each block of 8 x 8), full size when none does; but no more than 12
// megapixels while a smaller scale still covers the place.
int outputDctEighths(cv::Size upright, const Adjustments& edits, const StudioOutputSettings& settings);

// The whole render. The size is checked before the file is read; super-resolution asks `backend`
// (kEnginePrepareFirst without one). Without it a JPEG is read at the DCT scale outputDctEighths
// gives, its last row and column partial where the scale ends inside them, so Lanczos is its only
// resampling after the decoder's, and edits that work pixel by pixel are applied to the rows the
// scaling reads as it reads them, the output made and encoded a band of rows at a time: neither the
// picture in linear light nor the output is held whole. `cancel` is tested between the file's read
// and its decoding as well as between the render's steps. Throws OrganizationError,
// CatalogError::format, CancelledError.
std::string renderOutput(const std::filesystem::path& source, const Adjustments& edits,
                         const StudioOutputSettings& settings, SuperResolutionBackend* backend,
                         const CancellationToken& cancel = {}, const TileProgress& progress = {});

} // namespace ulv
