// Camera RAW files: their values from exiv2 (or the CR3 boxes) completed by LibRaw, and their
// thumbnail from the embedded preview, else developed from the sensor data.

#include "platform/ImageFormats.h"

#include "platform/RawDeveloper.h"

#include <QBuffer>

#include <libraw/libraw.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace ulv::image_formats {

namespace {

// LibRaw's flip code as the Exif orientation it came from.
std::int64_t orientationOfFlip(int flip)
{
    static constexpr std::array<std::int64_t, 8> kOrientation = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientation[static_cast<std::size_t>(flip)] : 1;
}

// The size of the picture LibRaw develops, before the orientation. For most cameras it is the
// sensor's width and height, but a Super CCD sensor (older Fujifilm cameras) is described by its
// layout turned 45 degrees, and a sensor with oblong photosites is developed stretched to square ones.
std::pair<int, int> rawPictureSize(libraw_data_t& raw)
{
    const libraw_image_sizes_t& sizes = raw.sizes;
    if (libraw_adjust_sizes_info_only(&raw) != LIBRAW_SUCCESS) {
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

QImage rawPreview(libraw_data_t& raw, int maxPixelSize)
{
    if (libraw_unpack_thumb(&raw) != LIBRAW_SUCCESS) {
        return {};
    }
    const libraw_thumbnail_t& thumbnail = raw.thumbnail;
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
    return oriented(image, orientationOfFlip(raw.sizes.flip));
}

// The sensor data itself, developed at half size; the result is already oriented.
QImage rawDeveloped(const std::filesystem::path& file, int maxPixelSize)
{
    const std::optional<DevelopedRaw> developed = developRaw(file, RawDevelopment{});
    if (!developed) {
        return {};
    }
    const QImage::Format format =
        developed->channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    return scaledWithin(QImage(static_cast<const uchar*>(developed->samples), developed->width,
                               developed->height, developed->width * developed->channels, format),
                        maxPixelSize);
}

} // namespace

std::optional<ImageProperties> readRawProperties(const std::filesystem::path& file)
{
    ImageProperties properties;
    int exivWidth = 0;
    int exivHeight = 0;
    // LibRaw's make and model are its own shortened names ("EOS R5" for "Canon EOS R5"), so the
    // file's own tags are looked for first wherever they are.
    const bool exivRead =
        readWithExiv2(file, properties, exivWidth, exivHeight) || readCr3Exif(file, properties);
    const OpenedRaw raw = openRaw(file);
    if (!exivRead && !raw) {
        return std::nullopt;
    }
    if (raw) {
        // LibRaw knows the picture's size; exiv2's size of a RAW file is often its preview's.
        const auto [width, height] = rawPictureSize(*raw);
        properties.pixelWidth = positive(width);
        properties.pixelHeight = positive(height);
        const libraw_data_t& data = *raw;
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

QImage decodeRaw(const std::filesystem::path& file, int maxPixelSize)
{
    OpenedRaw raw = openRaw(file);
    if (!raw) {
        return {};
    }
    QImage image = rawPreview(*raw, maxPixelSize);
    if (!image.isNull()) {
        return image;
    }
    // No usable preview: the sensor data is the image, developed by a LibRaw of its own (one that
    // has unpacked the preview cannot develop).
    raw.reset();
    return rawDeveloped(file, maxPixelSize);
}

} // namespace ulv::image_formats
