// LibRaw's opening of a camera RAW file and the one developer of its sensor data.

#include "platform/RawDeveloper.h"

#include "platform/ImageFormats.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstddef>

namespace ulv {

namespace {

// Replaces LibRaw's default handler, which prints a message about damaged data to stderr.
void ignoreDataError(void*, const char*, int) {}

} // namespace

void image_formats::RawCloser::operator()(libraw_data_t* raw) const
{
    libraw_close(raw);
}

image_formats::OpenedRaw image_formats::openRaw(const std::filesystem::path& file)
{
    // LibRaw keeps several hundred kilobytes of state per object: one per call, on the heap.
    OpenedRaw raw(libraw_init(LIBRAW_OPTIONS_NONE));
    if (!raw) {
        return nullptr;
    }
    // Set before the file is opened, since opening already reads from it.
    libraw_set_dataerror_handler(raw.get(), ignoreDataError, nullptr);
    if (libraw_open_file(raw.get(), file.c_str()) != LIBRAW_SUCCESS) {
        return nullptr;
    }
    return raw;
}

// LibRaw's steps have a fixed order: open, unpack, process, then make the image. The settings are
// in place before unpacking, and a failed step gives none; `raw` closes the LibRaw object on every
// way out.
std::optional<DevelopedRaw> developRaw(const std::filesystem::path& file, const RawDevelopment& development)
{
    const image_formats::OpenedRaw raw = image_formats::openRaw(file);
    if (!raw) {
        return std::nullopt;
    }
    // Multiplied in 64 bits: sides of 65,535 make 4,294,836,225, more than an int holds.
    const std::uint64_t sensorPixels = std::uint64_t(raw->sizes.width) * std::uint64_t(raw->sizes.height);
    if (development.maxSensorPixels > 0 && sensorPixels > development.maxSensorPixels) {
        return std::nullopt;
    }
    libraw_output_params_t& params = raw->params;
    if (development.halfSize == RawHalfSize::always) {
        params.half_size = 1;
    } else {
        const int longest = std::max<int>(raw->sizes.width, raw->sizes.height);
        // With a longest side of 8192, a coveredPixel of 4096 is still reached by half size, while
        // 4097 needs the full size.
        params.half_size = development.coveredPixel > 0 && longest / 2 >= development.coveredPixel ? 1 : 0;
    }
    params.use_camera_wb = 1;
    params.output_bps = development.bitsPerSample;
    if (libraw_unpack(raw.get()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    // An exception from the callback passes through here, and `raw` is closed as the stack
    // unwinds.
    if (development.beforeDeveloping) {
        development.beforeDeveloping();
    }
    if (libraw_dcraw_process(raw.get()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    int error = 0;
    libraw_processed_image_t* processed = libraw_dcraw_make_mem_image(raw.get(), &error);
    if (processed == nullptr) {
        return std::nullopt;
    }
    // The developed picture is memory of its own: it outlives the LibRaw object.
    std::shared_ptr<const void> owner(processed, [](const void* image) {
        // Owned from here on, so the refusals below free the picture too. It must go back through
        // LibRaw's own call, which matches the allocation in libraw_dcraw_make_mem_image.
        libraw_dcraw_clear_mem(static_cast<libraw_processed_image_t*>(const_cast<void*>(image)));
    });
    const int width = processed->width;
    const int height = processed->height;
    const int channels = processed->colors;
    // Callers index the samples by width, height and channels without a check of their own, so the
    // block must hold them all: 6000x4000 RGB at 16 bits needs 144,000,000 bytes.
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != development.bitsPerSample ||
        width <= 0 || height <= 0 || (channels != 3 && channels != 1) ||
        processed->data_size < std::size_t(width) * std::size_t(height) * std::size_t(channels) *
                                   std::size_t(development.bitsPerSample / 8)) {
        return std::nullopt;
    }
    // `samples` points into the block that `owner` holds, so a copy of the pointer alone does not
    // keep it alive.
    return DevelopedRaw{width,           height,          channels, development.bitsPerSample,
                        processed->data, std::move(owner)};
}

} // namespace ulv
