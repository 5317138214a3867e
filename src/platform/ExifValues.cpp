// The Exif values of ImageProperties as exiv2 reads them (the JPEG, TIFF and PNG Exif path, and the
// Exif blocks the HEIF and RAW readers hand over): texts, numbers, rationals and GPS degrees.

#include "platform/ImageFormats.h"

#include "platform/Logging.h"
#include "platform/Utf8.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace ulv::image_formats {

// Gives the text before the first NUL without its trailing blanks, as valid UTF-8. Leading blanks
// stay. "ABC  " followed by a NUL and "xyz" gives "ABC". The test for emptiness comes after the
// trimming, so a field padded with blanks alone counts as absent, not as an empty text.
std::optional<std::string> cleanText(std::string_view raw)
{
    // Exif ASCII ends at its NUL; writers pad with NULs or blanks after it.
    raw = raw.substr(0, std::min(raw.find('\0'), raw.size()));
    while (!raw.empty() &&
           (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' || raw.back() == '\n')) {
        raw.remove_suffix(1);
    }
    if (raw.empty()) {
        return std::nullopt;
    }
    return toValidUtf8(raw);
}

namespace {

// The pointer leads into `exif` and holds only while that container lives unchanged. Null means
// the entry is absent, which the callers test before reading a value.
const Exiv2::Exifdatum* findDatum(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group)
{
    const auto it = exif.findKey(Exiv2::ExifKey(tag, group));
    return it == exif.end() ? nullptr : &*it;
}

// Only entries stored as Exif ASCII count; a number under a text tag gives nothing rather than its
// digits.
std::optional<std::string> textValue(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group)
{
    const Exiv2::Exifdatum* datum = findDatum(exif, tag, group);
    if (datum == nullptr || datum->typeId() != Exiv2::asciiString) {
        return std::nullopt;
    }
    const auto* ascii = dynamic_cast<const Exiv2::StringValueBase*>(&datum->value());
    if (ascii == nullptr) {
        return std::nullopt;
    }
    // The stored bytes go to cleanText as they are, so cutting at the NUL, trimming and the UTF-8
    // repair happen in one place.
    return cleanText(ascii->value_);
}

// `RationalValue` must be the exiv2 class that fits the entry's type, else the cast fails and
// nothing is returned. Only the upper bound of `index` is tested here; numberAt has already
// refused negative ones.
template <typename RationalValue> std::optional<double> rationalAt(const Exiv2::Value& value, long index)
{
    const auto* rationals = dynamic_cast<const RationalValue*>(&value);
    if (rationals == nullptr || index >= static_cast<long>(rationals->value_.size())) {
        return std::nullopt;
    }
    const auto& [numerator, denominator] = rationals->value_[static_cast<std::size_t>(index)];
    if (denominator == 0) {
        return std::nullopt;
    }
    // Both parts become doubles before the division: 1/200 gives 0.005, where whole-number
    // division would give 0.
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// The counterpart of rationalAt for float and double entries, with the same demand on the type and
// on `index`.
template <typename FloatingValue> std::optional<double> floatingAt(const Exiv2::Value& value, long index)
{
    const auto* numbers = dynamic_cast<const FloatingValue*>(&value);
    if (numbers == nullptr || index >= static_cast<long>(numbers->value_.size())) {
        return std::nullopt;
    }
    return static_cast<double>(numbers->value_[static_cast<std::size_t>(index)]);
}

// The index-th number of a numeric entry; texts, undefined bytes and broken rationals give nothing.
std::optional<double> numberAt(const Exiv2::Exifdatum& datum, long index)
{
    if (index < 0 || index >= datum.count()) {
        return std::nullopt;
    }
    const Exiv2::Value& value = datum.value();
    std::optional<double> number;
    switch (datum.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::unsignedShort:
    case Exiv2::signedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedLong:
        // toLong serves the whole-number types only. On a rational such as 28/10 it would drop the
        // fraction and give 2, hence the separate branches below.
        number = static_cast<double>(value.toLong(index));
        break;
    case Exiv2::unsignedRational:
        number = rationalAt<Exiv2::URationalValue>(value, index);
        break;
    case Exiv2::signedRational:
        number = rationalAt<Exiv2::RationalValue>(value, index);
        break;
    case Exiv2::tiffFloat:
        number = floatingAt<Exiv2::FloatValue>(value, index);
        break;
    case Exiv2::tiffDouble:
        number = floatingAt<Exiv2::DoubleValue>(value, index);
        break;
    default:
        break;
    }
    // Float and double entries can hold NaN or infinity; dropping them here spares the callers
    // that test.
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

// Takes the first number when an entry holds several.
std::optional<double> numberValue(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group)
{
    const Exiv2::Exifdatum* datum = findDatum(exif, tag, group);
    return datum == nullptr ? std::nullopt : numberAt(*datum, 0);
}

// Refuses instead of rounding or clamping: with the range 1 to 8, 6.0 gives 6, while 6.5 and 9
// give nothing. The range is tested before the cast because converting a double that the integer
// type cannot hold is undefined.
std::optional<std::int64_t> wholeNumber(std::optional<double> number, std::int64_t low, std::int64_t high)
{
    if (!number || *number != std::floor(*number) || *number < static_cast<double>(low) ||
        *number > static_cast<double>(high)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*number);
}

// Degrees, minutes and seconds as three rationals; fewer parts are read as whole degrees or
// degrees and minutes, as some writers store them.
std::optional<double> gpsDegrees(const Exiv2::ExifData& exif, std::uint16_t tag)
{
    const Exiv2::Exifdatum* datum = findDatum(exif, tag, "GPSInfo");
    if (datum == nullptr || datum->count() < 1 || datum->count() > 3) {
        return std::nullopt;
    }
    double degrees = 0;
    double scale = 1;
    // Part i is divided by 60 to the power i: 48, 51, 30 gives 48 + 51/60 + 30/3600, about
    // 48.8583. One unreadable or negative part discards the whole position, since a sum of the
    // rest would name another place.
    for (long i = 0; i < datum->count(); ++i) {
        const std::optional<double> part = numberAt(*datum, i);
        if (!part || *part < 0) {
            return std::nullopt;
        }
        degrees += *part / scale;
        scale *= 60;
    }
    // Parts that are finite one by one can still add up to infinity.
    if (!std::isfinite(degrees)) {
        return std::nullopt;
    }
    return degrees;
}

namespace tag {
constexpr std::uint16_t orientation = 0x0112;
constexpr std::uint16_t make = 0x010f;
constexpr std::uint16_t model = 0x0110;
constexpr std::uint16_t exposureTime = 0x829a;
constexpr std::uint16_t fNumber = 0x829d;
constexpr std::uint16_t isoSpeedRatings = 0x8827;
constexpr std::uint16_t dateTimeOriginal = 0x9003;
constexpr std::uint16_t offsetTimeOriginal = 0x9011;
constexpr std::uint16_t focalLength = 0x920a;
constexpr std::uint16_t lensModel = 0xa434;
// Tag numbers are unique only within their group, so these low ones mean a position only when
// looked up in "GPSInfo".
constexpr std::uint16_t gpsLatitudeRef = 0x0001;
constexpr std::uint16_t gpsLatitude = 0x0002;
constexpr std::uint16_t gpsLongitudeRef = 0x0003;
constexpr std::uint16_t gpsLongitude = 0x0004;
} // namespace tag

} // namespace

// Absent or unusable entries clear their field, except the two GPS coordinates, which are assigned
// only under a valid reference and otherwise keep what `properties` held.
void fillFromExif(const Exiv2::ExifData& exif, ImageProperties& properties)
{
    properties.dateTimeOriginal = textValue(exif, tag::dateTimeOriginal, "Photo");
    properties.offsetTimeOriginal = textValue(exif, tag::offsetTimeOriginal, "Photo");
    properties.make = textValue(exif, tag::make, "Image");
    properties.model = textValue(exif, tag::model, "Image");
    properties.lensModel = textValue(exif, tag::lensModel, "Photo");
    properties.fNumber = numberValue(exif, tag::fNumber, "Photo");
    properties.exposureTime = numberValue(exif, tag::exposureTime, "Photo");
    properties.isoSpeed = numberValue(exif, tag::isoSpeedRatings, "Photo");
    properties.focalLength = numberValue(exif, tag::focalLength, "Photo");
    properties.gpsLatitudeRef = textValue(exif, tag::gpsLatitudeRef, "GPSInfo");
    properties.gpsLongitudeRef = textValue(exif, tag::gpsLongitudeRef, "GPSInfo");
    // gpsDegrees gives no sign, so a latitude without its hemisphere would be ambiguous. An absent
    // reference equals neither letter.
    if (properties.gpsLatitudeRef == "N" || properties.gpsLatitudeRef == "S") {
        properties.gpsLatitude = gpsDegrees(exif, tag::gpsLatitude);
    }
    if (properties.gpsLongitudeRef == "E" || properties.gpsLongitudeRef == "W") {
        properties.gpsLongitude = gpsDegrees(exif, tag::gpsLongitude);
    }
    // Exif defines orientations 1 to 8; any other number is treated as absent.
    properties.orientation = wholeNumber(numberValue(exif, tag::orientation, "Image"), 1, 8);
}

// Zero and negative values both mean "not known" and give nothing.
std::optional<std::int64_t> positive(long long value)
{
    if (value <= 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// True once metadata and size are read. On false, `width` and `height` keep the caller's values.
bool readWithExiv2(const std::filesystem::path& file, ImageProperties& properties, int& width, int& height)
{
    try {
        // Through FileIo: a path beginning "http://" or "data:" would otherwise be fetched or decoded.
        // Exiv2 0.27's only owning pointer is the deprecated std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const auto image =
            Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(file.string())));
#pragma GCC diagnostic pop
        if (image.get() == nullptr) {
            return false;
        }
        // The image's Exif data and pixel size are filled by this call, so it must come before
        // they are read. When it throws, `properties` has not been touched yet.
        image->readMetadata();
        fillFromExif(image->exifData(), properties);
        width = image->pixelWidth();
        height = image->pixelHeight();
        return true;
    } catch (...) {
        // exiv2 throws for unknown formats and malformed files alike.
        qCDebug(platformLog) << "exiv2 cannot read" << qtPath(file) << ":" << currentExceptionText().c_str();
        return false;
    }
}

} // namespace ulv::image_formats
