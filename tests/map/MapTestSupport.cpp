/*
 * Builds photos with a chosen point, date and place, and puts them into a real store by replacing
 * its catalog's assets, so that tests can refer to them by index.
 */
#include "MapTestSupport.h"

namespace ulv::test {

PhotoAsset placedPhoto(const std::string& name, std::optional<double> latitude,
                       std::optional<double> longitude, std::optional<std::string> captureText,
                       std::string place)
{
    PhotoAsset photo = makeAsset(name, std::move(captureText));
    photo.original.latitude = latitude;
    photo.original.longitude = longitude;
    photo.personal.place = std::move(place);
    return photo;
}

// The pointers lead into the caller's vector and dangle once it is destroyed or reallocates.
std::vector<const PhotoAsset*> pointers(const std::vector<PhotoAsset>& photos)
{
    std::vector<const PhotoAsset*> result;
    for (const PhotoAsset& photo : photos) {
        result.push_back(&photo);
    }
    return result;
}

MapStore::MapStore() : store(std::make_unique<PhotoStore>(dir / "data", std::nullopt, testOptions())) {}

void MapStore::setPhotos(std::vector<PhotoAsset> photos)
{
    Catalog catalog = store->catalog();
    catalog.assets = std::move(photos);
    store->setCatalog(std::move(catalog));
}

std::unordered_set<Uuid> MapStore::ids(std::initializer_list<int> indexes) const
{
    std::unordered_set<Uuid> result;
    for (const int index : indexes) {
        result.insert(photo(index).id);
    }
    return result;
}

// Reads the store's current catalog on each call, so an index means the position there now; at()
// throws for one out of range, negative ones included.
const PhotoAsset& MapStore::photo(int index) const
{
    return store->catalog().assets.at(static_cast<std::size_t>(index));
}

} // namespace ulv::test
