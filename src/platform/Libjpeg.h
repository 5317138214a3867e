#pragma once

// What the program's libjpeg decoders share: their error handling (a fatal error jumps back to the
// caller's setjmp, since libjpeg's error_exit must not return; nothing is printed; the warnings that
// say the data ended before the picture was complete are noted) and the reading of the header with
// the Exif orientation. Header only: its includer links libjpeg.
//
// Any thread; one LibjpegErrors per decoder.

#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jerror.h>
#include <jpeglib.h>

#include "platform/JpegSegments.h"

#include <csetjmp>
#include <cstddef>
#include <string_view>

namespace ulv {

struct LibjpegErrors
{
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    // The data stopped, or met a marker (an end marker appended to a cut file), before the picture was
    // complete: a decoder fills the rest with grey and reports success. Other warnings, such as stray
    // bytes before a marker, are common in camera files and harmless.
    bool endedEarly = false;
};

namespace libjpeg_errors {

inline void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<LibjpegErrors*>(info->err)->jump, 1);
}

inline void noteWarning(j_common_ptr info, int level)
{
    const int code = info->err->msg_code;
    if (level == -1 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        reinterpret_cast<LibjpegErrors*>(info->err)->endedEarly = true;
    }
}

inline void stayQuiet(j_common_ptr) {}

} // namespace libjpeg_errors

// Gives the decoder (or encoder) `errors`; the caller calls setjmp(errors.jump) before its first
// libjpeg call, and everything that must outlive a jump lives in objects made before that.
template <typename Codec> void useLibjpegErrors(Codec& info, LibjpegErrors& errors)
{
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = libjpeg_errors::jumpBack;
    errors.base.emit_message = libjpeg_errors::noteWarning;
    errors.base.output_message = libjpeg_errors::stayQuiet;
}

// Makes the decoder over `size` bytes at `data` (`created` set once there is one to destroy), keeps
// its Exif blocks and reads the header; `orientation` gets the Exif orientation when one is written.
// False when the header is not a JPEG header. Called after setjmp, as every libjpeg call.
inline bool readJpegHeader(jpeg_decompress_struct& info, bool& created, const void* data, std::size_t size,
                           int& orientation)
{
    jpeg_create_decompress(&info);
    created = true;
    jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        const int found = exifOrientation(
            std::string_view(reinterpret_cast<const char*>(marker->data), marker->data_length));
        if (found != 1) {
            orientation = found;
        }
    }
    return true;
}

} // namespace ulv
