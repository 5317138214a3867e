#include "platform/ImageMetadata.h"

#include "platform/MediaTypes.h"
#include "platform/Utf8.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulv {

namespace {

// ---------------------------------------------------------------------------------------------
// One-time library set-up

void xmpLock(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock) {
        mutex->lock();
    } else {
        mutex->unlock();
    }
}

void initialiseLibraries()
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
        heif_init(nullptr);
    });
}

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

QString qtPath(const std::filesystem::path& file)
{
    return QFile::decodeName(QByteArray(file.c_str()));
}

// ---------------------------------------------------------------------------------------------
// Exif values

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

const Exiv2::Exifdatum* findDatum(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group)
{
    const auto it = exif.findKey(Exiv2::ExifKey(tag, group));
    return it == exif.end() ? nullptr : &*it;
}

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
    return cleanText(ascii->value_);
}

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
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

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
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> numberValue(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group)
{
    const Exiv2::Exifdatum* datum = findDatum(exif, tag, group);
    return datum == nullptr ? std::nullopt : numberAt(*datum, 0);
}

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
    for (long i = 0; i < datum->count(); ++i) {
        const std::optional<double> part = numberAt(*datum, i);
        if (!part || *part < 0) {
            return std::nullopt;
        }
        degrees += *part / scale;
        scale *= 60;
    }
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
constexpr std::uint16_t gpsLatitudeRef = 0x0001;
constexpr std::uint16_t gpsLatitude = 0x0002;
constexpr std::uint16_t gpsLongitudeRef = 0x0003;
constexpr std::uint16_t gpsLongitude = 0x0004;
} // namespace tag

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
    properties.gpsLatitude = gpsDegrees(exif, tag::gpsLatitude);
    properties.gpsLongitude = gpsDegrees(exif, tag::gpsLongitude);
    properties.gpsLatitudeRef = textValue(exif, tag::gpsLatitudeRef, "GPSInfo");
    properties.gpsLongitudeRef = textValue(exif, tag::gpsLongitudeRef, "GPSInfo");
    properties.orientation = wholeNumber(numberValue(exif, tag::orientation, "Image"), 1, 8);
}

std::optional<std::int64_t> positive(long long value)
{
    if (value <= 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// Opens the file with exiv2 and fills the Exif values; false when exiv2 cannot read it.
bool readWithExiv2(const std::filesystem::path& file, ImageProperties& properties, int& width, int& height)
{
    try {
        // Through FileIo: a path beginning "http://" or "data:" would otherwise be fetched or decoded.
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(file.string())));
        if (image.get() == nullptr) {
            return false;
        }
        image->readMetadata();
        fillFromExif(image->exifData(), properties);
        width = image->pixelWidth();
        height = image->pixelHeight();
        return true;
    } catch (...) {
        // exiv2 throws for unknown formats and malformed files alike.
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// libheif

struct HeifContextDeleter
{
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter
{
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter
{
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, HeifImageDeleter>;

HeifHandle openHeifPrimary(const std::filesystem::path& file, HeifContext& context)
{
    context.reset(heif_context_alloc());
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok) {
        return nullptr;
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) {
        return nullptr;
    }
    return HeifHandle(handle);
}

// The Exif item starts with a 4-byte big-endian offset from its end to the TIFF header.
void readHeifExif(const heif_image_handle* handle, ImageProperties& properties)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) {
        return;
    }
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    std::vector<std::uint8_t> data(size);
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok) {
        return;
    }
    const std::uint32_t skip = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                               (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]};
    if (skip > size - 4) {
        return;
    }
    const std::size_t start = 4 + skip;
    try {
        Exiv2::ExifData exif;
        if (Exiv2::ExifParser::decode(exif, data.data() + start, static_cast<std::uint32_t>(size - start)) ==
            Exiv2::invalidByteOrder) {
            return;
        }
        fillFromExif(exif, properties);
    } catch (...) {
        // A malformed Exif block leaves the values absent.
    }
}

std::optional<ImageProperties> readHeifProperties(const std::filesystem::path& file)
{
    HeifContext context;
    const HeifHandle handle = openHeifPrimary(file, context);
    if (!handle) {
        return std::nullopt;
    }
    ImageProperties properties;
    readHeifExif(handle.get(), properties);
    // The stored (ispe) size, before the file's rotation, as for every other format.
    int width = heif_image_handle_get_ispe_width(handle.get());
    int height = heif_image_handle_get_ispe_height(handle.get());
    if (width <= 0 || height <= 0) {
        width = heif_image_handle_get_width(handle.get());
        height = heif_image_handle_get_height(handle.get());
    }
    properties.pixelWidth = positive(width);
    properties.pixelHeight = positive(height);
    return properties;
}

// ---------------------------------------------------------------------------------------------
// CR3

// A CR3 is ISO base media; its Exif lies in TIFF blocks inside Canon's uuid box in "moov": CMT1
// holds IFD0 (Make, Model, Orientation), CMT2 the Exif directory and CMT4 the GPS directory, each
// as the first directory of its block. exiv2 refuses the whole file over any box it does not like,
// such as image data that runs past the end of a copy cut short; these blocks are then read here.
constexpr std::array<std::uint8_t, 16> kCanonUuid = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                                     0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
// The "moov" box holds metadata and sample tables only: some hundred kilobytes in a real file.
constexpr std::uint64_t kMovieBoxLimit = 16u << 20;

std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

struct BoxHeader
{
    std::string type;
    std::uint64_t headerSize = 8;
    std::uint64_t size = 0; // the whole box
    bool toEnd = false;     // size 0: the box runs to the end of what holds it
};

// The header of the box at the start of `bytes`, of at most `available` bytes; none when it does
// not fit. A size of 0 runs to the end.
std::optional<BoxHeader> boxHeader(const std::uint8_t* bytes, std::uint64_t available)
{
    if (available < 8) {
        return std::nullopt;
    }
    BoxHeader header;
    header.type.assign(reinterpret_cast<const char*>(bytes + 4), 4);
    header.size = bigEndian(bytes, 4);
    if (header.size == 1) {
        if (available < 16) {
            return std::nullopt;
        }
        header.headerSize = 16;
        header.size = bigEndian(bytes + 8, 8);
    } else if (header.size == 0) {
        header.size = available;
        header.toEnd = true;
    }
    if (header.size < header.headerSize) {
        return std::nullopt;
    }
    return header;
}

// Calls visit(type, content, contentSize) for each box of the list, until one does not fit.
template <typename Visit> void forEachBox(const std::uint8_t* bytes, std::uint64_t size, const Visit& visit)
{
    while (const auto header = boxHeader(bytes, size)) {
        if (header->size > size) {
            return;
        }
        visit(header->type, bytes + header->headerSize, header->size - header->headerSize);
        bytes += header->size;
        size -= header->size;
    }
}

// The content of the top-level "moov" box of a CR3; empty when the file is none or has none.
std::vector<std::uint8_t> cr3MovieBox(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<std::uint8_t, 16> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()) ||
        std::memcmp(head.data() + 4, "ftypcrx ", 8) != 0) {
        return {};
    }
    std::uint64_t offset = 0;
    for (;;) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head.data()), head.size()) && in.gcount() < 8) {
            return {};
        }
        const auto header = boxHeader(head.data(), static_cast<std::uint64_t>(in.gcount()));
        if (!header || header->toEnd) {
            return {}; // unreadable, or the last box of the file (a camera writes "mdat" last)
        }
        if (header->type == "moov") {
            const std::uint64_t contentSize = header->size - header->headerSize;
            if (contentSize > kMovieBoxLimit) {
                return {};
            }
            std::vector<std::uint8_t> content(contentSize);
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset + header->headerSize));
            if (!in.read(reinterpret_cast<char*>(content.data()),
                         static_cast<std::streamsize>(contentSize))) {
                return {};
            }
            return content;
        }
        offset += header->size;
    }
}

// Fills the Exif values from the CMT blocks; false when the file has none.
bool readCr3Exif(const std::filesystem::path& file, ImageProperties& properties)
{
    const std::vector<std::uint8_t> movie = cr3MovieBox(file);
    Exiv2::ExifData exif;
    bool found = false;
    // Each block's first directory is decoded as IFD0 and its entries moved to their own group.
    const auto addBlock = [&](const std::uint8_t* data, std::uint64_t size, const char* group) {
        Exiv2::ExifData block;
        try {
            if (size > std::numeric_limits<std::uint32_t>::max() ||
                Exiv2::ExifParser::decode(block, data, static_cast<std::uint32_t>(size)) ==
                    Exiv2::invalidByteOrder) {
                return;
            }
            for (const Exiv2::Exifdatum& datum : block) {
                if (datum.groupName() == "Image") {
                    exif.add(Exiv2::ExifKey(datum.tag(), group), &datum.value());
                }
            }
            found = true;
        } catch (...) {
            // A malformed block adds nothing.
        }
    };
    forEachBox(movie.data(), movie.size(),
               [&](const std::string& type, const std::uint8_t* content, std::uint64_t size) {
                   if (type != "uuid" || size < kCanonUuid.size() ||
                       std::memcmp(content, kCanonUuid.data(), kCanonUuid.size()) != 0) {
                       return;
                   }
                   forEachBox(content + kCanonUuid.size(), size - kCanonUuid.size(),
                              [&](const std::string& inner, const std::uint8_t* data, std::uint64_t length) {
                                  if (inner == "CMT1") {
                                      addBlock(data, length, "Image");
                                  } else if (inner == "CMT2") {
                                      addBlock(data, length, "Photo");
                                  } else if (inner == "CMT4") {
                                      addBlock(data, length, "GPSInfo");
                                  }
                              });
               });
    if (found) {
        fillFromExif(exif, properties);
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// LibRaw

void ignoreDataError(void*, const char*, int) {}

std::unique_ptr<LibRaw> openRaw(const std::filesystem::path& file)
{
    // LibRaw keeps several hundred kilobytes of state per object: one per call, on the heap.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_dataerror_handler(ignoreDataError, nullptr);
    if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS) {
        return nullptr;
    }
    return raw;
}

// LibRaw's flip code as the Exif orientation it came from.
std::int64_t orientationOfFlip(int flip)
{
    static constexpr std::array<std::int64_t, 8> kOrientation = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientation[static_cast<std::size_t>(flip)] : 1;
}

// The size of the picture LibRaw develops, before the orientation. For most cameras it is the
// sensor's width and height, but a Super CCD sensor (older Fujifilm cameras) is described by its
// layout turned 45 degrees, and a sensor with oblong photosites is developed stretched to square ones.
std::pair<int, int> rawPictureSize(LibRaw& raw)
{
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    if (raw.adjust_sizes_info_only() != LIBRAW_SUCCESS) {
        return {sizes.width, sizes.height};
    }
    // The developed size comes turned when the orientation turns the picture.
    if ((sizes.flip & 4) != 0) {
        return {sizes.iheight, sizes.iwidth};
    }
    return {sizes.iwidth, sizes.iheight};
}

std::optional<double> positiveNumber(double value)
{
    if (!std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<ImageProperties> readRawProperties(const std::filesystem::path& file)
{
    ImageProperties properties;
    int exivWidth = 0;
    int exivHeight = 0;
    // LibRaw's make and model are its own shortened names ("EOS R5" for "Canon EOS R5"), so the
    // file's own tags are looked for first wherever they are.
    const bool exivRead =
        readWithExiv2(file, properties, exivWidth, exivHeight) || readCr3Exif(file, properties);
    const std::unique_ptr<LibRaw> raw = openRaw(file);
    if (!exivRead && !raw) {
        return std::nullopt;
    }
    if (raw) {
        // LibRaw knows the picture's size; exiv2's size of a RAW file is often its preview's.
        const auto [width, height] = rawPictureSize(*raw);
        properties.pixelWidth = positive(width);
        properties.pixelHeight = positive(height);
        const libraw_data_t& data = raw->imgdata;
        if (!properties.orientation) {
            properties.orientation = orientationOfFlip(data.sizes.flip);
        }
        if (!exivRead) {
            properties.make = cleanText(std::string_view(data.idata.make, sizeof data.idata.make));
            properties.model = cleanText(std::string_view(data.idata.model, sizeof data.idata.model));
            properties.lensModel = cleanText(std::string_view(data.lens.Lens, sizeof data.lens.Lens));
            properties.fNumber = positiveNumber(data.other.aperture);
            properties.exposureTime = positiveNumber(data.other.shutter);
            properties.isoSpeed = positiveNumber(data.other.iso_speed);
            properties.focalLength = positiveNumber(data.other.focal_len);
        }
    } else {
        properties.pixelWidth = positive(exivWidth);
        properties.pixelHeight = positive(exivHeight);
    }
    return properties;
}

// ---------------------------------------------------------------------------------------------
// Ordinary images

std::optional<ImageProperties> readOrdinaryProperties(const std::filesystem::path& file)
{
    ImageProperties properties;
    int exivWidth = 0;
    int exivHeight = 0;
    const bool exivRead = readWithExiv2(file, properties, exivWidth, exivHeight);
    // Qt's size is the one its decoder will produce; exiv2's is kept for formats Qt cannot read.
    QImageReader reader(qtPath(file));
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        properties.pixelWidth = size.width();
        properties.pixelHeight = size.height();
    } else if (exivRead) {
        properties.pixelWidth = positive(exivWidth);
        properties.pixelHeight = positive(exivHeight);
    } else {
        return std::nullopt;
    }
    return properties;
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

QSize fitWithin(QSize size, int maxPixelSize)
{
    if (size.width() <= maxPixelSize && size.height() <= maxPixelSize) {
        return size;
    }
    return size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage scaledWithin(const QImage& image, int maxPixelSize)
{
    const QSize target = fitWithin(image.size(), maxPixelSize);
    if (target == image.size()) {
        return image.copy();
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage oriented(const QImage& image, std::int64_t orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.mirrored(true, false).transformed(QTransform().rotate(270));
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

// Walks the JPEG's segments and entropy-coded data up to the end-of-image marker. A file cut short
// decodes "successfully" with a grey lower part, so only a complete stream counts as decodable.
// Data after the marker (a phone's appended video, a maker trailer) is not looked at.
class JpegEndFinder
{
public:
    explicit JpegEndFinder(QIODevice& device) : m_device(device) {}

    bool reachesEndOfImage()
    {
        if (next() != 0xFF || next() != 0xD8) {
            return false;
        }
        int marker = nextMarker();
        while (marker >= 0) {
            if (marker == 0xD9) {
                return true;
            }
            if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                marker = nextMarker();
                continue;
            }
            const int high = next();
            const int low = next();
            if (high < 0 || low < 0) {
                return false;
            }
            const int length = (high << 8) | low;
            if (length < 2 || !skip(static_cast<std::size_t>(length - 2))) {
                return false;
            }
            marker = marker == 0xDA ? markerAfterScan() : nextMarker();
        }
        return false;
    }

private:
    bool refill()
    {
        m_filled =
            static_cast<std::size_t>(std::max<qint64>(0, m_device.read(m_buffer.data(), m_buffer.size())));
        m_position = 0;
        return m_filled > 0;
    }

    int next()
    {
        if (m_position == m_filled && !refill()) {
            return -1;
        }
        return static_cast<unsigned char>(m_buffer[m_position++]);
    }

    bool skip(std::size_t count)
    {
        while (count > 0) {
            if (m_position == m_filled && !refill()) {
                return false;
            }
            const std::size_t step = std::min(count, m_filled - m_position);
            m_position += step;
            count -= step;
        }
        return true;
    }

    // A marker: 0xFF, any fill bytes 0xFF, then the code.
    int nextMarker()
    {
        if (next() != 0xFF) {
            return -1;
        }
        int code = next();
        while (code == 0xFF) {
            code = next();
        }
        return code;
    }

    // Entropy-coded data: 0xFF 0x00 is a data byte and restart markers belong to the scan.
    int markerAfterScan()
    {
        for (;;) {
            if (m_position == m_filled && !refill()) {
                return -1;
            }
            const char* start = m_buffer.data() + m_position;
            const void* found = std::memchr(start, 0xFF, m_filled - m_position);
            if (found == nullptr) {
                m_position = m_filled;
                continue;
            }
            m_position = static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer.data()) + 1;
            int code = next();
            while (code == 0xFF) {
                code = next();
            }
            if (code < 0) {
                return -1;
            }
            if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) {
                return code;
            }
        }
    }

    QIODevice& m_device;
    std::array<char, 64 * 1024> m_buffer{};
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
};

using DeviceOpener = std::function<std::unique_ptr<QIODevice>()>;

// Decodes with Qt. With an orientation file, the image is oriented: by Qt's reader when it applies the
// file's Exif orientation itself (its JPEG and TIFF readers do), else with the orientation exiv2 reads
// from that file (PNG and WebP readers ignore an eXIf orientation). Without one it stays as stored.
QImage decodeWithQt(const DeviceOpener& open, int maxPixelSize, const std::filesystem::path* orientationFile)
{
    const std::unique_ptr<QIODevice> device = open();
    if (!device) {
        return {};
    }
    QImageReader reader(device.get());
    // Asked before reading: afterwards the reader no longer knows.
    const QByteArray format = reader.format();
    const bool readerOrients =
        orientationFile != nullptr && reader.supportsOption(QImageIOHandler::ImageTransformation);
    reader.setAutoTransform(readerOrients);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        reader.setScaledSize(fitWithin(size, maxPixelSize));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return {};
    }
    if (format == "jpeg") {
        // A second device: the reader still owns the first one's position.
        const std::unique_ptr<QIODevice> again = open();
        if (!again || !JpegEndFinder(*again).reachesEndOfImage()) {
            return {};
        }
    }
    if (image.width() > maxPixelSize || image.height() > maxPixelSize) {
        image = scaledWithin(image, maxPixelSize);
    }
    if (orientationFile != nullptr && !readerOrients) {
        ImageProperties properties;
        int width = 0;
        int height = 0;
        readWithExiv2(*orientationFile, properties, width, height);
        image = oriented(image, properties.orientation.value_or(1));
    }
    return image;
}

QImage decodeOrdinary(const std::filesystem::path& file, int maxPixelSize)
{
    const QString path = qtPath(file);
    return decodeWithQt(
        [&]() -> std::unique_ptr<QIODevice> {
            auto device = std::make_unique<QFile>(path);
            return device->open(QIODevice::ReadOnly) ? std::move(device) : nullptr;
        },
        maxPixelSize, &file);
}

QImage decodeHeif(const std::filesystem::path& file, int maxPixelSize)
{
    HeifContext context;
    const HeifHandle handle = openHeifPrimary(file, context);
    if (!handle) {
        return {};
    }
    const std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), &heif_decoding_options_free);
    if (!options) {
        return {};
    }
    // A cut-off file must fail rather than come back half grey. The file's rotation and mirroring
    // are applied by libheif.
    options->strict_decoding = 1;
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          options.get())
            .code != heif_error_Ok) {
        return {};
    }
    const HeifImage image(decoded);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) {
        return {};
    }
    // scaledWithin always returns its own copy, so the pixels can go with the heif image.
    return scaledWithin(QImage(pixels, width, height, stride, QImage::Format_RGB888), maxPixelSize);
}

QImage rawPreview(LibRaw& raw, int maxPixelSize)
{
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) {
        return {};
    }
    const libraw_thumbnail_t& thumbnail = raw.imgdata.thumbnail;
    if (thumbnail.thumb == nullptr || thumbnail.tlength == 0) {
        return {};
    }
    QImage image;
    if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG) {
        const QByteArray bytes =
            QByteArray::fromRawData(thumbnail.thumb, static_cast<qsizetype>(thumbnail.tlength));
        // The preview is stored unrotated; the RAW file's own orientation applies to it.
        image = decodeWithQt(
            [&]() -> std::unique_ptr<QIODevice> {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData(bytes);
                return buffer->open(QIODevice::ReadOnly) ? std::move(buffer) : nullptr;
            },
            maxPixelSize, nullptr);
    } else if (thumbnail.tformat == LIBRAW_THUMBNAIL_BITMAP && thumbnail.tcolors == 3 &&
               thumbnail.twidth > 0 && thumbnail.theight > 0 &&
               static_cast<std::size_t>(thumbnail.tlength) >=
                   std::size_t{thumbnail.twidth} * thumbnail.theight * 3u) {
        const QImage bitmap(reinterpret_cast<const uchar*>(thumbnail.thumb), thumbnail.twidth,
                            thumbnail.theight, thumbnail.twidth * 3, QImage::Format_RGB888);
        image = scaledWithin(bitmap, maxPixelSize);
    }
    if (image.isNull()) {
        return {};
    }
    return oriented(image, orientationOfFlip(raw.imgdata.sizes.flip));
}

// The sensor data itself, developed at half size; the result is already oriented.
QImage rawDeveloped(LibRaw& raw, int maxPixelSize)
{
    raw.imgdata.params.half_size = 1;
    raw.imgdata.params.use_camera_wb = 1;
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) {
        return {};
    }
    int error = 0;
    libraw_processed_image_t* processed = raw.dcraw_make_mem_image(&error);
    if (processed == nullptr) {
        return {};
    }
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owner(
        processed, [](libraw_processed_image_t* p) { LibRaw::dcraw_clear_mem(p); });
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 || processed->width == 0 ||
        processed->height == 0) {
        return {};
    }
    const int width = processed->width;
    const int height = processed->height;
    if (processed->colors == 3 &&
        processed->data_size >= static_cast<unsigned>(width) * static_cast<unsigned>(height) * 3u) {
        return scaledWithin(QImage(processed->data, width, height, width * 3, QImage::Format_RGB888),
                            maxPixelSize);
    }
    if (processed->colors == 1 &&
        processed->data_size >= static_cast<unsigned>(width) * static_cast<unsigned>(height)) {
        return scaledWithin(QImage(processed->data, width, height, width, QImage::Format_Grayscale8),
                            maxPixelSize);
    }
    return {};
}

QImage decodeRaw(const std::filesystem::path& file, int maxPixelSize)
{
    std::unique_ptr<LibRaw> raw = openRaw(file);
    if (!raw) {
        return {};
    }
    QImage image = rawPreview(*raw, maxPixelSize);
    if (!image.isNull()) {
        return image;
    }
    // No usable preview: the sensor data is the image. LibRaw wants a fresh open after unpack_thumb.
    raw = openRaw(file);
    return raw ? rawDeveloped(*raw, maxPixelSize) : QImage();
}

} // namespace

std::optional<ImageProperties> readImageProperties(const std::filesystem::path& file)
{
    initialiseLibraries();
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

QImage decodeThumbnail(const std::filesystem::path& file, int maxPixelSize)
{
    initialiseLibraries();
    maxPixelSize = std::max(1, maxPixelSize);
    switch (familyOf(file)) {
    case ImageFamily::heif:
        return decodeHeif(file, maxPixelSize);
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
