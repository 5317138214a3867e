#include "catalog/DatedPhotoIndex.h"

#include "catalog/PhotoDateCache.h"

#include <algorithm>

namespace ulv {

DatedPhotoIndex::DatedPhotoIndex() : m_entries(std::make_shared<const std::vector<Entry>>()) {}

DatedPhotoIndex::DatedPhotoIndex(std::vector<PhotoAsset> photos)
{
    // Sort small keys and move each photo once into its place; sorting whole records would move
    // every photo many times.
    struct Key
    {
        Date date;
        std::size_t position;
    };
    PhotoDateCache& cache = PhotoDateCache::shared();
    std::vector<Key> keys;
    keys.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const auto& captureText = photos[i].original.captureText;
        if (!captureText) {
            continue;
        }
        if (const std::optional<Date> date = cache.parseCaptureDate(*captureText)) {
            keys.push_back({*date, i});
        }
    }
    // Byte order of two ids is the order of their upper-case texts.
    std::sort(keys.begin(), keys.end(), [&photos](const Key& a, const Key& b) {
        if (a.date != b.date) {
            return a.date < b.date;
        }
        return photos[a.position].id < photos[b.position].id;
    });

    auto entries = std::make_shared<std::vector<Entry>>();
    entries->reserve(keys.size());
    for (const Key& key : keys) {
        entries->push_back(Entry{key.date, std::move(photos[key.position])});
    }
    m_entries = std::move(entries);
}

std::vector<PhotoAsset> DatedPhotoIndex::allPhotos() const
{
    std::vector<PhotoAsset> photos;
    photos.reserve(m_entries->size());
    for (const Entry& entry : *m_entries) {
        photos.push_back(entry.photo);
    }
    return photos;
}

std::size_t DatedPhotoIndex::lowerBound(Date date) const
{
    const auto found = std::partition_point(m_entries->begin(), m_entries->end(),
                                            [date](const Entry& entry) { return entry.date < date; });
    return static_cast<std::size_t>(found - m_entries->begin());
}

std::span<const DatedPhotoIndex::Entry> DatedPhotoIndex::entriesInRange(Date start, Date end) const
{
    if (!(start < end)) {
        return {};
    }
    const std::size_t first = lowerBound(start);
    const std::size_t last = lowerBound(end);
    return entries().subspan(first, last - first);
}

std::vector<PhotoAsset> DatedPhotoIndex::photosInRange(Date start, Date end) const
{
    const std::span<const Entry> range = entriesInRange(start, end);
    std::vector<PhotoAsset> photos;
    photos.reserve(range.size());
    for (const Entry& entry : range) {
        photos.push_back(entry.photo);
    }
    return photos;
}

} // namespace ulv
