#pragma once

// The renderer's memory cache of finished thumbnails: text key to image, bounded by a total cost
// (width x height x 4 bytes per image) and a number of entries; the least recently used entries go
// first when a limit is reached.
//
// Safe to use from any thread (one lock).

#include <QImage>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ulv {

class ThumbnailCache
{
public:
    static constexpr std::size_t kDefaultCostLimit = 167772160; // 160 MiB
    static constexpr std::size_t kDefaultCountLimit = 180;

    explicit ThumbnailCache(std::size_t costLimit = kDefaultCostLimit,
                            std::size_t countLimit = kDefaultCountLimit);

    static std::size_t costOf(const QImage& image);

    std::optional<QImage> find(const std::string& key);
    // An image larger than the whole cost limit is not kept.
    void insert(const std::string& key, const QImage& image);

    std::size_t count() const;
    std::size_t totalCost() const;
    std::size_t costLimit() const { return m_costLimit; }
    std::size_t countLimit() const { return m_countLimit; }

private:
    struct Entry
    {
        std::string key;
        QImage image;
        std::size_t cost = 0;
    };

    void evictBeyondLimits();

    const std::size_t m_costLimit;
    const std::size_t m_countLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::size_t m_totalCost = 0;
};

} // namespace ulv
