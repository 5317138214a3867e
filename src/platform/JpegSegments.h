#pragma once

// The walk over a JPEG stream's markers, segments and entropy-coded data.
//
// Any thread; the device is read from its current position and left wherever the walk stopped.

#include <QIODevice>

#include <string_view>

namespace ulv {

// Whether the stream reaches its end-of-image marker through well-formed segments and scans. A file
// cut short decodes "successfully" with a grey lower part, so only a complete stream counts as
// decodable. Data after the marker (a phone's appended video, a maker trailer) is not looked at.
bool jpegReachesEndOfImage(QIODevice& device);

// The Exif orientation (1 to 8) written in an Exif block ("Exif\0\0" and a TIFF structure), or 1.
int exifOrientation(std::string_view exifBlock);

} // namespace ulv
