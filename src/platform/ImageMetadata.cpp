// The entry points of the image metadata: library set-up, the choice of a reader by the file's
// family, and the dispatch to that family's reader.

#include "platform/ImageMetadata.h"

#include "platform/ImageFormats.h"
#include "platform/MediaTypes.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>

namespace ulv {

namespace image_formats {

namespace {

void xmpLock(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock) {
        mutex->lock();
    } else {
        mutex->unlock();
    }
}

} // namespace

void initialiseImageLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // exiv2 reports every oddity of a file on standard error; a damaged file is our normal input.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP toolkit must be started before parallel reads; the lock serialises its namespace
        // registrations, which readMetadata may trigger from several threads.
        static std::recursive_mutex xmpMutex;
        Exiv2::XmpParser::initialize(xmpLock, &xmpMutex);
        // Lets exiv2 read the Exif of CR3 files.
        Exiv2::enableBMFF(true);
        // libheif is set up when it is first loaded (HeifOnDemand.cpp).
    });
}

QString qtPath(const std::filesystem::path& file)
{
    return QFile::decodeName(QByteArray(file.c_str()));
}

} // namespace image_formats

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
