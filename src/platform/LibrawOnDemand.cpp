// LibRaw is loaded the first time a camera RAW file is read (or asked whether it reads Sigma's X3F),
// not with the program. The functions of its C interface the program calls are defined here and pass
// each call on to the loaded library (platform/OnDemandLibrary.h). Without the library no RAW file
// opens (libraw_init gives no object, as when LibRaw runs out of memory), which the callers already
// handle, and LibRaw reports no capabilities.
//
// A call to a LibRaw function not defined here does not link: add it here.
//
// Any thread; the library is loaded once, by the first call.

#include "platform/OnDemandLibrary.h"

#include <libraw/libraw.h>

#define ULV_TEXT(value) #value
#define ULV_NUMBER_TEXT(value) ULV_TEXT(value)

namespace {

// libtool's soname: current minus age.
static_assert(LIBRAW_SHLIB_AGE == 0, "LibRaw's soname is no longer its current interface number");

void* libraw()
{
    // The thread-safe build, as the program is built against.
    static void* const library = ulv::on_demand::load("libraw_r.so." ULV_NUMBER_TEXT(LIBRAW_SHLIB_CURRENT),
                                                      "camera RAW photos cannot be read");
    return library;
}

} // namespace

bool ulv::on_demand::librawLoads()
{
    return libraw() != nullptr;
}

extern "C" {

libraw_data_t* libraw_init(unsigned int flags)
{
    ULV_ON_DEMAND(libraw(), libraw_init);
    return loaded != nullptr ? loaded(flags) : nullptr;
}

void libraw_close(libraw_data_t* raw)
{
    ULV_ON_DEMAND(libraw(), libraw_close);
    if (loaded != nullptr) {
        loaded(raw);
    }
}

unsigned libraw_capabilities()
{
    ULV_ON_DEMAND(libraw(), libraw_capabilities);
    return loaded != nullptr ? loaded() : 0;
}

void libraw_set_dataerror_handler(libraw_data_t* raw, data_callback handler, void* data)
{
    ULV_ON_DEMAND(libraw(), libraw_set_dataerror_handler);
    if (loaded != nullptr) {
        loaded(raw, handler, data);
    }
}

int libraw_open_file(libraw_data_t* raw, const char* file)
{
    ULV_ON_DEMAND(libraw(), libraw_open_file);
    return loaded != nullptr ? loaded(raw, file) : LIBRAW_UNSPECIFIED_ERROR;
}

int libraw_adjust_sizes_info_only(libraw_data_t* raw)
{
    ULV_ON_DEMAND(libraw(), libraw_adjust_sizes_info_only);
    return loaded != nullptr ? loaded(raw) : LIBRAW_UNSPECIFIED_ERROR;
}

int libraw_unpack_thumb(libraw_data_t* raw)
{
    ULV_ON_DEMAND(libraw(), libraw_unpack_thumb);
    return loaded != nullptr ? loaded(raw) : LIBRAW_UNSPECIFIED_ERROR;
}

int libraw_unpack(libraw_data_t* raw)
{
    ULV_ON_DEMAND(libraw(), libraw_unpack);
    return loaded != nullptr ? loaded(raw) : LIBRAW_UNSPECIFIED_ERROR;
}

int libraw_dcraw_process(libraw_data_t* raw)
{
    ULV_ON_DEMAND(libraw(), libraw_dcraw_process);
    return loaded != nullptr ? loaded(raw) : LIBRAW_UNSPECIFIED_ERROR;
}

libraw_processed_image_t* libraw_dcraw_make_mem_image(libraw_data_t* raw, int* error)
{
    ULV_ON_DEMAND(libraw(), libraw_dcraw_make_mem_image);
    if (loaded == nullptr) {
        if (error != nullptr) {
            *error = LIBRAW_UNSPECIFIED_ERROR;
        }
        return nullptr;
    }
    return loaded(raw, error);
}

void libraw_dcraw_clear_mem(libraw_processed_image_t* image)
{
    ULV_ON_DEMAND(libraw(), libraw_dcraw_clear_mem);
    if (loaded != nullptr) {
        loaded(image);
    }
}

} // extern "C"
