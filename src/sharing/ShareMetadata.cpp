/*
 * Builds the metadata of a JPEG copy from allow-lists of Exif and IPTC keys. withAllowedMetadata
 * reads the original, copies the listed tags that are short enough, adds tags describing the copy
 * itself, and writes both blocks into the JPEG in memory. The two halves fail differently: trouble
 * reading the original gives the JPEG back as it came, trouble writing throws. exiv2's
 * process-wide setup must run before either half, and a once-flag sees to that.
 */
#include "sharing/ShareMetadata.h"

#include "catalog/CatalogErrors.h"
#include "sharing/Logging.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace ulv::sharing {

namespace {

// What the camera recorded of itself and of the picture's taking.
constexpr std::array kCameraTags{
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Image.Software",
    "Exif.Image.HostComputer",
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
    "Exif.Photo.SpectralSensitivity",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.SensitivityType",
    "Exif.Photo.StandardOutputSensitivity",
    "Exif.Photo.RecommendedExposureIndex",
    "Exif.Photo.ISOSpeed",
    "Exif.Photo.ShutterSpeedValue",
    "Exif.Photo.ApertureValue",
    "Exif.Photo.BrightnessValue",
    "Exif.Photo.ExposureBiasValue",
    "Exif.Photo.MaxApertureValue",
    "Exif.Photo.SubjectDistance",
    "Exif.Photo.MeteringMode",
    "Exif.Photo.LightSource",
    "Exif.Photo.Flash",
    "Exif.Photo.FocalLength",
    "Exif.Photo.FlashEnergy",
    "Exif.Photo.FocalPlaneXResolution",
    "Exif.Photo.FocalPlaneYResolution",
    "Exif.Photo.FocalPlaneResolutionUnit",
    "Exif.Photo.ExposureIndex",
    "Exif.Photo.SensingMethod",
    "Exif.Photo.FileSource",
    "Exif.Photo.SceneType",
    "Exif.Photo.CustomRendered",
    "Exif.Photo.ExposureMode",
    "Exif.Photo.WhiteBalance",
    "Exif.Photo.DigitalZoomRatio",
    "Exif.Photo.FocalLengthIn35mmFilm",
    "Exif.Photo.SceneCaptureType",
    "Exif.Photo.GainControl",
    "Exif.Photo.Contrast",
    "Exif.Photo.Saturation",
    "Exif.Photo.Sharpness",
    "Exif.Photo.SubjectDistanceRange",
    "Exif.Photo.ImageUniqueID",
    "Exif.Photo.CameraOwnerName",
    "Exif.Photo.BodySerialNumber",
    "Exif.Photo.LensSpecification",
    "Exif.Photo.LensMake",
    "Exif.Photo.LensModel",
    "Exif.Photo.LensSerialNumber",
};

// What people wrote about the picture.
constexpr std::array kDescriptionTags{
    "Exif.Image.ImageDescription",
    "Exif.Image.Artist",
    "Exif.Image.Copyright",
    "Exif.Photo.UserComment",
};

// GPSVersionID is not listed because addOwnTags writes its own when a latitude was kept. These
// tags go by the camera limit of 128 bytes; a latitude of three rationals takes 24.
constexpr std::array kLocationTags{
    "Exif.GPSInfo.GPSLatitudeRef",  "Exif.GPSInfo.GPSLatitude",        "Exif.GPSInfo.GPSLongitudeRef",
    "Exif.GPSInfo.GPSLongitude",    "Exif.GPSInfo.GPSAltitudeRef",     "Exif.GPSInfo.GPSAltitude",
    "Exif.GPSInfo.GPSTimeStamp",    "Exif.GPSInfo.GPSDateStamp",       "Exif.GPSInfo.GPSSatellites",
    "Exif.GPSInfo.GPSStatus",       "Exif.GPSInfo.GPSMeasureMode",     "Exif.GPSInfo.GPSDOP",
    "Exif.GPSInfo.GPSSpeedRef",     "Exif.GPSInfo.GPSSpeed",           "Exif.GPSInfo.GPSTrackRef",
    "Exif.GPSInfo.GPSTrack",        "Exif.GPSInfo.GPSImgDirectionRef", "Exif.GPSInfo.GPSImgDirection",
    "Exif.GPSInfo.GPSMapDatum",     "Exif.GPSInfo.GPSDestBearingRef",  "Exif.GPSInfo.GPSDestBearing",
    "Exif.GPSInfo.GPSDifferential",
};

// IPTC's texts; never its preview of the picture (datasets 2:200 to 2:202).
constexpr std::array kIptcTags{
    "Iptc.Envelope.CharacterSet",
    "Iptc.Application2.ObjectName",
    "Iptc.Application2.Urgency",
    "Iptc.Application2.Subject",
    "Iptc.Application2.Category",
    "Iptc.Application2.SuppCategory",
    "Iptc.Application2.Keywords",
    "Iptc.Application2.LocationCode",
    "Iptc.Application2.LocationName",
    "Iptc.Application2.SpecialInstructions",
    "Iptc.Application2.DateCreated",
    "Iptc.Application2.TimeCreated",
    "Iptc.Application2.DigitizationDate",
    "Iptc.Application2.DigitizationTime",
    "Iptc.Application2.Byline",
    "Iptc.Application2.BylineTitle",
    "Iptc.Application2.City",
    "Iptc.Application2.SubLocation",
    "Iptc.Application2.ProvinceState",
    "Iptc.Application2.CountryCode",
    "Iptc.Application2.CountryName",
    "Iptc.Application2.TransmissionReference",
    "Iptc.Application2.Headline",
    "Iptc.Application2.Credit",
    "Iptc.Application2.Source",
    "Iptc.Application2.Copyright",
    "Iptc.Application2.Contact",
    "Iptc.Application2.Caption",
    "Iptc.Application2.Writer",
};

// The longest value a camera's tag may have: the longest lens name is about 50 characters. A longer
// one is no camera's text (a 60 KB "Make" can carry anything) and is left out, not cut.
constexpr long kLongestCameraValue = 128;
// The longest text people write: IPTC's caption allows 2000 bytes.
constexpr long kLongestDescription = 2000;

// Looks up each listed key in turn, so an unlisted tag is never touched. The limit counts the
// value's bytes, not characters. ExifKey throws on a name exiv2 does not know, which
// withAllowedMetadata would treat as an unreadable original and drop all its metadata, so each
// name in the lists must be valid. add() appends without replacing: the lists must stay disjoint
// or a tag would be written twice.
void copyTags(const Exiv2::ExifData& from, Exiv2::ExifData& to, const auto& keys, long longest)
{
    for (const char* key : keys) {
        const auto found = from.findKey(Exiv2::ExifKey(key));
        if (found != from.end() && found->size() <= longest) {
            to.add(Exiv2::ExifKey(key), &found->value());
        }
    }
}

// Every allowed dataset, a repeated one (keywords) each time, in the original's order.
Exiv2::IptcData allowedIptc(const Exiv2::IptcData& from)
{
    // The loop walks the source, not the list, because a lookup by key would find just the first
    // of several keywords. The 2000-byte limit holds for each dataset, not for their sum. Keys are
    // compared as text, so a misspelt name in kIptcTags raises no error and simply never matches.
    Exiv2::IptcData to;
    for (const Exiv2::Iptcdatum& datum : from) {
        const std::string key = datum.key();
        const bool allowed = std::any_of(kIptcTags.begin(), kIptcTags.end(),
                                         [&](const char* listed) { return key == listed; });
        if (allowed && datum.size() <= kLongestDescription) {
            to.add(datum);
        }
    }
    return to;
}

// The tags of the copy itself: what it is now, and what a validator needs of an Exif JPEG.
void addOwnTags(Exiv2::ExifData& exif, const KeptMetadata& kept)
{
    // Assigning through [] creates the tag or replaces its value, so these win over anything
    // copied earlier.
    exif["Exif.Image.Orientation"] = Exiv2::UShortValue(1);
    // With ResolutionUnit 2, which means inches in Exif, this says 72 dots per inch.
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = Exiv2::UShortValue(2);
    exif["Exif.Image.YCbCrPositioning"] = Exiv2::UShortValue(1);
    Exiv2::DataValue version(Exiv2::undefined);
    // read() parses decimal byte values, so 48 is the character '0' and 50 is '2'. The type is
    // undefined, not ASCII, because Exif wants exactly four bytes with no terminating zero.
    version.read("48 50 51 50"); // "0232"
    exif["Exif.Photo.ExifVersion"] = version;
    Exiv2::DataValue flashpix(Exiv2::undefined);
    flashpix.read("48 49 48 48"); // "0100"
    exif["Exif.Photo.FlashpixVersion"] = flashpix;
    Exiv2::DataValue components(Exiv2::undefined);
    // Raw byte values this time, not characters: Exif's codes for Y, Cb, Cr and an unused fourth
    // channel.
    components.read("1 2 3 0");
    exif["Exif.Photo.ComponentsConfiguration"] = components;
    exif["Exif.Photo.ColorSpace"] = Exiv2::UShortValue(1); // the pixels were converted to sRGB
    // The sizes come from the caller because the original's may differ from the copy's. The
    // defaults of 0 would be written as they are, and a negative size would wrap to a huge
    // unsigned one, so `kept` must be filled in.
    exif["Exif.Photo.PixelXDimension"] = Exiv2::ULongValue(static_cast<std::uint32_t>(kept.pixelWidth));
    exif["Exif.Photo.PixelYDimension"] = Exiv2::ULongValue(static_cast<std::uint32_t>(kept.pixelHeight));
    // The GPS version is written just when a position came through; otherwise it would create a
    // GPS block in a copy that has no latitude.
    if (exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) != exif.end()) {
        Exiv2::DataValue gpsVersion(Exiv2::unsignedByte);
        gpsVersion.read("2 3 0 0");
        exif["Exif.GPSInfo.GPSVersionID"] = gpsVersion;
    }
}

} // namespace

void prepareExiv2()
{
    static std::once_flag once;
    // Threads arriving during the first call wait until it has finished, so none goes on with
    // exiv2 half set up.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
        // Compiled in just where exiv2 was built with this support. Elsewhere opening a HEIF file
        // throws, and the callers here treat it as a file without readable metadata.
        Exiv2::enableBMFF(true);
#endif
    });
}

std::string withAllowedMetadata(const std::string& jpeg, const std::filesystem::path& original,
                                const KeptMetadata& kept)
{
    prepareExiv2();
    Exiv2::ExifData allowed;
    Exiv2::IptcData iptc;
    try {
        const auto source = Exiv2::ImageFactory::open(original.string());
        source->readMetadata();
        copyTags(source->exifData(), allowed, kCameraTags, kLongestCameraValue);
        copyTags(source->exifData(), allowed, kDescriptionTags, kLongestDescription);
        copyTags(source->exifData(), allowed, kLocationTags, kLongestCameraValue);
        iptc = allowedIptc(source->iptcData());
    } catch (const std::exception& error) {
        qCDebug(sharingLog, "No metadata read from %s: %s", original.c_str(), error.what());
        // `allowed` may be partly filled when the exception comes; returning the JPEG here drops
        // that partial set.
        return jpeg;
    }
    // This check must come before addOwnTags, which always adds tags and would leave `allowed`
    // never empty. One kept caption in IPTC is enough to go on, and the copy then also gets an
    // Exif block with its own tags.
    if (allowed.empty() && iptc.empty()) {
        return jpeg;
    }
    addOwnTags(allowed, kept);
    try {
        // Opened over the bytes in memory, so no temporary file is needed. `jpeg` itself is not
        // changed; the rewritten stream is held by the image's io object.
        const auto copy = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                                    static_cast<long>(jpeg.size()));
        // Starts from an empty set, so the blocks written hold just what is set next.
        copy->clearMetadata();
        copy->setExifData(allowed);
        copy->setIptcData(iptc);
        copy->writeMetadata();
        Exiv2::BasicIo& io = copy->io();
        // read() starts at the current position, so it is moved back to the beginning to get the
        // whole stream.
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
