/*
 * Checks how a catalog groups its photos into proposed moments. Small shot descriptions become
 * catalog records, proposeMoments runs on them, and the stories it appended are translated back to
 * photo names for comparison. The grouping cases probe the limits of time, day, offset and
 * distance between neighbouring photos. The later tests cover which photos take part and how
 * existing, accepted or dismissed stories affect another run, so they depend on the catalog
 * keeping its state between calls.
 */
#include "catalog/CatalogRecords.h"
#include "catalog/PhotoDateCache.h"

#include <gtest/gtest.h>

#include <functional>

#include <ostream>
#include <unordered_map>

namespace ulv {
namespace {

// Supplies the test name suffix for any case type with a name member. GoogleTest needs these names
// to be unique within a suite and made of letters, digits and underscores.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

// Degrees of latitude per kilometre on the sphere of the proposals' distance.
constexpr double kDegreesPerKm = 1.0 / 111.19492664455873;

// One photo in short form. A null captureText means undated, and the optional fields stay unset
// unless a case is about offsets or places.
struct Shot
{
    const char* name;
    const char* captureText;
    std::optional<std::string> offset = std::nullopt;
    std::optional<double> latitude = std::nullopt;
    std::optional<double> longitude = std::nullopt;
};

// Hidden flag and state keep their defaults, which leave the photo eligible; a test that needs
// another state changes the record afterwards.
PhotoAsset asset(const Shot& shot)
{
    PhotoAsset p;
    p.relativePath = shot.name;
    p.kind = "JPG";
    if (shot.captureText != nullptr) {
        p.original.captureText = shot.captureText;
    }
    p.original.offset = shot.offset;
    p.original.latitude = shot.latitude;
    p.original.longitude = shot.longitude;
    return p;
}

// Keeps the order of the shots, which decides ties between equal times and lets tests reach a
// record by its position.
Catalog catalogOf(const std::vector<Shot>& shots)
{
    Catalog catalog;
    for (const Shot& shot : shots) {
        catalog.assets.push_back(asset(shot));
    }
    return catalog;
}

// The reference points into catalog.assets, so adding a photo can invalidate it. An unknown name
// throws, so a typo fails the test instead of comparing the wrong photo.
const PhotoAsset& named(const Catalog& catalog, std::string_view name)
{
    for (const PhotoAsset& p : catalog.assets) {
        if (p.relativePath == name) {
            return p;
        }
    }
    throw std::logic_error("no such photo");
}

// The photos (by name) of every story proposeMoments appended, in order.
std::vector<std::vector<std::string>> newProposals(Catalog& catalog)
{
    // Stories hold only ids, so the names are collected first; at() below throws if a story holds
    // an id that is not in the catalog.
    std::unordered_map<Uuid, std::string> names;
    for (const PhotoAsset& p : catalog.assets) {
        names[p.id] = p.relativePath;
    }
    // Stories already present are skipped by position, which relies on new proposals being
    // appended at the end. A second call therefore reports only what that call added.
    const std::size_t before = catalog.stories.size();
    catalog.proposeMoments();
    std::vector<std::vector<std::string>> groups;
    for (std::size_t i = before; i < catalog.stories.size(); ++i) {
        std::vector<std::string> group;
        for (const Uuid& id : catalog.stories[i].photos) {
            group.push_back(names.at(id));
        }
        groups.push_back(group);
    }
    return groups;
}

using Groups = std::vector<std::vector<std::string>>;

// An empty expected list means that the shots must produce no proposal at all.
struct GroupingCase
{
    const char* name;
    std::vector<Shot> shots;
    Groups expected;
};

// Lets GoogleTest print the case name in a failure instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const GroupingCase& c)
{
    return out << c.name;
}

class MomentGrouping : public testing::TestWithParam<GroupingCase>
{};

TEST_P(MomentGrouping, Proposes)
{
    Catalog catalog = catalogOf(GetParam().shots);
    EXPECT_EQ(newProposals(catalog), GetParam().expected);
}

// A link joins two neighbours in time order, and a group needs three photos. A gap of 45 minutes,
// 2700 s, joins; 2701 s leaves one photo and a pair, so nothing is proposed. Distance is also
// measured per step: two steps of 1.9 km pass although the ends are 3.8 km apart, while 2.1 km
// breaks. Midnight separates photos only 20 minutes apart. A latitude without a longitude counts
// as no position. With equal times, z stays before x because it comes first in the catalog.
INSTANTIATE_TEST_SUITE_P(
    Cases, MomentGrouping,
    testing::Values(
        GroupingCase{
            "FortyMinuteSteps",
            {{"a", "2023:07:14 10:00:00"}, {"b", "2023:07:14 10:40:00"}, {"c", "2023:07:14 11:20:00"}},
            {{"a", "b", "c"}}},
        GroupingCase{"FiftyMinutesStartsAGroup",
                     {{"a", "2023:07:14 10:00:00"},
                      {"b", "2023:07:14 10:40:00"},
                      {"c", "2023:07:14 11:20:00"},
                      {"d", "2023:07:14 12:10:00"}},
                     {{"a", "b", "c"}}},
        GroupingCase{
            "GapOfExactly2700Joins",
            {{"a", "2023:07:14 10:00:00"}, {"b", "2023:07:14 10:45:00"}, {"c", "2023:07:14 11:30:00"}},
            {{"a", "b", "c"}}},
        GroupingCase{
            "GapOf2701Breaks",
            {{"a", "2023:07:14 10:00:00"}, {"b", "2023:07:14 10:45:01"}, {"c", "2023:07:14 11:30:01"}},
            {}},
        GroupingCase{"MidnightBreaks",
                     {{"a", "2023:07:14 23:20:00"},
                      {"b", "2023:07:14 23:35:00"},
                      {"c", "2023:07:14 23:50:00"},
                      {"d", "2023:07:15 00:10:00"},
                      {"e", "2023:07:15 00:20:00"}},
                     {{"a", "b", "c"}}},
        GroupingCase{"SameOffsetsJoin",
                     {{"a", "2023:07:14 10:00:00", "+02:00"},
                      {"b", "2023:07:14 10:10:00", "+02:00"},
                      {"c", "2023:07:14 10:20:00", "+02:00"}},
                     {{"a", "b", "c"}}},
        GroupingCase{"OffsetAgainstNoOffsetBreaks",
                     {{"a", "2023:07:14 10:00:00", "+02:00"},
                      {"b", "2023:07:14 10:10:00"},
                      {"c", "2023:07:14 10:20:00", "+02:00"}},
                     {}},
        GroupingCase{"ChainOf1900MetreSteps",
                     {{"a", "2023:07:14 10:00:00", std::nullopt, 19.0, -99.0},
                      {"b", "2023:07:14 10:10:00", std::nullopt, 19.0 + 1.9 * kDegreesPerKm, -99.0},
                      {"c", "2023:07:14 10:20:00", std::nullopt, 19.0 + 3.8 * kDegreesPerKm, -99.0}},
                     {{"a", "b", "c"}}},
        GroupingCase{"StepOf2100MetresBreaks",
                     {{"a", "2023:07:14 10:00:00", std::nullopt, 19.0, -99.0},
                      {"b", "2023:07:14 10:10:00", std::nullopt, 19.0, -99.0},
                      {"c", "2023:07:14 10:20:00", std::nullopt, 19.0 + 2.1 * kDegreesPerKm, -99.0}},
                     {}},
        GroupingCase{"MissingCoordinatesJoinAnywhere",
                     {{"a", "2023:07:14 10:00:00", std::nullopt, 19.0, -99.0},
                      {"b", "2023:07:14 10:10:00", std::nullopt, 40.0, std::nullopt},
                      {"c", "2023:07:14 10:20:00"}},
                     {{"a", "b", "c"}}},
        GroupingCase{
            "EqualTimesKeepCatalogOrder",
            {{"z", "2023:07:14 10:00:00"}, {"y", "2023:07:14 09:59:00"}, {"x", "2023:07:14 10:00:00"}},
            {{"y", "z", "x"}}},
        GroupingCase{"GroupsInChronologicalOrder",
                     {{"late1", "2023:08:01 10:00:00"},
                      {"early1", "2023:07:01 10:00:00"},
                      {"late2", "2023:08:01 10:01:00"},
                      {"early2", "2023:07:01 10:01:00"},
                      {"late3", "2023:08:01 10:02:00"},
                      {"early3", "2023:07:01 10:02:00"}},
                     {{"early1", "early2", "early3"}, {"late1", "late2", "late3"}}}),
    caseName<GroupingCase>);

TEST(MomentProposals, ProposalRecord)
{
    // The earliest photo is not first in the catalog, so the start, the cover and the photo order
    // must come from the dates and not from the input order.
    Catalog catalog =
        catalogOf({{"b", "2023:07:14 10:40:00"}, {"a", "2023:07:14 10:00:00"}, {"c", "2023:07:14 11:20:00"}});
    catalog.proposeMoments();
    ASSERT_EQ(catalog.stories.size(), 1u);
    const Story& moment = catalog.stories[0];
    const PhotoAsset& a = named(catalog, "a");
    EXPECT_EQ(moment.kind, StoryKind::moment);
    EXPECT_EQ(moment.title, "Momento del 14 jul 2023");
    EXPECT_EQ(moment.notes, "");
    EXPECT_EQ(moment.place, "");
    // Start and end are the capture dates of the first and last photo, with no margin added.
    EXPECT_EQ(moment.start, captureDateOf(a.original.captureText));
    EXPECT_EQ(moment.end, captureDateOf(named(catalog, "c").original.captureText));
    EXPECT_EQ(moment.photos, (std::vector<Uuid>{a.id, named(catalog, "b").id, named(catalog, "c").id}));
    EXPECT_TRUE(moment.moments.empty());
    EXPECT_EQ(moment.coverID, a.id);
    EXPECT_TRUE(moment.proposed);
    EXPECT_FALSE(moment.id.isNil());
}

TEST(MomentProposals, IneligiblePhotosNeitherJoinNorBreakAChain)
{
    // Each photo that must be ignored has the offset +09:00, while a, b and c have none. If one of
    // them took part, the differing offset would break the chain. Without them the gaps are 30
    // minutes each, so the three join. The text of "bad" has second 60, which gives no date.
    Catalog catalog = catalogOf({{"a", "2023:07:14 10:00:00"},
                                 {"hidden", "2023:07:14 10:05:00", "+09:00"},
                                 {"missing", "2023:07:14 10:10:00", "+09:00"},
                                 {"damaged", "2023:07:14 10:15:00", "+09:00"},
                                 {"unsupported", "2023:07:14 10:20:00", "+09:00"},
                                 {"bad", "2023:07:14 10:25:60", "+09:00"},
                                 {"undated", nullptr, "+09:00"},
                                 {"b", "2023:07:14 10:30:00"},
                                 {"c", "2023:07:14 11:00:00"}});
    // These positions follow the list above, so a shot inserted there shifts them.
    catalog.assets[1].personal.hidden = true;
    catalog.assets[2].state = AssetState::missing;
    catalog.assets[3].state = AssetState::damaged;
    catalog.assets[4].state = AssetState::unsupported;
    EXPECT_EQ(newProposals(catalog), (Groups{{"a", "b", "c"}}));
}

TEST(MomentProposals, ConfirmedMomentPhotosAreSkipped)
{
    // Skipping "kept" leaves 40 minutes between a and b, still within the 45 allowed. Its
    // different offset would split the group if it were considered.
    Catalog catalog = catalogOf({{"a", "2023:07:14 10:00:00"},
                                 {"kept", "2023:07:14 10:20:00", "+09:00"},
                                 {"b", "2023:07:14 10:40:00"},
                                 {"c", "2023:07:14 11:00:00"}});
    // The proposed flag is left at its default, which makes this a confirmed moment and not a
    // pending proposal.
    Story confirmed;
    confirmed.kind = StoryKind::moment;
    confirmed.photos = {named(catalog, "kept").id};
    catalog.stories.push_back(confirmed);
    EXPECT_EQ(newProposals(catalog), (Groups{{"a", "b", "c"}}));
}

TEST(MomentProposals, PhotosOfAlbumsAndEventsDoNotBlock)
{
    Catalog catalog =
        catalogOf({{"a", "2023:07:14 10:00:00"}, {"b", "2023:07:14 10:20:00"}, {"c", "2023:07:14 10:40:00"}});
    Story album;
    album.kind = StoryKind::album;
    album.photos = {named(catalog, "a").id};
    // The event is a copy of the album, so both hold photo a, and neither kind reserves it.
    Story event = album;
    event.kind = StoryKind::event;
    catalog.stories = {album, event};
    EXPECT_EQ(newProposals(catalog), (Groups{{"a", "b", "c"}}));
}

TEST(MomentProposals, SecondRunAddsNothing)
{
    Catalog catalog =
        catalogOf({{"a", "2023:07:14 10:00:00"}, {"b", "2023:07:14 10:20:00"}, {"c", "2023:07:14 10:40:00"}});
    EXPECT_EQ(newProposals(catalog).size(), 1u);
    // The first run's story is still in the catalog and covers the same three photos, so the group
    // is not added twice.
    EXPECT_TRUE(newProposals(catalog).empty());
    EXPECT_EQ(catalog.stories.size(), 1u);
}

TEST(MomentProposals, DismissedGroupStaysDismissedUntilItGrows)
{
    Catalog catalog =
        catalogOf({{"a", "2023:07:14 10:00:00"}, {"b", "2023:07:14 10:20:00"}, {"c", "2023:07:14 10:40:00"}});
    catalog.proposeMoments();
    ASSERT_EQ(catalog.stories.size(), 1u);
    // What dismissing does: remember the key, remove the story.
    catalog.ignoredProposals.push_back(catalog.stories[0].proposalKey());
    // The key has to be read before this, since it is computed from the story being removed.
    catalog.stories.clear();
    EXPECT_TRUE(newProposals(catalog).empty());

    // The new photo follows c by 20 minutes and joins the chain. Four ids give another key than
    // the remembered three, so the larger group is no longer dismissed.
    catalog.assets.push_back(asset({"d", "2023:07:14 11:00:00"}));
    EXPECT_EQ(newProposals(catalog), (Groups{{"a", "b", "c", "d"}}));
}

TEST(MomentProposals, GroupTouchingAnExistingProposalIsNotProposed)
{
    Catalog catalog = catalogOf({{"a", "2023:07:14 10:00:00"},
                                 {"b", "2023:07:14 10:20:00"},
                                 {"c", "2023:07:14 10:40:00"},
                                 {"d", "2023:07:14 11:00:00"}});
    Story pending;
    pending.kind = StoryKind::moment;
    pending.proposed = true;
    // The proposal holds only a, so its key differs from that of the group a to d. What blocks the
    // group is the one shared photo, not an equal key.
    pending.photos = {named(catalog, "a").id};
    catalog.stories.push_back(pending);
    EXPECT_TRUE(newProposals(catalog).empty());
    EXPECT_EQ(catalog.stories.size(), 1u);
    // The waiting proposal must also stay as it was: the run does not extend it with b, c and d.
    EXPECT_EQ(catalog.stories[0], pending);
}

// Four photos organised from the same afternoon and place, minutes after the last photo of a proposed
// Moment: while the proposal waits for the user's answer, every run (each scan, each start) leaves
// them alone: they chain onto the proposal's photos, and a group touching a proposal is never
// proposed, not even enlarged. Accepted, its photos are covered and the four are proposed on their
// own; dismissed, the larger group is.
TEST(MomentProposals, PhotosAfterAPendingProposalWaitForTheUsersAnswer)
{
    // One possible answer of the user, applied between two runs, with the groups the second run
    // must then add.
    struct Case
    {
        const char* answer;
        std::function<void(Catalog&)> apply;
        Groups expected;
    };
    const std::vector<Case> cases = {
        {"none", [](Catalog&) {}, {}},
        {"accepted", [](Catalog& catalog) { catalog.stories[0].proposed = false; }, {{"d", "e", "f", "g"}}},
        {"dismissed",
         [](Catalog& catalog) {
             // Remembers the key of a, b and c alone. The group of seven has a different key, so
             // this dismissal does not hold it back.
             catalog.ignoredProposals.push_back(catalog.stories[0].proposalKey());
             catalog.stories.clear();
         },
         {{"a", "b", "c", "d", "e", "f", "g"}}},
    };
    // Each answer starts from a new catalog, so no story or remembered key carries over from the
    // previous one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Catalog catalog = catalogOf(
            {{"a", "2023:07:14 14:00:00"}, {"b", "2023:07:14 14:20:00"}, {"c", "2023:07:14 14:40:00"}});
        // Stops here if the first proposal is absent, because the answers below access stories[0].
        ASSERT_EQ(newProposals(catalog), (Groups{{"a", "b", "c"}}));
        // The first new photo comes 10 minutes after c and the others follow in steps of 10, so
        // all seven form one chain from 14:00 to 15:20.
        for (const Shot& shot : {Shot{"d", "2023:07:14 14:50:00"}, Shot{"e", "2023:07:14 15:00:00"},
                                 Shot{"f", "2023:07:14 15:10:00"}, Shot{"g", "2023:07:14 15:20:00"}}) {
            catalog.assets.push_back(asset(shot));
        }
        // This run comes before the answer is applied and must leave the catalog's stories alone,
        // since the answer acts on the original proposal.
        EXPECT_TRUE(newProposals(catalog).empty());
        c.apply(catalog);
        EXPECT_EQ(newProposals(catalog), c.expected);
    }
}

} // namespace
} // namespace ulv
