/*
 * Turns image files into small 8-bit sRGB bitmaps, bitmaps into JPEG bytes, and detector output
 * into face boxes in unit coordinates. loadDownsampledImage decodes first, then reduces to 8 bits,
 * then converts colours with the profile exiv2 reads from the same file. The colour step goes
 * through QImage and back, so pictureOf and bitmapOf must agree on channel order and alpha.
 * Nothing is kept between calls; failures to read a size or profile give empty results, while
 * failures to decode or encode throw.
 */
#include "sharing/ShareImaging.h"

#include "catalog/CatalogErrors.h"
#include "media/JpegCodec.h"
#include "media/MediaDecoding.h"
#include "sharing/Logging.h"
#include "sharing/ShareMetadata.h"

#include <QColorSpace>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgproc.hpp>

namespace ulv::sharing {

QImage pictureOf(const Bitmap& bitmap)
{
    // `view` borrows the memory of `eight`, a local, so the deep copy must be made before
    // returning. The row step is passed because a cv::Mat row can be longer than width * 4 bytes.
    const Bitmap eight = toDepth8(bitmap);
    const QImage view(eight.pixels.data, eight.width(), eight.height(),
                      static_cast<qsizetype>(eight.pixels.step[0]),
                      eight.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return view.copy();
}

Bitmap bitmapOf(const QImage& picture)
{
    Bitmap bitmap;
    bitmap.hasAlpha = picture.hasAlphaChannel();
    const QImage bgra =
        picture.convertToFormat(bitmap.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The Mat is a header over the memory of `bgra`, and clone() gives it pixels of its own before
    // `bgra` is destroyed. The const_cast is needed because cv::Mat takes a mutable pointer; the
    // clone just reads through it.
    bitmap.pixels = cv::Mat(bgra.height(), bgra.width(), CV_8UC4, const_cast<uchar*>(bgra.constBits()),
                            static_cast<std::size_t>(bgra.bytesPerLine()))
                        .clone();
    return bitmap;
}

std::optional<cv::Size> storedImageSize(const std::filesystem::path& file)
{
    prepareExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0) {
            return std::nullopt;
        }
        return cv::Size(image->pixelWidth(), image->pixelHeight());
    } catch (const std::exception& error) {
        qCDebug(sharingLog, "No stored size read from %s: %s", file.c_str(), error.what());
        return std::nullopt;
    }
}

std::string embeddedColourProfile(const std::filesystem::path& file)
{
    prepareExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        if (!image->iccProfileDefined()) {
            return {};
        }
        const Exiv2::DataBuf* profile = image->iccProfile();
        // The profile belongs to `image`, so its bytes are copied out here. The length is explicit
        // because ICC data is binary and contains zero bytes.
        return std::string(reinterpret_cast<const char*>(profile->pData_),
                           static_cast<std::size_t>(profile->size_));
    } catch (const std::exception& error) {
        // A format exiv2 does not know (some HEIF files) is taken as sRGB, as a viewer would.
        qCDebug(sharingLog, "No colour profile read from %s: %s", file.c_str(), error.what());
        return {};
    }
}

Bitmap convertedToSrgb(Bitmap bitmap, const std::string& iccProfile)
{
    if (iccProfile.empty()) {
        return bitmap;
    }
    const QColorSpace source =
        QColorSpace::fromIccProfile(QByteArray(iccProfile.data(), static_cast<qsizetype>(iccProfile.size())));
    if (!source.isValid() || source == QColorSpace(QColorSpace::SRgb)) {
        return bitmap;
    }
    QImage picture = pictureOf(bitmap);
    // setColorSpace just labels the pixels and leaves their values alone; the next call does the
    // conversion. Without the label Qt would not know what to convert from.
    picture.setColorSpace(source);
    picture.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return bitmapOf(picture);
}

Bitmap loadDownsampledImage(const std::filesystem::path& file, int maxPixel)
{
    std::optional<Bitmap> decoded = decodeStill(file, maxPixel);
    if (!decoded || decoded->pixels.empty()) {
        throw CatalogError(CatalogError::Case::format);
    }
    return convertedToSrgb(toDepth8(std::move(*decoded)), embeddedColourProfile(file));
}

std::string encodeJPEG(const Bitmap& bitmap)
{
    std::optional<std::string> bytes =
        bitmap.pixels.empty() ? std::nullopt : encodeJpeg(bitmap, kShareJpegQuality);
    if (!bytes) {
        qCWarning(sharingLog, "JPEG encoding failed");
        throw CatalogError(CatalogError::Case::format);
    }
    return std::move(*bytes);
}

namespace {

// The candidates of confidence kFaceConfidenceFloor or more, in unit coordinates of a picture of
// `size`, bottom-left origin.
std::vector<QRectF> confidentBoxes(const std::vector<neural::FaceCandidate>& candidates, QSize size)
{
    // For a picture 100 high, a box whose bottom edge is 30 from the top gets y = 1 - 30/100 =
    // 0.7, the height of its lower edge above the picture's bottom.
    std::vector<QRectF> boxes;
    const double width = size.width();
    const double height = size.height();
    for (const neural::FaceCandidate& face : candidates) {
        if (face.confidence < kFaceConfidenceFloor) {
            continue;
        }
        // The detector measures from the top; regions measure from the bottom.
        boxes.emplace_back(face.box.x() / width, 1.0 - face.box.bottom() / height, face.box.width() / width,
                           face.box.height() / height);
    }
    return boxes;
}

} // namespace

std::vector<QRectF> detectFaceBoxes(neural::FaceNetworks& networks, const QImage& picture)
{
    // A null picture has size 0 x 0, so this return also keeps zero out of the divisions in
    // confidentBoxes.
    if (picture.isNull()) {
        return {};
    }
    // Only where the faces are matters here: their landmarks are not placed.
    return confidentBoxes(networks.detectBoxes(picture), picture.size());
}

std::vector<QRectF> detectFaceBoxes(neural::FaceNetworks& networks, neural::PictureRows& rows)
{
    // Taken before the detector consumes the rows, so the scale does not depend on what reading
    // does to `rows`.
    const QSize size = rows.size();
    return confidentBoxes(networks.detectBoxesInRows(rows), size);
}

} // namespace ulv::sharing
