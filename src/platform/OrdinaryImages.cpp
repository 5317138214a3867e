// PNG, TIFF, WebP, JPEG and the other formats Qt's readers know: their values (exiv2's Exif, Qt's
// size) and their thumbnails, and the scaling and orienting every family's thumbnail shares.

#include "platform/ImageFormats.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <memory>
#include <optional>

namespace ulv::image_formats {

// Both readers are tried in turn: exiv2 fills the Exif values first, then Qt's size replaces
// exiv2's whenever it is usable. The result is none only when exiv2 failed and Qt gives no
// non-empty size.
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

// Never enlarges: a picture already inside the square keeps its size. 4000x3000 within 512 gives
// 512x384. A very narrow one, 10000x5, would come out as 512x0, so each side is raised to at least
// 1.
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
        // A deep copy, since the caller's image may only wrap memory it does not own, such as
        // LibRaw's thumbnail or developed samples. A plain return would share that memory and
        // dangle once it is freed.
        return image.copy();
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The Exif orientation turned into pixels. Where both are needed, the mirroring comes before the
// clockwise rotation; the other order gives a different picture. Cases 5 to 8 swap the sides, so
// 400x300 becomes 300x400. A value outside 1 to 8 leaves the image as it is.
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

// A null orientationFile leaves the picture as stored, for a caller that orients it itself, as the
// RAW preview does.
QImage decodeWithQt(const DeviceOpener& open, int maxPixelSize, const std::filesystem::path* orientationFile)
{
    const std::unique_ptr<QIODevice> device = open();
    if (!device) {
        return {};
    }
    // The format is told by the first bytes, not the name. Peeking leaves the position at the
    // start, so either branch below still reads the whole stream.
    if (device->peek(3) == QByteArrayLiteral("\xFF\xD8\xFF")) {
        int orientation = 1;
        QImage image = decodeJpegStrictly(device->readAll(), maxPixelSize, orientation);
        if (image.isNull()) {
            return {};
        }
        // The JPEG decoder scales only in eighths: 4000x3000 for 512 arrives as 1000x750 and is
        // brought to 512x384 here.
        if (image.width() > maxPixelSize || image.height() > maxPixelSize) {
            image = scaledWithin(image, maxPixelSize);
        }
        return orientationFile != nullptr ? oriented(image, orientation) : image;
    }
    QImageReader reader(device.get());
    // Either Qt's reader or the exiv2 step below applies the orientation, not both: the picture
    // would be turned twice.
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
    if (image.width() > maxPixelSize || image.height() > maxPixelSize) {
        image = scaledWithin(image, maxPixelSize);
    }
    if (orientationFile != nullptr && !readerOrients) {
        ImageProperties properties;
        int width = 0;
        int height = 0;
        // The result is not checked: with no orientation found, 1 leaves the picture unturned.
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

} // namespace ulv::image_formats
