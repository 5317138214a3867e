/*
 * Builds a complete one-component JPEG in a single string: marker segments first, then the
 * bit-packed blocks, then the end marker. Bits appends to the same string as the segments, so they
 * must all be written before its first bit, and finish() has to complete the last byte before the
 * end marker follows. The caller's function is asked once for each block in coding order, which
 * lets randomSteps keep a running state instead of using the block number.
 */
#include "SyntheticJpeg.h"

#include <cstdint>
#include <memory>
#include <random>

namespace ulv::test {

namespace {

class Bits
{
public:
    explicit Bits(std::string& out) : m_out(out) {}

    void write(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((value >> i) & 1u));
            if (++m_filled == 8) {
                put();
            }
        }
    }

    // Pads with one bits, as encoders do.
    void finish()
    {
        while (m_filled != 0) {
            write(1, 1);
        }
    }

private:
    void put()
    {
        m_out.push_back(static_cast<char>(m_byte));
        // A zero byte after 0xFF marks it as data; without it a decoder would take the pair for a
        // marker.
        if (m_byte == 0xFF) {
            m_out.push_back('\0');
        }
        m_byte = 0;
        m_filled = 0;
    }

    std::string& m_out;
    std::uint8_t m_byte = 0;
    int m_filled = 0;
};

void segment(std::string& out, int marker, const std::string& body)
{
    out.push_back('\xFF');
    out.push_back(static_cast<char>(marker));
    // The length field counts its own two bytes but not the marker.
    const std::size_t length = body.size() + 2;
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
    out += body;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values) {
        text.push_back(static_cast<char>(value));
    }
    return text;
}

} // namespace

std::string syntheticGreyJpeg(int width, int height, const std::function<int(long long)>& difference,
                              DenseTail tail)
{
    std::string out = bytes({0xFF, 0xD8});
    segment(out, 0xDB, bytes({0x00}) + std::string(64, '\x01'));
    segment(out, 0xC0, bytes({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0}));
    // DC: category 0 is "0", category 11 is "10". AC: the end of block "0", a coefficient of the
    // tail's size without a run before it "10".
    segment(out, 0xC4, bytes({0x00, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11}));
    segment(out, 0xC4, bytes({0x10, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, tail.acSize}));
    segment(out, 0xDA, bytes({1, 1, 0x00, 0, 63, 0}));
    Bits bits(out);
    const long long blocks = static_cast<long long>((width + 7) / 8) * ((height + 7) / 8);
    for (long long block = 0; block < blocks; ++block) {
        const int value = difference(block);
        if (value == 0) {
            bits.write(0, 1);
        } else {
            bits.write(0b10, 2);
            // JPEG stores a negative value of 11 bits with 2047 added: -2047 becomes 0 and -1024
            // becomes 1023, so a leading 0 bit means negative.
            bits.write(static_cast<std::uint32_t>(value > 0 ? value : value + 2047), 11);
        }
        if (block < blocks - tail.blocks) {
            bits.write(0, 1);
            continue;
        }
        for (int k = 1; k < 64; ++k) {
            bits.write(0b10, 2);
            bits.write((1u << tail.acSize) - 1, tail.acSize);
        }
    }
    bits.finish();
    out += bytes({0xFF, 0xD9});
    return out;
}

std::function<int(long long)> randomSteps(unsigned seed)
{
    // The DC value moves between 0 and 2047, so every difference is 0 or +-2047.
    struct Walk
    {
        std::mt19937 random;
        bool high = false;
    };
    // Copies of the returned function share this state through the pointer, so a copy continues
    // the sequence instead of restarting it.
    auto walk = std::make_shared<Walk>(Walk{std::mt19937(seed)});
    return [walk](long long) {
        if ((walk->random() & 1u) == 0) {
            return 0;
        }
        walk->high = !walk->high;
        return walk->high ? 2047 : -2047;
    };
}

} // namespace ulv::test
