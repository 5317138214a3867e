// HEIC, HEIF and AVIF with libheif: the primary image's Exif item and stored size, and its
// thumbnail, decoded strictly with the file's rotation and mirroring applied.

#include "platform/ImageFormats.h"

#include "platform/Logging.h"

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace ulv::image_formats {

namespace {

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
        qCDebug(platformLog) << "malformed Exif in a HEIF file:" << currentExceptionText().c_str();
    }
}

} // namespace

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

QImage decodeHeif(const std::filesystem::path& file, int maxPixelSize, std::uint64_t maxPicturePixels)
{
    HeifContext context;
    const HeifHandle handle = openHeifPrimary(file, context);
    if (!handle) {
        return {};
    }
    const auto declaredWidth =
        static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_width(handle.get())));
    const auto declaredHeight =
        static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_height(handle.get())));
    if (maxPicturePixels > 0 &&
        (declaredWidth == 0 || declaredHeight == 0 || declaredWidth > maxPicturePixels / declaredHeight)) {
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
    // Four bytes a pixel: Qt scales an opaque RGBX picture as it stands, where three bytes a pixel
    // would first be converted into a copy as large as the picture. A picture with an alpha plane
    // is shown opaque, so it is decoded without it, three bytes a pixel.
    const bool opaque = heif_image_handle_has_alpha_channel(handle.get()) == 0;
    const int bytesPerPixel = opaque ? 4 : 3;
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                          opaque ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok) {
        return {};
    }
    const HeifImage image(decoded);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * bytesPerPixel) {
        return {};
    }
    // scaledWithin always returns its own copy, so the pixels can go with the heif image.
    return scaledWithin(
        QImage(pixels, width, height, stride, opaque ? QImage::Format_RGBX8888 : QImage::Format_RGB888),
        maxPixelSize);
}

} // namespace ulv::image_formats
