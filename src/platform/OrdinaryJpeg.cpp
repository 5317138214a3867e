// JPEG thumbnails through libjpeg itself rather than Qt's reader, which hides libjpeg's warnings:
// a picture cut short decodes "successfully" there, its missing part grey.

#include "platform/ImageFormats.h"

#include "platform/Libjpeg.h"

#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace ulv::image_formats {

namespace {

// Kept outside decodeInto's frame because a libjpeg error leaves that function by longjmp, which
// runs no destructors. The image, the row buffer and the decompressor are released here however
// decoding ends.
struct JpegState
{
    jpeg_decompress_struct info{};
    LibjpegErrors errors;
    QImage image;
    std::vector<std::uint8_t> inkRow;
    bool created = false;

    ~JpegState()
    {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

// The smallest n/8 whose longer side still covers maxPixelSize.
unsigned int scaleInEighths(unsigned int width, unsigned int height, int maxPixelSize)
{
    const std::uint64_t longest = std::max(width, height);
    unsigned int eighths = 1;
    // The + 7 rounds up as libjpeg does. For 4000 pixels and a limit of 512, 1/8 gives 500, too
    // small, and 2/8 gives 1000, so the answer is 2. A picture smaller than the limit stops at 8/8
    // and is not enlarged.
    while (eighths < 8 && (longest * eighths + 7) / 8 < static_cast<std::uint64_t>(maxPixelSize)) {
        ++eighths;
    }
    return eighths;
}

// CMYK samples to opaque RGB; Adobe's files store them inverted (255 = no ink).
void inkToRgb(const std::uint8_t* ink, QRgb* out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, ink += 4) {
        // Turns a sample into light rather than ink, 255 meaning none. Each colour is then dimmed
        // by the key, and the 127 rounds to nearest: 200 with a key of 127 gives (25400 + 127) /
        // 255 = 100.
        const auto level = [&](int i) { return inverted ? int{ink[i]} : 255 - int{ink[i]}; };
        const int key = level(3);
        out[x] =
            qRgb((level(0) * key + 127) / 255, (level(1) * key + 127) / 255, (level(2) * key + 127) / 255);
    }
}

bool decodeInto(JpegState& state, const QByteArray& bytes, int maxPixelSize, int& orientation)
{
    jpeg_decompress_struct& info = state.info;
    useLibjpegErrors(info, state.errors);
    // A fatal libjpeg error in any call below comes back here with a nonzero value.
    if (setjmp(state.errors.jump) != 0) {
        return false;
    }
    if (!readJpegHeader(info, state.created, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                        orientation)) {
        return false;
    }
    // libjpeg turns YCCK into CMYK but has no conversion from CMYK to RGB, so both kinds are read
    // as CMYK and converted row by row with inkToRgb.
    const bool ink = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = ink    ? JCS_CMYK
                           : grey ? JCS_GRAYSCALE
                                  : (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB);
    // The scale has to be set after the header is read and before the output size is calculated,
    // so that the memory check below measures the reduced picture.
    info.scale_num = scaleInEighths(info.image_width, info.image_height, maxPixelSize);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    // The same bound as Qt's readers, which the program raises to its largest picture.
    const std::uint64_t bytesNeeded = std::uint64_t{info.output_width} * info.output_height * 4;
    const int limitMiB = QImageReader::allocationLimit();
    if (limitMiB > 0 && bytesNeeded > (std::uint64_t(limitMiB) << 20)) {
        return false;
    }
    jpeg_start_decompress(&info);
    const auto width = static_cast<int>(info.output_width);
    state.image = QImage(width, static_cast<int>(info.output_height),
                         grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (state.image.isNull()) {
        return false;
    }
    if (ink) {
        state.inkRow.resize(std::size_t{info.output_width} * 4);
    }
    while (info.output_scanline < info.output_height) {
        const int row = static_cast<int>(info.output_scanline);
        JSAMPROW target = ink ? state.inkRow.data() : state.image.scanLine(row);
        // Zero rows would leave output_scanline where it is and the loop would not end.
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            return false;
        }
        if (ink) {
            inkToRgb(state.inkRow.data(), reinterpret_cast<QRgb*>(state.image.scanLine(row)), width,
                     info.saw_Adobe_marker != 0);
        }
    }
    jpeg_finish_decompress(&info);
    // Tested after jpeg_finish_decompress, which reads on to the end of the image and can still
    // meet the cut.
    return !state.errors.endedEarly;
}

} // namespace

QImage decodeJpegStrictly(const QByteArray& bytes, int maxPixelSize, int& orientation)
{
    auto state = std::make_unique<JpegState>();
    if (!decodeInto(*state, bytes, maxPixelSize, orientation)) {
        return {};
    }
    // The move is written out because a member is not moved implicitly on return; the rest of the
    // state is then destroyed.
    return std::move(state->image);
}

} // namespace ulv::image_formats
