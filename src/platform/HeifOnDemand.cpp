// libheif is loaded the first time a file that may be HEIF is read, not with the program: it brings
// its HEVC and AV1 codecs (x265, libde265, libaom, dav1d) with it. The functions the program calls are
// defined here and pass each call on to the loaded library (platform/OnDemandLibrary.h). Without the
// library every call fails as libheif's own calls fail on a file it cannot read (an error, a null
// pointer), which the callers already handle, and HEIC, HEIF and AVIF photos are not read.
//
// A call to a libheif function not defined here does not link: add it here.
//
// Any thread; the library is loaded once, by the first call that needs it.

#include "platform/OnDemandLibrary.h"

#include <libheif/heif.h>
#include <libheif/heif_version.h>

#include <cstdint>
#include <cstring>

namespace {

// The soname of every libheif 1.x.
static_assert((LIBHEIF_NUMERIC_VERSION >> 24) == 1, "libheif's soname has changed");

void* libheif()
{
    static void* const library = [] {
        void* loaded = ulv::on_demand::load("libheif.so.1", "HEIC, HEIF and AVIF photos cannot be read");
        // Once per process, as libheif asks, before any other call: it registers its codecs.
        if (auto* init = ulv::on_demand::resolve<decltype(::heif_init)>(loaded, "heif_init")) {
            init(nullptr);
        }
        return loaded;
    }();
    return library;
}

constexpr heif_error kUnavailable = {heif_error_Plugin_loading_error, heif_suberror_Plugin_loading_error,
                                     "libheif could not be loaded"};

} // namespace

bool ulv::on_demand::heifLoads()
{
    return libheif() != nullptr;
}

extern "C" {

heif_filetype_result heif_check_filetype(const uint8_t* data, int len)
{
    // Only data that starts with an ISO base media file type box can be HEIF; libheif itself answers
    // "no" for anything else, so that is answered without loading it.
    if (len >= 8 && std::memcmp(data + 4, "ftyp", 4) != 0) {
        return heif_filetype_no;
    }
    ULV_ON_DEMAND(libheif(), heif_check_filetype);
    return loaded != nullptr ? loaded(data, len) : heif_filetype_maybe;
}

heif_context* heif_context_alloc()
{
    ULV_ON_DEMAND(libheif(), heif_context_alloc);
    return loaded != nullptr ? loaded() : nullptr;
}

void heif_context_free(heif_context* context)
{
    ULV_ON_DEMAND(libheif(), heif_context_free);
    if (loaded != nullptr) {
        loaded(context);
    }
}

heif_error heif_context_read_from_file(heif_context* context, const char* filename,
                                       const heif_reading_options* options)
{
    ULV_ON_DEMAND(libheif(), heif_context_read_from_file);
    return loaded != nullptr ? loaded(context, filename, options) : kUnavailable;
}

heif_error heif_context_get_primary_image_handle(heif_context* context, heif_image_handle** handle)
{
    ULV_ON_DEMAND(libheif(), heif_context_get_primary_image_handle);
    return loaded != nullptr ? loaded(context, handle) : kUnavailable;
}

void heif_image_handle_release(const heif_image_handle* handle)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_release);
    if (loaded != nullptr) {
        loaded(handle);
    }
}

int heif_image_handle_get_width(const heif_image_handle* handle)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_width);
    return loaded != nullptr ? loaded(handle) : 0;
}

int heif_image_handle_get_height(const heif_image_handle* handle)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_height);
    return loaded != nullptr ? loaded(handle) : 0;
}

int heif_image_handle_get_ispe_width(const heif_image_handle* handle)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_ispe_width);
    return loaded != nullptr ? loaded(handle) : 0;
}

int heif_image_handle_get_ispe_height(const heif_image_handle* handle)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_ispe_height);
    return loaded != nullptr ? loaded(handle) : 0;
}

int heif_image_handle_has_alpha_channel(const heif_image_handle* handle)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_has_alpha_channel);
    return loaded != nullptr ? loaded(handle) : 0;
}

int heif_image_handle_get_list_of_metadata_block_IDs(const heif_image_handle* handle, const char* typeFilter,
                                                     heif_item_id* ids, int count)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_list_of_metadata_block_IDs);
    return loaded != nullptr ? loaded(handle, typeFilter, ids, count) : 0;
}

size_t heif_image_handle_get_metadata_size(const heif_image_handle* handle, heif_item_id id)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_metadata_size);
    return loaded != nullptr ? loaded(handle, id) : 0;
}

heif_error heif_image_handle_get_metadata(const heif_image_handle* handle, heif_item_id id, void* data)
{
    ULV_ON_DEMAND(libheif(), heif_image_handle_get_metadata);
    return loaded != nullptr ? loaded(handle, id, data) : kUnavailable;
}

heif_decoding_options* heif_decoding_options_alloc()
{
    ULV_ON_DEMAND(libheif(), heif_decoding_options_alloc);
    return loaded != nullptr ? loaded() : nullptr;
}

void heif_decoding_options_free(heif_decoding_options* options)
{
    ULV_ON_DEMAND(libheif(), heif_decoding_options_free);
    if (loaded != nullptr) {
        loaded(options);
    }
}

heif_error heif_decode_image(const heif_image_handle* handle, heif_image** image, heif_colorspace colorspace,
                             heif_chroma chroma, const heif_decoding_options* options)
{
    ULV_ON_DEMAND(libheif(), heif_decode_image);
    return loaded != nullptr ? loaded(handle, image, colorspace, chroma, options) : kUnavailable;
}

void heif_image_release(const heif_image* image)
{
    ULV_ON_DEMAND(libheif(), heif_image_release);
    if (loaded != nullptr) {
        loaded(image);
    }
}

int heif_image_get_width(const heif_image* image, heif_channel channel)
{
    ULV_ON_DEMAND(libheif(), heif_image_get_width);
    return loaded != nullptr ? loaded(image, channel) : -1;
}

int heif_image_get_height(const heif_image* image, heif_channel channel)
{
    ULV_ON_DEMAND(libheif(), heif_image_get_height);
    return loaded != nullptr ? loaded(image, channel) : -1;
}

const uint8_t* heif_image_get_plane_readonly(const heif_image* image, heif_channel channel, int* stride)
{
    ULV_ON_DEMAND(libheif(), heif_image_get_plane_readonly);
    return loaded != nullptr ? loaded(image, channel, stride) : nullptr;
}

} // extern "C"
