#include "media/JpegCodec.h"

#include "media/JpegBands.h"
#include "media/PictureLimits.h"
#include "platform/JobSteps.h"
#include "platform/Libjpeg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace ulv {

namespace {

// At most this much decoding memory is kept between pictures (a 12 MP photo decoded at 2/8 for a
// 600-pixel thumbnail takes 3 MB).
constexpr std::size_t kKeptScratchBytes = 8u << 20;

struct DecodeState
{
    jpeg_decompress_struct info{};
    LibjpegErrors errors;
    Bitmap bitmap;
    PartialEdges edges;
    cv::Mat cmykRows;
    bool keepsScratch = false;
    bool created = false;

    ~DecodeState()
    {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

// The smallest scale of n/8 (libjpeg-turbo's scaled inverse DCTs) whose decoded longer side still
// covers maxPixel; 8 (full size) when no request is made.
unsigned int scaleEighths(unsigned int width, unsigned int height, int maxPixel)
{
    if (maxPixel <= 0) {
        return 8;
    }
    const unsigned int longest = std::max(width, height);
    for (unsigned int eighths = 1; eighths < 8; ++eighths) {
        if ((longest * eighths + 7) / 8 >= static_cast<unsigned int>(maxPixel)) {
            return eighths;
        }
    }
    return 8;
}

void convertCmykRow(const std::uint8_t* in, std::uint8_t* out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        // Adobe writes inverted samples (255 = no ink); others write plain ones.
        const int c = inverted ? in[0] : 255 - in[0];
        const int m = inverted ? in[1] : 255 - in[1];
        const int y = inverted ? in[2] : 255 - in[2];
        const int k = inverted ? in[3] : 255 - in[3];
        out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[3] = 255;
    }
}

// Whether the coded data after the header can hold every block the header declares: each takes at
// least one bit of Huffman code, so a header that promises more describes data that is not there.
// Arithmetic coding has no such floor.
bool canHoldItsBlocks(const jpeg_decompress_struct& info)
{
    if (info.arith_code) {
        return true;
    }
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    return std::uint64_t{info.src->bytes_in_buffer} * 8 >= blocks;
}

// `reducedTo`: the longer side the caller reduces the picture to afterwards (0: none), so that a
// larger picture may be decoded into memory this thread keeps.
bool decodeInto(DecodeState& state, std::string_view bytes, const DctEighthsFor& eighthsFor, int reducedTo,
                int& orientation)
{
    jpeg_decompress_struct& info = state.info;
    useLibjpegErrors(info, state.errors);
    if (setjmp(state.errors.jump) != 0) {
        return false;
    }
    if (!readJpegHeader(info, state.created, bytes.data(), bytes.size(), orientation) ||
        !withinPictureLimit(info.image_width, info.image_height) || !canHoldItsBlocks(info)) {
        return false;
    }
    const bool turned = orientation >= 5 && orientation <= 8;
    const auto width = static_cast<int>(info.image_width);
    const auto height = static_cast<int>(info.image_height);
    const int eighths =
        std::clamp(eighthsFor(turned ? cv::Size(height, width) : cv::Size(width, height)), 1, 8);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    info.scale_num = static_cast<unsigned int>(eighths);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    // The decoder rounds each side up to whole pixels.
    state.edges.right = info.output_width - width * eighths / 8.0;
    state.edges.bottom = info.output_height - height * eighths / 8.0;
    // A picture that is reduced afterwards is decoded into memory this thread keeps for the next
    // one: fresh pages for every thumbnail cost a good part of a millisecond.
    thread_local cv::Mat scratch;
    const std::size_t decodedBytes = std::size_t{info.output_width} * info.output_height * 4;
    if (reducedTo > 0 &&
        std::max(info.output_width, info.output_height) > static_cast<unsigned int>(reducedTo) &&
        decodedBytes <= kKeptScratchBytes) {
        state.bitmap.pixels = scratch;
        state.keepsScratch = true;
    }
    if (!cmyk && bandsPayOff(bytes.size()) && decodeJpegInBands(bytes, info, state.bitmap.pixels)) {
        if (state.keepsScratch) {
            scratch = state.bitmap.pixels;
        }
        return true;
    }
    jpeg_start_decompress(&info);
    const auto outputWidth = static_cast<int>(info.output_width);
    state.bitmap.pixels.create(static_cast<int>(info.output_height), outputWidth, CV_8UC4);
    if (state.keepsScratch) {
        scratch = state.bitmap.pixels;
    }
    if (cmyk) {
        state.cmykRows.create(1, outputWidth, CV_8UC4);
    }
    while (info.output_scanline < info.output_height) {
        const int row = static_cast<int>(info.output_scanline);
        JSAMPROW target = cmyk ? state.cmykRows.ptr<JSAMPLE>(0) : state.bitmap.pixels.ptr<JSAMPLE>(row);
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            return false;
        }
        if (cmyk) {
            convertCmykRow(state.cmykRows.ptr<std::uint8_t>(0), state.bitmap.pixels.ptr<std::uint8_t>(row),
                           outputWidth, info.saw_Adobe_marker != 0);
        }
    }
    jpeg_finish_decompress(&info);
    return !state.errors.endedEarly;
}

std::optional<ScaledJpeg> decodeUpright(std::string_view bytes, const DctEighthsFor& eighthsFor,
                                        int reducedTo)
{
    if (!looksLikeJpeg(bytes)) {
        return std::nullopt;
    }
    tellJobStep(JobStep::decode);
    auto state = std::make_unique<DecodeState>();
    int orientation = 1;
    if (!decodeInto(*state, bytes, eighthsFor, reducedTo, orientation)) {
        return std::nullopt;
    }
    ScaledJpeg decoded{std::move(state->bitmap), orientedUpright(state->edges, orientation)};
    decoded.bitmap.pixels = orientedUpright(decoded.bitmap.pixels, orientation);
    return decoded;
}

} // namespace

bool looksLikeJpeg(std::string_view bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

std::optional<Bitmap> decodeJpeg(std::string_view bytes, int maxPixel)
{
    std::optional<ScaledJpeg> decoded = decodeUpright(
        bytes,
        [maxPixel](cv::Size upright) {
            return static_cast<int>(scaleEighths(static_cast<unsigned int>(upright.width),
                                                 static_cast<unsigned int>(upright.height), maxPixel));
        },
        maxPixel);
    if (!decoded) {
        return std::nullopt;
    }
    return reducedToFit(std::move(decoded->bitmap), maxPixel);
}

std::optional<cv::Mat> decodeJpegRgb(std::string_view bytes)
{
    JpegRgbRows rows(bytes);
    const cv::Size size = rows.size();
    if (size.empty()) {
        return std::nullopt;
    }
    cv::Mat pixels(size.height, (size.width + 3) / 4 * 4, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        const unsigned char* row = rows.next();
        if (row == nullptr) {
            return std::nullopt;
        }
        std::memcpy(pixels.ptr(y), row, static_cast<std::size_t>(size.width) * 3);
    }
    return pixels.colRange(0, size.width);
}

struct JpegRgbRows::State
{
    DecodeState decode;
    cv::Size size;
    cv::Mat rows; // two rows, decoded into in turn
    bool failed = false;
};

JpegRgbRows::JpegRgbRows(std::string_view bytes) : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    if (!looksLikeJpeg(bytes)) {
        state.failed = true;
        return;
    }
    tellJobStep(JobStep::decode);
    jpeg_decompress_struct& info = state.decode.info;
    useLibjpegErrors(info, state.decode.errors);
    if (setjmp(state.decode.errors.jump) != 0) {
        state.failed = true;
        return;
    }
    int orientation = 1;
    if (!readJpegHeader(info, state.decode.created, bytes.data(), bytes.size(), orientation) ||
        !withinPictureLimit(info.image_width, info.image_height) || !canHoldItsBlocks(info) ||
        orientation != 1 || info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        state.failed = true;
        return;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    state.rows.create(2, static_cast<int>(info.output_width) * 3, CV_8U);
    state.size = cv::Size(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
}

JpegRgbRows::~JpegRgbRows() = default;

cv::Size JpegRgbRows::size() const
{
    return m_state->size;
}

const unsigned char* JpegRgbRows::next()
{
    State& state = *m_state;
    jpeg_decompress_struct& info = state.decode.info;
    if (state.failed || info.output_scanline >= info.output_height) {
        return nullptr;
    }
    if (setjmp(state.decode.errors.jump) != 0) {
        state.failed = true;
        return nullptr;
    }
    JSAMPROW target = state.rows.ptr<JSAMPLE>(static_cast<int>(info.output_scanline % 2));
    if (jpeg_read_scanlines(&info, &target, 1) != 1) {
        state.failed = true;
        return nullptr;
    }
    if (info.output_scanline == info.output_height) {
        jpeg_finish_decompress(&info);
    }
    if (state.decode.errors.endedEarly) {
        state.failed = true;
        return nullptr;
    }
    return target;
}

std::optional<ScaledJpeg> decodeJpegScaled(std::string_view bytes, const DctEighthsFor& eighthsFor)
{
    return decodeUpright(bytes, eighthsFor, 0);
}

std::optional<std::string> encodeJpeg(const Bitmap& bitmap, int quality)
{
    const Bitmap eight = toDepth8(bitmap);
    if (eight.pixels.empty() || eight.pixels.type() != CV_8UC4) {
        return std::nullopt;
    }
    tellJobStep(JobStep::encodeRows);
    JpegRowEncoder encoder(eight.pixels.cols, eight.pixels.rows, quality);
    encoder.write(eight.pixels);
    return encoder.finish();
}

namespace {

// Where the encoder writes: a buffer of its own that grows by doubling. libjpeg's memory destination
// frees its first buffer when the output outgrows it and hands the new one back only at
// jpeg_finish_compress, so an encoder dropped before finishing (a stopped render, a failed band) would
// free the first buffer again and lose the second; this one is released with the encoder, whenever.
struct OutputBuffer : jpeg_destination_mgr
{
    std::string bytes;

    OutputBuffer() : jpeg_destination_mgr{}
    {
        init_destination = &start;
        empty_output_buffer = &full;
        term_destination = &end;
    }

    static OutputBuffer& of(j_compress_ptr info) { return *static_cast<OutputBuffer*>(info->dest); }

    static void start(j_compress_ptr info) { grow(info, of(info), 0, kFirstOutputBytes); }

    // libjpeg calls this with the whole buffer full; its own copies of the free space may not have
    // been handed back into this manager yet, so they are not read.
    static boolean full(j_compress_ptr info)
    {
        OutputBuffer& output = of(info);
        grow(info, output, output.bytes.size(), output.bytes.size() * 2);
        return TRUE;
    }

    static void end(j_compress_ptr info)
    {
        OutputBuffer& output = of(info);
        output.bytes.resize(output.bytes.size() - output.free_in_buffer);
    }

    // Makes the buffer `size` bytes long, of which the first `written` are the picture's.
    static void grow(j_compress_ptr info, OutputBuffer& output, std::size_t written, std::size_t size)
    {
        bool grown = true;
        try {
            output.bytes.resize(size);
        } catch (const std::bad_alloc&) {
            grown = false;
        }
        if (!grown) {
            // Out of the handler first: the error jumps back to the encoder's caller.
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        }
        output.next_output_byte = reinterpret_cast<JOCTET*>(output.bytes.data()) + written;
        output.free_in_buffer = size - written;
    }

    // Enough for a face crop or a small copy without growing.
    static constexpr std::size_t kFirstOutputBytes = 64u << 10;
};

} // namespace

struct JpegRowEncoder::State
{
    jpeg_compress_struct info{};
    LibjpegErrors errors;
    OutputBuffer output;
    bool created = false;
    bool failed = false;

    ~State()
    {
        if (created) {
            jpeg_destroy_compress(&info);
        }
    }
};

JpegRowEncoder::JpegRowEncoder(int width, int height, int quality) : m_state(std::make_unique<State>())
{
    jpeg_compress_struct& info = m_state->info;
    useLibjpegErrors(info, m_state->errors);
    if (setjmp(m_state->errors.jump) != 0) {
        m_state->failed = true;
        return;
    }
    jpeg_create_compress(&info);
    m_state->created = true;
    info.dest = &m_state->output;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
}

JpegRowEncoder::~JpegRowEncoder() = default;

bool JpegRowEncoder::write(const cv::Mat& rows)
{
    jpeg_compress_struct& info = m_state->info;
    if (m_state->failed || rows.type() != CV_8UC4 || rows.cols != static_cast<int>(info.image_width) ||
        info.next_scanline + static_cast<unsigned int>(rows.rows) > info.image_height) {
        m_state->failed = true;
        return false;
    }
    if (setjmp(m_state->errors.jump) != 0) {
        m_state->failed = true;
        return false;
    }
    for (int y = 0; y < rows.rows; ++y) {
        auto row = const_cast<JSAMPROW>(rows.ptr<JSAMPLE>(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    return true;
}

std::optional<std::string> JpegRowEncoder::finish()
{
    jpeg_compress_struct& info = m_state->info;
    if (m_state->failed || info.next_scanline != info.image_height) {
        return std::nullopt;
    }
    if (setjmp(m_state->errors.jump) != 0) {
        return std::nullopt;
    }
    jpeg_finish_compress(&info);
    return std::move(m_state->output.bytes);
}

} // namespace ulv
