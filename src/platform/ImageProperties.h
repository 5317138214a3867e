#pragma once

// The values a still image declares, as platform/ImageMetadata.h hands them out and as the readers of
// each image family (platform/ImageFormats.h) fill them: a header of their own, so that the readers
// and their front need not include each other.

#include <cstdint>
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

} // namespace ulv
