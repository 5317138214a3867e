#pragma once

// The common edit path of the library screens: find the photo or story by id in the store's
// catalog, change it there, publish the catalog and mark it changed (which stamps it, drops the
// store's derived caches and schedules the delayed save). When the id is gone, nothing happens.
// Store's thread only.

#include "catalog/CatalogRecords.h"
#include "platform/Uuid.h"

#include <functional>

namespace ulv {

class PhotoStore;

// Both return whether the record was found (and changed).
bool editPhoto(PhotoStore& store, const Uuid& id, const std::function<void(PhotoAsset&)>& change);
bool editStory(PhotoStore& store, const Uuid& id, const std::function<void(Story&)>& change);

// The first story with the id, or null.
const Story* findStory(const Catalog& catalog, const Uuid& id);
Story* findStory(Catalog& catalog, const Uuid& id);
// The first photo with the id, or null.
const PhotoAsset* findPhoto(const Catalog& catalog, const Uuid& id);

} // namespace ulv
