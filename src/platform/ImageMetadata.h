#pragma once

// Properties of a still image (Exif, TIFF and GPS values, pixel size, orientation) and the check that
// a small thumbnail of it can be decoded. JPEG, PNG, TIFF, WebP and the other ordinary formats are
// read with exiv2 and Qt's image readers, HEIC/HEIF/AVIF with libheif, camera RAW files with LibRaw
// (plus exiv2 for their Exif).
//
// Every function here may run on any thread, several at once; none keeps state between calls.

#include "platform/ImageProperties.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ulv {

// Absent when the file cannot be opened as an image at all (missing, empty, not an image format any
// of the readers knows). Texts are cut at the first NUL, trimmed of trailing blanks and made valid
// UTF-8.
std::optional<ImageProperties> readImageProperties(const std::filesystem::path& file);

// Decodes image 0 scaled to fit in maxPixelSize x maxPixelSize, with the orientation applied. A null
// image when it cannot be decoded, including a picture whose data ends before it is complete (the
// decoder would fill the missing part with grey and report success). With maxPicturePixels (not 0),
// a HEIF picture that declares more pixels is refused from the header that the decoding reads
// anyway, before anything is allocated for it.
QImage decodeThumbnail(const std::filesystem::path& file, int maxPixelSize,
                       std::uint64_t maxPicturePixels = 0);

// The decoding check of the asset reader: whether a small oriented thumbnail can be made.
bool decodesThumbnail(const std::filesystem::path& file, int maxPixelSize = 32);

} // namespace ulv
