// The covers the story screens paint on their cards: the chosen cover while it belongs to the
// story, else its first photo in catalog order (an Event's Moments count), else the kind's symbol.
// Each card's photos are its own, so the pictures the screen asked for name the covers it shows.

#include "ViewTestSupport.h"

#include "library/views/StoriesView.h"
#include "photoviews/CellThumbnails.h"

#include <gtest/gtest.h>

#include <set>

namespace ulv {
namespace {

using test::Workspace;

struct CoverCase
{
    const char* what;
    Destination section;
    std::set<int> painted; // the photos (p0 … p6) whose pictures the cards show
};

// p0.png, p1.png … in catalog order, taken two years apart so that no Moment is proposed for them.
std::vector<PhotoAsset> photosTwoYearsApart(int count)
{
    std::vector<PhotoAsset> photos;
    for (int i = 0; i < count; ++i) {
        photos.push_back(test::makeAsset("p" + std::to_string(i) + ".png",
                                         std::to_string(2001 + 2 * i) + ":01:01 10:00:00"));
    }
    return photos;
}

class StoryCardsScreen : public ::testing::Test
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::library(photosTwoYearsApart(7));
    PhotoStore& store = workspace->store();
    std::unique_ptr<StoriesView> view;
    Uuid chosenCover; // the album whose cover the user chose

    StoryCardsScreen()
    {
        const auto p = [&](int i) { return store.catalog().assets[static_cast<std::size_t>(i)].id; };
        const auto story = [](StoryKind kind, const char* title, std::vector<Uuid> photos) {
            Story made;
            made.kind = kind;
            made.title = title;
            made.photos = std::move(photos);
            return made;
        };
        Story chosen = story(StoryKind::album, "Portada elegida", {p(1), p(3)});
        chosen.coverID = p(3);
        chosenCover = chosen.id;
        // The cover was taken out of the album but is still in the library.
        Story left = story(StoryKind::album, "Portada retirada", {p(5), p(4)});
        left.coverID = p(0);
        Story gone = story(StoryKind::album, "Sin fotos", {Uuid::random()});
        Story moment = story(StoryKind::moment, "Momento", {p(6), p(2)});
        Story event = story(StoryKind::event, "Evento", {});
        event.moments = {moment.id};
        store.editCatalog([&](Catalog& catalog) { catalog.stories = {chosen, left, gone, moment, event}; });
        store.markChanged();
    }

    void show(Destination section)
    {
        store.navigate(section);
        view = std::make_unique<StoriesView>(store);
        ASSERT_TRUE(test::showAt(*view, 1100, 760));
    }

    // The photos whose card pictures the screen holds, once its pictures arrived.
    std::set<int> paintedPhotos()
    {
        auto* thumbnails = view->findChild<CellThumbnails*>();
        view->viewport()->repaint();
        EXPECT_TRUE(test::waitForPictures(*thumbnails));
        std::set<int> painted;
        const auto& assets = store.catalog().assets;
        for (std::size_t i = 0; i < assets.size(); ++i) {
            if (thumbnails->hasPicture(assets[i])) {
                painted.insert(static_cast<int>(i));
            }
        }
        return painted;
    }
};

class StoryCovers : public StoryCardsScreen, public ::testing::WithParamInterface<CoverCase>
{};

TEST_P(StoryCovers, CardsShowTheCoverOfEachStory)
{
    show(GetParam().section);
    EXPECT_EQ(paintedPhotos(), GetParam().painted) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Sections, StoryCovers,
    ::testing::Values(
        CoverCase{"albums: the chosen cover (p3); the first catalog photo once the cover left (p4); the "
                  "symbol without photos",
                  Destination::albums,
                  {3, 4}},
        CoverCase{"events: the first catalog photo of its Moments", Destination::events, {2}},
        CoverCase{"moments: the first catalog photo of its own", Destination::moments, {2}}));

TEST_F(StoryCardsScreen, CardFollowsTheCoverTheUserChooses)
{
    show(Destination::albums);
    ASSERT_EQ(paintedPhotos(), (std::set<int>{3, 4}));
    const Uuid p1 = store.catalog().assets[1].id;
    store.editCatalog([&](Catalog& catalog) {
        for (Story& story : catalog.stories) {
            if (story.id == chosenCover) {
                story.coverID = p1;
            }
        }
    });
    store.markChanged();
    ASSERT_TRUE(test::waitUntil([&] { return paintedPhotos().contains(1); }));
}

} // namespace
} // namespace ulv
