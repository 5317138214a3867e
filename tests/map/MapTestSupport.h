#pragma once

// Photos placed on the map for the map tests, and a store that holds them without a library folder.

#include "StoreTestSupport.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulv::test {

// A photo at the point, captured at `captureText` (none: undated), with a place text.
PhotoAsset placedPhoto(const std::string& name, std::optional<double> latitude,
                       std::optional<double> longitude,
                       std::optional<std::string> captureText = "2024:05:01 10:00:00",
                       std::string place = {});

std::vector<const PhotoAsset*> pointers(const std::vector<PhotoAsset>& photos);

// A store of its own data folder whose catalog is the given photos.
struct MapStore
{
    TempDir dir;
    std::unique_ptr<PhotoStore> store;

    MapStore();
    void setPhotos(std::vector<PhotoAsset> photos);
    std::unordered_set<Uuid> ids(std::initializer_list<int> indexes) const;
    const PhotoAsset& photo(int index) const;
};

} // namespace ulv::test
