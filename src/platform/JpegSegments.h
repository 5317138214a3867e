#pragma once

// The walk over a JPEG stream's markers, segments and entropy-coded data.
//
// Any thread; the device is read from its current position and left wherever the walk stopped.

#include <QIODevice>

namespace ulv {

// Whether the stream reaches its end-of-image marker through well-formed segments and scans. A file
// cut short decodes "successfully" with a grey lower part, so only a complete stream counts as
// decodable. Data after the marker (a phone's appended video, a maker trailer) is not looked at.
bool jpegReachesEndOfImage(QIODevice& device);

} // namespace ulv
