// FFmpeg's libraries are loaded the first time a movie is read, not with the program: they bring more
// than a hundred codec, container and network libraries with them, and loading those took about a
// third of a second of every start. The program calls FFmpeg as usual; the functions it calls are
// defined here and pass each call on to the loaded library (platform/OnDemandLibrary.h). Should the
// libraries fail to load, every call fails as FFmpeg's own calls fail on an unreadable movie (an error
// code, a null pointer), which the callers already handle.
//
// A call to an FFmpeg function not defined here does not link: add it here.
//
// Any thread; the libraries are loaded once, by the first call.

#include "platform/OnDemandLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>

namespace {

struct Libraries
{
    void* util;
    void* codec;
    void* format;
    void* scale;
};

void* load(const char* soname)
{
    return ulv::on_demand::load(soname, "movies cannot be read");
}

const Libraries& libraries()
{
    // The versions the program was built against, by their sonames.
    static const Libraries loaded{
        load("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)),
        load("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)),
        load("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)),
        load("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)),
    };
    return loaded;
}

constexpr int kUnavailable = AVERROR(ENOSYS);

} // namespace

bool ulv::on_demand::ffmpegLoads()
{
    const Libraries& loaded = libraries();
    return loaded.util != nullptr && loaded.codec != nullptr && loaded.format != nullptr &&
           loaded.scale != nullptr;
}

// The loaded function of the enclosing definition's name, resolved once.
#define ULV_LOADED(library, name) ULV_ON_DEMAND(libraries().library, name)

extern "C" {

// libavutil

void av_log_set_level(int level)
{
    ULV_LOADED(util, av_log_set_level);
    if (loaded != nullptr) {
        loaded(level);
    }
}

int av_dict_set(AVDictionary** dictionary, const char* key, const char* value, int flags)
{
    ULV_LOADED(util, av_dict_set);
    return loaded != nullptr ? loaded(dictionary, key, value, flags) : kUnavailable;
}

AVDictionaryEntry* av_dict_get(const AVDictionary* dictionary, const char* key,
                               const AVDictionaryEntry* previous, int flags)
{
    ULV_LOADED(util, av_dict_get);
    return loaded != nullptr ? loaded(dictionary, key, previous, flags) : nullptr;
}

void av_dict_free(AVDictionary** dictionary)
{
    ULV_LOADED(util, av_dict_free);
    if (loaded != nullptr) {
        loaded(dictionary);
    }
}

double av_display_rotation_get(const int32_t matrix[9])
{
    ULV_LOADED(util, av_display_rotation_get);
    return loaded != nullptr ? loaded(matrix) : NAN;
}

AVFrame* av_frame_alloc()
{
    ULV_LOADED(util, av_frame_alloc);
    return loaded != nullptr ? loaded() : nullptr;
}

void av_frame_free(AVFrame** frame)
{
    ULV_LOADED(util, av_frame_free);
    if (loaded != nullptr) {
        loaded(frame);
    }
}

// libavformat

int avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* format,
                        AVDictionary** options)
{
    ULV_LOADED(format, avformat_open_input);
    return loaded != nullptr ? loaded(context, url, format, options) : kUnavailable;
}

void avformat_close_input(AVFormatContext** context)
{
    ULV_LOADED(format, avformat_close_input);
    if (loaded != nullptr) {
        loaded(context);
    }
}

int avformat_find_stream_info(AVFormatContext* context, AVDictionary** options)
{
    ULV_LOADED(format, avformat_find_stream_info);
    return loaded != nullptr ? loaded(context, options) : kUnavailable;
}

int av_find_best_stream(AVFormatContext* context, enum AVMediaType type, int wanted, int related,
                        const AVCodec** decoder, int flags)
{
    ULV_LOADED(format, av_find_best_stream);
    return loaded != nullptr ? loaded(context, type, wanted, related, decoder, flags) : kUnavailable;
}

int av_read_frame(AVFormatContext* context, AVPacket* packet)
{
    ULV_LOADED(format, av_read_frame);
    return loaded != nullptr ? loaded(context, packet) : kUnavailable;
}

uint8_t* av_stream_get_side_data(const AVStream* stream, enum AVPacketSideDataType type, size_t* size)
{
    ULV_LOADED(format, av_stream_get_side_data);
    return loaded != nullptr ? loaded(stream, type, size) : nullptr;
}

// libavcodec

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec)
{
    ULV_LOADED(codec, avcodec_alloc_context3);
    return loaded != nullptr ? loaded(codec) : nullptr;
}

void avcodec_free_context(AVCodecContext** context)
{
    ULV_LOADED(codec, avcodec_free_context);
    if (loaded != nullptr) {
        loaded(context);
    }
}

int avcodec_parameters_to_context(AVCodecContext* context, const AVCodecParameters* parameters)
{
    ULV_LOADED(codec, avcodec_parameters_to_context);
    return loaded != nullptr ? loaded(context, parameters) : kUnavailable;
}

int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options)
{
    ULV_LOADED(codec, avcodec_open2);
    return loaded != nullptr ? loaded(context, codec, options) : kUnavailable;
}

int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet)
{
    ULV_LOADED(codec, avcodec_send_packet);
    return loaded != nullptr ? loaded(context, packet) : kUnavailable;
}

int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame)
{
    ULV_LOADED(codec, avcodec_receive_frame);
    return loaded != nullptr ? loaded(context, frame) : kUnavailable;
}

AVPacket* av_packet_alloc()
{
    ULV_LOADED(codec, av_packet_alloc);
    return loaded != nullptr ? loaded() : nullptr;
}

void av_packet_free(AVPacket** packet)
{
    ULV_LOADED(codec, av_packet_free);
    if (loaded != nullptr) {
        loaded(packet);
    }
}

void av_packet_unref(AVPacket* packet)
{
    ULV_LOADED(codec, av_packet_unref);
    if (loaded != nullptr) {
        loaded(packet);
    }
}

// libswscale

SwsContext* sws_getContext(int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat,
                           int targetWidth, int targetHeight, enum AVPixelFormat targetFormat, int flags,
                           SwsFilter* sourceFilter, SwsFilter* targetFilter, const double* parameters)
{
    ULV_LOADED(scale, sws_getContext);
    return loaded != nullptr ? loaded(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight,
                                      targetFormat, flags, sourceFilter, targetFilter, parameters)
                             : nullptr;
}

int sws_scale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceStart,
              int sliceHeight, uint8_t* const target[], const int targetStrides[])
{
    ULV_LOADED(scale, sws_scale);
    return loaded != nullptr
               ? loaded(context, source, sourceStrides, sliceStart, sliceHeight, target, targetStrides)
               : kUnavailable;
}

void sws_freeContext(SwsContext* context)
{
    ULV_LOADED(scale, sws_freeContext);
    if (loaded != nullptr) {
        loaded(context);
    }
}

} // extern "C"
