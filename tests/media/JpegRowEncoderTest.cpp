#include "media/JpegCodec.h"
#include "platform/Libjpeg.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <optional>
#include <string>

namespace ulv {
namespace {

// Noise: every block costs hundreds of bytes, so the output outgrows any first buffer within a few
// dozen rows.
cv::Mat noise(int width, int height)
{
    cv::Mat pixels(height, width, CV_8UC4);
    cv::RNG random(7);
    random.fill(pixels, cv::RNG::UNIFORM, 0, 256);
    return pixels;
}

// The same picture through libjpeg's own memory destination, finished: what the encoder must write.
std::string libjpegsOwnEncoding(const cv::Mat& picture, int quality)
{
    jpeg_compress_struct info{};
    LibjpegErrors errors;
    useLibjpegErrors(info, errors);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::string jpeg;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(picture.cols);
        info.image_height = static_cast<JDIMENSION>(picture.rows);
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        for (int y = 0; y < picture.rows; ++y) {
            auto row = const_cast<JSAMPROW>(picture.ptr<JSAMPLE>(y));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg.assign(reinterpret_cast<const char*>(buffer), size);
    }
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

// Where an encoder is left: after `rows` rows written `band` at a time, finished or not, or after a
// write it refused.
struct DroppedEncoder
{
    const char* name;
    int rows;
    int band;
    bool finished;
    bool refusedWrite;
};

class EncoderDropped : public ::testing::TestWithParam<DroppedEncoder>
{};

// A render stopped between its bands drops its encoder half-way; so does one whose band failed.
// Each must free what the encoder holds once, whatever it has written (the output outgrew its first
// buffer after some 64 rows: the sanitizers, or the C library, see a second free of it).
TEST_P(EncoderDropped, FreesItsOutputOnceAtAnyPoint)
{
    const DroppedEncoder& at = GetParam();
    const cv::Mat picture = noise(1024, 1024);
    std::optional<std::string> jpeg;
    {
        JpegRowEncoder encoder(picture.cols, picture.rows, 96);
        for (int top = 0; top < at.rows; top += at.band) {
            ASSERT_TRUE(encoder.write(picture.rowRange(top, std::min(top + at.band, at.rows))));
        }
        if (at.refusedWrite) {
            EXPECT_FALSE(encoder.write(picture.rowRange(0, 8).colRange(0, 512))) << "rows of another width";
            EXPECT_FALSE(encoder.write(picture.rowRange(at.rows, at.rows + 8)))
                << "nothing more after a failure";
        }
        if (at.finished) {
            jpeg = encoder.finish();
        }
    }
    if (!at.finished) {
        return;
    }
    if (at.refusedWrite || at.rows < picture.rows) {
        EXPECT_FALSE(jpeg) << "a picture with rows missing is no picture";
        return;
    }
    ASSERT_TRUE(jpeg);
    // Written in bands or whole, every byte libjpeg made is there, in order.
    const std::string expected = libjpegsOwnEncoding(picture, 96);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(*jpeg == expected) << jpeg->size() << " bytes instead of " << expected.size();
    EXPECT_TRUE(encodeJpeg(Bitmap{picture, false}, 96) == expected);
}

INSTANTIATE_TEST_SUITE_P(Points, EncoderDropped,
                         ::testing::Values(DroppedEncoder{"BeforeAnyRow", 0, 1, false, false},
                                           DroppedEncoder{"AfterOneRowGroup", 16, 16, false, false},
                                           DroppedEncoder{"After64Rows", 64, 16, false, false},
                                           DroppedEncoder{"AfterABandOf512", 512, 512, false, false},
                                           DroppedEncoder{"AfterEveryRowUnfinished", 1024, 512, false, false},
                                           DroppedEncoder{"AfterARefusedBand", 512, 512, false, true},
                                           DroppedEncoder{"FinishedWithRowsMissing", 600, 200, true, false},
                                           DroppedEncoder{"FinishedAfterARefusedBand", 512, 512, true, true},
                                           DroppedEncoder{"FinishedInRowsOfOne", 1024, 1, true, false},
                                           DroppedEncoder{"FinishedInBands", 1024, 512, true, false}),
                         [](const ::testing::TestParamInfo<DroppedEncoder>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace ulv
