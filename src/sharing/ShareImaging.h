#pragma once

// The small image toolkit of private copies: an upright picture decoded at a reduced size with its
// colours in sRGB, JPEG bytes of the program's own encoder (nothing but the pixels and a JFIF
// header), and the face boxes of the program's one face detector in unit coordinates.
//
// Pure functions; any thread, several at once (a FaceNetworks object is used by one caller at a
// time).

#include "media/LinearImage.h"
#include "media/neural/FaceNetworks.h"

#include <QImage>
#include <QRectF>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulv::sharing {

inline constexpr int kShareJpegQuality = 95;
inline constexpr float kFaceConfidenceFloor = 0.5f;

// Image 0 of the file, upright, its longer side at most maxPixel (never enlarged), 8 bits a sample,
// its colours converted from the file's embedded profile to sRGB, so a copy written without the
// profile shows the same colours. Throws CatalogError::format when the file cannot be read or
// decoded.
Bitmap loadDownsampledImage(const std::filesystem::path& file, int maxPixel);

// The size of image 0 as its file stores it, before any turn its orientation asks for; nothing when
// the file does not say.
std::optional<cv::Size> storedImageSize(const std::filesystem::path& file);

// The colour profile embedded in an image file (empty when it has none or cannot be read).
std::string embeddedColourProfile(const std::filesystem::path& file);

// The bitmap's pixels converted from `iccProfile` to sRGB; returned unchanged when the profile is
// empty, unusable or already sRGB.
Bitmap convertedToSrgb(Bitmap bitmap, const std::string& iccProfile);

// JPEG bytes of quality 95 made by libjpeg-turbo: a JFIF header and the pixels, nothing else (alpha
// is dropped). Throws CatalogError::format when encoding fails.
std::string encodeJPEG(const Bitmap& bitmap);

// The boxes the detector finds with a confidence of at least 0.5, in its order, in unit coordinates
// of the picture with the origin at the bottom left (not grown, not clipped). The detector's own
// errors pass through (OrganizationError when its models are missing).
std::vector<QRectF> detectFaceBoxes(neural::FaceNetworks& networks, const QImage& picture);
// The same boxes, of a picture the networks read row by row and never hold whole.
std::vector<QRectF> detectFaceBoxes(neural::FaceNetworks& networks, neural::PictureRows& rows);

// An 8-bit bitmap as a QImage that owns its pixels, and back.
QImage pictureOf(const Bitmap& bitmap);
Bitmap bitmapOf(const QImage& picture);

} // namespace ulv::sharing
