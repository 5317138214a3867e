#pragma once

// Workspaces for the library view tests: a store in the demonstration library, or on a library
// folder of generated pictures, with scripted panels; waiting for thumbnails; and pictures of the
// screens for people to look at (written only when ULV_SCREENSHOT_DIR names a folder).

#include "StoreTestSupport.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <QPoint>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace ulv {
class CellThumbnails;
namespace design {
class SectionedGrid;
struct GridItem;
} // namespace design
} // namespace ulv

namespace ulv::test {

class Workspace
{
public:
    // The demonstration library.
    static std::unique_ptr<Workspace> demo();
    // A library folder holding the given photos as small pictures (relative paths of the records),
    // with the records as its catalog.
    static std::unique_ptr<Workspace> library(std::vector<PhotoAsset> photos);
    // Waits for the renders that the views asked for, then closes the store.
    ~Workspace();

    PhotoStore& store() { return *m_store; }
    FakeDesktop& desktop() { return *m_desktop; }
    const std::filesystem::path& dataDirectory() const { return m_data; }
    const std::filesystem::path& libraryFolder() const { return m_library; }

    // Writes the pending catalog change and makes a fresh store on the same data directory, as a
    // restart of the program does.
    void restart();

private:
    Workspace() = default;
    void open();

    TempDir m_dir;
    std::filesystem::path m_data;
    std::filesystem::path m_library;
    bool m_demo = false;
    std::shared_ptr<FakeDesktop> m_desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<PhotoStore> m_store;
};

// Shows the widget at that size in the light appearance; true once it is exposed.
bool showAt(QWidget& widget, int width, int height);
// Waits until the thumbnails have no request running (true) or the time is up.
bool waitForPictures(const CellThumbnails& thumbnails);
// The centre of an item, in the grid's viewport.
QPoint centreOf(const design::SectionedGrid& grid, const design::GridItem& item);
// Writes a picture of the widget as <name>.png into $ULV_SCREENSHOT_DIR when it is set.
void saveScreenshot(QWidget& widget, const std::string& name);

} // namespace ulv::test
