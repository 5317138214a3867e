#pragma once

// JPEG decoding with libjpeg-turbo's scaled DCT (a thumbnail is decoded at the smallest n/8 of the
// stored size that still covers the requested size) and JPEG encoding without metadata.
//
// Any thread, several at once. A large JPEG is decoded with the help of OpenCV's thread pool
// (JpegBands.h); each thread keeps a few megabytes of decoding memory for its next picture.

#include "media/LinearImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ulv {

// Whether the bytes start like a JPEG stream.
bool looksLikeJpeg(std::string_view bytes);

// Decodes a JPEG upright (its Exif orientation applied), at the smallest DCT scale (n/8) whose longer
// side is still at least maxPixel, then reduced to fit maxPixel (0: full size). CMYK and YCCK pictures are
// converted to RGB (Adobe's inverted samples when the file says so). Nothing when the data is not a
// JPEG, is damaged, ends before the picture is complete (a decoder would fill the rest with grey,
// also when an end marker follows the cut), or declares more than kMaxPicturePixels (refused after
// reading the header, before anything is allocated for the pixels).
std::optional<Bitmap> decodeJpeg(std::string_view bytes, int maxPixel);

// A JPEG that asks for no turn, at full size, as 8-bit red, green, blue (CV_8UC3) with each row
// starting on 4 bytes, as a viewer shows it: the face networks read these very pixels. Nothing when
// decodeJpeg would give nothing, or the picture is CMYK or its Exif asks for a turn.
std::optional<cv::Mat> decodeJpegRgb(std::string_view bytes);

// decodeJpegRgb's very rows, decoded one at a time from the top as they are read: the picture is
// never held whole. `bytes` must outlive it. One thread at a time.
class JpegRgbRows
{
public:
    explicit JpegRgbRows(std::string_view bytes);
    ~JpegRgbRows();
    JpegRgbRows(const JpegRgbRows&) = delete;
    JpegRgbRows& operator=(const JpegRgbRows&) = delete;

    // Empty when decodeJpegRgb would give nothing for the header.
    cv::Size size() const;
    // The next row, width x 3 bytes of red, green, blue; it and the row before it stay valid until
    // the following call. Null after the last row, and from the row at which the data proves damaged
    // or cut short (decodeJpegRgb would give nothing).
    const unsigned char* next();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The DCT scale, in eighths from 1 to 8 (full size), a caller wants a picture of the given upright
// size decoded at.
using DctEighthsFor = std::function<int(cv::Size upright)>;

// A picture decoded at a DCT scale: a side that the scale does not make whole pixels of ends inside
// its last pixel (at the stored picture's right and bottom, wherever they are once upright).
struct ScaledJpeg
{
    Bitmap bitmap;
    PartialEdges edges;
};

// For a caller that resamples the picture itself: decoded upright at the DCT scale `eighthsFor`
// gives for the picture's upright size (read from the header), and not reduced further. Refused as
// decodeJpeg refuses.
std::optional<ScaledJpeg> decodeJpegScaled(std::string_view bytes, const DctEighthsFor& eighthsFor);

// Encodes an 8-bit bitmap (alpha ignored) as a baseline JPEG of the given quality (0 to 100) with
// a JFIF header and nothing else: no Exif, no colour profile, no comment. Nothing when it fails.
std::optional<std::string> encodeJpeg(const Bitmap& bitmap, int quality);

// The same JPEG written a few rows at a time, so that a large picture is never held whole: rows of
// 8-bit blue, green, red and a fourth byte (ignored), top to bottom. One thread at a time.
class JpegRowEncoder
{
public:
    JpegRowEncoder(int width, int height, int quality);
    ~JpegRowEncoder();
    JpegRowEncoder(const JpegRowEncoder&) = delete;
    JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;

    // The next rows (CV_8UC4, the picture's width); false, and nothing more is written, once
    // anything failed or the rows do not fit.
    bool write(const cv::Mat& rows);
    // The file, or nothing when anything failed or rows are missing.
    std::optional<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace ulv
