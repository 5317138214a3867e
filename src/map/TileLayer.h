#pragma once

// The offline tiles of the map: drawn on worker threads and kept in a bounded cache. The view asks
// for the tiles it shows; a tile not drawn yet comes back null and tileReady() follows once it is.
// Tiles the view no longer shows are dropped before a worker starts them. Main thread; the drawing
// runs on the layer's own pool, which the destructor empties and waits for.

#include "map/MapTiles.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace ulv::map {

class TileLayer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kCacheKiB = 64 * 1024; // some 250 tiles

    explicit TileLayer(std::shared_ptr<const BaseMap> map, QObject* parent = nullptr);
    ~TileLayer() override;

    // The tile when it is drawn; otherwise a null image, and the drawing starts.
    QImage tile(const TileKey& key);
    // A tile already drawn, without asking for one.
    QImage cached(const TileKey& key) const;
    // Tiles waiting for a worker that are not among `wanted` are dropped.
    void keepOnly(const std::unordered_set<TileKey>& wanted);

    std::size_t pendingCount() const { return m_pending.size(); }
    qsizetype cachedCount() const { return m_cache.count(); }

signals:
    void tileReady(ulv::map::TileKey key);

private:
    std::shared_ptr<const BaseMap> m_map;
    QThreadPool m_pool;
    QCache<std::uint64_t, QImage> m_cache{kCacheKiB};
    std::unordered_map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> m_pending; // the flag: dropped
};

} // namespace ulv::map
