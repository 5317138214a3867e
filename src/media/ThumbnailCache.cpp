/*
 * Keeps images in a list ordered by last use and a map from key to list position, both changed
 * together under m_mutex. find moves its hit to the front, insert adds at the front, and
 * evictBeyondLimits, which expects the lock to be held, drops from the back.
 */
#include "media/ThumbnailCache.h"

namespace ulv {

ThumbnailCache::ThumbnailCache(std::size_t costLimit, std::size_t countLimit)
    : m_costLimit(costLimit), m_countLimit(countLimit)
{}

std::size_t ThumbnailCache::costOf(const QImage& image)
{
    return static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4u;
}

std::optional<QImage> ThumbnailCache::find(const std::string& key)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found == m_index.end()) {
        return std::nullopt;
    }
    // splice relinks the node without copying it, so the iterator kept in the map stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->image;
}

void ThumbnailCache::insert(const std::string& key, const QImage& image)
{
    const std::size_t cost = costOf(image);
    if (cost > m_costLimit || m_countLimit == 0) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    // An older entry under the key must go first: emplace would not overwrite it, and its cost
    // would stay in the total.
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_totalCost -= found->second->cost;
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    m_entries.push_front(Entry{key, image, cost});
    m_index.emplace(key, m_entries.begin());
    m_totalCost += cost;
    evictBeyondLimits();
}

std::size_t ThumbnailCache::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t ThumbnailCache::totalCost() const
{
    const std::lock_guard lock(m_mutex);
    return m_totalCost;
}

void ThumbnailCache::evictBeyondLimits()
{
    while (!m_entries.empty() && (m_totalCost > m_costLimit || m_entries.size() > m_countLimit)) {
        const Entry& last = m_entries.back();
        m_totalCost -= last.cost;
        // Before pop_back, which destroys the entry that last.key belongs to.
        m_index.erase(last.key);
        m_entries.pop_back();
    }
}

} // namespace ulv
