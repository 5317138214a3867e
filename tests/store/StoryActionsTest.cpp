// Story actions of the store and drops on stories.

#include "StoreTestSupport.h"

#include "catalog/PhotoDateCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::makeAsset;
using test::TempDir;
using test::testOptions;

// Gives each test a store with four photos: three of one day, at 10:30, 11:00 and 15:00, and one
// without a capture time. The tests put stories in with editCatalog, run an action and read the
// result back from the catalog, because the local Story objects are copies that the store does not
// update.
class StoryActions : public ::testing::Test
{
protected:
    // Declared before the store, so it is destroyed after it and the directory outlasts the store
    // that uses it.
    TempDir dir;
    PhotoStore store{dir / "data", std::nullopt, testOptions({"--demo"})};
    std::vector<Uuid> ids;

    void SetUp() override
    {
        Catalog catalog;
        catalog.assets = {makeAsset("a.jpg", "2024:05:04 10:30:00"),
                          makeAsset("b.jpg", "2024:05:04 11:00:00"),
                          makeAsset("c.jpg", "2024:05:04 15:00:00"), makeAsset("d.jpg")};
        // The ids follow catalog order: ids[0] to ids[2] are the dated photos and ids[3] is the
        // undated one.
        for (const PhotoAsset& asset : catalog.assets) {
            ids.push_back(asset.id);
        }
        store.setCatalog(catalog);
    }

    Story moment(std::optional<Date> start, std::optional<Date> end)
    {
        Story story;
        story.kind = StoryKind::moment;
        story.title = "Mañana";
        story.start = start;
        story.end = end;
        return story;
    }

    // The id has to be in the catalog, since the search result is dereferenced unchecked. The
    // reference points into the store's own vector, so fetch it again after an action that may
    // change the stories.
    const Story& stored(const Uuid& id)
    {
        return *std::find_if(store.catalog().stories.begin(), store.catalog().stories.end(),
                             [&](const Story& story) { return story.id == id; });
    }

    // The hour is not padded, so pass two digits: at(10) parses "2024:05:04 10:00:00". A text that
    // gives no date would leave an empty optional to dereference.
    static Date at(int hour) { return *captureDateOf("2024:05:04 " + std::to_string(hour) + ":00:00"); }
};

TEST_F(StoryActions, AddingAnAlbumShowsItAndKeepsSelectionAndFilter)
{
    store.setSelected({ids[0]});
    store.setFilter(PhotoFilter::raw);
    // A focus is set first so that the later check proves that adding the story clears it.
    store.setFocusedID(ids[1]);
    Story album;
    album.kind = StoryKind::album;
    store.addStory(album);
    EXPECT_EQ(store.storyID(), album.id);
    EXPECT_EQ(store.destination(), Destination::albums);
    EXPECT_FALSE(store.focusedID());
    EXPECT_EQ(store.selected(), std::unordered_set<Uuid>{ids[0]});
    EXPECT_EQ(store.filter(), PhotoFilter::raw);
    EXPECT_TRUE(store.needsSave());
}

TEST_F(StoryActions, DismissingAProposalRemembersItsKeyEachTime)
{
    Story proposal = moment(at(10), at(11));
    proposal.proposed = true;
    proposal.photos = {ids[0], ids[1]};
    // The key is already on the ignored list before the dismissal. The two equal entries expected
    // below show that the store appends without looking for duplicates.
    store.editCatalog([&](Catalog& catalog) {
        catalog.ignoredProposals.push_back(proposal.proposalKey());
        catalog.stories.push_back(proposal);
    });
    // The proposal is made the selected story, so its dismissal also has a selection to clear.
    store.setStoryID(proposal.id);
    store.dismissProposal(proposal);
    EXPECT_TRUE(store.catalog().stories.empty());
    EXPECT_EQ(store.catalog().ignoredProposals,
              (std::vector<std::string>{proposal.proposalKey(), proposal.proposalKey()}));
    EXPECT_FALSE(store.storyID());
    EXPECT_EQ(store.catalog().assets.size(), 4u);
}

TEST_F(StoryActions, DeletingAMomentRemovesItFromEveryEvent)
{
    Story first = moment(at(10), at(11));
    first.photos = {ids[0]};
    Story event;
    event.kind = StoryKind::event;
    event.photos = {ids[3]};
    // The second id names no story. One reference must be left after the deletion: only the
    // deleted Moment is taken out, and other dangling ids are not tidied away.
    event.moments = {first.id, Uuid::random()};
    Story other;
    other.kind = StoryKind::album;
    store.editCatalog([&](Catalog& catalog) { catalog.stories = {first, event, other}; });
    // The selected story is not the one being deleted, yet the selection is expected to be empty
    // afterwards.
    store.setStoryID(other.id);
    store.deleteStory(first.id);
    ASSERT_EQ(store.catalog().stories.size(), 2u);
    EXPECT_EQ(stored(event.id).moments.size(), 1u);
    EXPECT_EQ(stored(event.id).photos, std::vector<Uuid>{ids[3]});
    EXPECT_FALSE(store.storyID());
    EXPECT_TRUE(store.catalog().ignoredProposals.empty()) << "not a proposal";
    EXPECT_EQ(store.catalog().assets.size(), 4u);
}

TEST_F(StoryActions, PhotosOutsideTheIntervalWaitForConfirmation)
{
    // From 10:00 to 12:00 the interval takes in the photos of 10:30 and 11:00. The one of 15:00
    // falls outside, which gives the mismatch count of 1; the random id names no photo and is left
    // out of the pending set.
    const Story story = moment(at(10), at(12));
    store.editCatalog([&](Catalog& catalog) { catalog.stories.push_back(story); });
    store.assignPhotos({ids[0], ids[1], ids[2], Uuid::random()}, story);
    ASSERT_TRUE(store.assignment());
    EXPECT_EQ(store.assignment()->photos, (std::unordered_set<Uuid>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(store.assignment()->mismatchCount, 1);
    EXPECT_EQ(store.assignment()->storyID, story.id);
    // One mismatch holds back the whole drop, including the two photos that fit.
    EXPECT_TRUE(stored(story.id).photos.empty());

    // Applying does not check the interval again: all three photos go in, the story gets a cover,
    // and its start is not moved.
    store.applyAssignment(store.assignment()->photos, story.id);
    store.setAssignment(std::nullopt);
    EXPECT_EQ(stored(story.id).photos.size(), 3u);
    ASSERT_TRUE(stored(story.id).coverID);
    EXPECT_EQ(stored(story.id).start, story.start);
}

TEST_F(StoryActions, AlbumsUndatedStoriesAndUndatedPhotosNeverAsk)
{
    Story album;
    album.kind = StoryKind::album;
    // One missing bound is enough to skip the question: the photo of 15:00 goes in although the
    // end is 12:00.
    const Story open = moment(std::nullopt, at(12));
    const Story dated = moment(at(10), at(12));
    store.editCatalog([&](Catalog& catalog) { catalog.stories = {album, open, dated}; });
    store.assignPhotos({ids[2]}, album);
    store.assignPhotos({ids[2]}, open);
    // A photo without a date cannot be compared with the interval, so it joins a dated Moment
    // directly.
    store.assignPhotos({ids[3]}, dated);
    EXPECT_FALSE(store.assignment());
    EXPECT_EQ(stored(album.id).photos, std::vector<Uuid>{ids[2]});
    EXPECT_EQ(stored(open.id).photos, std::vector<Uuid>{ids[2]});
    EXPECT_EQ(stored(dated.id).photos, std::vector<Uuid>{ids[3]});
}

TEST_F(StoryActions, AssigningKnownPhotosKeepsTheSetAndTheCoverButSaves)
{
    Story album;
    album.kind = StoryKind::album;
    // The photos are listed against catalog order and the cover is the first of them, so a
    // reordering or a newly chosen cover would show.
    album.photos = {ids[1], ids[0]};
    album.coverID = ids[1];
    store.editCatalog([&](Catalog& catalog) { catalog.stories = {album}; });
    store.assignPhotos({Uuid::random()}, album);
    // This also shows that editCatalog does not mark the catalog for saving, so the flag checked
    // at the end comes from the second assignment alone.
    EXPECT_FALSE(store.needsSave()) << "ids of no catalog photo do nothing";
    store.assignPhotos({ids[0]}, album);
    EXPECT_EQ(stored(album.id).photos, (std::vector<Uuid>{ids[1], ids[0]}));
    EXPECT_EQ(stored(album.id).coverID, ids[1]);
    EXPECT_TRUE(store.needsSave());
}

TEST_F(StoryActions, PhotoPayloadKeepsValidIdsAndSkipsTheRest)
{
    Story album;
    album.kind = StoryKind::album;
    store.editCatalog([&](Catalog& catalog) { catalog.stories = {album}; });
    std::string lower = ids[1].toString();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Five items: the first id, an empty one, the second id in lower case, a word that is no UUID,
    // and the third id behind a space. Only two photos arrive, so one of the three real ids is
    // refused too.
    const std::string payload =
        "ulv-photo:" + ids[0].toString() + ",," + lower + ",no-es-uuid, " + ids[2].toString();
    EXPECT_TRUE(store.handleStoryDrop(payload, album));
    EXPECT_EQ(stored(album.id).photos.size(), 2u);
    // The result tells whether the payload held a well-formed id, not whether a photo was added:
    // no id or a malformed one gives false, while a valid id unknown to the catalog gives true.
    EXPECT_FALSE(store.handleStoryDrop("ulv-photo:", album));
    EXPECT_FALSE(store.handleStoryDrop("ulv-photo:zzz", album));
    EXPECT_TRUE(store.handleStoryDrop("ulv-photo:" + Uuid::random().toString(), album))
        << "accepted even when the id names no photo";
    // The prefix has to match in case as well, unlike a payload that merely names an unknown
    // photo.
    EXPECT_FALSE(store.handleStoryDrop("ULV-PHOTO:" + ids[3].toString(), album));
    EXPECT_FALSE(store.handleStoryDrop("ulv-staging:" + ids[3].toString(), album));
}

TEST_F(StoryActions, MomentPayloadOnlyOnAnEvent)
{
    const Story first = moment(at(10), at(11));
    Story event;
    event.kind = StoryKind::event;
    Story album;
    album.kind = StoryKind::album;
    store.editCatalog([&](Catalog& catalog) { catalog.stories = {first, event, album}; });
    const std::string payload = "ulv-moment:" + first.id.toString();
    EXPECT_TRUE(store.handleStoryDrop(payload, event));
    // Dropping the same Moment again is accepted, but the Event still lists it once.
    EXPECT_TRUE(store.handleStoryDrop(payload, event));
    EXPECT_EQ(stored(event.id).moments, std::vector<Uuid>{first.id});
    EXPECT_FALSE(store.handleStoryDrop(payload, album));
    EXPECT_FALSE(store.handleStoryDrop(payload, first));
    // Unlike a photo id, a Moment id is looked up before the drop is accepted: the id of an album
    // and an id of no story are both refused.
    EXPECT_FALSE(store.handleStoryDrop("ulv-moment:" + album.id.toString(), event));
    EXPECT_FALSE(store.handleStoryDrop("ulv-moment:" + Uuid::random().toString(), event));
    // The Moment payload is a single id and not a list, so even a trailing comma spoils it.
    EXPECT_FALSE(store.handleStoryDrop("ulv-moment:" + first.id.toString() + ",", event));
    EXPECT_FALSE(store.handleStoryDrop("ulv-story:" + album.id.toString(), event));
    EXPECT_FALSE(store.handleStoryDrop("ulv-story:" + event.id.toString(), album));
    // An Event that is not in the catalog accepts and changes nothing.
    Story stray;
    stray.kind = StoryKind::event;
    EXPECT_TRUE(store.handleStoryDrop(payload, stray));
    EXPECT_EQ(store.catalog().stories.size(), 3u);
}

} // namespace
} // namespace ulv
