#pragma once

// The folded search text of every photo of a catalog, kept between queries. Folding (and the date
// formatting inside the searchable text) is the costly part of a search; a photo's text is folded
// again only when one of the fields it is made of, or the titles of its stories, changed.
//
// Not thread-safe: the store keeps one and uses it on the main thread. An update with much to
// fold spreads the folding over a thread pool and waits for it: the catalog is not touched by
// anyone while the calling thread waits.

#include "catalog/CatalogRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QThreadPool;

namespace ulv {

class PhotoSearchIndex
{
public:
    // `pool` lends threads to large updates; none: everything on the calling thread.
    explicit PhotoSearchIndex(QThreadPool* pool = nullptr) : m_pool(pool) {}

    // Brings the texts in line with the catalog. `revision` names the catalog's content: an update
    // with the revision of the previous one does nothing. The catalog must not change until it
    // returns.
    void update(const Catalog& catalog, std::uint64_t revision);

    // The folded searchable text of the photo at this position of the catalog's assets.
    std::string_view foldedText(std::size_t position) const { return m_entries[position].folded; }

    // How many texts the updates have folded so far (observation for tests).
    std::size_t foldCount() const { return m_foldCount; }

private:
    struct Entry
    {
        Uuid id;
        std::string key; // the unfolded fields the text is made of
        std::string folded;
    };

    QThreadPool* m_pool = nullptr;
    std::vector<Entry> m_entries; // by catalog position
    std::optional<std::uint64_t> m_revision;
    std::size_t m_foldCount = 0;
};

} // namespace ulv
