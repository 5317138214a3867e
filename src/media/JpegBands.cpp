#include "media/JpegBands.h"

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
constexpr int kMaxBlocksInMcu = 10;
// Zero bytes after the coded data, so reading a whole block past its end stays inside the buffer.
constexpr std::size_t kPadding = 1024;
// Working memory kept for the next picture on the same thread, at most this much.
constexpr std::size_t kKeptBytes = 24u << 20;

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
#else
int verticalScaledSize(const jpeg_component_info& component)
{
    return component.DCT_scaled_size;
}
int minimumVerticalScaledSize(const jpeg_decompress_struct& info)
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

    void trim()
    {
        std::size_t bytes = coded.capacity();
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

// Writes bits as a JPEG stream holds them, 0xFF bytes followed by a stuffed zero byte.
class BitWriter
{
public:
    // Room for `bits` more bits, each byte stuffed at worst (the first MCU's rewritten DC codes
    // are included in the caller's margin).
    BitWriter(std::vector<std::uint8_t>& out, std::uint64_t bits) : m_out(out)
    {
        const std::size_t start = out.size();
        m_out.resize(start + 2 * (bits / 8 + 8));
        m_at = m_out.data() + start;
    }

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
        m_out.resize(static_cast<std::size_t>(m_at - m_out.data()));
    }

private:
    void put(std::uint8_t byte)
    {
        *m_at++ = byte;
        if (byte == 0xFF) {
            *m_at++ = 0;
        }
    }

    std::vector<std::uint8_t>& m_out;
    std::uint8_t* m_at = nullptr;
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

// Decodes one band's stream into `rows` (which must be exactly its output height).
bool decodeBand(BandDecoder& decoder, const std::vector<std::uint8_t>& stream,
                const jpeg_decompress_struct& whole, cv::Mat rows)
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
    if (static_cast<int>(info.output_width) != rows.cols ||
        static_cast<int>(info.output_height) != rows.rows || info.output_components != 4) {
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW target = rows.ptr<JSAMPLE>(static_cast<int>(info.output_scanline));
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    return !decoder.errors.warned;
}

// Where the coded data of the first scan ends (its EOI marker), with the stuffed zero bytes taken out.
bool unstuff(const std::uint8_t* begin, const std::uint8_t* end, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(end - begin) + kPadding);
    const std::uint8_t* at = begin;
    for (;;) {
        const auto* marker =
            static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, static_cast<std::size_t>(end - at)));
        if (marker == nullptr || marker + 1 >= end) {
            return false; // no end marker: cut off
        }
        out.insert(out.end(), at, marker + 1);
        if (marker[1] == 0x00) {
            at = marker + 2;
            continue;
        }
        out.pop_back();
        const std::uint8_t* code = marker + 1;
        while (code < end && *code == 0xFF) {
            ++code;
        }
        // Only the end of the picture may follow a single scan without restart intervals.
        if (code >= end || *code != 0xD9) {
            return false;
        }
        out.insert(out.end(), kPadding, 0);
        return true;
    }
}

// The offset of the frame header's height field, found by walking the markers before the scan.
std::size_t frameHeightOffset(const std::uint8_t* bytes, std::size_t headerEnd)
{
    std::size_t at = 2;
    while (at + 4 <= headerEnd) {
        if (bytes[at] != 0xFF) {
            return 0;
        }
        while (at < headerEnd && bytes[at] == 0xFF) {
            ++at;
        }
        if (at + 3 > headerEnd) {
            return 0;
        }
        const std::uint8_t code = bytes[at];
        const std::size_t length = (std::size_t{bytes[at + 1]} << 8) | bytes[at + 2];
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            return at + 1 + 2 + 1 < headerEnd ? at + 1 + 2 + 1 : 0;
        }
        at += 1 + length;
    }
    return 0;
}

bool layoutOf(const jpeg_decompress_struct& info, McuLayout& layout)
{
    if (info.progressive_mode || info.arith_code || info.data_precision != 8 || info.restart_interval != 0 ||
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
struct SharePlan
{
    std::size_t headerEnd = 0;   // the first byte of the coded data
    std::size_t heightField = 0; // the frame header's height, rewritten in every band's stream
    int shareCount = 0;
};

// Whether the picture is one the bands can take, and with how many shares.
bool planShares(std::string_view bytes, jpeg_decompress_struct& info, const BandSizes& sizes,
                McuLayout& layout, SharePlan& plan)
{
    if (info.src == nullptr || info.out_color_space == JCS_CMYK) {
        return false;
    }
    jpeg_calc_output_dimensions(&info);
    if (!layoutOf(info, layout)) {
        return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    plan.headerEnd = static_cast<std::size_t>(info.src->next_input_byte - data);
    if (plan.headerEnd == 0 || plan.headerEnd >= bytes.size() ||
        info.src->bytes_in_buffer != bytes.size() - plan.headerEnd) {
        return false;
    }
    if (bytes.size() - plan.headerEnd < std::max<std::size_t>(sizes.minimumCodedBytes, 1)) {
        return false;
    }
    plan.heightField = frameHeightOffset(data, plan.headerEnd);
    if (plan.heightField == 0) {
        return false;
    }
    // Several shares a thread, so that a thread the system holds back delays little of the work.
    const int threads = std::min(kMaxThreads, cv::getNumThreads());
    plan.shareCount = std::min<int>({kSharesPerThread * threads,
                                     static_cast<int>((bytes.size() - plan.headerEnd) /
                                                      std::max<std::size_t>(sizes.minimumShareBytes, 1)),
                                     static_cast<int>(layout.mcuRows)});
    return threads >= 2 && plan.shareCount >= 2;
}

// Every helper decodes its share, then goes on past its end until it meets another share's
// decoding. False when the first share, which starts at the true beginning, finds damaged data.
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

// Rewrites every band as a stream of its own and decodes them in parallel into their rows of
// `pixels`. Only the streams of the bands being decoded are in memory at once. False when any band
// fails.
bool decodeBands(std::string_view bytes, const jpeg_decompress_struct& info, const McuLayout& layout,
                 const SharePlan& plan, std::uint64_t dataBits, std::uint64_t limit,
                 const Workspace& workspace, cv::Mat& pixels)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint8_t* coded = workspace.coded.data();
    const std::vector<BandStart>& bands = workspace.bands;
    const auto width = static_cast<int>(info.output_width);
    const auto height = static_cast<int>(info.output_height);
    const int outputRowsPerMcuRow = info.max_v_samp_factor * minimumVerticalScaledSize(info);
    const std::uint64_t totalMcus = layout.mcusPerRow * layout.mcuRows;
    pixels.create(height, width, CV_8UC4);
    std::atomic<bool> failed{false};
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(bands.size())),
        [&](const cv::Range& range) {
            std::vector<std::uint8_t> stream;
            for (int b = range.start; b < range.end; ++b) {
                const auto band = static_cast<std::size_t>(b);
                const bool last = band + 1 == bands.size();
                const std::uint64_t firstRow = bands[band].mcu / layout.mcusPerRow;
                const std::uint64_t lastRow = last ? layout.mcuRows : bands[band + 1].mcu / layout.mcusPerRow;
                const auto top = static_cast<int>(firstRow) * outputRowsPerMcuRow;
                const int bottom = last ? height : static_cast<int>(lastRow) * outputRowsPerMcuRow;
                const std::uint64_t pixelTop = firstRow * 8u * static_cast<unsigned>(info.max_v_samp_factor);
                const std::uint64_t pixelBottom = std::min<std::uint64_t>(
                    info.image_height, lastRow * 8u * static_cast<unsigned>(info.max_v_samp_factor));
                // The last band ends with its last MCU, not with the encoder's padding: shifted by the
                // rewritten first DC code, the padding could fill a byte of its own, which libjpeg
                // reports as data after the picture.
                BandStart end = last ? bands[band] : bands[band + 1];
                if (last &&
                    (!advance(layout, coded, limit, end, totalMcus - end.mcu) || end.position > dataBits)) {
                    failed = true;
                    continue;
                }

                stream.assign(data, data + plan.headerEnd);
                const auto bandHeight = static_cast<unsigned>(pixelBottom - pixelTop);
                stream[plan.heightField] = static_cast<std::uint8_t>(bandHeight >> 8);
                stream[plan.heightField + 1] = static_cast<std::uint8_t>(bandHeight & 0xFF);
                BitWriter writer(stream, end.position - bands[band].position + 256);
                if (!writeBandBits(layout, coded, bands[band], end.position, writer)) {
                    failed = true;
                    continue;
                }
                stream.push_back(0xFF);
                stream.push_back(0xD9);
                BandDecoder decoder;
                if (top >= bottom || !decodeBand(decoder, stream, info, pixels.rowRange(top, bottom))) {
                    failed = true;
                }
            }
        },
        static_cast<double>(bands.size()));
    return !failed;
}

} // namespace

bool decodeJpegInBands(std::string_view bytes, jpeg_decompress_struct& info, cv::Mat& pixels,
                       const BandSizes& sizes)
{
    auto layout = std::make_unique<McuLayout>();
    SharePlan plan;
    if (!planShares(bytes, info, sizes, *layout, plan)) {
        return false;
    }
    // The caller's own working memory; the helpers reach it through this reference.
    thread_local Workspace kept;
    Workspace& workspace = kept;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!unstuff(data + plan.headerEnd, data + bytes.size(), workspace.coded)) {
        return false;
    }
    const std::uint64_t dataBits = 8u * (workspace.coded.size() - kPadding);
    // No block reads more than 64 codes of at most 32 bits each.
    const std::uint64_t limit = dataBits + 8u * (kPadding - 300);
    const std::uint8_t* coded = workspace.coded.data();
    const bool decoded = findMcuStarts(*layout, coded, dataBits, limit, plan.shareCount, workspace.shares) &&
                         placeBands(*layout, coded, limit, workspace) &&
                         decodeBands(bytes, info, *layout, plan, dataBits, limit, workspace, pixels);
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
    const int helpers = std::min(kMaxThreads, cv::getNumThreads());
    // The runnable tasks of the last minute, this one among them, against the cores.
    double load = 0;
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    const double freeCores = getloadavg(&load, 1) == 1 ? cores - load + 1 : cores;
    return helpers >= kMinimumHelpers && freeCores >= kMinimumHelpers;
}

} // namespace ulv
