// The loads of the painted grids' pictures: a screen that stands still gets every picture it
// painted, however long the renderer takes, and cells that scrolled away give up their turn.

#include "ViewTestSupport.h"

#include "photoviews/CellThumbnails.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::Workspace;

class CellThumbnailLoads : public ::testing::Test
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::library({});
    std::vector<PhotoAsset> photos;

    void SetUp() override
    {
        // One large picture named by many records, each another version of it (its checksum), so
        // the renderer decodes it for each and the queue takes far longer than a moment.
        test::makeJpeg(workspace->libraryFolder() / "grande.jpg", 4000, 3000, QColor(90, 140, 200));
        for (int i = 0; i < 40; ++i) {
            PhotoAsset photo;
            photo.relativePath = "grande.jpg";
            photo.kind = "JPG";
            photo.sha256 = std::string(60, 'a') + QString::number(1000 + i).toStdString();
            photos.push_back(photo);
        }
        workspace->store().editCatalog([&](Catalog& catalog) { catalog.assets = photos; });
    }

    // What one paint of the cell asks for.
    static void paintCell(CellThumbnails& thumbnails, const PhotoAsset& photo)
    {
        thumbnails.pictureKey(QSize(120, 90), 6, photo, false, 1.0);
    }
    int pictures(const CellThumbnails& thumbnails, std::size_t first, std::size_t end) const
    {
        int count = 0;
        for (std::size_t i = first; i < end; ++i) {
            count += thumbnails.hasPicture(photos[i]) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(CellThumbnailLoads, CellsPaintedOnceGetTheirPicturesWhileNothingRepaints)
{
    CellThumbnails thumbnails(workspace->store());
    qint64 now = 0;
    thumbnails.setClock([&] { return now; });
    for (const PhotoAsset& photo : photos) {
        paintCell(thumbnails, photo);
    }
    // A renderer far slower than the moment a cell may go unpainted, and no paint meanwhile.
    now = 60'000;
    thumbnails.withdrawUnseen();
    EXPECT_EQ(thumbnails.pendingCount(), photos.size());
    ASSERT_TRUE(test::waitForPictures(thumbnails));
    EXPECT_EQ(pictures(thumbnails, 0, photos.size()), static_cast<int>(photos.size()));
}

TEST_F(CellThumbnailLoads, CellsNoLongerPaintedWhileOthersAreGiveUpTheirTurn)
{
    CellThumbnails thumbnails(workspace->store());
    qint64 now = 0;
    thumbnails.setClock([&] { return now; });
    int repaints = 0;
    QObject::connect(&thumbnails, &CellThumbnails::pictureArrived, [&] { ++repaints; });
    const std::size_t left = photos.size() - 4;
    for (std::size_t i = 0; i < left; ++i) {
        paintCell(thumbnails, photos[i]);
    }
    // The grid scrolled on: only the last four cells are painted from now on. No event has been
    // handled yet, so every load above is still running as far as the cells know, however fast the
    // renderer was.
    now = 1'000;
    for (std::size_t i = left; i < photos.size(); ++i) {
        paintCell(thumbnails, photos[i]);
    }
    thumbnails.withdrawUnseen();
    EXPECT_EQ(thumbnails.pendingCount(), 4u) << "the cells scrolled away gave up their turn";
    EXPECT_EQ(repaints, 1) << "the grid repaints, so a withdrawn cell still on screen asks again";
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (std::size_t i = left; i < photos.size(); ++i) {
                paintCell(thumbnails, photos[i]);
            }
            return pictures(thumbnails, left, photos.size()) == 4;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(pictures(thumbnails, 0, left), 0);
}

} // namespace
} // namespace ulv
