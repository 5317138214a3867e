// "Añadir a…": a tile's menu and the picker sheet put photos into a story, each photo once, and the
// story keeps them after a restart; a Moment asks first when a photo's date lies outside it.

#include "ViewTestSupport.h"

#include "catalog/PhotoDateCache.h"
#include "design/SheetFrame.h"
#include "library/views/LibraryView.h"
#include "library/views/PhotoGrid.h"
#include "library/views/StoryListSheets.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using design::GridItem;
using test::Workspace;

// Drives the real library view and the picker sheet to put photos into stories, then reads the
// result from the store. The fixture fills the store with three photos, an undated album and a
// Moment limited to one day, and only then builds the view on it. A photo reaches a story through
// the tile menu or the sheet. The album takes it at once, while the Moment leaves a pending
// assignment that has to be applied. Stories and photos are looked up by id each time, so the same
// checks work after a restart.
class AddToStory : public ::testing::Test
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::library({
        test::makeAsset("2024/05/a.png", "2024:05:04 10:00:00"),
        test::makeAsset("2024/05/b.png", "2024:05:03 10:00:00"),
        test::makeAsset("2024/05/c.png", "2024:05:02 10:00:00"),
    });
    std::unique_ptr<LibraryView> view;
    Uuid album;
    Uuid moment;

    void SetUp() override
    {
        Story trip;
        trip.kind = StoryKind::album;
        trip.title = "Viaje";
        album = trip.id;
        Story birthday;
        birthday.kind = StoryKind::moment;
        birthday.title = "Cumpleaños";
        // The Moment covers 00:00 to 23:00 on one day in 2020, and the photos are from May 2024,
        // so each of them lies outside it.
        birthday.start = PhotoDateCache::shared().parseCaptureDate("2020:01:01 00:00:00");
        birthday.end = PhotoDateCache::shared().parseCaptureDate("2020:01:01 23:00:00");
        moment = birthday.id;
        store().editCatalog([&](Catalog& catalog) { catalog.stories = {trip, birthday}; });
        store().markChanged();
        view = std::make_unique<LibraryView>(store());
        // A failed assertion here keeps the test body from running against a view that is not on
        // screen.
        ASSERT_TRUE(test::showAt(*view, 1100, 760));
    }

    PhotoStore& store() { return workspace->store(); }

    // The name has to be the end of some photo's path, because the found photo is dereferenced
    // directly.
    Uuid photoNamed(const std::string& name)
    {
        const auto& assets = store().catalog().assets;
        return std::find_if(assets.begin(), assets.end(),
                            [&](const PhotoAsset& photo) { return photo.relativePath.ends_with(name); })
            ->id;
    }

    // Returns a copy, so a list taken before an action does not change with the store.
    std::vector<Uuid> photosOf(const Uuid& story)
    {
        const auto& stories = store().catalog().stories;
        return std::find_if(stories.begin(), stories.end(), [&](const Story& s) { return s.id == story; })
            ->photos;
    }

    // Opens the tile's menu and picks the story of that title under "Añadir a…"; the titles the
    // submenu listed, in order.
    QStringList addThroughTileMenu(const Uuid& photo, const QString& title)
    {
        PhotoGrid& grid = *view->grid();
        // The menu is found by its object name, so one left from an earlier call has to be gone
        // first, or the lookup below could return the old one.
        EXPECT_TRUE(test::waitUntil([&] { return grid.findChild<QMenu*>("photoTileMenu") == nullptr; }));
        std::optional<GridItem> tile;
        // The search is repeated while events are handled, which gives the grid time to lay out
        // the photo's tile.
        EXPECT_TRUE(test::waitUntil([&] {
            for (int section = 0; section < grid.sectionCount() && !tile; ++section) {
                for (int item = 0; item < grid.itemCount(section); ++item) {
                    if (grid.photoAt({section, item}).id == photo) {
                        tile = GridItem{section, item};
                    }
                }
            }
            return tile.has_value();
        }));
        // EXPECT_TRUE lets the function go on after a failure, so this return keeps the empty tile
        // from being dereferenced.
        if (!tile) {
            return {};
        }
        // The signal is emitted directly instead of sending a right click, and the menu has to
        // exist as soon as the call returns, since the next line looks it up without waiting.
        emit grid.contextMenuRequested(*tile, grid.viewport()->mapToGlobal(test::centreOf(grid, *tile)));
        auto* menu = grid.findChild<QMenu*>("photoTileMenu");
        QStringList titles;
        QAction* chosen = nullptr;
        for (QAction* entry : menu->actions()) {
            if (entry->text() == "Añadir a…" && entry->menu() != nullptr) {
                for (QAction* story : entry->menu()->actions()) {
                    titles << story->text();
                    if (story->text() == title) {
                        chosen = story;
                    }
                }
            }
        }
        // Triggered only after the loop, so the returned titles cover the whole submenu and the
        // action cannot disturb the walk over it.
        if (chosen != nullptr) {
            chosen->trigger();
        }
        menu->close();
        return titles;
    }
};

TEST_F(AddToStory, TileMenuAddsThePhotoOnce)
{
    const Uuid a = photoNamed("a.png");
    EXPECT_EQ(addThroughTileMenu(a, "Viaje"), (QStringList{"Viaje", "Cumpleaños"}))
        << "one entry per story, in the catalog's order";
    EXPECT_EQ(photosOf(album), std::vector<Uuid>{a});
    addThroughTileMenu(a, "Viaje");
    EXPECT_EQ(photosOf(album), std::vector<Uuid>{a}) << "added again, still once";
    EXPECT_TRUE(photosOf(moment).empty());
}

TEST_F(AddToStory, PickerAddsTheSelectionOnceAndTheStoryKeepsItAfterARestart)
{
    const Uuid a = photoNamed("a.png"), b = photoNamed("b.png"), c = photoNamed("c.png");
    // One of the three photos is already in the album, so the picker's selection mixes a known
    // photo with two new ones.
    addThroughTileMenu(a, "Viaje");
    ASSERT_EQ(photosOf(album), std::vector<Uuid>{a});

    // The sheet deletes itself when it closes.
    QPointer<design::SheetFrame> sheet = new design::SheetFrame(nullptr, 420);
    StoryPicker::fill(*sheet, store(), {a, b, c});
    const auto entries = sheet->findChildren<QAbstractButton*>("storyPickerEntry");
    const auto trip = std::find_if(entries.begin(), entries.end(),
                                   [](QAbstractButton* entry) { return entry->text() == "Viaje"; });
    // The found entry is dereferenced for the click, so the test stops here if the sheet has no
    // button for the album.
    ASSERT_NE(trip, entries.end());
    sheet->show();
    QTest::mouseClick(*trip, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return sheet.isNull(); })) << "the sheet closes at once";

    std::vector<Uuid> added = {b, c};
    // New photos are expected after the old one and in ascending id order, which need not be the
    // order of their names, so the expectation is sorted by id.
    std::sort(added.begin(), added.end());
    const std::vector<Uuid> expected = {a, added[0], added[1]};
    EXPECT_EQ(photosOf(album), expected) << "the photos already there keep their place; each once";

    // The view was built on the current store, so it has to be destroyed before the restart.
    view.reset();
    workspace->restart();
    EXPECT_EQ(photosOf(album), expected);
}

TEST_F(AddToStory, MomentAsksFirstForAPhotoDatedOutsideIt)
{
    const Uuid b = photoNamed("b.png");
    addThroughTileMenu(b, "Cumpleaños");
    // Stops here if no question is pending, since the next lines dereference it.
    ASSERT_TRUE(store().assignment());
    EXPECT_EQ(store().assignment()->mismatchCount, 1);
    EXPECT_EQ(store().assignment()->storyID, moment);
    EXPECT_TRUE(photosOf(moment).empty()) << "nothing is added before the user confirms";

    // Confirmed as the window's alert does.
    const Assignment asked = *store().assignment();
    store().applyAssignment(asked.photos, asked.storyID);
    store().setAssignment(std::nullopt);
    EXPECT_EQ(photosOf(moment), std::vector<Uuid>{b});
}

} // namespace
} // namespace ulv
