/*
 * Looks records up by id with a linear search and changes them through the store. An edit finds
 * the record in the published catalog, changes it inside editCatalog() and then calls
 * markChanged().
 */
#include "library/CatalogEdits.h"

#include "store/PhotoStore.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ulv {

const Story* findStory(const Catalog& catalog, const Uuid& id)
{
    const auto found = std::find_if(catalog.stories.begin(), catalog.stories.end(),
                                    [&](const Story& story) { return story.id == id; });
    return found == catalog.stories.end() ? nullptr : &*found;
}

Story* findStory(Catalog& catalog, const Uuid& id)
{
    // Shares the const search; the cast is sound because the catalog came in as non-const.
    return const_cast<Story*>(findStory(std::as_const(catalog), id));
}

const PhotoAsset* findPhoto(const Catalog& catalog, const Uuid& id)
{
    const auto found = std::find_if(catalog.assets.begin(), catalog.assets.end(),
                                    [&](const PhotoAsset& photo) { return photo.id == id; });
    return found == catalog.assets.end() ? nullptr : &*found;
}

bool editPhoto(PhotoStore& store, const Uuid& id, const std::function<void(PhotoAsset&)>& change)
{
    const PhotoAsset* photo = findPhoto(store.catalog(), id);
    if (photo == nullptr) {
        return false;
    }
    // An index still names the record if editCatalog() passes a different Catalog object from the
    // one searched; the pointer would not.
    const auto position = static_cast<std::size_t>(photo - store.catalog().assets.data());
    store.editCatalog([&](Catalog& catalog) { change(catalog.assets[position]); });
    store.markChanged();
    return true;
}

bool editStory(PhotoStore& store, const Uuid& id, const std::function<void(Story&)>& change)
{
    const Story* story = findStory(store.catalog(), id);
    if (story == nullptr) {
        return false;
    }
    const auto position = static_cast<std::size_t>(story - store.catalog().stories.data());
    // The change must not be kept for later: it captures locals by reference.
    store.editCatalog([&](Catalog& catalog) { change(catalog.stories[position]); });
    store.markChanged();
    return true;
}

} // namespace ulv
