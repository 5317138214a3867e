#pragma once

// `PhotoRenderer`: the program's shared image renderer, one of its serial services. It makes the
// edited thumbnails every screen shows and the full-size edited JPEG of the copy export: it reads
// the file (MediaDecoding.h), applies the photo's edits (AdjustmentChain.h) and keeps finished
// thumbnails in a memory cache, so a repeated request is answered without reading the file.
//
// Threads: one service thread runs the requests one at a time, in the order they arrive. A video's
// first frame is read on a separate pool, and the service goes on with other requests meanwhile;
// the video request continues on the service when its frame is there. The functions below may be
// called from any thread; they return at once with a future that the service fulfils. A thumbnail
// future that is cancelled before its turn comes is skipped.

#include "catalog/CatalogRecords.h"
#include "media/LinearImage.h"
#include "media/ThumbnailCache.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ulv {

struct PhotoRendererOptions
{
    std::size_t cacheCostLimit = ThumbnailCache::kDefaultCostLimit;
    std::size_t cacheCountLimit = ThumbnailCache::kDefaultCountLimit;
};

class PhotoRenderer
{
public:
    static constexpr int kExportQuality = 94;

    // The process-wide instance, made on first use.
    static PhotoRenderer& shared();

    explicit PhotoRenderer(PhotoRendererOptions options = {});
    // Finishes the running request; requests still waiting end without a result.
    ~PhotoRenderer();
    // The same without destroying the object: later requests end at once without a result. The
    // shared instance is shut down when the application object is destroyed.
    void shutDown();
    PhotoRenderer(const PhotoRenderer&) = delete;
    PhotoRenderer& operator=(const PhotoRenderer&) = delete;

    // An upright thumbnail of `url` whose longer side is at most maxPixel, with `adjustments`
    // applied (a video: its first frame). A null image when the file cannot be read, decoded or has
    // no frame; failures are not cached, so a later request tries again. `revision` names the
    // content version the caller knows (a checksum, which may still be empty).
    QFuture<QImage> thumbnail(std::filesystem::path url, std::string revision, Adjustments adjustments,
                              bool video, int maxPixel);

    // The whole picture of an image file, upright, with `adjustments` applied, as JPEG bytes of
    // quality 94 without any of the source's metadata. A picture with transparency is laid on white.
    // The future holds CatalogError::format when the file cannot be read or decoded, or encoding
    // fails.
    QFuture<QByteArray> exportEditedJPEG(std::filesystem::path url, Adjustments adjustments);

    // The cache key: path, revision, maxPixel, the compact JSON of the edits (empty when they cannot
    // be encoded) and the file's size and modification time as the renderer finds them now, so that
    // a file replaced before its checksum is known never hands out the old picture.
    static std::string thumbnailKey(const std::filesystem::path& url, const std::string& revision,
                                    int maxPixel, const Adjustments& adjustments);

    // The frame of `source` with the edits applied, in 8-bit sRGB (any thread).
    static Bitmap render(const Bitmap& source, const Adjustments& adjustments);
    // The export's work, done on the calling thread; throws CatalogError::format.
    static QByteArray renderJpeg(const std::filesystem::path& url, const Adjustments& adjustments);

    ThumbnailCache& cache() { return m_cache; }
    // How many times a file was decoded since the renderer was made (tests and the benchmark).
    std::uint64_t decodeCount() const { return m_decodes.load(); }

private:
    void enqueue(std::function<void()> job);
    void serve();
    QImage finishThumbnail(const std::optional<Bitmap>& decoded, const Adjustments& adjustments,
                           const std::string& key);

    ThumbnailCache m_cache;
    std::atomic<std::uint64_t> m_decodes{0};
    QThreadPool m_videoPool;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_service;
};

// The bitmap as a QImage that owns its pixels (Format_RGB32, or ARGB32_Premultiplied with alpha).
QImage toQImage(const Bitmap& bitmap);

} // namespace ulv
