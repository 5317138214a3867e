#pragma once

// A store on an open library folder for the view tests, with a catalog set by the test.

#include "StoreTestSupport.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace ulv::test {

struct LibraryFixture
{
    TempDir dir;
    std::filesystem::path library = dir / "Fotos";
    std::shared_ptr<FakeDesktop> desktop;
    std::unique_ptr<PhotoStore> store;

    // Opens the library (its scans keep whatever catalog the store holds) and waits until it is open.
    LibraryFixture();
    ~LibraryFixture();

    // A photo record of a file inside the library (relative path), available, with a checksum.
    PhotoAsset photo(const std::string& relativePath,
                     const std::string& captureText = "2024:05:01 10:00:00") const;
    // Makes `assets` the catalog.
    void setPhotos(std::vector<PhotoAsset> assets);
};

} // namespace ulv::test
