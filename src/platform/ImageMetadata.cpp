// The entry points of the image metadata: the choice of a reader by the file's family, and the
// dispatch to that family's reader (platform/ImageFormats.h).

#include "platform/ImageMetadata.h"

#include "platform/ImageFormats.h"
#include "platform/MediaTypes.h"

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

namespace ulv {

namespace {

enum class ImageFamily
{
    ordinary, // Qt image readers, exiv2
    heif,     // libheif
    raw,      // LibRaw, exiv2
};

// HEIF files are recognised by content (a phone may save a HEIC under .jpg); RAW files, mostly TIFF
// inside, only by extension.
ImageFamily familyOf(const std::filesystem::path& file)
{
    const std::string ext = lowerPathExtension(file);
    std::array<std::uint8_t, 64> header{};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    const auto got = static_cast<int>(in.gcount());
    if (got >= 12) {
        switch (heif_check_filetype(header.data(), got)) {
        case heif_filetype_yes_supported:
        case heif_filetype_yes_unsupported:
            return ImageFamily::heif;
        case heif_filetype_maybe:
            if (isHeifExtension(ext)) {
                return ImageFamily::heif;
            }
            break;
        case heif_filetype_no:
            break;
        }
    }
    if (isCameraRawExtension(ext)) {
        return ImageFamily::raw;
    }
    return ImageFamily::ordinary;
}

} // namespace

using namespace image_formats;

std::optional<ImageProperties> readImageProperties(const std::filesystem::path& file)
{
    initialiseImageLibraries();
    switch (familyOf(file)) {
    case ImageFamily::heif:
        return readHeifProperties(file);
    case ImageFamily::raw:
        return readRawProperties(file);
    case ImageFamily::ordinary:
        break;
    }
    return readOrdinaryProperties(file);
}

QImage decodeThumbnail(const std::filesystem::path& file, int maxPixelSize, std::uint64_t maxPicturePixels)
{
    initialiseImageLibraries();
    maxPixelSize = std::max(1, maxPixelSize);
    switch (familyOf(file)) {
    case ImageFamily::heif:
        return decodeHeif(file, maxPixelSize, maxPicturePixels);
    case ImageFamily::raw:
        return decodeRaw(file, maxPixelSize);
    case ImageFamily::ordinary:
        break;
    }
    return decodeOrdinary(file, maxPixelSize);
}

bool decodesThumbnail(const std::filesystem::path& file, int maxPixelSize)
{
    return !decodeThumbnail(file, maxPixelSize).isNull();
}

} // namespace ulv
