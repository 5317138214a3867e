// A JPEG read a row at a time: every row as libjpeg's own decoding of the whole file gives it, each
// staying valid with the one after it, and nothing from the row at which cut data shows.

#include "media/JpegCodec.h"
#include "platform/Libjpeg.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace ulv {
namespace {

// libjpeg's own decoding of the whole file, many rows at a time, into rows of red, green, blue.
cv::Mat libjpegsOwnDecoding(const std::string& jpeg)
{
    jpeg_decompress_struct info{};
    LibjpegErrors errors;
    useLibjpegErrors(info, errors);
    cv::Mat pixels;
    bool created = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        created = true;
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        // One column per sample, not per pixel: a picture 1001 wide gives 3003 columns, so a row
        // pointer can go straight to libjpeg and rows compare as plain bytes.
        pixels.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width) * 3, CV_8U);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            const int count = std::min(16, static_cast<int>(info.output_height - info.output_scanline));
            for (int k = 0; k < count; ++k) {
                rows[k] = pixels.ptr<JSAMPLE>(static_cast<int>(info.output_scanline) + k);
            }
            // libjpeg may give fewer rows than asked for. It moves output_scanline on by those it
            // gave, so the next turn takes its row pointers from there and no row is skipped.
            jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
        }
        jpeg_finish_decompress(&info);
    }
    if (created) {
        jpeg_destroy_decompress(&info);
    }
    return pixels;
}

struct RowsCase
{
    const char* name;
    int width;
    int height;
    double keptShare; // of the file's bytes; 1 for the whole file
};

// googletest finds this by argument-dependent lookup and shows the name of a failing case instead
// of the struct's bytes.
void PrintTo(const RowsCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegRows : public testing::TestWithParam<RowsCase>
{};

TEST_P(JpegRows, AreTheRowsOfTheWholeDecodingUntilTheDataEnds)
{
    const RowsCase& c = GetParam();
    cv::Mat picture(c.height, c.width, CV_8UC4);
    cv::RNG(5).fill(picture, cv::RNG::UNIFORM, 0, 256);
    const std::optional<std::string> whole = encodeJpeg(Bitmap{picture, false}, 95);
    ASSERT_TRUE(whole);
    // Taken from the whole file even when the case cuts it, so the rows before the cut are held
    // against undamaged ones.
    const cv::Mat expected = libjpegsOwnDecoding(*whole);
    ASSERT_EQ(expected.rows, c.height);
    const std::string kept = whole->substr(0, static_cast<std::size_t>(whole->size() * c.keptShare));

    JpegRgbRows rows(kept);
    ASSERT_EQ(rows.size(), cv::Size(c.width, c.height));
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 3;
    const unsigned char* previous = nullptr;
    int handedOut = 0;
    while (const unsigned char* row = rows.next()) {
        // Stops before expected is read past its last row, should the reader hand out too many.
        ASSERT_LT(handedOut, c.height);
        EXPECT_EQ(std::memcmp(row, expected.ptr(handedOut), rowBytes), 0) << "row " << handedOut;
        if (previous != nullptr) {
            // Compared only now, after next() has run again: a reader with a single row buffer
            // would have overwritten it. Rows further back are not tested.
            EXPECT_EQ(std::memcmp(previous, expected.ptr(handedOut - 1), rowBytes), 0)
                << "row " << handedOut - 1 << " changed once the next came";
        }
        previous = row;
        ++handedOut;
    }
    EXPECT_EQ(rows.next(), nullptr) << "nothing after the end";
    if (c.keptShare < 1) {
        // libjpeg itself only warns when data runs out and fills the remaining rows, so a reader
        // that ignored the warning would reach all 480.
        EXPECT_LT(handedOut, c.height) << "a cut file's last rows are never handed out";
        // Without this, a reader that refused the cut file outright would pass, as the loop would
        // compare nothing.
        EXPECT_GT(handedOut, 0);
        EXPECT_FALSE(decodeJpegRgb(kept));
    } else {
        EXPECT_EQ(handedOut, c.height);
        const std::optional<cv::Mat> decoded = decodeJpegRgb(kept);
        ASSERT_TRUE(decoded);
        for (int y = 0; y < c.height; ++y) {
            EXPECT_EQ(std::memcmp(decoded->ptr(y), expected.ptr(y), rowBytes), 0) << "row " << y;
        }
    }
}

// 1001 x 667 leaves 1 column and 3 rows over from blocks of 8, so the padding at the right and
// bottom edges must be dropped.
INSTANTIATE_TEST_SUITE_P(Files, JpegRows,
                         testing::Values(RowsCase{"OddSides", 1001, 667, 1},
                                         RowsCase{"SmallerThanABlock", 5, 3, 1},
                                         RowsCase{"CutHalfWay", 640, 480, 0.5}),
                         [](const testing::TestParamInfo<RowsCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace ulv
