#pragma once

// Pictures inside the renderer: decoded bitmaps in sRGB and the linear-light form the adjustment
// chain works on, with the conversions between them.
//
// Every function here is pure and may run on any thread, several at once (the lookup tables are
// built once, on first use).

#include <opencv2/core.hpp>

#include <cstdint>

namespace ulv {

// A decoded picture as stored in sRGB: 8 or 16 bits per sample (CV_8UC4 or CV_16UC4), in the order
// blue, green, red, alpha (the memory order of QImage::Format_ARGB32 on little-endian machines).
// Alpha is straight (not premultiplied) and only meaningful when hasAlpha is set.
struct Bitmap
{
    cv::Mat pixels;
    bool hasAlpha = false;

    int width() const { return pixels.cols; }
    int height() const { return pixels.rows; }
};

// How much of the pixels along each side of a bitmap lies beyond the picture, from 0 up to just
// under 1. A JPEG decoded at a DCT scale of n/8 ends inside its last column and row wherever n/8 of
// its side is not a whole number: the decoder gives those pixels whole, partly made of the padding
// of the stored blocks.
struct PartialEdges
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    friend bool operator==(const PartialEdges&, const PartialEdges&) = default;
};

// A picture in linear light: red, green, blue as float32 (CV_32FC3) without clamping, so values may
// leave 0..1 between the chain's steps; `alpha` is CV_32FC1 in 0..1, or empty when opaque.
struct LinearImage
{
    cv::Mat rgb;
    cv::Mat alpha;

    int width() const { return rgb.cols; }
    int height() const { return rgb.rows; }
};

// The sRGB transfer curve and its inverse, mirrored for negative values (extended range).
float srgbToLinear(float encoded);
float linearToSrgb(float linear);
// Table-driven forms for the hot loops: exact within 1e-4 on 0..1, the curve itself outside.
float fastSrgbToLinear(float encoded);
float fastLinearToSrgb(float linear);

// Rec. 709 luma of linear RGB.
inline float lumaOf(float red, float green, float blue)
{
    return 0.2126f * red + 0.7152f * green + 0.0722f * blue;
}

// One row of linear red, green, blue encoded through fastLinearToSrgb into opaque 8-bit blue,
// green, red, alpha (negative values and NaN as 0, beyond white as 255), for loops over whole
// pictures.
void encodeSrgbRow(const float* rgb, int pixels, std::uint8_t* bgra);

LinearImage toLinear(const Bitmap& bitmap);
// Row y of a bitmap's pixels (8 or 16 bits) in linear light as toLinear makes it, without alpha.
void linearRow(const cv::Mat& pixels, int y, float* rgb);
// Rounds to 8 bits with the values clamped to 0..1 (NaN reads as 0).
Bitmap toBitmap8(const LinearImage& image);
// 16-bit samples to 8-bit ones (no change of curve); 8-bit bitmaps are returned as they are.
Bitmap toDepth8(Bitmap bitmap);

// Puts each 1 of the 8 Exif orientations upright (2 mirrored, 3 turned 180, 6 needs a clockwise
// quarter turn, 8 a counter-clockwise one, 5 and 7 the mirrored turns). Any matrix type.
cv::Mat orientedUpright(const cv::Mat& image, int exifOrientation);
// The same sides of the picture once it is put upright.
PartialEdges orientedUpright(const PartialEdges& edges, int exifOrientation);

// The size that fits `size` into maxPixel x maxPixel with its aspect ratio (never enlarged, never 0).
cv::Size fittedSize(cv::Size size, int maxPixel);
// Reduces a bitmap to fit maxPixel (area averaging); a bitmap that fits is returned as it is.
Bitmap reducedToFit(Bitmap bitmap, int maxPixel);

} // namespace ulv
