/*
 * Builds the stores that the view tests run on and gives them helpers for showing, waiting,
 * locating and taking pictures. Both factories prepare the directories and then go through open(),
 * which waits until the store is idle, so tests begin with a settled catalog. A restart closes the
 * old store and calls open() again on the same data directory. The destructor lets queued renders
 * finish before it shuts the store down.
 */
#include "ViewTestSupport.h"

#include "design/SectionedGrid.h"
#include "design/UlvaraPalette.h"
#include "media/PhotoRenderer.h"
#include "photoviews/CellThumbnails.h"

#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace ulv::test {

std::unique_ptr<Workspace> Workspace::demo()
{
    std::unique_ptr<Workspace> workspace(new Workspace);
    workspace->m_demo = true;
    workspace->m_data = workspace->m_dir / "data";
    workspace->open();
    return workspace;
}

std::unique_ptr<Workspace> Workspace::library(std::vector<PhotoAsset> photos)
{
    std::unique_ptr<Workspace> workspace(new Workspace);
    workspace->m_data = workspace->m_dir / "data";
    workspace->m_library = workspace->m_dir / "Fotos";
    std::filesystem::create_directories(workspace->m_library);
    for (const PhotoAsset& photo : photos) {
        writePicture(workspace->m_library / photo.relativePath, 64, 48);
    }
    // Recorded before open(), so that the store finds the folder when it starts.
    rememberLibrary(workspace->m_data, workspace->m_library);
    workspace->open();
    workspace->m_store->setCatalog([&] {
        Catalog catalog = workspace->m_store->catalog();
        // Moved only now, after the loop above has read the paths to write the pictures.
        catalog.assets = std::move(photos);
        return catalog;
    }());
    // Marks the catalog as having unsaved changes, so that a later save writes the test's records.
    workspace->m_store->markChanged();
    return workspace;
}

void Workspace::open()
{
    PhotoStoreOptions options =
        testOptions(m_demo ? std::vector<std::string>{"--demo"} : std::vector<std::string>{});
    options.desktop = m_desktop;
    // Scans keep the catalog the test made.
    options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>& existing,
                         const CancellationToken&) {
        ScanResult result;
        result.assets = existing;
        return result;
    };
    m_store = std::make_unique<PhotoStore>(m_data, std::nullopt, options);
    waitUntil([&] { return !m_store->openingLibrary() && !m_store->scanning(); });
}

Workspace::~Workspace()
{
    // The renderer is a process-wide service: a render still running when the test program ends
    // would outlive the application it reads pictures with. A request queued behind the others
    // finishes after them.
    PhotoRenderer::shared()
        .thumbnail("/nonexistent/ulv-sentinel.png", std::string(), Adjustments{}, false, 16)
        .waitForFinished();
    if (m_store) {
        m_store->shutdown();
    }
}

void Workspace::restart()
{
    // The old store is closed and destroyed before the next one opens the same directory, so the
    // two never use it together.
    m_store->shutdown();
    m_store.reset();
    open();
}

bool showAt(QWidget& widget, int width, int height)
{
    design::applyAppearance(&widget, design::Appearance::light);
    widget.resize(width, height);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

bool waitForPictures(const CellThumbnails& thumbnails)
{
    return waitUntil([&] { return thumbnails.pendingCount() == 0; }, std::chrono::seconds(30));
}

QPoint centreOf(const design::SectionedGrid& grid, const design::GridItem& item)
{
    // Item rectangles are in content coordinates. With the grid scrolled by 100, an item centred
    // at y 340 is at y 240 in the viewport.
    return grid.itemRect(item).center() - QPoint(0, grid.scrollPosition());
}

void saveScreenshot(QWidget& widget, const std::string& name)
{
    const char* folder = std::getenv("ULV_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    std::filesystem::create_directories(folder);
    spin(std::chrono::milliseconds(50));
    widget.grab().save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

} // namespace ulv::test
