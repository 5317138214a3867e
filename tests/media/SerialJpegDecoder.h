#pragma once

// libjpeg's own serial decoding, the reference the band decoder is held to (its tests and its
// fuzzer): a fatal error jumps back and the call answers false.

#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <opencv2/core.hpp>

#include <csetjmp>
#include <string_view>

namespace ulv::test {

struct JpegErrors
{
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
};

struct SerialJpegDecoder
{
    jpeg_decompress_struct info{};
    JpegErrors errors;

    SerialJpegDecoder()
    {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
        };
        errors.base.output_message = [](j_common_ptr) {};
        jpeg_create_decompress(&info);
    }
    ~SerialJpegDecoder() { jpeg_destroy_decompress(&info); }
    SerialJpegDecoder(const SerialJpegDecoder&) = delete;
    SerialJpegDecoder& operator=(const SerialJpegDecoder&) = delete;

    // Reads the header and asks for what the program asks: BGRA at `eighths`/8.
    bool readHeader(std::string_view bytes, int eighths)
    {
        if (setjmp(errors.jump) != 0) {
            return false;
        }
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
            return false;
        }
        info.out_color_space = JCS_EXT_BGRA;
        info.scale_num = static_cast<unsigned int>(eighths);
        info.scale_denom = 8;
        return true;
    }

    bool readPixels(cv::Mat& pixels)
    {
        if (setjmp(errors.jump) != 0) {
            return false;
        }
        jpeg_start_decompress(&info);
        pixels.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width), CV_8UC4);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.ptr<JSAMPLE>(static_cast<int>(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        return true;
    }
};

} // namespace ulv::test
