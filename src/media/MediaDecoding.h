#pragma once

// Reading pictures for the renderer, always from the full image data (never from a preview a file
// carries): JPEG with libjpeg-turbo's scaled DCT, HEIC/HEIF/AVIF with libheif, camera RAW developed
// by LibRaw (at half size when that still covers the request), PNG, TIFF (16-bit samples kept),
// WebP and the other ordinary formats with Qt's readers, and the first frame of a video with FFmpeg.
// Every result stands upright: the file's orientation (Exif, HEIF transforms, RAW flip, a video's
// rotation) is applied.
//
// Pure functions; any thread, several at once.

#include "media/JpegCodec.h"
#include "media/LinearImage.h"
#include "platform/Cancellation.h"

#include <filesystem>
#include <optional>

namespace ulv {

// Image 0 of a still-image file reduced to fit maxPixel x maxPixel (0: full size). Nothing when the
// file is missing, empty, damaged or of a kind no decoder reads. A `cancel` given is tested once the
// file is read, before its decoding starts, and throws CancelledError there: a stop never waits for
// a decoding it came before. A decoding once started runs to its end (no decoder takes a stop).
std::optional<Bitmap> decodeStill(const std::filesystem::path& file, int maxPixel,
                                  const std::optional<CancellationToken>& cancel = std::nullopt);

// Image 0 for a render that resamples the picture itself. A JPEG is sized from its header: decoded
// at the DCT scale `eighthsFor` gives for its upright size, and not reduced further, so the render's
// own resampling is the only one after the decoder's; `covers` and its partial `edges` are then set.
// Other kinds are decoded as decodeStill(file, maxPixel) does. Nothing when decodeStill gives nothing;
// `cancel` as there.
struct StillForScaling
{
    Bitmap bitmap;
    PartialEdges edges;
    bool covers = false;
};
std::optional<StillForScaling>
decodeStillForScaling(const std::filesystem::path& file, int maxPixel, const DctEighthsFor& eighthsFor,
                      const std::optional<CancellationToken>& cancel = std::nullopt);

// The first frame of the first video stream, upright, reduced to fit maxPixel x maxPixel (0: its
// display size). Nothing when the file cannot be opened or yields no frame.
std::optional<Bitmap> decodeFirstVideoFrame(const std::filesystem::path& file, int maxPixel);

} // namespace ulv
