// The JPEG segment walker: markers, segment lengths and entropy-coded data, read through a buffer.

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

class JpegEndFinder
{
public:
    explicit JpegEndFinder(QIODevice& device) : m_device(device) {}

    bool reachesEndOfImage()
    {
        if (next() != 0xFF || next() != 0xD8) {
            return false;
        }
        int marker = nextMarker();
        while (marker >= 0) {
            if (marker == 0xD9) {
                return true;
            }
            if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                marker = nextMarker();
                continue;
            }
            const int high = next();
            const int low = next();
            if (high < 0 || low < 0) {
                return false;
            }
            const int length = (high << 8) | low;
            if (length < 2 || !skip(static_cast<std::size_t>(length - 2))) {
                return false;
            }
            marker = marker == 0xDA ? markerAfterScan() : nextMarker();
        }
        return false;
    }

private:
    bool refill()
    {
        m_filled =
            static_cast<std::size_t>(std::max<qint64>(0, m_device.read(m_buffer.data(), m_buffer.size())));
        m_position = 0;
        return m_filled > 0;
    }

    int next()
    {
        if (m_position == m_filled && !refill()) {
            return -1;
        }
        return static_cast<unsigned char>(m_buffer[m_position++]);
    }

    bool skip(std::size_t count)
    {
        while (count > 0) {
            if (m_position == m_filled && !refill()) {
                return false;
            }
            const std::size_t step = std::min(count, m_filled - m_position);
            m_position += step;
            count -= step;
        }
        return true;
    }

    // A marker: 0xFF, any fill bytes 0xFF, then the code.
    int nextMarker()
    {
        if (next() != 0xFF) {
            return -1;
        }
        int code = next();
        while (code == 0xFF) {
            code = next();
        }
        return code;
    }

    // Entropy-coded data: 0xFF 0x00 is a data byte and restart markers belong to the scan.
    int markerAfterScan()
    {
        for (;;) {
            if (m_position == m_filled && !refill()) {
                return -1;
            }
            const char* start = m_buffer.data() + m_position;
            const void* found = std::memchr(start, 0xFF, m_filled - m_position);
            if (found == nullptr) {
                m_position = m_filled;
                continue;
            }
            m_position = static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer.data()) + 1;
            int code = next();
            while (code == 0xFF) {
                code = next();
            }
            if (code < 0) {
                return -1;
            }
            if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) {
                return code;
            }
        }
    }

    QIODevice& m_device;
    std::array<char, 64 * 1024> m_buffer{};
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
};

} // namespace

bool jpegReachesEndOfImage(QIODevice& device)
{
    return JpegEndFinder(device).reachesEndOfImage();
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
