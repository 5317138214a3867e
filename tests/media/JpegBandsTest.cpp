// The banded decoding of large JPEGs: exactly the pixels of libjpeg's own serial decoding, and a
// refusal (so the caller decodes serially) for whatever it cannot split or finds damaged.
#include "media/JpegBands.h"

#include "SerialJpegDecoder.h"
#include "SyntheticJpeg.h"
#include "support/MediaFixtures.h"
#include "support/ScopedVariable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <string_view>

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
cv::Mat noisyPicture(const Encoding& encoding)
{
    cv::Mat picture(encoding.height, encoding.width, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.7);
    if (encoding.components == 1) {
        cv::cvtColor(picture, picture, cv::COLOR_BGR2GRAY);
    }
    return picture;
}

std::string encodeNoisy(const Encoding& encoding)
{
    cv::Mat picture = noisyPicture(encoding);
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

// The noisy picture as cameras write it: by cjpeg, with a restart marker every `restart` (MCU rows,
// or MCUs when it ends in B).
std::string encodeWithRestarts(const Encoding& encoding, const std::string& restart)
{
    const cv::Mat picture = noisyPicture(encoding);
    const bool grey = encoding.components == 1;
    std::string netpbm = (grey ? "P5\n" : "P6\n") + std::to_string(picture.cols) + " " +
                         std::to_string(picture.rows) + "\n255\n";
    for (int row = 0; row < picture.rows; ++row) {
        netpbm.append(picture.ptr<char>(row), picture.cols * picture.elemSize());
    }
    const test::TempDir folder;
    test::writeFile(folder / "in.pnm", netpbm);
    const std::string sampling = std::to_string(encoding.lumaH) + "x" + std::to_string(encoding.lumaV);
    std::vector<std::string> args = {"-quality", "92", "-restart", restart};
    if (!grey) {
        args.insert(args.end(), {"-sample", sampling});
    }
    if (encoding.optimized) {
        args.emplace_back("-optimize");
    }
    args.insert(args.end(), {"-outfile", (folder / "out.jpg").string(), (folder / "in.pnm").string()});
    const test::ToolResult result = test::runTool("cjpeg", args);
    if (result.exitCode != 0) {
        throw test::FixtureError("cjpeg failed (Debian package libjpeg-turbo-progs; see "
                                 "scripts/install-deps.sh): " +
                                 result.output);
    }
    return test::readFile(folder / "out.jpg");
}

// Without restart markers when `restart` is empty.
std::string encodePicture(const Encoding& encoding, std::string_view restart)
{
    return restart.empty() ? encodeNoisy(encoding) : encodeWithRestarts(encoding, std::string(restart));
}

cv::Mat serialDecoding(const std::string& bytes, int eighths)
{
    test::SerialJpegDecoder decoder;
    cv::Mat pixels;
    if (!decoder.readHeader(bytes, eighths) || !decoder.readPixels(pixels)) {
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

Outcome bandedAgainstSerial(const std::string& bytes, int eighths, const BandSizes& sizes = {})
{
    cv::Mat banded;
    Outcome outcome;
    {
        test::SerialJpegDecoder decoder;
        outcome.banded =
            decoder.readHeader(bytes, eighths) && decodeJpegInBands(bytes, decoder.info, banded, sizes);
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
    // Written by cjpeg with a restart marker every so many MCU rows, or MCUs with a B, as cameras
    // write them; empty: without restart markers.
    const char* restart = "";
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
    const std::string bytes = encodePicture(c.encoding, c.restart);
    const Outcome outcome = bandedAgainstSerial(bytes, c.eighths);
    EXPECT_EQ(outcome.banded, c.banded);
    if (outcome.banded) {
        EXPECT_TRUE(outcome.identical);
    }
}

// Sizes that are no multiple of the MCU, every sampling, the scales thumbnails use; the full scale of
// subsampled chroma needs upsampling across band edges and is declined, as are small pictures.
// Cameras write restart markers every few MCUs or every few rows. An interval of 1000 MCUs begins no
// row of these pictures but their first: bands then start at any interval, which needs every MCU's
// pixels to stand alone, so a scale that upsamples chroma across MCUs is decoded serially.
INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegBands,
    ::testing::Values(
        Case{"yuv420_quarter", {1603, 1207, 3, 2, 2, false}, 2, true},
        Case{"yuv420_eighth", {1603, 1207, 3, 2, 2, false}, 1, true},
        Case{"yuv420_five_eighths", {1603, 1207, 3, 2, 2, false}, 5, true},
        Case{"yuv420_full_declined", {1603, 1207, 3, 2, 2, false}, 8, false},
        Case{"yuv422_quarter", {1207, 1603, 3, 2, 1, false}, 2, true},
        Case{"yuv444_full", {1201, 905, 3, 1, 1, false}, 8, true},
        Case{"grey_half", {2001, 1499, 1, 1, 1, false}, 4, true},
        Case{"optimized_tables", {1603, 1207, 3, 2, 2, true}, 2, true},
        Case{"small_declined", {300, 200, 3, 2, 2, false}, 2, false},
        Case{"restarts_every_row_yuv420_quarter", {1603, 1207, 3, 2, 2, false}, 2, true, "1"},
        Case{"restarts_every_third_row_yuv420_eighth", {1603, 1207, 3, 2, 2, false}, 1, true, "3"},
        Case{"restarts_four_mcus_yuv422_quarter", {2001, 1501, 3, 2, 1, false}, 2, true, "4B"},
        Case{"restarts_four_mcus_optimized", {2001, 1501, 3, 2, 1, true}, 1, true, "4B"},
        Case{"restarts_204_mcus_yuv420_eighth", {3001, 2405, 3, 2, 2, false}, 1, true, "204B"},
        Case{"restarts_seven_mcus_grey_half", {2001, 1499, 1, 1, 1, false}, 4, true, "7B"},
        Case{"restarts_one_mcu_yuv444_full", {1201, 905, 3, 1, 1, false}, 8, true, "1B"},
        Case{"restarts_yuv420_full_declined", {1603, 1207, 3, 2, 2, false}, 8, false, "1"},
        Case{"restarts_1000_mcus_yuv420_quarter", {1603, 1207, 3, 2, 2, false}, 2, true, "1000B"},
        Case{"restarts_204_mcus_yuv422_half", {2001, 1501, 3, 2, 1, false}, 4, true, "204B"},
        Case{"restarts_1000_mcus_yuv422_full_declined", {1603, 1207, 3, 2, 1, false}, 8, false, "1000B"},
        Case{"restarts_small_declined", {300, 200, 3, 2, 2, false}, 2, false, "1"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Damage to a picture without restart markers, and to pictures with them (given as cjpeg's
// -restart).
class JpegBandsDamage : public ::testing::TestWithParam<std::string>
{
protected:
    std::string encode() const { return encodePicture({1603, 1207, 3, 2, 2, false}, GetParam()); }

private:
    ManyHelpers m_helpers;
};

TEST_P(JpegBandsDamage, CutOffOrCorruptedDataIsDeclinedOrDecodedAsSerially)
{
    const std::string whole = encode();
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

INSTANTIATE_TEST_SUITE_P(Restarts, JpegBandsDamage, ::testing::Values("", "1", "4B", "204B"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param.empty() ? std::string("none") : "every_" + param.param;
                         });

class JpegBandsRestartOrder : public JpegBandsDamage
{};

TEST_P(JpegBandsRestartOrder, MarkersOutOfOrderAreDeclined)
{
    std::string damaged = encode();
    // A marker in the middle of the data numbered as its neighbour: libjpeg resynchronises with a
    // warning, and the bands would place the intervals after it wrongly.
    const std::size_t middle = damaged.find(std::string("\xFF\xD3", 2), damaged.size() / 2);
    ASSERT_NE(middle, std::string::npos);
    damaged[middle + 1] = '\xD4';
    EXPECT_FALSE(bandedAgainstSerial(damaged, 2).banded);
}

INSTANTIATE_TEST_SUITE_P(Restarts, JpegBandsRestartOrder, ::testing::Values("1", "4B", "204B"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return "every_" + param.param;
                         });

// Pictures written block by block, each block's DC difference 0 or +-2047: the largest steps a
// block holds, so the DC predictions the helpers carry span the widest range.
class JpegBandsSteps : public ::testing::TestWithParam<unsigned>
{
    ManyHelpers m_helpers;
};

TEST_P(JpegBandsSteps, GivesTheSerialPixelsUpToTheLastMcu)
{
    const unsigned seed = GetParam();
    const std::string bytes =
        test::syntheticGreyJpeg(4096 + 8 * static_cast<int>(seed), 4608, test::randomSteps(seed));
    for (const int eighths : {1, 2, 8}) {
        const Outcome outcome = bandedAgainstSerial(bytes, eighths);
        EXPECT_TRUE(outcome.banded) << eighths;
        EXPECT_TRUE(outcome.identical) << eighths;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, JpegBandsSteps, ::testing::Values(1u, 2u, 3u, 4u));

// The DC value stays at 2047 (a dip to 0 and back every 61 blocks), so a band almost always starts
// with a block that repeats it, coded in one bit, while the band's own stream must write the whole
// value in thirteen. Shifted by those twelve bits, the encoder's padding after the last MCU could
// fill a byte of its own, which libjpeg reports as data after the picture: the last band must end
// at its last MCU, whatever the padding. The heights are no multiple of the MCU and give the
// padding every length. Each block takes two bits or so: shares are made smaller than usual.
//
// libjpeg reads up to 64 bits ahead and silently drops a stray byte it has already read; it reports
// only one past its last read. After blocks of two bits its last read always takes in the whole
// tail, so the pictures whose last blocks carry every AC coefficient (each case's tail, sizes
// that put the stray byte past that read) are the ones that tell the two endings apart.
struct LastBandCase
{
    int height;
    test::DenseTail tail;
};

class JpegBandsLastBand : public ::testing::TestWithParam<LastBandCase>
{
    ManyHelpers m_helpers;
};

TEST_P(JpegBandsLastBand, EndsAtItsLastMcuWhateverThePadding)
{
    const LastBandCase& c = GetParam();
    const std::string bytes = test::syntheticGreyJpeg(
        4104, c.height,
        [](long long block) {
            if (block == 0) {
                return 2047;
            }
            const long long phase = block % 61;
            return phase == 5 ? -2047 : phase == 6 ? 2047 : 0;
        },
        c.tail);
    for (const int eighths : {1, 8}) {
        const Outcome outcome = bandedAgainstSerial(bytes, eighths, BandSizes{16 * 1024, 2 * 1024});
        EXPECT_TRUE(outcome.banded) << eighths;
        EXPECT_TRUE(outcome.identical) << eighths;
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, JpegBandsLastBand,
                         ::testing::Values(LastBandCase{4601, {}}, LastBandCase{4611, {}},
                                           LastBandCase{4619, {}}, LastBandCase{4629, {}},
                                           LastBandCase{4635, {}}, LastBandCase{4643, {}},
                                           LastBandCase{4601, {1, 8}}, LastBandCase{4619, {2, 8}},
                                           LastBandCase{4629, {3, 5}}, LastBandCase{4629, {3, 8}},
                                           LastBandCase{4635, {1, 5}}, LastBandCase{4635, {2, 8}}),
                         [](const ::testing::TestParamInfo<LastBandCase>& param) {
                             return std::to_string(param.param.height) + "_tail_" +
                                    std::to_string(param.param.tail.blocks) + "x" +
                                    std::to_string(param.param.tail.acSize);
                         });

TEST(JpegBandsDc, SumsPastTheRangeOfIntAreDeclinedWithoutOverflowing)
{
    const ManyHelpers helpers;
    // Every block adds 2047: after a million blocks the DC value no longer fits an int. No band
    // after the first can code its first DC value, so the picture is left to the serial decoding.
    const std::string bytes = test::syntheticGreyJpeg(8400, 8400, [](long long) { return 2047; });
    EXPECT_FALSE(bandedAgainstSerial(bytes, 1).banded);
}

TEST(JpegBandsSwitch, SetByTheEnvironmentAndOffForSmallFiles)
{
    constexpr std::size_t kLarge = std::size_t{64} << 20;
    EXPECT_FALSE(bandsPayOff(64 * 1024)) << "a small file is decoded serially";
    {
        const test::ScopedVariable off("ULV_JPEG_BANDS", "0");
        EXPECT_FALSE(bandsPayOff(kLarge));
    }
    const test::ScopedVariable on("ULV_JPEG_BANDS", "1");
    EXPECT_TRUE(bandsPayOff(kLarge)) << "switched on whatever the load";
    EXPECT_FALSE(bandsPayOff(64 * 1024));
}

} // namespace
} // namespace ulv
