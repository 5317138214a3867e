// The JPEG segment walker: markers, segment lengths and entropy-coded data, over a device read
// through a buffer or over bytes in memory; both walk with the same reader.

#include "platform/JpegSegments.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ulv {

namespace {

std::uint32_t readUnsigned(const unsigned char* at, int bytes, bool bigEndian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        value |= static_cast<std::uint32_t>(at[i]) << shift;
    }
    return value;
}

bool isRestart(int code)
{
    return code >= 0xD0 && code <= 0xD7;
}

// Bytes from a device, a buffer at a time.
class DeviceBytes
{
public:
    explicit DeviceBytes(QIODevice& device) : m_device(device) {}

    // The bytes at hand from the current position on; empty at the end.
    std::string_view available()
    {
        if (m_position == m_filled) {
            m_offset += m_filled;
            m_filled = static_cast<std::size_t>(
                std::max<qint64>(0, m_device.read(m_buffer.data(), static_cast<qint64>(m_buffer.size()))));
            m_position = 0;
        }
        return {m_buffer.data() + m_position, m_filled - m_position};
    }
    void consume(std::size_t count) { m_position += count; }
    std::size_t offset() const { return m_offset + m_position; }

private:
    QIODevice& m_device;
    std::array<char, 64 * 1024> m_buffer{};
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
    std::size_t m_offset = 0;
};

// Bytes in memory.
class MemoryBytes
{
public:
    MemoryBytes(std::string_view bytes, std::size_t position) : m_bytes(bytes), m_position(position) {}

    std::string_view available() const { return m_bytes.substr(m_position); }
    void consume(std::size_t count) { m_position += count; }
    std::size_t offset() const { return m_position; }

private:
    std::string_view m_bytes;
    std::size_t m_position;
};

// The structure of a stream over either kind of bytes.
template <class Bytes> class MarkerReader
{
public:
    explicit MarkerReader(Bytes& bytes) : m_bytes(bytes) {}

    int next()
    {
        const std::string_view at = m_bytes.available();
        if (at.empty()) {
            return -1;
        }
        m_bytes.consume(1);
        return static_cast<unsigned char>(at.front());
    }

    bool skip(std::size_t count)
    {
        while (count > 0) {
            const std::size_t step = std::min(count, m_bytes.available().size());
            if (step == 0) {
                return false;
            }
            m_bytes.consume(step);
            count -= step;
        }
        return true;
    }

    // A marker: 0xFF, any fill bytes 0xFF, then the code; `at` gets the offset of its last 0xFF.
    int nextMarker(std::size_t& at)
    {
        if (next() != 0xFF) {
            return -1;
        }
        at = m_bytes.offset() - 1;
        return codeAfterFills(at);
    }

    // The length field of a marker segment, less its own two bytes; -1 when it is cut or below two.
    long segmentLength()
    {
        const int high = next();
        const int low = next();
        if (high < 0 || low < 0 || ((high << 8) | low) < 2) {
            return -1;
        }
        return ((high << 8) | low) - 2;
    }

    // Entropy-coded data up to the marker that ends it, which is returned: 0xFF 0x00 is a data byte
    // and restart markers belong to the scan. `onRestart(at, next, number)` for each restart
    // marker; `dataEnd` gets the offset of the ending marker's first 0xFF.
    template <class OnRestart> int markerAfterScan(std::size_t& dataEnd, OnRestart&& onRestart)
    {
        for (;;) {
            const std::string_view at = m_bytes.available();
            if (at.empty()) {
                return -1;
            }
            const void* found = std::memchr(at.data(), 0xFF, at.size());
            if (found == nullptr) {
                m_bytes.consume(at.size());
                continue;
            }
            m_bytes.consume(static_cast<std::size_t>(static_cast<const char*>(found) - at.data()) + 1);
            const std::size_t first = m_bytes.offset() - 1;
            std::size_t last = first;
            const int code = codeAfterFills(last);
            if (code < 0) {
                return -1;
            }
            if (isRestart(code)) {
                onRestart(first, m_bytes.offset(), code - 0xD0);
            } else if (code != 0x00) {
                dataEnd = first;
                return code;
            }
        }
    }

private:
    int codeAfterFills(std::size_t& lastFill)
    {
        int code = next();
        while (code == 0xFF) {
            lastFill = m_bytes.offset() - 1;
            code = next();
        }
        return code;
    }

    Bytes& m_bytes;
};

} // namespace

bool jpegReachesEndOfImage(QIODevice& device)
{
    DeviceBytes bytes(device);
    MarkerReader reader(bytes);
    if (reader.next() != 0xFF || reader.next() != 0xD8) {
        return false;
    }
    std::size_t at = 0;
    int marker = reader.nextMarker(at);
    while (marker >= 0) {
        if (marker == 0xD9) {
            return true;
        }
        if (isRestart(marker) || marker == 0x01) {
            marker = reader.nextMarker(at);
            continue;
        }
        const long length = reader.segmentLength();
        if (length < 0 || !reader.skip(static_cast<std::size_t>(length))) {
            return false;
        }
        std::size_t dataEnd = 0;
        marker = marker == 0xDA ? reader.markerAfterScan(dataEnd, [](std::size_t, std::size_t, int) {})
                                : reader.nextMarker(at);
    }
    return false;
}

bool JpegSegmentWalk::next(JpegSegment& segment)
{
    MemoryBytes bytes(m_bytes, m_position);
    MarkerReader reader(bytes);
    if (!m_started) {
        if (reader.next() != 0xFF || reader.next() != 0xD8) {
            return false;
        }
        m_started = true;
        m_position = bytes.offset();
        segment = {0xD8, 0, 2, 2};
        return true;
    }
    std::size_t at = 0;
    const int marker = reader.nextMarker(at);
    if (marker < 0) {
        return false;
    }
    segment.marker = static_cast<std::uint8_t>(marker);
    segment.at = at;
    const bool alone = marker == 0xD8 || marker == 0xD9 || isRestart(marker) || marker == 0x01;
    if (!alone) {
        const long length = reader.segmentLength();
        if (length < 0) {
            return false;
        }
        segment.payload = bytes.offset();
        if (!reader.skip(static_cast<std::size_t>(length))) {
            return false;
        }
    } else {
        segment.payload = bytes.offset();
    }
    segment.end = bytes.offset();
    m_position = segment.end;
    return true;
}

bool JpegSegmentWalk::scan(std::size_t& dataEnd, std::vector<JpegRestart>* restarts)
{
    MemoryBytes bytes(m_bytes, m_position);
    MarkerReader reader(bytes);
    const int marker =
        reader.markerAfterScan(dataEnd, [restarts](std::size_t at, std::size_t next, int number) {
            if (restarts != nullptr) {
                restarts->push_back({at, next, static_cast<std::uint8_t>(number)});
            }
        });
    if (marker < 0) {
        return false;
    }
    // The ending marker is the next one to give.
    m_position = dataEnd;
    return true;
}

int exifOrientation(std::string_view block)
{
    static constexpr std::string_view kHeader("Exif\0\0", 6);
    if (block.size() < kHeader.size() + 8 || block.substr(0, kHeader.size()) != kHeader) {
        return 1;
    }
    const auto* tiff = reinterpret_cast<const unsigned char*>(block.data()) + kHeader.size();
    const std::size_t size = block.size() - kHeader.size();
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else if (tiff[0] != 'I' || tiff[1] != 'I') {
        return 1;
    }
    const std::uint32_t ifd = readUnsigned(tiff + 4, 4, bigEndian);
    if (ifd > size - 2) {
        return 1;
    }
    const std::uint32_t entries = readUnsigned(tiff + ifd, 2, bigEndian);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t{i} * 12;
        if (at + 12 > size) {
            break;
        }
        const unsigned char* entry = tiff + at;
        if (readUnsigned(entry, 2, bigEndian) != 0x0112) {
            continue;
        }
        // SHORT, count 1: the value sits in the first two bytes of the value field.
        if (readUnsigned(entry + 2, 2, bigEndian) != 3 || readUnsigned(entry + 4, 4, bigEndian) != 1) {
            return 1;
        }
        const std::uint32_t value = readUnsigned(entry + 8, 2, bigEndian);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

} // namespace ulv
