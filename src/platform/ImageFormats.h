#pragma once

// What the readers of the image formats share, behind their front platform/ImageMetadata.h: one
// reader per family (ordinary formats with Qt and exiv2, HEIF with libheif, camera RAW with LibRaw),
// the Exif values read with exiv2, and Qt's decoding, scaling and orienting of a thumbnail.
//
// Any thread, several at once, once initialiseImageLibraries() has run.

#include "platform/ImageProperties.h"

#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libraw/libraw_types.h>

namespace Exiv2 {
class ExifData;
}

namespace ulv::image_formats {

// Library set-up and paths (ImageFormats.cpp)

void initialiseImageLibraries();

QString qtPath(const std::filesystem::path& file);

// Exif values (ExifValues.cpp)

// An Exif text up to its NUL, trimmed of trailing blanks and made valid UTF-8; none when empty.
std::optional<std::string> cleanText(std::string_view raw);
void fillFromExif(const Exiv2::ExifData& exif, ImageProperties& properties);
std::optional<std::int64_t> positive(long long value);
// Opens the file with exiv2 and fills the Exif values; false when exiv2 cannot read it.
bool readWithExiv2(const std::filesystem::path& file, ImageProperties& properties, int& width, int& height);

// The Exif of a CR3 that exiv2 refuses (Cr3Exif.cpp); false when the file has none.
bool readCr3Exif(const std::filesystem::path& file, ImageProperties& properties);

struct RawCloser
{
    void operator()(libraw_data_t* raw) const;
};
// A camera RAW file opened by LibRaw (its C interface, which platform/LibrawOnDemand.cpp loads at its
// first use).
using OpenedRaw = std::unique_ptr<libraw_data_t, RawCloser>;

// LibRaw's reading of a camera RAW file, its data errors ignored; none when it cannot open it.
OpenedRaw openRaw(const std::filesystem::path& file);

// Thumbnails with Qt (OrdinaryImages.cpp)

QSize fitWithin(QSize size, int maxPixelSize);
// Always a copy of its own, so the pixels may go with what held them.
QImage scaledWithin(const QImage& image, int maxPixelSize);
QImage oriented(const QImage& image, std::int64_t orientation);

using DeviceOpener = std::function<std::unique_ptr<QIODevice>()>;
// Decodes with Qt, a JPEG with decodeJpegStrictly. With an orientation file, the image is oriented:
// a JPEG by its own Exif block, by Qt's reader when it applies the file's Exif orientation itself,
// else with the orientation exiv2 reads from that file. Without one it stays as stored.
QImage decodeWithQt(const DeviceOpener& open, int maxPixelSize, const std::filesystem::path* orientationFile);

// A JPEG decoded with libjpeg at the smallest n/8 scale that still covers maxPixelSize (not reduced
// further), with the Exif orientation of its own Exif block in `orientation` (not applied). Null
// when libjpeg fails, when the data ends or meets a marker before the picture is complete (Qt's
// reader hides those warnings and fills the rest with grey, also when an end marker follows a cut),
// or when the picture needs more than Qt's reader allocation limit (OrdinaryJpeg.cpp).
QImage decodeJpegStrictly(const QByteArray& bytes, int maxPixelSize, int& orientation);

// One reader per family

std::optional<ImageProperties> readOrdinaryProperties(const std::filesystem::path& file);
QImage decodeOrdinary(const std::filesystem::path& file, int maxPixelSize);
std::optional<ImageProperties> readHeifProperties(const std::filesystem::path& file);
// Null for a picture that declares more than maxPicturePixels (0: no limit).
QImage decodeHeif(const std::filesystem::path& file, int maxPixelSize, std::uint64_t maxPicturePixels);
std::optional<ImageProperties> readRawProperties(const std::filesystem::path& file);
QImage decodeRaw(const std::filesystem::path& file, int maxPixelSize);

} // namespace ulv::image_formats
