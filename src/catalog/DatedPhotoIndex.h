#pragma once

// The photos that have a capture date, sorted once by it, for the timeline's period queries.
// Immutable once built: copies share their data, so caching an index or handing it to another
// thread costs nothing. Any thread; a built index may be read from several threads at once.
//
// An index either owns its records (built from values) or refers to records kept elsewhere
// (referringTo): the photo store builds the latter over its catalog, whose records cost far more
// to copy than to sort.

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
    // One dated photo: its capture date and its record (read it through photo()).
    struct Entry
    {
        Date date;
        const PhotoAsset* record;
    };

    DatedPhotoIndex();
    // Keeps the photos whose capture text parses, ordered by date, then by the text of their ids.
    // The records are moved in once and never copied or moved again.
    explicit DatedPhotoIndex(std::vector<PhotoAsset> photos);

    // The same order over records that stay where they are: the index holds their addresses only.
    // The records must neither move nor change, nor be destroyed, while the index or any copy of it
    // is read. The photo store's index refers to its catalog and is valid until the catalog next
    // changes, which is also when the store drops it.
    static DatedPhotoIndex referringTo(std::span<const PhotoAsset* const> photos);

    // Every photo, in entry order.
    std::vector<PhotoAsset> allPhotos() const;
    // Position of the first entry not earlier than date; size() when there is none.
    std::size_t lowerBound(Date date) const;
    // Photos dated from start (included) to end (excluded), in entry order; empty unless start < end.
    std::vector<PhotoAsset> photosInRange(Date start, Date end) const;

    // The same answers without copying records; valid as long as this index or a copy of it lives
    // (and, for an index that refers to records, as long as those records do).
    std::span<const Entry> entries() const { return m_data->entries; }
    std::span<const Entry> entriesInRange(Date start, Date end) const;
    const PhotoAsset& photo(const Entry& entry) const { return *entry.record; }

    // Whether both are copies of one build (two empty indexes built apart are not): what a cache of
    // indexes can compare, since entries().data() of empty indexes is null for all of them.
    bool sharesDataWith(const DatedPhotoIndex& other) const { return m_data == other.m_data; }

    std::size_t size() const { return m_data->entries.size(); }
    bool empty() const { return m_data->entries.empty(); }

private:
    struct Data
    {
        std::vector<PhotoAsset> photos; // owned records, undated ones included; empty when referring
        std::vector<Entry> entries;     // the dated ones, in order
    };

    explicit DatedPhotoIndex(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    // Dates and orders the records; the entries point at them.
    static void fillEntries(Data& data, std::span<const PhotoAsset* const> records);

    std::shared_ptr<const Data> m_data;
};

} // namespace ulv
