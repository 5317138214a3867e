#pragma once

// The walk over a JPEG stream's markers, segments and entropy-coded data, from a device or from
// memory.
//
// Any thread; no shared state. The device is read from its current position and left wherever the
// walk stopped.

#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ulv {

// Whether the stream reaches its end-of-image marker through well-formed segments and scans. A file
// cut short decodes "successfully" with a grey lower part, so only a complete stream counts as
// decodable. Data after the marker (a phone's appended video, a maker trailer) is not looked at.
bool jpegReachesEndOfImage(QIODevice& device);

// The Exif orientation (1 to 8) written in an Exif block ("Exif\0\0" and a TIFF structure), or 1.
int exifOrientation(std::string_view exifBlock);

// One marker of a JPEG held in memory, with its segment when it has one; offsets into the bytes.
struct JpegSegment
{
    std::uint8_t marker = 0; // the code after 0xFF
    std::size_t at = 0;      // its 0xFF (after any fill bytes)
    std::size_t payload = 0; // the first byte after the length field (after the code for a marker alone)
    std::size_t end = 0;     // the first byte after the segment
};

// A restart marker inside a scan's entropy-coded data.
struct JpegRestart
{
    std::size_t at = 0;      // its first 0xFF: where the data of the interval before it ends
    std::size_t next = 0;    // where the data of the interval after it begins
    std::uint8_t number = 0; // 0 to 7
};

// The walk over a JPEG held whole in memory. Call next() for each marker in turn; after a
// start-of-scan segment, scan() passes the entropy-coded data that follows it.
class JpegSegmentWalk
{
public:
    explicit JpegSegmentWalk(std::string_view bytes) : m_bytes(bytes) {}

    // The start-of-image marker, then each marker in turn. False at the end of the bytes or where
    // they are not a well-formed stream (a cut segment, a length below two, garbage where a marker
    // belongs).
    bool next(JpegSegment& segment);

    // Passes the entropy-coded data after a start-of-scan segment up to the marker that ends it,
    // which next() then gives. Its restart markers are appended to `restarts` when given. The
    // offset where the data ends, or false when the bytes end inside it.
    bool scan(std::size_t& dataEnd, std::vector<JpegRestart>* restarts = nullptr);

private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
    bool m_started = false;
};

} // namespace ulv
