#include "platform/VideoMetadata.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace ulv {

namespace {

void silenceFfmpeg()
{
    static std::once_flag once;
    // A damaged movie is ordinary input; FFmpeg would describe each one on standard error.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Demuxers of movie containers and elementary video streams; playlists and reference formats
// (hls, concat, dash, image sequences) are left out.
constexpr auto kMovieDemuxers =
    "mov,mp4,avi,mpeg,mpegts,mpegvideo,matroska,webm,ogg,asf,flv,dv,mxf,rm,nut,ivf,"
    "h264,hevc,m4v,wtv,flic";

struct FormatContextCloser
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number written by count digits at text[at], or -1.
int digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "+HHMM" at the end becomes "+HH:MM"; anything else is returned unchanged.
std::string withColonInOffset(std::string text)
{
    const std::size_t n = text.size();
    if (n >= 5 && (text[n - 5] == '+' || text[n - 5] == '-') && digits(text, n - 4, 4) >= 0 && n > 19 &&
        text[10] == 'T') {
        return text.substr(0, n - 2) + ":" + text.substr(n - 2);
    }
    return text;
}

// A negative size would be a broken header; its magnitude is taken, as for a mirrored track.
std::int64_t sideLength(int value)
{
    return std::llabs(static_cast<long long>(value));
}

} // namespace

bool isInternetDateTime(std::string_view text)
{
    // yyyy-MM-ddTHH:mm:ss
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return false;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    std::size_t at = 19;
    if (text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        if (at == start) {
            return false;
        }
    }
    const std::string_view zone = text.substr(at);
    if (zone == "Z") {
        return true;
    }
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
        return false;
    }
    const int zoneHours = digits(zone, 1, 2);
    const int zoneMinutes = digits(zone, 4, 2);
    return zoneHours >= 0 && zoneHours <= 23 && zoneMinutes >= 0 && zoneMinutes <= 59;
}

VideoMetadataResult readVideoMetadata(const std::filesystem::path& file, bool quick)
{
    silenceFfmpeg();
    VideoMetadataResult result;

    // A "movie" may really be a playlist (HLS, ffconcat) that makes FFmpeg open other files or fetch
    // URLs: only local files and containers of single movies are allowed. "file:" keeps a name with
    // a colon from being read as a protocol.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kMovieDemuxers, 0);
    AVFormatContext* opened = nullptr;
    const std::string url = "file:" + file.string();
    const int status = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        return result;
    }
    const std::unique_ptr<AVFormatContext, FormatContextCloser> context(opened);

    if (!quick) {
        if (avformat_find_stream_info(context.get(), nullptr) < 0) {
            return result;
        }
        if (context->duration != AV_NOPTS_VALUE) {
            const double seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
            if (std::isfinite(seconds) && seconds >= 0) {
                result.durationSeconds = seconds;
            }
        }
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
                (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
                continue;
            }
            result.naturalWidth = sideLength(stream->codecpar->width);
            result.naturalHeight = sideLength(stream->codecpar->height);
            break;
        }
    }

    for (const char* key : {"creation_time", "com.apple.quicktime.creationdate"}) {
        const AVDictionaryEntry* entry = av_dict_get(context->metadata, key, nullptr, AV_DICT_MATCH_CASE);
        if (entry != nullptr && entry->value != nullptr && entry->value[0] != '\0') {
            result.creationDates.push_back(withColonInOffset(entry->value));
        }
    }
    result.ok = true;
    return result;
}

} // namespace ulv
