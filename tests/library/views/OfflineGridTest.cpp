// The photo grid while the library folder cannot be reached (renamed away, a drive unmounted that
// leaves its empty mount point, or another drive mounted there with files of the same names): the
// tiles keep their photos but show the placeholder without reading any file, the grid stays usable,
// nothing is written, and the pictures return with the folder.

#include "ViewTestSupport.h"

#include "library/LibraryGrouping.h"
#include "library/views/LibraryView.h"
#include "library/views/PhotoGrid.h"
#include "photoviews/CellThumbnails.h"

#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace ulv {
namespace {

using design::GridItem;
using test::Workspace;

// What stands at the library's path while it is away.
enum class StandIn
{
    nothing,
    emptyFolder,
    otherFolder
};

struct OfflineCase
{
    const char* what;
    StandIn standIn;
};

// Every file below a folder with its size; empty when the folder does not exist.
std::map<std::filesystem::path, std::uintmax_t> filesBelow(const std::filesystem::path& folder)
{
    std::map<std::filesystem::path, std::uintmax_t> files;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            files[entry.path().lexically_relative(folder)] = entry.is_regular_file() ? entry.file_size() : 0;
        }
    }
    return files;
}

class OfflineGrid : public ::testing::TestWithParam<OfflineCase>
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::library({
        test::makeAsset("2024/05/a.png", "2024:05:04 10:00:00"),
        test::makeAsset("2024/05/b.png", "2024:05:03 10:00:00"),
        test::makeAsset("2023/01/c.png", "2023:01:02 10:00:00"),
    });
    PhotoStore& store = workspace->store();
    std::unique_ptr<LibraryView> view;

    void SetUp() override
    {
        view = std::make_unique<LibraryView>(store);
        ASSERT_TRUE(test::showAt(*view, 1100, 760));
        ASSERT_TRUE(test::waitUntil([&] { return !store.needsSave(); })) << "the catalog is written first";
    }

    std::vector<GridItem> tiles() const
    {
        std::vector<GridItem> items;
        const PhotoGrid& grid = *view->grid();
        for (int section = 0; section < grid.sectionCount(); ++section) {
            for (int item = 0; item < grid.itemCount(section); ++item) {
                items.push_back({section, item});
            }
        }
        return items;
    }

    // How many tiles show their photo's picture after a paint of the grid.
    std::size_t tilesWithPictures()
    {
        PhotoGrid& grid = *view->grid();
        grid.viewport()->repaint();
        EXPECT_TRUE(test::waitForPictures(grid.thumbnails()));
        grid.viewport()->repaint();
        std::size_t shown = 0;
        for (const GridItem& tile : tiles()) {
            shown += grid.thumbnails().hasPicture(grid.photoAt(tile)) ? 1 : 0;
        }
        return shown;
    }
};

TEST_P(OfflineGrid, TilesShowThePlaceholderAndNothingIsWritten)
{
    const std::filesystem::path folder = workspace->libraryFolder();
    const std::filesystem::path aside = folder.parent_path() / "Fotos (desconectada)";
    ASSERT_TRUE(test::waitUntil([&] { return tilesWithPictures() == 3; })) << "online, every tile shows";
    const auto libraryFiles = filesBelow(folder);
    const std::uint64_t index = test::inodeOf(store.indexURL());
    ASSERT_NE(index, 0u);

    std::filesystem::rename(folder, aside);
    if (GetParam().standIn != StandIn::nothing) {
        std::filesystem::create_directory(folder);
    }
    if (GetParam().standIn == StandIn::otherFolder) {
        for (const auto& [file, size] : libraryFiles) {
            if (size > 0) {
                test::writePicture(folder / file, 30, 20);
            }
        }
    }
    const auto standInFiles = filesBelow(folder);
    store.refreshLibrary(false);
    ASSERT_TRUE(test::waitUntil([&] { return store.offline() && !store.scanning(); })) << GetParam().what;

    // The photos stay listed as they were; their tiles show the placeholder.
    ASSERT_EQ(tiles().size(), 3u);
    for (const PhotoAsset& photo : store.catalog().assets) {
        EXPECT_EQ(photo.state, AssetState::available) << photo.relativePath;
    }
    EXPECT_EQ(tilesWithPictures(), 0u);

    // The grid stays usable: selecting, regrouping and opening a photo.
    PhotoGrid& grid = *view->grid();
    const Uuid first = grid.photoAt({0, 0}).id;
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(grid, {0, 0}));
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{first});
    view->setGrouping(LibraryGrouping::days);
    EXPECT_EQ(tilesWithPictures(), 0u);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, test::centreOf(grid, {0, 0}));
    EXPECT_EQ(store.focusedID(), grid.photoAt({0, 0}).id);
    store.setFocusedID(std::nullopt);

    EXPECT_EQ(filesBelow(aside), libraryFiles) << "the library's files are untouched";
    EXPECT_EQ(filesBelow(folder), standInFiles) << "nothing is written where the library was";
    EXPECT_EQ(test::inodeOf(store.indexURL()), index) << "the index is not written again";

    // The folder is back: the next reading finds it and the pictures return.
    std::filesystem::remove_all(folder);
    std::filesystem::rename(aside, folder);
    store.refreshLibrary(false);
    ASSERT_TRUE(test::waitUntil([&] { return !store.offline() && !store.scanning(); }));
    EXPECT_TRUE(test::waitUntil([&] { return tilesWithPictures() == 3; }));
}

INSTANTIATE_TEST_SUITE_P(
    Unreachable, OfflineGrid,
    ::testing::Values(OfflineCase{"the folder renamed away", StandIn::nothing},
                      OfflineCase{"an empty mount point at its path", StandIn::emptyFolder},
                      OfflineCase{"another folder with the same names at its path", StandIn::otherFolder}));

} // namespace
} // namespace ulv
