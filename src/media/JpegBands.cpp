#include "media/JpegBands.h"

#include "platform/JpegSegments.h"

#include <jerror.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string_view>
#include <thread>
#include <vector>

namespace ulv {

namespace {

// Files worth splitting on a desktop that is doing other work too.
constexpr std::size_t kWorthwhileFileBytes = 1024 * 1024;
// On fewer helpers than this the bands were measured slower than a serial decoding.
constexpr int kMinimumHelpers = 4;
// The MCU starts a share keeps from its beginning, where the decoding of the share before meets
// it (within a few MCUs in real pictures). A share that is not met there is not stitched, and the
// picture is decoded serially; the memory stays the same whatever the picture's size.
constexpr std::size_t kKeptStarts = 4096;
constexpr int kMaxThreads = 16;
constexpr int kSharesPerThread = 4;
// Bands that start at restart markers cost no search; fewer of them spare each band's setting up.
constexpr int kRestartBandsPerThread = 2;
// Bands at any interval decode one interval a row: a row of a few MCUs would cost more in libjpeg's
// handling of each row than the balance gains, so they are taken only for longer intervals, and
// where the row starts give less than half the bands asked for.
constexpr std::uint64_t kMinimumRowMcus = 16;
constexpr int kMaxBlocksInMcu = 10;
// Zero bytes after the coded data, so reading a whole block past its end stays inside the buffer.
constexpr std::size_t kPadding = 1024;
// Working memory kept for the next picture on the same thread, at most this much; a helper keeps
// less, for the stream of one band.
constexpr std::size_t kKeptBytes = 24u << 20;
constexpr std::size_t kKeptStreamBytes = 4u << 20;

// A Huffman table for decoding: codes of up to kLookahead bits in one look-up, longer ones by
// their canonical ranges; and the code of each symbol, for writing.
constexpr int kLookahead = 9;

struct HuffmanTable
{
    std::array<std::uint16_t, 1u << kLookahead> fast{}; // (length << 8) | symbol; 0: longer code
    std::array<std::int32_t, 18> maxCode{};             // largest code of each length, -1 if none
    std::array<std::int32_t, 18> valueOffset{};
    std::array<std::uint8_t, 256> values{};
    std::array<std::uint16_t, 256> codeOf{};
    std::array<std::uint8_t, 256> lengthOf{}; // 0: the symbol has no code

    bool build(const JHUFF_TBL* table)
    {
        if (table == nullptr) {
            return false;
        }
        int count = 0;
        std::int32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            const int ofLength = table->bits[length];
            valueOffset[length] = count - code;
            for (int i = 0; i < ofLength; ++i, ++count, ++code) {
                if (count >= 256 || code >= (1 << length)) {
                    return false; // more codes than the lengths allow: not a valid table
                }
                const std::uint8_t symbol = table->huffval[count];
                values[count] = symbol;
                codeOf[symbol] = static_cast<std::uint16_t>(code);
                lengthOf[symbol] = static_cast<std::uint8_t>(length);
                if (length <= kLookahead) {
                    const int shift = kLookahead - length;
                    for (int fill = code << shift; fill < (code + 1) << shift; ++fill) {
                        fast[fill] = static_cast<std::uint16_t>((length << 8) | symbol);
                    }
                }
            }
            maxCode[length] = ofLength > 0 ? code - 1 : -1;
            code <<= 1;
        }
        maxCode[17] = 0x7FFFFFFF;
        return true;
    }

    // The symbol at the top of `window`; its code length in `length`, 0 for a code not in the table.
    int decode(std::uint64_t window, int& length) const
    {
        const std::uint16_t entry = fast[window >> (64 - kLookahead)];
        if (entry != 0) {
            length = entry >> 8;
            return entry & 0xFF;
        }
        for (int bits = kLookahead + 1; bits <= 16; ++bits) {
            const auto code = static_cast<std::int32_t>(window >> (64 - bits));
            if (code <= maxCode[bits]) {
                const std::int32_t index = code + valueOffset[bits];
                length = index >= 0 && index < 256 ? bits : 0;
                return length != 0 ? values[static_cast<std::size_t>(index)] : 0;
            }
        }
        length = 0;
        return 0;
    }
};

// At least 57 bits of the unstuffed data from bit `position` on, at the top of the word.
inline std::uint64_t peekBits(const std::uint8_t* data, std::uint64_t position)
{
    std::uint64_t word = 0;
    std::memcpy(&word, data + (position >> 3), sizeof word);
    return __builtin_bswap64(word) << (position & 7);
}

inline int extended(std::uint32_t bits, int size)
{
    return bits < (1u << (size - 1)) ? static_cast<int>(bits) - (1 << size) + 1 : static_cast<int>(bits);
}

struct McuLayout
{
    int components = 0;
    int blocks = 0;
    std::array<int, kMaxBlocksInMcu> componentOf{};
    std::array<bool, kMaxBlocksInMcu> firstOfComponent{};
    std::array<HuffmanTable, 4> dcTables;
    std::array<HuffmanTable, 4> acTables;
    std::array<int, 4> dcTableOf{};
    std::array<int, 4> acTableOf{};
    std::uint64_t mcusPerRow = 0;
    std::uint64_t mcuRows = 0;
};

// Wide enough that no sum of DC differences in any picture overflows (libjpeg refuses a DC value
// past the range of int; a band then finds one it cannot code and is declined).
using DcPredictions = std::array<std::int64_t, 3>;

// libjpeg 7 and later name the scaled block sizes of each direction; 6b, whose names
// libjpeg-turbo keeps by default, has one for both.
#if JPEG_LIB_VERSION >= 70
int verticalScaledSize(const jpeg_component_info& component)
{
    return component.DCT_v_scaled_size;
}
int minimumVerticalScaledSize(const jpeg_decompress_struct& info)
{
    return info.min_DCT_v_scaled_size;
}
int horizontalScaledSize(const jpeg_component_info& component)
{
    return component.DCT_h_scaled_size;
}
int minimumHorizontalScaledSize(const jpeg_decompress_struct& info)
{
    return info.min_DCT_h_scaled_size;
}
#else
int verticalScaledSize(const jpeg_component_info& component)
{
    return component.DCT_scaled_size;
}
int minimumVerticalScaledSize(const jpeg_decompress_struct& info)
{
    return info.min_DCT_scaled_size;
}
int horizontalScaledSize(const jpeg_component_info& component)
{
    return component.DCT_scaled_size;
}
int minimumHorizontalScaledSize(const jpeg_decompress_struct& info)
{
    return info.min_DCT_scaled_size;
}
#endif

// One block's coded bits from `position`, as libjpeg reads them; `dc` gets the DC difference.
// False for a code that is not in the tables. Several codes are taken from one load of the data.
inline bool skipBlock(const HuffmanTable& dcTable, const HuffmanTable& acTable, const std::uint8_t* data,
                      std::uint64_t& position, std::int64_t& dc)
{
    // A code with its extra bits takes at most 31 bits; a load gives at least 57.
    constexpr int kLoaded = 57;
    constexpr int kLongestCode = 31;
    std::uint64_t window = peekBits(data, position);
    int available = kLoaded;
    int length = 0;
    const int size = dcTable.decode(window, length);
    if (length == 0 || size > 11) {
        return false;
    }
    if (size != 0) {
        dc += extended(static_cast<std::uint32_t>((window << length) >> (64 - size)), size);
    }
    int used = length + size;
    position += static_cast<std::uint64_t>(used);
    window <<= used;
    available -= used;
    for (int k = 1; k < 64; ++k) {
        if (available < kLongestCode) {
            window = peekBits(data, position);
            available = kLoaded;
        }
        const int symbol = acTable.decode(window, length);
        if (length == 0) {
            return false;
        }
        const int run = symbol >> 4;
        const int bits = symbol & 15;
        used = length + bits;
        position += static_cast<std::uint64_t>(used);
        window <<= used;
        available -= used;
        if (bits != 0) {
            k += run;
        } else if (run == 15) {
            k += 15;
        } else {
            break;
        }
    }
    return true;
}

// One MCU from `position`; stops (false) at a bad code or when it runs past `limit`.
inline bool skipMcu(const McuLayout& layout, const std::uint8_t* data, std::uint64_t& position,
                    DcPredictions& dc, std::uint64_t limit)
{
    for (int block = 0; block < layout.blocks; ++block) {
        if (position > limit) {
            return false;
        }
        const int component = layout.componentOf[block];
        if (!skipBlock(layout.dcTables[layout.dcTableOf[component]],
                       layout.acTables[layout.acTableOf[component]], data, position, dc[component])) {
            return false;
        }
    }
    return true;
}

// An MCU start a helper reached, with the DC predictions it holds there.
struct McuStart
{
    std::uint64_t position = 0;
    DcPredictions dc{};
    // The helper began afresh here after its earlier guess ran into a bad code.
    bool fresh = false;
};

constexpr std::uint64_t kNone = ~std::uint64_t{0};

struct Share
{
    std::uint64_t begin = 0; // bits
    std::uint64_t end = 0;
    std::vector<McuStart> starts;           // the first kKeptStarts within the share, in order
    std::uint64_t startCount = 0;           // all of them
    std::uint64_t firstUnkeptFresh = kNone; // the first start past the kept ones that began afresh
    // MCUs past the share's end, until the decoding meets another share's MCU start.
    std::uint64_t beyondCount = 0;
    McuStart stop; // where the share's own decoding stopped (its first MCU start at or past end)
    // Its decoding ran into a bad code: anywhere for the first share, past the end for the others.
    bool broken = false;
    bool met = false;
    int metShare = 0;
    std::size_t metIndex = 0;
    DcPredictions metDc{};
};

struct BandStart
{
    std::uint64_t position = 0;
    DcPredictions dc{};
    std::uint64_t mcu = 0; // the first MCU, a row's first
};

struct Workspace
{
    std::vector<std::uint8_t> coded; // the entropy-coded data without its stuffed zero bytes
    std::vector<Share> shares;
    std::vector<BandStart> bands;
    std::vector<JpegRestart> restarts;

    void trim()
    {
        std::size_t bytes = coded.capacity() + restarts.capacity() * sizeof(JpegRestart);
        for (const Share& share : shares) {
            bytes += share.starts.capacity() * sizeof(McuStart);
        }
        if (bytes > kKeptBytes) {
            *this = Workspace();
        }
    }
};

void decodeShare(const McuLayout& layout, const std::uint8_t* data, std::uint64_t limit, Share& share,
                 bool first)
{
    share.starts.clear();
    share.startCount = 0;
    share.firstUnkeptFresh = kNone;
    share.beyondCount = 0;
    share.broken = false;
    share.met = false;
    std::uint64_t position = share.begin;
    DcPredictions dc{};
    bool fresh = !first;
    while (position < share.end) {
        std::uint64_t next = position;
        DcPredictions after = dc;
        if (!skipMcu(layout, data, next, after, limit)) {
            if (first) {
                share.broken = true; // the true decoding fails: damaged data
                return;
            }
            position = ((position >> 3) + 1) << 3;
            dc = {};
            fresh = true;
            continue;
        }
        if (share.starts.size() < kKeptStarts) {
            share.starts.push_back({position, dc, fresh});
        }
        if (fresh && share.startCount >= kKeptStarts && share.firstUnkeptFresh == kNone) {
            share.firstUnkeptFresh = share.startCount;
        }
        ++share.startCount;
        fresh = false;
        position = next;
        dc = after;
    }
    // Fresh when the decoding ran into a bad code after its last MCU start in the share.
    share.stop = {position, dc, fresh};
}

// Goes on from where the share stopped until an MCU start of a later share is met.
// Each helper writes only its own share and reads the MCU starts of the others.
void decodeBeyond(const McuLayout& layout, const std::uint8_t* data, std::uint64_t dataBits,
                  std::uint64_t limit, std::vector<Share>& shares, int index)
{
    Share& share = shares[static_cast<std::size_t>(index)];
    std::uint64_t position = share.stop.position;
    DcPredictions dc = share.stop.dc;
    bool fresh = share.stop.fresh;
    auto other = static_cast<std::size_t>(index) + 1;
    std::size_t at = 0;
    while (position < dataBits) {
        while (other < shares.size() && position >= shares[other].end) {
            ++other;
            at = 0;
        }
        if (other == shares.size()) {
            break;
        }
        const std::vector<McuStart>& starts = shares[other].starts;
        while (at < starts.size() && starts[at].position < position) {
            ++at;
        }
        if (at == starts.size() && shares[other].startCount > starts.size()) {
            // Past the starts the other share kept: no meeting can be found.
            share.broken = true;
            return;
        }
        if (at < starts.size() && starts[at].position == position) {
            // A path that began afresh right here does not continue the share's own decoding.
            share.broken = fresh;
            share.met = !fresh;
            share.metShare = static_cast<int>(other);
            share.metIndex = at;
            share.metDc = dc;
            return;
        }
        ++share.beyondCount;
        fresh = false;
        if (!skipMcu(layout, data, position, dc, limit)) {
            share.broken = true;
            return;
        }
    }
}

// Whether the true decoding, entering the share at start `from` and going through `count` of its
// starts, passes one where the share's own decoding began afresh (so the true one ran into a bad code).
bool passesFreshStart(const Share& share, std::size_t from, std::uint64_t count)
{
    const std::uint64_t end = from + count;
    for (std::size_t i = from + 1; i < share.starts.size() && i < end; ++i) {
        if (share.starts[i].fresh) {
            return true;
        }
    }
    return share.firstUnkeptFresh < end;
}

// Moves `start` on by `count` MCUs; false at a bad code.
bool advance(const McuLayout& layout, const std::uint8_t* data, std::uint64_t limit, BandStart& start,
             std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!skipMcu(layout, data, start.position, start.dc, limit)) {
            return false;
        }
    }
    start.mcu += count;
    return true;
}

// Follows the true decoding through the shares and starts a band at the first MCU row that begins
// in each share it enters, with the band's bit position and DC predictions. False when it runs into
// a bad code or the data ends before the last MCU.
bool stitch(const McuLayout& layout, const std::uint8_t* data, std::uint64_t limit,
            const std::vector<Share>& shares, std::vector<BandStart>& bands)
{
    const std::uint64_t totalMcus = layout.mcusPerRow * layout.mcuRows;
    bands.clear();
    std::size_t current = 0;
    std::size_t from = 0;
    DcPredictions offset{};
    std::uint64_t mcu = 0;
    for (;;) {
        const Share& share = shares[current];
        if (from >= share.starts.size()) {
            return false;
        }
        const std::uint64_t own = std::min(share.startCount - from, totalMcus - mcu);
        if (passesFreshStart(share, from, own)) {
            return false;
        }
        const std::uint64_t row = (mcu + layout.mcusPerRow - 1) / layout.mcusPerRow * layout.mcusPerRow;
        if (row - mcu < own) {
            BandStart band{share.starts[from].position, share.starts[from].dc, mcu};
            for (std::size_t c = 0; c < offset.size(); ++c) {
                band.dc[c] += offset[c];
            }
            if (!advance(layout, data, limit, band, row - mcu)) {
                return false;
            }
            bands.push_back(band);
        }
        mcu += own;
        if (mcu == totalMcus) {
            return true;
        }
        if (share.stop.fresh) {
            return false;
        }
        mcu += std::min(share.beyondCount, totalMcus - mcu);
        if (mcu == totalMcus) {
            return true;
        }
        if (share.broken || !share.met) {
            // The data ends, or turns bad, before the last MCU.
            return false;
        }
        const Share& next = shares[static_cast<std::size_t>(share.metShare)];
        const McuStart& meeting = next.starts[share.metIndex];
        for (std::size_t c = 0; c < offset.size(); ++c) {
            offset[c] = share.metDc[c] + offset[c] - meeting.dc[c];
        }
        current = static_cast<std::size_t>(share.metShare);
        from = share.metIndex;
    }
}

// Bytes that grow without being cleared first: a band's stream is written over entirely, and
// clearing it beforehand cost as much as writing it.
class StreamBuffer
{
public:
    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

    // `count` more bytes, not yet written.
    std::uint8_t* extend(std::size_t count)
    {
        if (m_size + count > m_capacity) {
            const std::size_t capacity = std::max(m_size + count, 2 * m_capacity);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (m_size > 0) {
                std::memcpy(grown.get(), m_data.get(), m_size);
            }
            m_data = std::move(grown);
            m_capacity = capacity;
        }
        std::uint8_t* at = m_data.get() + m_size;
        m_size += count;
        return at;
    }
    void append(const std::uint8_t* from, std::size_t count) { std::memcpy(extend(count), from, count); }
    void truncate(std::size_t size) { m_size = std::min(size, m_size); }
    void clear() { m_size = 0; }
    // Gives the memory back when it grew past what is worth keeping for the next picture.
    void trim()
    {
        if (m_capacity > kKeptStreamBytes) {
            *this = StreamBuffer();
        }
    }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Writes bits as a JPEG stream holds them, 0xFF bytes followed by a stuffed zero byte.
class BitWriter
{
public:
    // Room for `bits` more bits, each byte stuffed at worst (the first MCU's rewritten DC codes
    // are included in the caller's margin).
    BitWriter(StreamBuffer& out, std::uint64_t bits) : m_out(out), m_at(out.extend(2 * (bits / 8 + 8))) {}

    // The low `count` bits of `value` (count at most 32).
    void write(std::uint32_t value, int count)
    {
        m_buffer = (m_buffer << count) | (value & ((std::uint64_t{1} << count) - 1));
        m_bits += count;
        if (m_bits >= 32) {
            m_bits -= 32;
            const auto word = static_cast<std::uint32_t>(m_buffer >> m_bits);
            // No byte of the word is 0xFF: the common case, four bytes at once.
            if ((((~word) - 0x01010101u) & word & 0x80808080u) == 0) {
                const std::uint32_t bigEndian = __builtin_bswap32(word);
                std::memcpy(m_at, &bigEndian, 4);
                m_at += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8) {
                    put(static_cast<std::uint8_t>(word >> shift));
                }
            }
        }
    }

    void copy(const std::uint8_t* data, std::uint64_t from, std::uint64_t to)
    {
        while (to - from >= 32) {
            write(static_cast<std::uint32_t>(peekBits(data, from) >> 32), 32);
            from += 32;
        }
        if (to > from) {
            const int count = static_cast<int>(to - from);
            write(static_cast<std::uint32_t>(peekBits(data, from) >> (64 - count)), count);
        }
    }

    // Pads the last byte with one bits, as encoders do, and gives the stream its length.
    void finish()
    {
        if (m_bits % 8 != 0) {
            write(0xFFu, 8 - m_bits % 8);
        }
        while (m_bits > 0) {
            m_bits -= 8;
            put(static_cast<std::uint8_t>(m_buffer >> m_bits));
        }
        m_out.truncate(static_cast<std::size_t>(m_at - m_out.data()));
    }

private:
    void put(std::uint8_t byte)
    {
        *m_at++ = byte;
        if (byte == 0xFF) {
            *m_at++ = 0;
        }
    }

    StreamBuffer& m_out;
    std::uint8_t* m_at;
    std::uint64_t m_buffer = 0;
    int m_bits = 0;
};
// The coded bits of a band: its first MCU with each component's first DC difference replaced by
// the DC value itself (a new stream starts predicting from 0), then the rest as it stands.
bool writeBandBits(const McuLayout& layout, const std::uint8_t* data, const BandStart& start,
                   std::uint64_t end, BitWriter& writer)
{
    std::uint64_t position = start.position;
    for (int block = 0; block < layout.blocks; ++block) {
        const int component = layout.componentOf[block];
        const HuffmanTable& dcTable = layout.dcTables[layout.dcTableOf[component]];
        const HuffmanTable& acTable = layout.acTables[layout.acTableOf[component]];
        const std::uint64_t blockStart = position;
        std::int64_t difference = 0;
        if (!skipBlock(dcTable, acTable, data, position, difference)) {
            return false;
        }
        if (!layout.firstOfComponent[block]) {
            writer.copy(data, blockStart, position);
            continue;
        }
        // Where the AC codes begin: after the DC code and its extra bits.
        const std::uint64_t window = peekBits(data, blockStart);
        int length = 0;
        const int size = dcTable.decode(window, length);
        const std::uint64_t acStart = blockStart + static_cast<std::uint64_t>(length + size);
        const std::int64_t value = start.dc[static_cast<std::size_t>(component)] + difference;
        const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
        const int category = magnitude == 0 ? 0 : 64 - __builtin_clzll(magnitude);
        if (category > 11 || dcTable.lengthOf[static_cast<std::size_t>(category)] == 0) {
            return false; // the table has no code for it (an optimised table)
        }
        writer.write(dcTable.codeOf[static_cast<std::size_t>(category)],
                     dcTable.lengthOf[static_cast<std::size_t>(category)]);
        if (category > 0) {
            const std::int64_t bits = value < 0 ? value + (std::int64_t{1} << category) - 1 : value;
            writer.write(static_cast<std::uint32_t>(bits), category);
        }
        writer.copy(data, acStart, position);
    }
    if (position > end) {
        return false;
    }
    writer.copy(data, position, end);
    writer.finish();
    return true;
}

struct BandErrors
{
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    bool warned = false;
};

void bandErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<BandErrors*>(info->err)->jump, 1);
}

void bandWarning(j_common_ptr info, int level)
{
    if (level == -1) {
        reinterpret_cast<BandErrors*>(info->err)->warned = true;
    }
}

void bandSilence(j_common_ptr) {}

struct BandDecoder
{
    jpeg_decompress_struct info{};
    BandErrors errors;
    bool created = false;

    ~BandDecoder()
    {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

// Decodes one band's stream of `width` x `height` output pixels, each row into `rowAt(scanline)`;
// `rowsDone(end)` after each read of rows up to `end`.
template <class RowAt, class RowsDone>
bool decodeBand(BandDecoder& decoder, const StreamBuffer& stream, const jpeg_decompress_struct& whole,
                int width, int height, const RowAt& rowAt, const RowsDone& rowsDone)
{
    jpeg_decompress_struct& info = decoder.info;
    info.err = jpeg_std_error(&decoder.errors.base);
    decoder.errors.base.error_exit = bandErrorExit;
    decoder.errors.base.emit_message = bandWarning;
    decoder.errors.base.output_message = bandSilence;
    if (setjmp(decoder.errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&info);
    decoder.created = true;
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    info.out_color_space = whole.out_color_space;
    info.scale_num = whole.scale_num;
    info.scale_denom = whole.scale_denom;
    info.dct_method = whole.dct_method;
    info.do_fancy_upsampling = whole.do_fancy_upsampling;
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height ||
        info.output_components != 4) {
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW target = rowAt(static_cast<int>(info.output_scanline));
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            return false;
        }
        rowsDone(static_cast<int>(info.output_scanline));
    }
    jpeg_finish_decompress(&info);
    return !decoder.errors.warned;
}

// Decodes one band's stream into `rows` (which must be exactly its output height).
bool decodeBand(BandDecoder& decoder, const StreamBuffer& stream, const jpeg_decompress_struct& whole,
                cv::Mat rows)
{
    return decodeBand(
        decoder, stream, whole, rows.cols, rows.rows, [&](int row) { return rows.ptr<JSAMPLE>(row); },
        [](int) {});
}

// Where the parts of the picture's stream lie, found by walking its markers.
struct StreamParts
{
    std::size_t heightField = 0; // the frame header's height, rewritten in every band's stream
    std::size_t widthField = 0;  // its width, rewritten where a band's rows are restart intervals
    std::size_t dataBegin = 0;   // the first byte of the scan's coded data
    std::size_t dataEnd = 0;     // where the end-of-image marker after it starts
};

bool isFrameHeader(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A frame header, then one scan whose coded data runs to the end of the picture; its restart markers
// in `restarts`.
bool walkStream(std::string_view bytes, StreamParts& parts, std::vector<JpegRestart>& restarts)
{
    restarts.clear();
    JpegSegmentWalk walk(bytes);
    JpegSegment segment;
    while (walk.next(segment)) {
        if (isFrameHeader(segment.marker)) {
            if (segment.end - segment.payload < 6) {
                return false;
            }
            parts.heightField = segment.payload + 1;
            parts.widthField = segment.payload + 3;
        } else if (segment.marker == 0xDA) {
            parts.dataBegin = segment.end;
            return parts.heightField != 0 && walk.scan(parts.dataEnd, &restarts) && walk.next(segment) &&
                   segment.marker == 0xD9;
        }
    }
    return false;
}

// The coded data with its stuffed zero bytes taken out, and zero padding after it. False for a
// 0xFF not followed by a stuffed zero (fill bytes inside the data).
bool unstuff(const std::uint8_t* begin, const std::uint8_t* end, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(end - begin) + kPadding);
    const std::uint8_t* at = begin;
    while (at < end) {
        const auto* marker =
            static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, static_cast<std::size_t>(end - at)));
        if (marker == nullptr) {
            out.insert(out.end(), at, end);
            break;
        }
        if (marker + 1 >= end || marker[1] != 0x00) {
            return false;
        }
        out.insert(out.end(), at, marker + 1);
        at = marker + 2;
    }
    out.insert(out.end(), kPadding, 0);
    return true;
}

bool layoutOf(const jpeg_decompress_struct& info, McuLayout& layout)
{
    if (info.progressive_mode || info.arith_code || info.data_precision != 8 ||
        info.comps_in_scan != info.num_components || (info.num_components != 1 && info.num_components != 3) ||
        info.output_components != 4) {
        return false;
    }
    layout.components = info.num_components;
    for (int c = 0; c < info.comps_in_scan; ++c) {
        const jpeg_component_info* component = info.cur_comp_info[c];
        // Chroma is to come out of its scaled transform at full height, so that no row of output
        // depends on the rows of a neighbouring band (upsampling along a row is harmless).
        if (component->v_samp_factor * verticalScaledSize(*component) !=
            info.max_v_samp_factor * minimumVerticalScaledSize(info)) {
            return false;
        }
        if (component->component_index != c || component->dc_tbl_no < 0 || component->dc_tbl_no > 3 ||
            component->ac_tbl_no < 0 || component->ac_tbl_no > 3) {
            return false;
        }
        layout.dcTableOf[static_cast<std::size_t>(c)] = component->dc_tbl_no;
        layout.acTableOf[static_cast<std::size_t>(c)] = component->ac_tbl_no;
        if (!layout.dcTables[static_cast<std::size_t>(component->dc_tbl_no)].build(
                info.dc_huff_tbl_ptrs[component->dc_tbl_no]) ||
            !layout.acTables[static_cast<std::size_t>(component->ac_tbl_no)].build(
                info.ac_huff_tbl_ptrs[component->ac_tbl_no])) {
            return false;
        }
        const int blocks = info.comps_in_scan == 1 ? 1 : component->h_samp_factor * component->v_samp_factor;
        if (info.comps_in_scan == 1 && (component->h_samp_factor != 1 || component->v_samp_factor != 1)) {
            return false;
        }
        for (int b = 0; b < blocks; ++b) {
            if (layout.blocks == kMaxBlocksInMcu) {
                return false;
            }
            layout.componentOf[static_cast<std::size_t>(layout.blocks)] = c;
            layout.firstOfComponent[static_cast<std::size_t>(layout.blocks)] = b == 0;
            ++layout.blocks;
        }
    }
    const std::uint64_t mcuWidth = 8u * static_cast<unsigned>(info.max_h_samp_factor);
    const std::uint64_t mcuHeight = 8u * static_cast<unsigned>(info.max_v_samp_factor);
    layout.mcusPerRow = (info.image_width + mcuWidth - 1) / mcuWidth;
    layout.mcuRows = (info.image_height + mcuHeight - 1) / mcuHeight;
    return layout.mcusPerRow > 0 && layout.mcuRows > 1;
}

// Where the picture's coded data lies and how it is shared out among the helpers.

// Whether the picture is one the bands can take: its layout, where its parts lie (its restart
// markers in `restarts`), and how many helpers there are.
bool acceptsPicture(std::string_view bytes, jpeg_decompress_struct& info, const BandSizes& sizes,
                    McuLayout& layout, StreamParts& parts, std::vector<JpegRestart>& restarts, int& threads)
{
    if (info.src == nullptr || info.out_color_space == JCS_CMYK) {
        return false;
    }
    jpeg_calc_output_dimensions(&info);
    if (!layoutOf(info, layout)) {
        return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto headerEnd = static_cast<std::size_t>(info.src->next_input_byte - data);
    if (headerEnd == 0 || headerEnd >= bytes.size() ||
        info.src->bytes_in_buffer != bytes.size() - headerEnd) {
        return false;
    }
    if (bytes.size() - headerEnd < std::max<std::size_t>(sizes.minimumCodedBytes, 1)) {
        return false;
    }
    threads = std::min(kMaxThreads, cv::getNumThreads());
    // libjpeg stopped reading right after the scan header the walk found.
    return threads >= 2 && walkStream(bytes, parts, restarts) && parts.dataBegin == headerEnd;
}

// Several pieces a thread, so that a thread the system holds back delays little of the work; none
// smaller than the sizes allow.
int pieceCount(const StreamParts& parts, const BandSizes& sizes, int threads, int perThread)
{
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(perThread * threads),
                                                  (parts.dataEnd - parts.dataBegin) /
                                                      std::max<std::size_t>(sizes.minimumShareBytes, 1)));
}

bool findMcuStarts(const McuLayout& layout, const std::uint8_t* coded, std::uint64_t dataBits,
                   std::uint64_t limit, int shareCount, std::vector<Share>& shares)
{
    shares.resize(static_cast<std::size_t>(shareCount));
    for (int i = 0; i < shareCount; ++i) {
        // Shares start on byte boundaries: a guess is as good as any other.
        shares[static_cast<std::size_t>(i)].begin =
            dataBits / 8 * static_cast<std::uint64_t>(i) / shareCount * 8;
        shares[static_cast<std::size_t>(i)].end =
            dataBits / 8 * static_cast<std::uint64_t>(i + 1) / shareCount * 8;
    }
    shares.back().end = dataBits;
    cv::parallel_for_(
        cv::Range(0, shareCount),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                decodeShare(layout, coded, limit, shares[static_cast<std::size_t>(i)], i == 0);
            }
        },
        shareCount);
    if (shares.front().broken) {
        return false;
    }
    cv::parallel_for_(
        cv::Range(0, shareCount - 1),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                decodeBeyond(layout, coded, dataBits, limit, shares, i);
            }
        },
        shareCount - 1);
    return true;
}

// Bands of whole MCU rows, one from each share the true decoding passes a row start in: where each
// starts. Shares of equal bytes make bands of about equal work.
bool placeBands(const McuLayout& layout, const std::uint8_t* coded, std::uint64_t limit, Workspace& workspace)
{
    return stitch(layout, coded, limit, workspace.shares, workspace.bands) && workspace.bands.size() >= 2;
}

// The picture's header with the frame's size set to a band's (a width of 0 keeps the picture's).
void appendHeader(const std::uint8_t* data, const StreamParts& parts, unsigned width, unsigned height,
                  StreamBuffer& stream)
{
    stream.append(data, parts.dataBegin);
    stream.data()[parts.heightField] = static_cast<std::uint8_t>(height >> 8);
    stream.data()[parts.heightField + 1] = static_cast<std::uint8_t>(height & 0xFF);
    if (width != 0) {
        stream.data()[parts.widthField] = static_cast<std::uint8_t>(width >> 8);
        stream.data()[parts.widthField + 1] = static_cast<std::uint8_t>(width & 0xFF);
    }
}

// Decodes the bands in parallel into their rows of `pixels`, each from a stream of its own: the
// picture's header with the band's height, the coded data `writeData(band, stream)` appends, and
// the end of the picture. Bands are whole MCU rows from `firstRows[band]` to the next band's first.
// Only the streams of the bands being decoded are in memory at once. False when any band fails.
template <class WriteData>
bool decodeBandStreams(std::string_view bytes, const jpeg_decompress_struct& info, const McuLayout& layout,
                       const StreamParts& parts, const std::vector<std::uint64_t>& firstRows,
                       const WriteData& writeData, cv::Mat& pixels)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto width = static_cast<int>(info.output_width);
    const auto height = static_cast<int>(info.output_height);
    const int outputRowsPerMcuRow = info.max_v_samp_factor * minimumVerticalScaledSize(info);
    const unsigned pixelRowsPerMcuRow = 8u * static_cast<unsigned>(info.max_v_samp_factor);
    pixels.create(height, width, CV_8UC4);
    std::atomic<bool> failed{false};
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(firstRows.size())),
        [&](const cv::Range& range) {
            // Each helper keeps its stream's memory for its next band and picture.
            thread_local StreamBuffer stream;
            for (int b = range.start; b < range.end && !failed; ++b) {
                const auto band = static_cast<std::size_t>(b);
                const bool last = band + 1 == firstRows.size();
                const std::uint64_t firstRow = firstRows[band];
                const std::uint64_t endRow = last ? layout.mcuRows : firstRows[band + 1];
                const auto top = static_cast<int>(firstRow) * outputRowsPerMcuRow;
                const int bottom = last ? height : static_cast<int>(endRow) * outputRowsPerMcuRow;
                const std::uint64_t pixelTop = firstRow * pixelRowsPerMcuRow;
                const std::uint64_t pixelBottom =
                    std::min<std::uint64_t>(info.image_height, endRow * pixelRowsPerMcuRow);
                const auto bandHeight = static_cast<unsigned>(pixelBottom - pixelTop);
                stream.clear();
                appendHeader(data, parts, 0, bandHeight, stream);
                if (!writeData(band, stream)) {
                    failed = true;
                    break;
                }
                static constexpr std::uint8_t kEndOfImage[] = {0xFF, 0xD9};
                stream.append(kEndOfImage, sizeof kEndOfImage);
                BandDecoder decoder;
                if (top >= bottom || !decodeBand(decoder, stream, info, pixels.rowRange(top, bottom))) {
                    failed = true;
                }
            }
            stream.trim();
        },
        static_cast<double>(firstRows.size()));
    return !failed;
}

// A picture without restart markers: bands start where the helpers' decodings of guessed starts
// meet, each band's stream rewritten from its first MCU on.
bool decodeFromGuessedStarts(std::string_view bytes, const jpeg_decompress_struct& info,
                             const McuLayout& layout, const StreamParts& parts, int shareCount,
                             Workspace& workspace, cv::Mat& pixels)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!unstuff(data + parts.dataBegin, data + parts.dataEnd, workspace.coded)) {
        return false;
    }
    const std::uint64_t dataBits = 8u * (workspace.coded.size() - kPadding);
    // No block reads more than 64 codes of at most 32 bits each.
    const std::uint64_t limit = dataBits + 8u * (kPadding - 300);
    const std::uint8_t* coded = workspace.coded.data();
    if (!findMcuStarts(layout, coded, dataBits, limit, shareCount, workspace.shares) ||
        !placeBands(layout, coded, limit, workspace)) {
        return false;
    }
    const std::vector<BandStart>& bands = workspace.bands;
    std::vector<std::uint64_t> firstRows;
    firstRows.reserve(bands.size());
    for (const BandStart& band : bands) {
        firstRows.push_back(band.mcu / layout.mcusPerRow);
    }
    const std::uint64_t totalMcus = layout.mcusPerRow * layout.mcuRows;
    const auto writeData = [&](std::size_t band, StreamBuffer& stream) {
        const bool last = band + 1 == bands.size();
        // The last band ends with its last MCU, not with the encoder's padding: shifted by the
        // rewritten first DC code, the padding could fill a byte of its own, which libjpeg reports
        // as data after the picture.
        BandStart end = last ? bands[band] : bands[band + 1];
        if (last && (!advance(layout, coded, limit, end, totalMcus - end.mcu) || end.position > dataBits)) {
            return false;
        }
        BitWriter writer(stream, end.position - bands[band].position + 256);
        return writeBandBits(layout, coded, bands[band], end.position, writer);
    };
    return decodeBandStreams(bytes, info, layout, parts, firstRows, writeData, pixels);
}

// Whether the restart markers are the ones the header promises: one between each two intervals,
// numbered in turn.
bool restartsAsPromised(const jpeg_decompress_struct& info, const McuLayout& layout,
                        const std::vector<JpegRestart>& restarts)
{
    const std::uint64_t interval = info.restart_interval;
    const std::uint64_t intervals = (layout.mcusPerRow * layout.mcuRows + interval - 1) / interval;
    if (restarts.size() + 1 != intervals) {
        return false;
    }
    for (std::size_t i = 0; i < restarts.size(); ++i) {
        if (restarts[i].number != i % 8) {
            return false;
        }
    }
    return true;
}

// The first interval of each of at most `bandCount` runs of intervals of about equal bytes: the
// first run starts the picture, the others at a multiple of `step` intervals, at most `places` steps.
void balancedRuns(const StreamParts& parts, const std::vector<JpegRestart>& restarts, std::uint64_t step,
                  std::uint64_t places, int bandCount, std::vector<std::uint64_t>& firstIntervals)
{
    const std::size_t codedBytes = parts.dataEnd - parts.dataBegin;
    firstIntervals.assign(1, 0);
    std::uint64_t low = 1;
    for (int b = 1; b < bandCount && low <= places; ++b) {
        const std::size_t target = parts.dataBegin + codedBytes / static_cast<std::size_t>(bandCount) * b;
        // The first place at or past the target.
        std::uint64_t high = places + 1;
        while (low < high) {
            const std::uint64_t middle = low + (high - low) / 2;
            if (restarts[middle * step - 1].next < target) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low > places) {
            break;
        }
        firstIntervals.push_back(low * step);
        ++low;
    }
}

// The file's intervals from `first` up to `end`, as they stand, with their markers numbered anew
// from the first.
void appendIntervals(const std::uint8_t* data, const StreamParts& parts,
                     const std::vector<JpegRestart>& restarts, std::uint64_t first, std::uint64_t end,
                     StreamBuffer& stream)
{
    const std::size_t from = first == 0 ? parts.dataBegin : restarts[first - 1].next;
    const std::size_t to = end == restarts.size() + 1 ? parts.dataEnd : restarts[end - 1].at;
    const std::size_t offset = stream.size();
    stream.append(data + from, to - from);
    for (std::uint64_t i = first; i + 1 < end; ++i) {
        stream.data()[offset + restarts[i].next - 1 - from] =
            static_cast<std::uint8_t>(0xD0 + ((i - first) & 7));
    }
}

// Bands that start where an interval begins an MCU row: a band's coded data is the file's own, its
// DC predictions starting from zero as in a stream of its own.
bool decodeAtRowStarts(std::string_view bytes, const jpeg_decompress_struct& info, const McuLayout& layout,
                       const StreamParts& parts, const std::vector<JpegRestart>& restarts,
                       const std::vector<std::uint64_t>& firstIntervals, cv::Mat& pixels)
{
    const std::uint64_t interval = info.restart_interval;
    std::vector<std::uint64_t> firstRows;
    firstRows.reserve(firstIntervals.size());
    for (const std::uint64_t first : firstIntervals) {
        firstRows.push_back(first * interval / layout.mcusPerRow);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto writeData = [&](std::size_t band, StreamBuffer& stream) {
        const std::uint64_t end =
            band + 1 < firstIntervals.size() ? firstIntervals[band + 1] : restarts.size() + 1;
        appendIntervals(data, parts, restarts, firstIntervals[band], end, stream);
        return true;
    };
    return decodeBandStreams(bytes, info, layout, parts, firstRows, writeData, pixels);
}

// Whether each MCU's output pixels come from its own blocks alone: every component leaves its scaled
// transform at the picture's sampling, so no upsampling reaches into a neighbouring MCU.
bool mcusStandAlone(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.comps_in_scan; ++c) {
        const jpeg_component_info& component = *info.cur_comp_info[c];
        if (component.h_samp_factor * horizontalScaledSize(component) !=
                info.max_h_samp_factor * minimumHorizontalScaledSize(info) ||
            component.v_samp_factor * verticalScaledSize(component) !=
                info.max_v_samp_factor * minimumVerticalScaledSize(info)) {
            return false;
        }
    }
    return true;
}

// Bands that start at any interval, for pictures whose intervals seldom begin a row (a phone's 204
// MCUs in rows of 250). A band's stream has one interval an MCU row, the file's markers closing each
// row; its rows are decoded one at a time and their MCUs copied to where they lie in the picture. A
// last interval shorter than the others is a band of its own, one row as wide as it.
bool decodeIntervalRows(std::string_view bytes, const jpeg_decompress_struct& info, const McuLayout& layout,
                        const StreamParts& parts, const std::vector<JpegRestart>& restarts, int bandCount,
                        cv::Mat& pixels)
{
    const std::uint64_t interval = info.restart_interval;
    const std::uint64_t totalMcus = layout.mcusPerRow * layout.mcuRows;
    const std::uint64_t intervals = restarts.size() + 1;
    const std::uint64_t lastMcus = totalMcus - (intervals - 1) * interval;
    const std::uint64_t wholeIntervals = lastMcus == interval ? intervals : intervals - 1;
    std::vector<std::uint64_t> firstIntervals;
    balancedRuns(parts, restarts, 1, wholeIntervals - 1, bandCount, firstIntervals);
    if (wholeIntervals < intervals) {
        firstIntervals.push_back(wholeIntervals);
    }
    if (firstIntervals.size() < 2) {
        return false;
    }
    pixels.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width), CV_8UC4);
    // An MCU's size in the file's pixels and in the output's.
    const unsigned mcuWidth = 8u * static_cast<unsigned>(info.max_h_samp_factor);
    const unsigned mcuHeight = 8u * static_cast<unsigned>(info.max_v_samp_factor);
    const int outputMcuWidth = info.max_h_samp_factor * minimumHorizontalScaledSize(info);
    const int outputMcuHeight = info.max_v_samp_factor * minimumVerticalScaledSize(info);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::atomic<bool> failed{false};
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(firstIntervals.size())),
        [&](const cv::Range& range) {
            thread_local StreamBuffer stream;
            thread_local cv::Mat row;
            for (int b = range.start; b < range.end && !failed; ++b) {
                const auto band = static_cast<std::size_t>(b);
                const std::uint64_t first = firstIntervals[band];
                const std::uint64_t end =
                    band + 1 < firstIntervals.size() ? firstIntervals[band + 1] : intervals;
                const std::uint64_t rowMcus = first < wholeIntervals ? interval : lastMcus;
                // A run of many small intervals could make a stream taller than a frame can be.
                if ((end - first) * mcuHeight > JPEG_MAX_DIMENSION) {
                    failed = true;
                    break;
                }
                stream.clear();
                appendHeader(data, parts, static_cast<unsigned>(rowMcus) * mcuWidth,
                             static_cast<unsigned>(end - first) * mcuHeight, stream);
                appendIntervals(data, parts, restarts, first, end, stream);
                static constexpr std::uint8_t kEndOfImage[] = {0xFF, 0xD9};
                stream.append(kEndOfImage, sizeof kEndOfImage);
                row.create(outputMcuHeight, static_cast<int>(rowMcus) * outputMcuWidth, CV_8UC4);
                // The MCUs of the interval just decoded, a run of them for each picture row they touch.
                const auto place = [&](int done) {
                    if (done % outputMcuHeight != 0) {
                        return;
                    }
                    std::uint64_t mcu =
                        (first + static_cast<std::uint64_t>(done / outputMcuHeight) - 1) * interval;
                    const std::uint64_t stop = std::min(totalMcus, mcu + rowMcus);
                    int from = 0;
                    while (mcu < stop) {
                        const auto column = static_cast<int>(mcu % layout.mcusPerRow);
                        const auto runMcus =
                            static_cast<int>(std::min<std::uint64_t>(stop - mcu, layout.mcusPerRow - column));
                        const int x = column * outputMcuWidth;
                        const int y = static_cast<int>(mcu / layout.mcusPerRow) * outputMcuHeight;
                        const int runWidth = std::min(runMcus * outputMcuWidth, pixels.cols - x);
                        const int runHeight = std::min(outputMcuHeight, pixels.rows - y);
                        if (runWidth > 0 && runHeight > 0) {
                            row(cv::Rect(from, 0, runWidth, runHeight))
                                .copyTo(pixels(cv::Rect(x, y, runWidth, runHeight)));
                        }
                        from += runMcus * outputMcuWidth;
                        mcu += static_cast<std::uint64_t>(runMcus);
                    }
                };
                BandDecoder decoder;
                if (!decodeBand(
                        decoder, stream, info, row.cols, static_cast<int>(end - first) * outputMcuHeight,
                        [&](int line) { return row.ptr<JSAMPLE>(line % outputMcuHeight); }, place)) {
                    failed = true;
                }
            }
            stream.trim();
        },
        static_cast<double>(firstIntervals.size()));
    return !failed;
}

// A picture with restart markers: each band is a run of whole intervals, copied as they stand with
// their markers numbered from the band's start. Bands of about equal bytes, at most `bandCount`;
// they start at rows while enough intervals begin one, else at any interval where the scale lets
// MCUs be decoded apart from their neighbours.
bool decodeAtRestarts(std::string_view bytes, const jpeg_decompress_struct& info, const McuLayout& layout,
                      const StreamParts& parts, const std::vector<JpegRestart>& restarts, int bandCount,
                      cv::Mat& pixels)
{
    if (!restartsAsPromised(info, layout, restarts)) {
        return false;
    }
    const std::uint64_t interval = info.restart_interval;
    // Every step-th interval begins a row.
    const std::uint64_t step = layout.mcusPerRow / std::gcd(interval, layout.mcusPerRow);
    std::vector<std::uint64_t> firstIntervals;
    balancedRuns(parts, restarts, step, restarts.size() / step, bandCount, firstIntervals);
    const bool rowsFit = interval >= kMinimumRowMcus &&
                         interval * 8u * static_cast<unsigned>(info.max_h_samp_factor) <= JPEG_MAX_DIMENSION;
    if (2 * firstIntervals.size() <= static_cast<std::size_t>(bandCount) && rowsFit && mcusStandAlone(info)) {
        return decodeIntervalRows(bytes, info, layout, parts, restarts, bandCount, pixels);
    }
    return firstIntervals.size() >= 2 &&
           decodeAtRowStarts(bytes, info, layout, parts, restarts, firstIntervals, pixels);
}

} // namespace

bool decodeJpegInBands(std::string_view bytes, jpeg_decompress_struct& info, cv::Mat& pixels,
                       const BandSizes& sizes)
{
    auto layout = std::make_unique<McuLayout>();
    // The caller's own working memory; the helpers reach it through this reference.
    thread_local Workspace kept;
    Workspace& workspace = kept;
    StreamParts parts;
    int threads = 0;
    bool decoded = false;
    if (acceptsPicture(bytes, info, sizes, *layout, parts, workspace.restarts, threads)) {
        if (info.restart_interval != 0) {
            const int bandCount = pieceCount(parts, sizes, threads, kRestartBandsPerThread);
            decoded = bandCount >= 2 &&
                      decodeAtRestarts(bytes, info, *layout, parts, workspace.restarts, bandCount, pixels);
        } else {
            const int shareCount = std::min<int>(pieceCount(parts, sizes, threads, kSharesPerThread),
                                                 static_cast<int>(layout->mcuRows));
            decoded = workspace.restarts.empty() && shareCount >= 2 &&
                      decodeFromGuessedStarts(bytes, info, *layout, parts, shareCount, workspace, pixels);
        }
    }
    workspace.trim();
    return decoded;
}

bool bandsPayOff(std::size_t fileBytes)
{
    const char* setting = std::getenv("ULV_JPEG_BANDS");
    if (setting != nullptr && std::string_view(setting) == "0") {
        return false;
    }
    if (fileBytes < kWorthwhileFileBytes) {
        return false;
    }
    if (setting != nullptr && std::string_view(setting) == "1") {
        return true;
    }
    const int helpers = std::min(kMaxThreads, cv::getNumThreads());
    // The runnable tasks of the last minute, this one among them, against the cores.
    double load = 0;
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    const double freeCores = getloadavg(&load, 1) == 1 ? cores - load + 1 : cores;
    return helpers >= kMinimumHelpers && freeCores >= kMinimumHelpers;
}

} // namespace ulv
