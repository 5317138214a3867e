// The banded decoding of large JPEGs: exactly the pixels of libjpeg's own serial decoding, and a
// refusal (so the caller decodes serially) for whatever it cannot split or finds damaged.
#include "media/JpegBands.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <csetjmp>
#include <string>

namespace ulv {
namespace {

struct Encoding
{
    int width;
    int height;
    int components; // 1 or 3
    int lumaH;      // luma sampling factors (chroma 1 x 1)
    int lumaV;
    bool optimized; // Huffman tables made for the picture
};

// A noisy picture, so the coded data is large like a camera's.
std::string encodeNoisy(const Encoding& encoding)
{
    cv::Mat picture(encoding.height, encoding.width, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.7);
    if (encoding.components == 1) {
        cv::cvtColor(picture, picture, cv::COLOR_BGR2GRAY);
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(encoding.width);
    info.image_height = static_cast<JDIMENSION>(encoding.height);
    info.input_components = encoding.components;
    info.in_color_space = encoding.components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    info.optimize_coding = encoding.optimized ? TRUE : FALSE;
    info.comp_info[0].h_samp_factor = encoding.lumaH;
    info.comp_info[0].v_samp_factor = encoding.lumaV;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = picture.ptr<JSAMPLE>(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return bytes;
}

struct Errors
{
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
};

struct Decoder
{
    jpeg_decompress_struct info{};
    Errors errors;

    Decoder()
    {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1);
        };
        errors.base.output_message = [](j_common_ptr) {};
        jpeg_create_decompress(&info);
    }
    ~Decoder() { jpeg_destroy_decompress(&info); }
};

bool readHeader(Decoder& decoder, const std::string& bytes, int eighths)
{
    if (setjmp(decoder.errors.jump) != 0) {
        return false;
    }
    jpeg_mem_src(&decoder.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&decoder.info, TRUE);
    decoder.info.out_color_space = JCS_EXT_BGRA;
    decoder.info.scale_num = static_cast<unsigned int>(eighths);
    decoder.info.scale_denom = 8;
    return true;
}

bool readPixels(Decoder& decoder, cv::Mat& pixels)
{
    if (setjmp(decoder.errors.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&decoder.info);
    pixels.create(static_cast<int>(decoder.info.output_height), static_cast<int>(decoder.info.output_width),
                  CV_8UC4);
    while (decoder.info.output_scanline < decoder.info.output_height) {
        JSAMPROW row = pixels.ptr<JSAMPLE>(static_cast<int>(decoder.info.output_scanline));
        jpeg_read_scanlines(&decoder.info, &row, 1);
    }
    jpeg_finish_decompress(&decoder.info);
    return true;
}

cv::Mat serialDecoding(const std::string& bytes, int eighths)
{
    Decoder decoder;
    cv::Mat pixels;
    if (!readHeader(decoder, bytes, eighths) || !readPixels(decoder, pixels)) {
        return {};
    }
    return pixels;
}

// Whether the banded decoding took the picture, and if so whether it matched the serial one.
struct Outcome
{
    bool banded = false;
    bool identical = false;
};

Outcome bandedAgainstSerial(const std::string& bytes, int eighths)
{
    cv::Mat banded;
    Outcome outcome;
    {
        Decoder decoder;
        outcome.banded =
            readHeader(decoder, bytes, eighths) && decodeJpegInBands(bytes, decoder.info, banded);
    }
    if (outcome.banded) {
        const cv::Mat serial = serialDecoding(bytes, eighths);
        outcome.identical = serial.size() == banded.size() && cv::norm(serial, banded, cv::NORM_INF) == 0;
    }
    return outcome;
}

struct Case
{
    const char* name;
    Encoding encoding;
    int eighths;
    bool banded;
};

// As many helpers as on a desktop, also where the tests run on fewer cores.
class ManyHelpers
{
public:
    ManyHelpers() { cv::setNumThreads(8); }
    ~ManyHelpers() { cv::setNumThreads(m_before); }
    ManyHelpers(const ManyHelpers&) = delete;
    ManyHelpers& operator=(const ManyHelpers&) = delete;

private:
    int m_before = cv::getNumThreads();
};

class JpegBands : public ::testing::TestWithParam<Case>
{
    ManyHelpers m_helpers;
};

TEST_P(JpegBands, GivesTheSerialPixelsOrDeclines)
{
    const Case& c = GetParam();
    const std::string bytes = encodeNoisy(c.encoding);
    const Outcome outcome = bandedAgainstSerial(bytes, c.eighths);
    EXPECT_EQ(outcome.banded, c.banded);
    if (outcome.banded) {
        EXPECT_TRUE(outcome.identical);
    }
}

// Sizes that are no multiple of the MCU, every sampling, the scales thumbnails use; the full scale of
// subsampled chroma needs upsampling across band edges and is declined, as are small pictures.
INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegBands,
    ::testing::Values(Case{"yuv420_quarter", {1603, 1207, 3, 2, 2, false}, 2, true},
                      Case{"yuv420_eighth", {1603, 1207, 3, 2, 2, false}, 1, true},
                      Case{"yuv420_five_eighths", {1603, 1207, 3, 2, 2, false}, 5, true},
                      Case{"yuv420_full_declined", {1603, 1207, 3, 2, 2, false}, 8, false},
                      Case{"yuv422_quarter", {1207, 1603, 3, 2, 1, false}, 2, true},
                      Case{"yuv444_full", {1201, 905, 3, 1, 1, false}, 8, true},
                      Case{"grey_half", {2001, 1499, 1, 1, 1, false}, 4, true},
                      Case{"optimized_tables", {1603, 1207, 3, 2, 2, true}, 2, true},
                      Case{"small_declined", {300, 200, 3, 2, 2, false}, 2, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(JpegBandsDamage, CutOffOrCorruptedDataIsDeclinedOrDecodedAsSerially)
{
    const ManyHelpers helpers;
    const std::string whole = encodeNoisy({1603, 1207, 3, 2, 2, false});
    EXPECT_FALSE(bandedAgainstSerial(whole.substr(0, whole.size() * 2 / 3), 2).banded);
    EXPECT_FALSE(bandedAgainstSerial(whole.substr(0, whole.size() - 2), 2).banded);
    for (double at = 0.05; at < 1.0; at += 0.1) {
        std::string damaged = whole;
        auto& byte = damaged[static_cast<std::size_t>(static_cast<double>(damaged.size()) * at)];
        byte = static_cast<char>(byte == '\x12' ? '\x34' : '\x12');
        const Outcome outcome = bandedAgainstSerial(damaged, 2);
        if (outcome.banded) {
            EXPECT_TRUE(outcome.identical) << at;
        }
    }
}

} // namespace
} // namespace ulv
