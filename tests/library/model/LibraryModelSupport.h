#pragma once

// Catalog records and a store for the library model tests.

#include "catalog/CatalogRecords.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulv::test {

// A photo record with a relative path and an optional capture text.
PhotoAsset photoAt(const std::string& relativePath, std::optional<std::string> captureText = std::nullopt);

// A story of the kind with the given photos.
Story storyOf(StoryKind kind, const std::string& title, std::vector<Uuid> photos = {});

// The capture text's instant; the text must parse.
Date at(const std::string& captureText);

// A store on a fresh data directory in the demonstration library, holding the given catalog.
class StoreWithCatalog
{
public:
    explicit StoreWithCatalog(Catalog catalog);
    PhotoStore& operator*() { return *m_store; }
    PhotoStore* operator->() { return m_store.get(); }
    // The catalog's story with the id (the test fails when there is none).
    const Story& story(const Uuid& id) const;
    const PhotoAsset& photo(const Uuid& id) const;

private:
    TempDir m_dir;
    std::unique_ptr<PhotoStore> m_store;
};

} // namespace ulv::test
