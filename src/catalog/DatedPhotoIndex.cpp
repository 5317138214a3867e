/*
 * Keeps photos with a readable capture date in date order, so that a date range is found by binary
 * search instead of a full scan. Both ways of building go through fillEntries, which sorts small
 * entries pointing at the records; the range queries depend on that order. The finished data is
 * held through a shared pointer and only read afterwards.
 */
#include "catalog/DatedPhotoIndex.h"

#include "catalog/PhotoDateCache.h"

#include <algorithm>

namespace ulv {

DatedPhotoIndex::DatedPhotoIndex() : m_data(std::make_shared<const Data>()) {}

DatedPhotoIndex::DatedPhotoIndex(std::vector<PhotoAsset> photos)
{
    auto data = std::make_shared<Data>();
    data->photos = std::move(photos);
    std::vector<const PhotoAsset*> records;
    records.reserve(data->photos.size());
    // Entries will point into this vector, so it must not grow or be reassigned once these
    // addresses are taken.
    for (const PhotoAsset& photo : data->photos) {
        records.push_back(&photo);
    }
    fillEntries(*data, records);
    m_data = std::move(data);
}

// No record is copied: the caller's photos must stay alive and in place as long as the index is
// used.
DatedPhotoIndex DatedPhotoIndex::referringTo(std::span<const PhotoAsset* const> photos)
{
    auto data = std::make_shared<Data>();
    fillEntries(*data, photos);
    return DatedPhotoIndex(std::move(data));
}

void DatedPhotoIndex::fillEntries(Data& data, std::span<const PhotoAsset* const> records)
{
    // Only the small entries are sorted: records are large, and a library's worth of them moved
    // into a fresh array costs more than the whole sort.
    std::vector<Entry>& entries = data.entries;
    entries.reserve(records.size());
    PhotoDateCache& cache = PhotoDateCache::shared();
    for (const PhotoAsset* record : records) {
        const auto& captureText = record->original.captureText;
        if (!captureText) {
            continue;
        }
        // Text that does not parse leaves the photo out, just like absent text, so size can be
        // below the number of records.
        if (const std::optional<Date> date = cache.parseCaptureDate(*captureText)) {
            entries.push_back({*date, record});
        }
    }
    // Byte order of two ids is the order of their upper-case texts.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.date != b.date) {
            return a.date < b.date;
        }
        // The id breaks ties, giving photos of the same instant a repeatable order.
        return a.record->id < b.record->id;
    });
}

std::vector<PhotoAsset> DatedPhotoIndex::allPhotos() const
{
    std::vector<PhotoAsset> result;
    result.reserve(size());
    for (const Entry& entry : m_data->entries) {
        result.push_back(photo(entry));
    }
    return result;
}

std::size_t DatedPhotoIndex::lowerBound(Date date) const
{
    const std::vector<Entry>& entries = m_data->entries;
    const auto found = std::partition_point(entries.begin(), entries.end(),
                                            [date](const Entry& entry) { return entry.date < date; });
    return static_cast<std::size_t>(found - entries.begin());
}

std::span<const DatedPhotoIndex::Entry> DatedPhotoIndex::entriesInRange(Date start, Date end) const
{
    // An empty or reversed range stops here; otherwise last could be below first and the
    // subtraction would wrap around.
    if (!(start < end)) {
        return {};
    }
    const std::size_t first = lowerBound(start);
    // The end is exclusive: with dates 10, 20, 20, 30, the range 20 to 30 gives first 1, last 3
    // and two entries.
    const std::size_t last = lowerBound(end);
    return entries().subspan(first, last - first);
}

std::vector<PhotoAsset> DatedPhotoIndex::photosInRange(Date start, Date end) const
{
    const std::span<const Entry> range = entriesInRange(start, end);
    std::vector<PhotoAsset> result;
    result.reserve(range.size());
    for (const Entry& entry : range) {
        result.push_back(photo(entry));
    }
    return result;
}

} // namespace ulv
