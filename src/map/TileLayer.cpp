/*
 * Draws missing tiles on a small pool and passes each picture back by a queued call, so the cache
 * and the pending table are touched only on the layer's own thread. Each request shares a flag
 * with its worker, which tests it once, before drawing; a tile dropped later than that is still
 * drawn, cached and announced.
 */
#include "map/TileLayer.h"

#include <QMetaObject>
#include <QThread>

namespace ulv::map {

TileLayer::TileLayer(std::shared_ptr<const BaseMap> map, QObject* parent)
    : QObject(parent), m_map(std::move(map))
{
    // Two workers leave the rest of a small machine to the window and the thumbnails.
    m_pool.setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount() - 1)));
}

TileLayer::~TileLayer()
{
    // The flags stop jobs that have not begun drawing; the wait is needed because running jobs
    // still use this object.
    for (auto& [key, dropped] : m_pending) {
        dropped->store(true);
    }
    m_pool.clear();
    m_pool.waitForDone();
}

QImage TileLayer::cached(const TileKey& key) const
{
    const QImage* image = m_cache.object(key.packed());
    return image ? *image : QImage();
}

QImage TileLayer::tile(const TileKey& key)
{
    if (const QImage* image = m_cache.object(key.packed())) {
        return *image;
    }
    const std::uint64_t packed = key.packed();
    // Repeated paints while a tile is being drawn start no second job.
    if (m_pending.contains(packed)) {
        return {};
    }
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    m_pending.emplace(packed, dropped);
    m_pool.start([this, key, dropped, map = m_map] {
        if (dropped->load()) {
            return;
        }
        QImage image = renderTile(*map, key);
        QMetaObject::invokeMethod(
            this,
            [this, key, dropped, image = std::move(image)] {
                const auto found = m_pending.find(key.packed());
                // A tile dropped during its drawing may have been asked for again; the entry then
                // holds another flag and belongs to the newer job.
                if (found != m_pending.end() && found->second == dropped) {
                    m_pending.erase(found);
                }
                m_cache.insert(key.packed(), new QImage(image),
                               static_cast<qsizetype>(image.sizeInBytes() / 1024));
                emit tileReady(key);
            },
            Qt::QueuedConnection);
    });
    return {};
}

void TileLayer::keepOnly(const std::unordered_set<TileKey>& wanted)
{
    std::unordered_set<std::uint64_t> keys;
    for (const TileKey& key : wanted) {
        keys.insert(key.packed());
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (keys.contains(it->first)) {
            ++it;
        } else {
            it->second->store(true);
            it = m_pending.erase(it);
        }
    }
}

} // namespace ulv::map

#include "moc_TileLayer.cpp"
