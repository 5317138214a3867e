#include "sharing/ShareMetadata.h"

#include "catalog/CatalogErrors.h"
#include "sharing/Logging.h"

#include <exiv2/exiv2.hpp>

#include <array>
#include <memory>
#include <mutex>

namespace ulv::sharing {

namespace {

constexpr std::array kCameraTags{
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Image.DateTime",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Photo.DateTimeDigitized",
    "Exif.Photo.OffsetTime",
    "Exif.Photo.OffsetTimeOriginal",
    "Exif.Photo.OffsetTimeDigitized",
    "Exif.Photo.SubSecTime",
    "Exif.Photo.SubSecTimeOriginal",
    "Exif.Photo.SubSecTimeDigitized",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.FNumber",
    "Exif.Photo.ExposureProgram",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.SensitivityType",
    "Exif.Photo.ExposureBiasValue",
    "Exif.Photo.ApertureValue",
    "Exif.Photo.ShutterSpeedValue",
    "Exif.Photo.MaxApertureValue",
    "Exif.Photo.MeteringMode",
    "Exif.Photo.LightSource",
    "Exif.Photo.Flash",
    "Exif.Photo.FocalLength",
    "Exif.Photo.FocalLengthIn35mmFilm",
    "Exif.Photo.ExposureMode",
    "Exif.Photo.WhiteBalance",
    "Exif.Photo.SceneCaptureType",
    "Exif.Photo.LensSpecification",
    "Exif.Photo.LensMake",
    "Exif.Photo.LensModel",
};

constexpr std::array kLocationTags{
    "Exif.GPSInfo.GPSLatitudeRef",  "Exif.GPSInfo.GPSLatitude",    "Exif.GPSInfo.GPSLongitudeRef",
    "Exif.GPSInfo.GPSLongitude",    "Exif.GPSInfo.GPSAltitudeRef", "Exif.GPSInfo.GPSAltitude",
    "Exif.GPSInfo.GPSTimeStamp",    "Exif.GPSInfo.GPSDateStamp",   "Exif.GPSInfo.GPSImgDirectionRef",
    "Exif.GPSInfo.GPSImgDirection",
};

// The longest value a kept tag may have: the longest lens name is about 50 characters. A longer one
// is no camera's text (a 60 KB "Make" can carry anything) and is left out, not cut.
constexpr long kLongestKeptValue = 128;

void copyTags(const Exiv2::ExifData& from, Exiv2::ExifData& to, const auto& keys)
{
    for (const char* key : keys) {
        const auto found = from.findKey(Exiv2::ExifKey(key));
        if (found != from.end() && found->size() <= kLongestKeptValue) {
            to.add(Exiv2::ExifKey(key), &found->value());
        }
    }
}

// The tags of the copy itself: what it is now, and what a validator needs of an Exif JPEG.
void addOwnTags(Exiv2::ExifData& exif, const KeptMetadata& kept)
{
    exif["Exif.Image.Orientation"] = Exiv2::UShortValue(1);
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = Exiv2::UShortValue(2);
    exif["Exif.Image.YCbCrPositioning"] = Exiv2::UShortValue(1);
    Exiv2::DataValue version(Exiv2::undefined);
    version.read("48 50 51 50"); // "0232"
    exif["Exif.Photo.ExifVersion"] = version;
    Exiv2::DataValue flashpix(Exiv2::undefined);
    flashpix.read("48 49 48 48"); // "0100"
    exif["Exif.Photo.FlashpixVersion"] = flashpix;
    Exiv2::DataValue components(Exiv2::undefined);
    components.read("1 2 3 0");
    exif["Exif.Photo.ComponentsConfiguration"] = components;
    exif["Exif.Photo.ColorSpace"] = Exiv2::UShortValue(1); // the pixels were converted to sRGB
    exif["Exif.Photo.PixelXDimension"] = Exiv2::ULongValue(static_cast<std::uint32_t>(kept.pixelWidth));
    exif["Exif.Photo.PixelYDimension"] = Exiv2::ULongValue(static_cast<std::uint32_t>(kept.pixelHeight));
    if (kept.location && exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) != exif.end()) {
        Exiv2::DataValue gpsVersion(Exiv2::unsignedByte);
        gpsVersion.read("2 3 0 0");
        exif["Exif.GPSInfo.GPSVersionID"] = gpsVersion;
    }
}

} // namespace

void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

std::string withAllowedMetadata(const std::string& jpeg, const std::filesystem::path& original,
                                const KeptMetadata& kept)
{
    prepareExiv2();
    Exiv2::ExifData allowed;
    try {
        const auto source = Exiv2::ImageFactory::open(original.string());
        source->readMetadata();
        copyTags(source->exifData(), allowed, kCameraTags);
        if (kept.location) {
            copyTags(source->exifData(), allowed, kLocationTags);
        }
    } catch (const std::exception& error) {
        qCDebug(sharingLog, "No metadata read from %s: %s", original.c_str(), error.what());
        return jpeg;
    }
    if (allowed.empty()) {
        return jpeg;
    }
    addOwnTags(allowed, kept);
    try {
        const auto copy = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                                    static_cast<long>(jpeg.size()));
        copy->clearMetadata();
        copy->setExifData(allowed);
        copy->writeMetadata();
        Exiv2::BasicIo& io = copy->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
        return std::string(reinterpret_cast<const char*>(written.pData_),
                           static_cast<std::size_t>(written.size_));
    } catch (const std::exception& error) {
        qCWarning(sharingLog, "The copy's metadata could not be written: %s", error.what());
        throw CatalogError(CatalogError::Case::format);
    }
}

} // namespace ulv::sharing
