#pragma once

// The photos that have a capture date, sorted once by it, for the timeline's period queries.
// Immutable once built: copies share the entries, so caching or handing one to another thread
// costs nothing. Any thread; a built index may be read from several threads at once.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace ulv {

class DatedPhotoIndex
{
public:
    struct Entry
    {
        Date date;
        PhotoAsset photo;
    };

    DatedPhotoIndex();
    // Keeps the photos whose capture text parses, ordered by date, then by the text of their ids.
    explicit DatedPhotoIndex(std::vector<PhotoAsset> photos);

    // Every photo, in entry order.
    std::vector<PhotoAsset> allPhotos() const;
    // Position of the first entry not earlier than date; size() when there is none.
    std::size_t lowerBound(Date date) const;
    // Photos dated from start (included) to end (excluded), in entry order; empty unless start < end.
    std::vector<PhotoAsset> photosInRange(Date start, Date end) const;

    // The same answers without copying the photos; valid as long as this index or a copy lives.
    std::span<const Entry> entries() const { return *m_entries; }
    std::span<const Entry> entriesInRange(Date start, Date end) const;

    std::size_t size() const { return m_entries->size(); }
    bool empty() const { return m_entries->empty(); }

private:
    std::shared_ptr<const std::vector<Entry>> m_entries;
};

} // namespace ulv
