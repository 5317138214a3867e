/*
 * Builds a store on a temporary library folder and waits until opening and scanning end. Its
 * scanner returns the existing assets without reading the disk, so records from photo() survive a
 * scan with no files behind them. The destructor shuts the store down while the fixture's members
 * still exist.
 */
#include "ViewTestSupport.h"

#include "StoreTestSupport.h"

namespace ulv::test {

LibraryFixture::LibraryFixture() : desktop(std::make_shared<FakeDesktop>())
{
    std::filesystem::create_directories(library);
    const auto data = dir / "data";
    rememberLibrary(data, library);
    PhotoStoreOptions options = testOptions();
    options.desktop = desktop;
    options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing,
                         const CancellationToken&) {
        ScanResult result;
        result.assets = existing;
        return result;
    };
    store = std::make_unique<PhotoStore>(data, std::nullopt, options);
    waitUntil([&] { return !store->openingLibrary() && !store->scanning(); });
}

LibraryFixture::~LibraryFixture()
{
    store->shutdown();
}

PhotoAsset LibraryFixture::photo(const std::string& relativePath, const std::string& captureText) const
{
    PhotoAsset asset;
    asset.relativePath = relativePath;
    // As long as a SHA-256 in hex, but equal for each photo: a test that needs distinct checksums
    // sets its own.
    asset.sha256 = std::string(64, 'a');
    asset.kind = "JPG";
    asset.original.captureText = captureText;
    return asset;
}

void LibraryFixture::setPhotos(std::vector<PhotoAsset> assets)
{
    store->editCatalog([&](Catalog& catalog) { catalog.assets = std::move(assets); });
}

} // namespace ulv::test
