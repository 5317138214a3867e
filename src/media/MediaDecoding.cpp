#include "media/MediaDecoding.h"
#include "media/Logging.h"

#include "media/JpegCodec.h"
#include "media/PictureLimits.h"
#include "platform/ImageMetadata.h"
#include "platform/JobSteps.h"
#include "platform/MediaTypes.h"
#include "platform/RawDeveloper.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <libheif/heif.h>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulv {

namespace {

Bitmap bitmapOf(const QImage& image)
{
    Bitmap bitmap;
    bitmap.hasAlpha = image.hasAlphaChannel();
    if (image.depth() == 64) {
        const QImage wide =
            image.convertToFormat(bitmap.hasAlpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        const cv::Mat rgba(wide.height(), wide.width(), CV_16UC4, const_cast<uchar*>(wide.constBits()),
                           static_cast<std::size_t>(wide.bytesPerLine()));
        cv::cvtColor(rgba, bitmap.pixels, cv::COLOR_RGBA2BGRA);
        return bitmap;
    }
    const QImage narrow =
        image.convertToFormat(bitmap.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const cv::Mat bgra(narrow.height(), narrow.width(), CV_8UC4, const_cast<uchar*>(narrow.constBits()),
                       static_cast<std::size_t>(narrow.bytesPerLine()));
    bitmap.pixels = bgra.clone();
    return bitmap;
}

// Enough of a file's start to tell its format: a JPEG's SOI, an ISO base media "ftyp" box.
constexpr std::size_t kSniffBytes = 64;
// No JPEG of kMaxPicturePixels takes more than four bytes a pixel; past that a file is read no
// further (a picture cut there is refused as cut short).
constexpr std::size_t kMaxJpegFileBytes = 4 * kMaxPicturePixels;

// A regular file opened for reading; a pipe or a device in its place is refused without waiting.
class OpenedFile
{
public:
    explicit OpenedFile(const std::filesystem::path& file)
        : m_descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat status
        {};
        if (m_descriptor >= 0 && (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
        m_size = static_cast<std::uint64_t>(std::max<off_t>(0, status.st_size));
    }
    ~OpenedFile()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    std::uint64_t size() const { return m_size; }

    // Up to `count` more bytes appended to `bytes`; false on a read error.
    bool readMore(std::string& bytes, std::size_t count)
    {
        const std::size_t at = bytes.size();
        bytes.resize(at + count);
        const std::optional<std::size_t> got = readInto(bytes.data() + at, count);
        bytes.resize(at + got.value_or(0));
        return got.has_value();
    }

    // Up to `count` bytes into `buffer`: how many, nothing on a read error.
    std::optional<std::size_t> readInto(char* buffer, std::size_t count)
    {
        std::size_t at = 0;
        while (at < count) {
            const ssize_t got = ::read(m_descriptor, buffer + at, count - at);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            at += static_cast<std::size_t>(got);
        }
        return at;
    }

private:
    int m_descriptor;
    std::uint64_t m_size = 0;
};

// Qt's readers refuse images over 128 MB; the largest picture allowed, at 16 bits a sample with
// alpha, needs more. Set once for the process.
void raiseReaderAllocationLimit()
{
    static const bool raised = [] {
        constexpr std::uint64_t kBytes = kMaxPicturePixels * 8;
        QImageReader::setAllocationLimit(static_cast<int>((kBytes >> 20) + 1));
        return true;
    }();
    (void)raised;
}

// Whether the picture an ordinary file (neither JPEG, RAW nor HEIF) declares is within the limit,
// read from its header only. A header that gives no size is left to the decoder, whose allocations
// Qt's limit still bounds. HEIF is checked by the platform's decoder from the one reading of its
// header.
bool declaresAllowedSize(const std::filesystem::path& file, std::string_view start)
{
    if (heif_check_filetype(reinterpret_cast<const std::uint8_t*>(start.data()),
                            static_cast<int>(start.size())) != heif_filetype_no) {
        return true;
    }
    QImageReader reader(QFile::decodeName(QByteArray(file.c_str())));
    const QSize size = reader.size();
    return !size.isValid() || withinPictureLimit(static_cast<std::uint64_t>(std::max(0, size.width())),
                                                 static_cast<std::uint64_t>(std::max(0, size.height())));
}

// A file read and its decoding next: a job that can be stopped takes its stop here, told as a step
// of its own, so that a stop that came while a large file was read does not wait for its decoding.
void readBeforeDecoding(const std::optional<CancellationToken>& cancel)
{
    if (cancel) {
        tellJobStep(JobStep::read);
        cancel->throwIfCancelled();
    }
}

// The sensor data developed by the platform's RAW developer, at half size when that still covers the
// request, and with 16-bit samples kept for a full-size picture.
std::optional<Bitmap> developedRaw(const std::filesystem::path& file, int maxPixel,
                                   const std::optional<CancellationToken>& cancel)
{
    const std::optional<DevelopedRaw> developed =
        developRaw(file, RawDevelopment{RawHalfSize::whenItCovers, maxPixel, maxPixel > 0 ? 8 : 16,
                                        kMaxPicturePixels, [&cancel] {
                                            readBeforeDecoding(cancel);
                                            tellJobStep(JobStep::decode);
                                        }});
    if (!developed) {
        return std::nullopt;
    }
    const int depth = developed->bitsPerSample == 16 ? CV_16U : CV_8U;
    Bitmap samples;
    samples.pixels = cv::Mat(developed->height, developed->width, CV_MAKETYPE(depth, developed->channels),
                             const_cast<void*>(developed->samples));
    // Reduced first, so that only the thumbnail gets its fourth channel.
    const Bitmap reduced = reducedToFit(std::move(samples), maxPixel);
    Bitmap bitmap;
    cv::cvtColor(reduced.pixels, bitmap.pixels,
                 developed->channels == 3 ? cv::COLOR_RGB2BGRA : cv::COLOR_GRAY2BGRA);
    return bitmap;
}

struct FormatCloser
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The clockwise quarter turns that stand a stream's pictures upright, from its display matrix.
int uprightQuarterTurns(const AVStream* stream)
{
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) {
        return 0;
    }
    // av_display_rotation_get gives the counter-clockwise angle the picture is to be turned by.
    const double degrees = av_display_rotation_get(matrix);
    if (!std::isfinite(degrees)) {
        return 0;
    }
    const long turns = std::lround(-degrees / 90.0);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

std::optional<Bitmap> frameToBitmap(const AVFrame& frame, const AVStream& stream, int maxPixel)
{
    if (frame.width <= 0 || frame.height <= 0) {
        return std::nullopt;
    }
    // The display size: the sample aspect ratio widens or narrows the stored pictures.
    double displayWidth = frame.width;
    const AVRational aspect =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : stream.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        displayWidth = frame.width * av_q2d(aspect);
    }
    const int turns = uprightQuarterTurns(&stream);
    cv::Size display(std::max(1, static_cast<int>(std::lround(displayWidth))), frame.height);
    cv::Size upright = turns % 2 == 1 ? cv::Size(display.height, display.width) : display;
    const cv::Size fitted = fittedSize(upright, maxPixel);
    const cv::Size target = turns % 2 == 1 ? cv::Size(fitted.height, fitted.width) : fitted;

    std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(
        sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), target.width,
                       target.height, AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr),
        sws_freeContext);
    if (!scaler) {
        return std::nullopt;
    }
    Bitmap bitmap;
    bitmap.pixels.create(target, CV_8UC4);
    std::uint8_t* planes[4] = {bitmap.pixels.data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(bitmap.pixels.step[0]), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) !=
        target.height) {
        return std::nullopt;
    }
    static constexpr int kOrientationOfTurns[4] = {1, 6, 3, 8};
    bitmap.pixels = orientedUpright(bitmap.pixels, kOrientationOfTurns[turns]);
    // A stream with alpha is rare; the frame is shown opaque, as a player shows it.
    bitmap.pixels.reshape(1, bitmap.pixels.rows * bitmap.pixels.cols).col(3).setTo(255);
    return bitmap;
}

// decodeStill; a JPEG decoded at the DCT scale `eighthsFor` gives when one is given, which then
// sets `covers` and the picture's partial `edges`.
std::optional<Bitmap> decodeStillAs(const std::filesystem::path& file, int maxPixel,
                                    const DctEighthsFor* eighthsFor, PartialEdges& edges, bool& covers,
                                    const std::optional<CancellationToken>& cancel)
{
    try {
        if (isCameraRawExtension(lowerPathExtension(file))) {
            return developedRaw(file, maxPixel, cancel);
        }
        // The first bytes choose the decoder. Only a JPEG is read into memory; the other readers
        // take from the file what their format needs, so data after the picture is never read.
        std::string bytes;
        {
            OpenedFile in(file);
            if (!in.isOpen() || !in.readMore(bytes, kSniffBytes) || bytes.empty()) {
                return std::nullopt;
            }
            if (looksLikeJpeg(bytes)) {
                // A camera's file is megabytes, read into memory that is not cleared first.
                const auto wanted = static_cast<std::size_t>(std::max<std::uint64_t>(
                    std::min<std::uint64_t>(in.size(), kMaxJpegFileBytes), bytes.size()));
                const auto whole = std::make_unique_for_overwrite<char[]>(wanted);
                std::memcpy(whole.get(), bytes.data(), bytes.size());
                const std::optional<std::size_t> rest =
                    in.readInto(whole.get() + bytes.size(), wanted - bytes.size());
                if (!rest) {
                    return std::nullopt;
                }
                const std::string_view data(whole.get(), bytes.size() + *rest);
                readBeforeDecoding(cancel);
                if (eighthsFor != nullptr) {
                    std::optional<ScaledJpeg> scaled = decodeJpegScaled(data, *eighthsFor);
                    if (!scaled) {
                        return std::nullopt;
                    }
                    covers = true;
                    edges = scaled->edges;
                    return std::move(scaled->bitmap);
                }
                return decodeJpeg(data, maxPixel);
            }
        }
        if (!declaresAllowedSize(file, bytes)) {
            return std::nullopt;
        }
        raiseReaderAllocationLimit();
        // These readers read the file as they decode it: what was read is its header.
        readBeforeDecoding(cancel);
        tellJobStep(JobStep::decode);
        // HEIF (found by content) and the ordinary formats: the platform's decoders, which apply
        // the orientation and refuse cut-off data.
        const QImage image = decodeThumbnail(file, maxPixel > 0 ? maxPixel : INT_MAX, kMaxPicturePixels);
        if (image.isNull()) {
            return std::nullopt;
        }
        return bitmapOf(image);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::system_error& error) {
        // A file that is gone or unreadable (an unmounted library): no picture, as the view shows.
        qCDebug(mediaLog, "No picture of %s: %s", file.c_str(), error.what());
        return std::nullopt;
    } catch (const std::exception& error) {
        // An allocation that failed for an absurd size, damaged data: no picture.
        qCWarning(mediaLog, "No picture of %s: %s", file.c_str(), error.what());
        return std::nullopt;
    } catch (...) {
        qCWarning(mediaLog, "No picture of %s: an exception of unknown type", file.c_str());
        return std::nullopt;
    }
}

} // namespace

std::optional<Bitmap> decodeStill(const std::filesystem::path& file, int maxPixel,
                                  const std::optional<CancellationToken>& cancel)
{
    PartialEdges edges;
    bool covers = false;
    return decodeStillAs(file, maxPixel, nullptr, edges, covers, cancel);
}

std::optional<StillForScaling> decodeStillForScaling(const std::filesystem::path& file, int maxPixel,
                                                     const DctEighthsFor& eighthsFor,
                                                     const std::optional<CancellationToken>& cancel)
{
    StillForScaling still;
    std::optional<Bitmap> bitmap =
        decodeStillAs(file, maxPixel, &eighthsFor, still.edges, still.covers, cancel);
    if (!bitmap) {
        return std::nullopt;
    }
    still.bitmap = std::move(*bitmap);
    return still;
}

std::optional<Bitmap> decodeFirstVideoFrame(const std::filesystem::path& file, int maxPixel)
{
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return std::nullopt;
    }
    const AVStream* stream = format->streams[index];
    if (stream->codecpar->width > 0 && stream->codecpar->height > 0 &&
        !withinPictureLimit(static_cast<std::uint64_t>(stream->codecpar->width),
                            static_cast<std::uint64_t>(stream->codecpar->height))) {
        return std::nullopt;
    }
    const std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return std::nullopt;
    }
    // Frame threading would hold the first picture back until several packets are in.
    decoder->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) {
        return std::nullopt;
    }
    bool draining = false;
    for (;;) {
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            return frameToBitmap(*frame, *stream, maxPixel);
        }
        if (received != AVERROR(EAGAIN) || draining) {
            return std::nullopt;
        }
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
}

} // namespace ulv
