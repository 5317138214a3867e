#pragma once

// Properties of a still image (Exif, TIFF and GPS values, pixel size, orientation) and the check that
// a small thumbnail of it can be decoded. JPEG, PNG, TIFF, WebP and the other ordinary formats are
// read with exiv2 and Qt's image readers, HEIC/HEIF/AVIF with libheif, camera RAW files with LibRaw
// (plus exiv2 for their Exif).
//
// Every function here may run on any thread, several at once; none keeps state between calls.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ulv {

// What the file's image 0 declares. A value that is missing, of the wrong type (a text where a number
// belongs), not finite, or a rational with a zero denominator is absent.
struct ImageProperties
{
    std::optional<std::string> dateTimeOriginal;   // Exif DateTimeOriginal, as written
    std::optional<std::string> offsetTimeOriginal; // Exif OffsetTimeOriginal, e.g. "-05:00"
    std::optional<std::string> make;               // IFD0 Make
    std::optional<std::string> model;              // IFD0 Model
    std::optional<std::string> lensModel;
    std::optional<double> fNumber;
    std::optional<double> exposureTime; // seconds
    std::optional<double> isoSpeed;     // first value of ISOSpeedRatings (PhotographicSensitivity)
    std::optional<double> focalLength;  // millimetres
    // Decimal degrees, never negative: the hemisphere is in the reference texts ("N"/"S", "E"/"W").
    // A degree value whose reference is missing or not one of those is absent: without it the
    // hemisphere is a guess, and a wrong guess puts Sydney in the Pacific.
    std::optional<double> gpsLatitude;
    std::optional<double> gpsLongitude;
    std::optional<std::string> gpsLatitudeRef;
    std::optional<std::string> gpsLongitudeRef;
    // Stored pixel size before the orientation is applied, and the Exif orientation (1 to 8).
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> orientation;

    friend bool operator==(const ImageProperties&, const ImageProperties&) = default;
};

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
