/*
 * Builds the photos, stories and store that the library model tests share. A bad fixture throws: a
 * capture text that does not parse or an id that is not in the catalog ends the test with a
 * message instead of a null dereference. The lookups read the store's current catalog on each
 * call, so fetch a record again after an edit.
 */
#include "LibraryModelSupport.h"

#include "catalog/PhotoDateCache.h"
#include "library/CatalogEdits.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ulv::test {

PhotoAsset photoAt(const std::string& relativePath, std::optional<std::string> captureText)
{
    PhotoAsset photo;
    photo.relativePath = relativePath;
    photo.kind = "JPG";
    photo.original.captureText = std::move(captureText);
    return photo;
}

Story storyOf(StoryKind kind, const std::string& title, std::vector<Uuid> photos)
{
    Story story;
    story.kind = kind;
    story.title = title;
    story.photos = std::move(photos);
    return story;
}

Date at(const std::string& captureText)
{
    const std::optional<Date> date = captureDateOf(captureText);
    if (!date) {
        throw std::invalid_argument("not a capture text: " + captureText);
    }
    return *date;
}

StoreWithCatalog::StoreWithCatalog(Catalog catalog)
{
    PhotoStoreOptions options;
    options.arguments = std::vector<std::string>{"ulv-fotos", "--demo"};
    options.saveDelay = std::chrono::milliseconds(60);
    // An hour keeps a periodic rescan from falling inside a short test.
    options.rescanInterval = std::chrono::hours(1);
    // m_dir is declared before m_store, so it is ready here and is destroyed after the store that
    // uses its path.
    m_store = std::make_unique<PhotoStore>(m_dir / "data", std::nullopt, options);
    m_store->setCatalog(std::move(catalog));
}

const Story& StoreWithCatalog::story(const Uuid& id) const
{
    const Story* found = findStory(m_store->catalog(), id);
    if (found == nullptr) {
        throw std::out_of_range("no story " + id.toString());
    }
    return *found;
}

const PhotoAsset& StoreWithCatalog::photo(const Uuid& id) const
{
    const PhotoAsset* found = findPhoto(m_store->catalog(), id);
    if (found == nullptr) {
        throw std::out_of_range("no photo " + id.toString());
    }
    return *found;
}

} // namespace ulv::test
