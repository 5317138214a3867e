// Feeds arbitrary bytes to the band decoder, split into bands far smaller than the program's so
// that small inputs reach every phase. Whatever it accepts must be exactly what libjpeg decodes
// serially from the same bytes: a difference, or a picture libjpeg refuses, aborts.

#include "SerialJpegDecoder.h"
#include "media/JpegBands.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The scale comes from the input's length; pictures past a few megapixels only cost time.
bool readHeader(ulv::test::SerialJpegDecoder& decoder, std::string_view bytes)
{
    return decoder.readHeader(bytes, 1 + static_cast<int>(bytes.size() % 8)) &&
           std::uint64_t{decoder.info.image_width} * decoder.info.image_height <= 4'000'000;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cv::setNumThreads(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    cv::Mat banded;
    {
        ulv::test::SerialJpegDecoder decoder;
        if (!readHeader(decoder, bytes) ||
            !ulv::decodeJpegInBands(bytes, decoder.info, banded, ulv::BandSizes{512, 64})) {
            return 0;
        }
    }
    ulv::test::SerialJpegDecoder decoder;
    cv::Mat serial;
    if (!readHeader(decoder, bytes) || !decoder.readPixels(serial) || serial.size() != banded.size() ||
        cv::norm(serial, banded, cv::NORM_INF) != 0) {
        std::abort();
    }
    return 0;
}
