/*
 * Turns image files into edited thumbnails and JPEG bytes on one service thread. thumbnail and
 * exportEditedJPEG wrap a request in a job with its own promise and put it in m_jobs; serve takes
 * the jobs out in order and runs them. A thumbnail job builds its key, asks m_cache, and on a miss
 * decodes, renders and stores the picture; a video decodes on m_videoPool and comes back through
 * enqueue as a second job. m_mutex guards m_jobs and m_stopping, while m_decodes is atomic because
 * pool threads count too.
 */
#include "media/PhotoRenderer.h"
#include "media/Logging.h"

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "media/AdjustmentChain.h"
#include "media/JpegCodec.h"
#include "media/MediaDecoding.h"

#include <QCoreApplication>
#include <QPromise>

#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace ulv {

namespace {

std::string editsText(const Adjustments& adjustments)
{
    try {
        json::JsonWriter writer(json::Layout::compact);
        encode(writer, adjustments);
        return writer.take();
    } catch (const json::JsonEncodeError& error) {
        qCWarning(mediaLog, "Edits left out of a thumbnail's key: %s", error.what());
        return {};
    }
}

// Size and modification time as one text: 2048 bytes changed at second 1700000000 and 5 ns give
// 2048:1700000000.5. The nanoseconds are not padded, which is enough for a text that is only
// compared for equality. A file that stat cannot reach gives an empty text.
std::string fileVersion(const std::filesystem::path& url)
{
    struct stat status
    {};
    if (::stat(url.c_str(), &status) != 0) {
        return {};
    }
    return std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

Bitmap laidOnWhite(Bitmap bitmap)
{
    if (!bitmap.hasAlpha) {
        return bitmap;
    }
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* pixel = bitmap.pixels.ptr<std::uint8_t>(y);
        for (int x = 0; x < bitmap.width(); ++x, pixel += 4) {
            const int alpha = pixel[3];
            for (int c = 0; c < 3; ++c) {
                // Straight alpha over white; the 127 makes the division round to the nearest
                // value. A black channel at alpha 128 gives (0 + 32385 + 127) / 255 = 127, alpha 0
                // gives 255 and alpha 255 keeps the value.
                pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 255 * (255 - alpha) + 127) / 255);
            }
            pixel[3] = 255;
        }
    }
    bitmap.hasAlpha = false;
    return bitmap;
}

} // namespace

QImage toQImage(const Bitmap& source)
{
    const Bitmap bitmap = toDepth8(source);
    // Only an opaque picture in one continuous block is handed over as it is; one with alpha still
    // has to be premultiplied below.
    if (!bitmap.hasAlpha && bitmap.pixels.isContinuous() && !bitmap.pixels.empty()) {
        // The image takes over the pixels instead of copying them.
        auto* owner = new cv::Mat(bitmap.pixels);
        // The Mat on the heap holds a reference to the pixel block. The cleanup function deletes
        // it when the last QImage sharing the block goes, so the pixels outlive the local bitmap.
        return QImage(
            owner->data, owner->cols, owner->rows, static_cast<qsizetype>(owner->step[0]),
            QImage::Format_RGB32, [](void* pixels) { delete static_cast<cv::Mat*>(pixels); }, owner);
    }
    QImage image(bitmap.width(), bitmap.height(),
                 bitmap.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    const auto rowBytes = static_cast<std::size_t>(bitmap.width()) * 4u;
    for (int y = 0; y < bitmap.height(); ++y) {
        // Copied row by row, because the rows of the two images may be spaced differently.
        std::memcpy(image.scanLine(y), bitmap.pixels.ptr(y), rowBytes);
    }
    return bitmap.hasAlpha ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : image;
}

PhotoRenderer& PhotoRenderer::shared()
{
    // Stopped when the application object goes, before static objects that a running request may
    // still use (the decoders' tables) are destroyed; the object itself is never destroyed.
    static PhotoRenderer* const instance = [] {
        auto* renderer = new PhotoRenderer;
        // Runs only when the application object goes; the static is set by then, so calling
        // shared() there does not re-enter this initialiser.
        qAddPostRoutine([] { shared().shutDown(); });
        return renderer;
    }();
    return *instance;
}

PhotoRenderer::PhotoRenderer(PhotoRendererOptions options)
    : m_cache(options.cacheCostLimit, options.cacheCountLimit)
{
    m_videoPool.setMaxThreadCount(2);
    m_service = std::thread([this] { serve(); });
}

PhotoRenderer::~PhotoRenderer()
{
    shutDown();
}

// May run twice, as when the destructor follows an explicit call: joinable() is false the second
// time. It must not be called from the service thread, which would then wait for itself.
void PhotoRenderer::shutDown()
{
    // Frames still being read queue their continuation first; it is dropped below.
    m_videoPool.waitForDone();
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so that serve cannot test its condition, miss the change and sleep
        // through the notification.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_service.joinable()) {
        m_service.join();
    }
}

void PhotoRenderer::enqueue(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            // Dropping the job ends its promise without a result.
            return;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void PhotoRenderer::serve()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                // Waiting requests are dropped; their promises end without a result.
                m_jobs.clear();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run without the lock, so other threads can queue meanwhile and a job may itself call
        // enqueue. Nothing is caught here: an exception that leaves a job would end the process.
        job();
    }
}

std::string PhotoRenderer::thumbnailKey(const std::filesystem::path& url, const std::string& revision,
                                        int maxPixel, const Adjustments& adjustments)
{
    return url.string() + "|" + revision + "|" + std::to_string(maxPixel) + "|" + editsText(adjustments) +
           "|" + fileVersion(url);
}

Bitmap PhotoRenderer::render(const Bitmap& source, const Adjustments& adjustments)
{
    // When changesPixels says no, the picture stays in 8 bits and only framed is applied, without
    // the trip through linear light and back.
    if (!changesPixels(adjustments)) {
        Bitmap bitmap = toDepth8(source);
        bitmap.pixels = framed(bitmap.pixels, adjustments);
        return bitmap;
    }
    return toBitmap8(applyAdjustments(toLinear(source), adjustments));
}

// The common end of still and video requests, run on the service thread. A failure here becomes a
// null image rather than an exception, so the job can still add a result and finish its promise.
QImage PhotoRenderer::finishThumbnail(const std::optional<Bitmap>& decoded, const Adjustments& adjustments,
                                      const std::string& key)
{
    if (!decoded) {
        return {};
    }
    try {
        QImage image = toQImage(render(*decoded, adjustments));
        if (!image.isNull()) {
            m_cache.insert(key, image);
        }
        return image;
    } catch (const std::exception& error) {
        // An allocation that failed: no picture, and nothing cached.
        qCWarning(mediaLog, "No thumbnail drawn: %s", error.what());
        return {};
    } catch (...) {
        qCWarning(mediaLog, "No thumbnail drawn: an exception of unknown type");
        return {};
    }
}

QFuture<QImage> PhotoRenderer::thumbnail(std::filesystem::path url, std::string revision,
                                         Adjustments adjustments, bool video, int maxPixel)
{
    // QPromise can only be moved, while std::function needs a target it can copy, hence the shared
    // pointer. A video request also passes the same promise on from closure to closure.
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    enqueue([this, promise, url = std::move(url), revision = std::move(revision),
             adjustments = std::move(adjustments), video, maxPixel]() {
        // Cancellation is tested only here; a request past this point runs to its end, a video's
        // second job included.
        if (promise->isCanceled()) {
            promise->finish();
            return;
        }
        // Made before decoding: if the file is replaced in between, the new picture is stored
        // under the old size and time, and the next request, which finds other values, decodes
        // again.
        const std::string key = thumbnailKey(url, revision, maxPixel, adjustments);
        if (std::optional<QImage> cached = m_cache.find(key)) {
            promise->addResult(*cached);
            promise->finish();
            return;
        }
        if (!video) {
            ++m_decodes;
            promise->addResult(finishThumbnail(decodeStill(url, maxPixel), adjustments, key));
            promise->finish();
            return;
        }
        // The frame is read off the service; the rest of the request queues behind whatever arrived
        // meanwhile.
        m_videoPool.start([this, promise, url, adjustments, key, maxPixel]() {
            ++m_decodes;
            // Shared, so that the closure queued below copies a pointer and not the frame.
            auto frame = std::make_shared<std::optional<Bitmap>>(decodeFirstVideoFrame(url, maxPixel));
            enqueue([this, promise, frame, adjustments, key]() {
                promise->addResult(finishThumbnail(*frame, adjustments, key));
                promise->finish();
            });
        });
    });
    return future;
}

QByteArray PhotoRenderer::renderJpeg(const std::filesystem::path& url, const Adjustments& adjustments)
{
    // Outside the try: whatever decodeStill throws reaches the caller unchanged, while a standard
    // exception from rendering or encoding is logged and becomes CatalogError::format.
    std::optional<Bitmap> decoded = decodeStill(url, 0);
    if (!decoded) {
        throw CatalogError(CatalogError::Case::format);
    }
    std::optional<std::string> bytes;
    try {
        // JPEG has no alpha channel, so transparency has to be resolved before encoding.
        bytes = encodeJpeg(laidOnWhite(render(*decoded, adjustments)), kExportQuality);
    } catch (const std::exception& error) {
        qCWarning(mediaLog, "No copy of %s encoded: %s", url.c_str(), error.what());
        bytes.reset();
    }
    if (!bytes) {
        throw CatalogError(CatalogError::Case::format);
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

// Neither the cache nor a cancel is looked at here, so each request that is run decodes its file
// in full.
QFuture<QByteArray> PhotoRenderer::exportEditedJPEG(std::filesystem::path url, Adjustments adjustments)
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    enqueue([this, promise, url = std::move(url), adjustments = std::move(adjustments)]() {
        try {
            ++m_decodes;
            promise->addResult(renderJpeg(url, adjustments));
        } catch (...) {
            // Carried by the future and thrown again where the result is asked for; the promise
            // still has to be finished afterwards.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace ulv
