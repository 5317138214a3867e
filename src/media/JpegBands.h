#pragma once

// Decoding of one large sequential JPEG on several threads, in bands of MCU rows that libjpeg
// decodes in parallel, each from a JPEG stream of its own, into its rows of the picture. The pixels
// are exactly those of a serial decoding.
//
// Cameras write restart markers: the coded data starts afresh (byte-aligned, DC predictions at 0)
// every few MCUs. A band starts where an interval begins a row, and its stream is the file's own
// intervals with their markers numbered anew. Where few intervals begin a row and each MCU's output
// pixels come from its own blocks alone, a band starts at any interval, its stream one interval an
// MCU row, and its MCUs are copied to where they lie.
//
// Without restart markers, where a row of MCUs begins is only known after decoding everything
// before it; each helper therefore decodes its share of the data from a guessed starting point. Huffman codes
// find their way back to the true MCU boundaries after a short while, and where a helper's decoding meets an
// MCU start another one found, the two agree from there on. Those meeting points give the exact bit position
// and DC predictions of each band of MCU rows; every band's stream is then rewritten from there (its first DC
// differences made absolute).
//
// Called on any thread, several at once; it uses OpenCV's thread pool for its helpers.

#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <opencv2/core.hpp>

#include <string_view>

namespace ulv {

// Decodes `bytes` into `pixels` (CV_8UC4, the output size of `info`) when the picture can be split:
// a single interleaved sequential Huffman scan of 8-bit samples with one or three components, no
// vertical chroma upsampling at the chosen scale, restart intervals (if any) that begin a row now
// and then or, at a scale without any chroma upsampling, fit a row of 65500 pixels, and enough data
// to be worth it.
// `info` has read the header of `bytes` (from memory) and has its output colour space (an
// extended RGB order with four bytes a pixel) and scale set. False, with `pixels` unspecified, when
// the picture is not one it splits or anything about the data is unexpected: the caller then
// decodes it serially, which also reports damaged data as it always does.
//
// Its memory is the coded data once more and at most 4096 MCU starts a share, whatever the
// picture's size (with restart markers: where each interval lies); a band's stream lives only while
// the band is decoded.
//
// `sizes` are the smallest coded data worth splitting and the smallest share of it a helper takes
// (a fuzzer splits small pictures).
struct BandSizes
{
    std::size_t minimumCodedBytes = 256 * 1024;
    // Large against the few hundred bits the decoding of a guessed start needs to fall into step.
    std::size_t minimumShareBytes = 64 * 1024;
};
bool decodeJpegInBands(std::string_view bytes, jpeg_decompress_struct& info, cv::Mat& pixels,
                       const BandSizes& sizes = {});

// Whether bands win over a serial decoding of a file of `fileBytes` here and now: they are not
// switched off (ULV_JPEG_BANDS=0), the file is large, and OpenCV's pool has at least four threads
// on cores the system's load leaves free. On fewer, the helpers' parsing and the band copies cost
// more than they save. ULV_JPEG_BANDS=1 takes them for every large file whatever the load (to
// measure them on a busy machine).
bool bandsPayOff(std::size_t fileBytes);

} // namespace ulv
