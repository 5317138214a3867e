// Cutting and merging Moments, with the Events that hold them, and the tools sheet's preview.

#include "LibraryModelSupport.h"

#include "library/CatalogEdits.h"
#include "library/MomentEditing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::at;
using test::photoAt;
using test::storyOf;

// For lists whose order is not part of the rule under test. It sorts a copy and keeps duplicates,
// so a photo listed twice still fails the comparison, which a set would hide.
std::vector<Uuid> sorted(std::vector<Uuid> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every test starts from a new catalog with one proposed Moment, the Event that holds it and an
// unrelated Album.
class MomentSplit : public ::testing::Test
{
protected:
    Catalog catalog;
    std::vector<Uuid> ids; // p0 ... p4
    Uuid momentID;
    Uuid eventID;

    void SetUp() override
    {
        // Catalog order differs from capture order; p4 has no capture date.
        catalog.assets = {photoAt("p0.jpg", "2024:05:04 12:00:00"), photoAt("p1.jpg", "2024:05:04 10:00:00"),
                          photoAt("p2.jpg", "2024:05:04 11:00:00"), photoAt("p3.jpg", "2024:05:04 10:00:00"),
                          photoAt("p4.jpg")};
        // Taken in catalog order, so ids[n] is the id of pn.jpg in all the tests below.
        for (const PhotoAsset& photo : catalog.assets) {
            ids.push_back(photo.id);
        }
        // The list follows neither capture nor catalog order and names p1 twice: six entries, but
        // five different photos.
        Story moment = storyOf(StoryKind::moment, "Mañana", {ids[4], ids[0], ids[2], ids[1], ids[3], ids[1]});
        // The Moment's own dates lie outside its photos, which run from 10:00 to 12:00. The tests
        // can thus tell a date kept from the Moment from one taken from a photo.
        moment.start = at("2024:05:04 09:00:00");
        moment.end = at("2024:05:04 13:00:00");
        moment.notes = "notas";
        moment.place = "Mérida";
        moment.coverID = ids[0];
        // Set so that a split has something to clear: both parts must come out as not proposed.
        moment.proposed = true;
        momentID = moment.id;
        Story event = storyOf(StoryKind::event, "Viaje");
        event.moments = {momentID};
        eventID = event.id;
        // The Moment is at index 0 and there are three stories, so a part added at the end gets
        // index 3.
        catalog.stories = {moment, event, storyOf(StoryKind::album, "Otro")};
    }

    // The id must belong to a story in the catalog, as the pointer is dereferenced unchecked. The
    // reference points into the catalog's stories, so ask again after a split or merge has changed
    // that list.
    const Story& story(const Uuid& id) { return *findStory(catalog, id); }
};

// p1 and p3 share 10:00 and p1 comes first in the catalog; then follow p2 at 11:00, p0 at 12:00
// and the undated p4. The second entry for p1 adds nothing, so five paths come out of six ids.
TEST_F(MomentSplit, OrdersByCaptureDateWithUndatedLastAndTiesInCatalogOrder)
{
    std::vector<std::string> paths;
    for (const PhotoAsset* photo : momentPhotosInCaptureOrder(catalog, story(momentID))) {
        paths.push_back(photo->relativePath);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"p1.jpg", "p3.jpg", "p2.jpg", "p0.jpg", "p4.jpg"}));
}

TEST_F(MomentSplit, CutsIntoTwoConsecutiveMomentsHeldByTheSameEvents)
{
    // The cut is the number of photos in the first part, counted in capture order: 3 gives p1, p3,
    // p2 and leaves p0, p4.
    ASSERT_TRUE(splitMoment(catalog, momentID, 3, "Primero", "Segundo"));
    ASSERT_EQ(catalog.stories.size(), 4u);
    // Index 0 keeps the old id and so stays the Moment that others refer to; the second part is a
    // new story at the end. The size check above guards index 3.
    const Story& first = catalog.stories[0];
    const Story& second = catalog.stories[3];
    EXPECT_EQ(first.id, momentID);
    EXPECT_NE(second.id, momentID);
    EXPECT_EQ(first.title, "Primero");
    EXPECT_EQ(second.title, "Segundo");
    EXPECT_EQ(first.photos, (std::vector<Uuid>{ids[1], ids[3], ids[2]}));
    EXPECT_EQ(second.photos, (std::vector<Uuid>{ids[0], ids[4]}));
    // The outer ends keep the Moment's dates, 09:00 and 13:00. The inner ends come from the photos
    // at the cut: p2 at 11:00 closes the first part and p0 at 12:00 opens the second.
    EXPECT_EQ(first.start, at("2024:05:04 09:00:00"));
    EXPECT_EQ(first.end, at("2024:05:04 11:00:00"));
    EXPECT_EQ(second.start, at("2024:05:04 12:00:00"));
    EXPECT_EQ(second.end, at("2024:05:04 13:00:00"));
    // The cover lay in the second part: the first takes its own first photo.
    EXPECT_EQ(first.coverID, ids[1]);
    EXPECT_EQ(second.coverID, ids[0]);
    EXPECT_FALSE(first.proposed);
    EXPECT_FALSE(second.proposed);
    EXPECT_EQ(second.notes, "notas");
    EXPECT_EQ(second.place, "Mérida");
    // The new id stands right after the old one, so the Event still shows both parts in sequence.
    EXPECT_EQ(story(eventID).moments, (std::vector<Uuid>{momentID, second.id}));
    // Cutting a proposed Moment accepts it and must not record it as an ignored proposal.
    EXPECT_TRUE(catalog.ignoredProposals.empty());
}

TEST_F(MomentSplit, SecondPartStartingUndatedKeepsTheMomentsStart)
{
    // The cut at 4 leaves only p4, which has no capture date to start from, so the second part
    // falls back to the Moment's 09:00. The first part still ends with its last photo, p0 at
    // 12:00.
    ASSERT_TRUE(splitMoment(catalog, momentID, 4, "A", "B"));
    EXPECT_EQ(catalog.stories.back().photos, std::vector<Uuid>{ids[4]});
    EXPECT_EQ(catalog.stories.back().start, at("2024:05:04 09:00:00"));
    EXPECT_EQ(catalog.stories[0].end, at("2024:05:04 12:00:00"));
    EXPECT_EQ(catalog.stories[0].coverID, ids[0]) << "the cover stays in the first part";
}

TEST_F(MomentSplit, RefusesBadCutsAndStoriesThatAreNotMoments)
{
    const std::string before = catalog.stories[0].title;
    // Five different photos allow cuts from 1 to 4. With 0 or -1 the first part would be empty,
    // with 5 the second. The 6 equals the length of the list with p1 counted twice, so a bound
    // taken from the raw list would let 5 through.
    for (const std::int64_t cut : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{5}, std::int64_t{6}}) {
        EXPECT_FALSE(splitMoment(catalog, momentID, cut, "A", "B")) << cut;
    }
    EXPECT_FALSE(splitMoment(catalog, eventID, 1, "A", "B"));
    EXPECT_FALSE(splitMoment(catalog, Uuid::random(), 1, "A", "B"));
    // Two ids would allow a cut at 1 if the list alone were counted, but neither has a photo in
    // the catalog.
    Story ghosts = storyOf(StoryKind::moment, "Fantasma", {Uuid::random(), Uuid::random()});
    catalog.stories.push_back(ghosts);
    EXPECT_FALSE(splitMoment(catalog, ghosts.id, 1, "A", "B")) << "ids that match no photo do not count";
    // The three stories of the fixture plus the one just pushed: no refused call has added a part.
    EXPECT_EQ(catalog.stories.size(), 4u);
    EXPECT_EQ(catalog.stories[0].title, before);
}

TEST(MomentMerge, UnitesPhotosAndDatesAndMovesTheEvents)
{
    Catalog catalog;
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // Photo b belongs to both Moments, and the kept one has a start but no end. The merge must
    // then choose the earlier start, 08:00 over 10:00, and take the end from the other side.
    Story kept = storyOf(StoryKind::moment, "Guardado", {a, b});
    kept.start = at("2024:05:04 10:00:00");
    kept.proposed = true;
    kept.coverID = a;
    Story other = storyOf(StoryKind::moment, "Otro", {b, c});
    other.start = at("2024:05:04 08:00:00");
    other.end = at("2024:05:04 18:00:00");
    other.coverID = c;
    Story both = storyOf(StoryKind::event, "Ambos");
    // The two Events cover both ways of holding the removed Moment: beside the kept one, where
    // replacing its id would leave a duplicate, and alone, where dropping its id would lose the
    // link.
    both.moments = {kept.id, other.id};
    Story onlyOther = storyOf(StoryKind::event, "Solo el otro");
    onlyOther.moments = {other.id, Uuid::random()};
    // Remembers the random id of a Moment outside the merge, which must stay in its Event.
    const Uuid stray = onlyOther.moments[1];
    catalog.stories = {kept, other, both, onlyOther};

    ASSERT_TRUE(mergeMoments(catalog, kept.id, other.id));
    ASSERT_EQ(catalog.stories.size(), 3u);
    const Story& merged = *findStory(catalog, kept.id);
    EXPECT_EQ(sorted(merged.photos), sorted({a, b, c})) << "a shared photo once";
    EXPECT_EQ(merged.start, at("2024:05:04 08:00:00"));
    EXPECT_EQ(merged.end, at("2024:05:04 18:00:00")) << "the only end there is";
    EXPECT_FALSE(merged.proposed);
    EXPECT_EQ(merged.title, "Guardado");
    EXPECT_EQ(merged.coverID, a);
    // Both ids have become one entry, not the kept id twice.
    EXPECT_EQ(findStory(catalog, both.id)->moments, std::vector<Uuid>{kept.id});
    EXPECT_EQ(sorted(findStory(catalog, onlyOther.id)->moments), sorted({kept.id, stray}));
    EXPECT_EQ(findStory(catalog, other.id), nullptr);
}

// storyOf sets no dates, so there is no earliest or latest to pick and both fields must stay
// empty.
TEST(MomentMerge, WithoutDatesOnEitherSideTheResultHasNone)
{
    Catalog catalog;
    Story kept = storyOf(StoryKind::moment, "A");
    Story other = storyOf(StoryKind::moment, "B");
    catalog.stories = {kept, other};
    ASSERT_TRUE(mergeMoments(catalog, kept.id, other.id));
    EXPECT_FALSE(catalog.stories[0].start);
    EXPECT_FALSE(catalog.stories[0].end);
}

TEST(MomentMerge, Refusals)
{
    Catalog catalog;
    Story moment = storyOf(StoryKind::moment, "M");
    Story event = storyOf(StoryKind::event, "E");
    Story album = storyOf(StoryKind::album, "A");
    catalog.stories = {moment, event, album};
    // A merge ends with the other story gone, so merging a Moment with itself would remove the one
    // to keep. The next calls put a wrong kind on each side in turn, then an unknown id.
    EXPECT_FALSE(mergeMoments(catalog, moment.id, moment.id));
    EXPECT_FALSE(mergeMoments(catalog, moment.id, event.id));
    EXPECT_FALSE(mergeMoments(catalog, album.id, moment.id));
    EXPECT_FALSE(mergeMoments(catalog, moment.id, Uuid::random()));
    EXPECT_EQ(catalog.stories.size(), 3u);
}

TEST(MomentTools, SplitPreview)
{
    std::vector<PhotoAsset> photos = {photoAt("a.jpg", "2024:05:04 10:15:00"),
                                      photoAt("b.jpg", "2024:05:04 11:00:00"), photoAt("c.jpg"),
                                      photoAt("d.jpg"), photoAt("e.jpg")};
    // The preview takes the photos already in capture order, the undated last, and does not need a
    // catalog.
    std::vector<const PhotoAsset*> ordered;
    for (const PhotoAsset& photo : photos) {
        ordered.push_back(&photo);
    }

    // One photo leaves no cut with something on both sides.
    const SplitPreview one = splitPreview({ordered[0]}, 1);
    EXPECT_FALSE(one.possible);

    const SplitPreview two = splitPreview({ordered[0], ordered[1]}, 1);
    EXPECT_TRUE(two.possible);
    // Two photos have a single cut, after the first, so the slider would have nothing to choose.
    EXPECT_FALSE(two.sliderEnabled);
    EXPECT_EQ(two.partsLine, "1 fotografía en el primero · 1 en el segundo");
    EXPECT_EQ(two.cutLine, "Corte después de 10:15:00");

    const SplitPreview five = splitPreview(ordered, 4);
    EXPECT_TRUE(five.sliderEnabled);
    // The largest cut is the photo count less one, 5 - 1 = 4, so the second part keeps at least
    // one photo.
    EXPECT_EQ(five.sliderMaximum, 4);
    EXPECT_EQ(five.partsLine, "4 fotografías en el primero · 1 en el segundo");
    // The line names the last photo before the cut. Here that is the fourth, d.jpg, which is
    // undated, so the text for a missing date takes the place of a time.
    EXPECT_EQ(five.cutLine, "Corte después de Sin fecha de captura");

    // The first argument is the number of photos and must be at least 2. Titles only need to be
    // non-empty and are not trimmed, unlike the story form, which refuses a title of spaces.
    EXPECT_FALSE(canSplit(1, "A", "B"));
    EXPECT_FALSE(canSplit(2, "", "B"));
    EXPECT_FALSE(canSplit(2, "A", ""));
    EXPECT_TRUE(canSplit(2, " ", "B")) << "a space is a title";
}

TEST(MomentTools, MergeOffersOnlyOtherMoments)
{
    Catalog catalog;
    Story moment = storyOf(StoryKind::moment, "M");
    Story other = storyOf(StoryKind::moment, "N");
    Story proposed = storyOf(StoryKind::moment, "P");
    proposed.proposed = true;
    catalog.stories = {storyOf(StoryKind::event, "E"), moment, storyOf(StoryKind::album, "A"), other,
                       proposed};
    // Candidates keep catalog order. The Event, the Album and the Moment itself drop out, while a
    // proposed Moment stays.
    const std::vector<const Story*> candidates = mergeCandidates(catalog, moment);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0]->title, "N");
    EXPECT_EQ(candidates[1]->title, "P");
    EXPECT_EQ(mergeExplanation(moment), "Se conservará «M» y sus relaciones con Eventos.");
}

TEST(MomentTools, ConfirmingChangesTheStoreAndMarksItChanged)
{
    Catalog catalog;
    catalog.assets = {photoAt("a.jpg", "2024:05:04 10:00:00"), photoAt("b.jpg", "2024:05:04 11:00:00")};
    Story moment = storyOf(StoryKind::moment, "M", {catalog.assets[0].id, catalog.assets[1].id});
    Story other = storyOf(StoryKind::moment, "N");
    catalog.stories = {moment, other};
    // The store gets its own copy, so the results are read through store->catalog() and the local
    // catalog serves only for ids.
    test::StoreWithCatalog store(catalog);

    confirmSplit(*store, moment.id, 1, "M", "M · después");
    // M, N and the new part, which goes to the end at index 2.
    EXPECT_EQ(store->catalog().stories.size(), 3u);
    EXPECT_EQ(store->catalog().stories[2].title, "M · después");
    EXPECT_TRUE(store->needsSave());

    // N has no photos and can still be merged; it leaves the catalog, and M and its second part
    // remain.
    confirmMerge(*store, moment.id, other.id);
    EXPECT_EQ(store->catalog().stories.size(), 2u);
}

} // namespace
} // namespace ulv
