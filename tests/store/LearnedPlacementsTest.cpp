// Learned placements and the album of an organisation, through learnFromOrganization with plans and
// journals made by hand.

#include "StoreTestSupport.h"

#include "platform/IcuDates.h"
#include "platform/Json.h"
#include "store/FeatureLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::makeAsset;
using test::readFile;
using test::TempDir;
using test::testOptions;
using test::waitUntil;

// Checks what is remembered from a finished organisation and how it comes back as a suggestion.
// The fixture opens a store on a library with a fixed scan result and attaches a FeatureLibrary.
// Tests then pass it a plan and journal, which may add an album to the store's catalog and one
// learned placement per source folder, or set placements directly and ask for suggestions.
// Suggestions depend on the placements, the store's staging assets and its change history
// together. The last tests cover the JSON decoding and the folder grouping on their own.
Date day(int year, int month, int dayOfMonth)
{
    return appCalendar().date(year, month, dayOfMonth);
}

// The store is declared before the feature library and so outlives it on destruction, and the
// temporary directory outlives both.
class Learning : public ::testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path data = dir / "data";
    std::filesystem::path library = dir / "Fotos";
    std::filesystem::path inbox = dir / "Buzón";
    std::unique_ptr<PhotoStore> store;
    std::unique_ptr<FeatureLibrary> features;

    // The library has to be remembered in the data directory before the store is built, as this is
    // how the store comes to open it. Each test then starts with the scan finished and the catalog
    // saved.
    void SetUp() override
    {
        std::filesystem::create_directories(library);
        std::filesystem::create_directories(inbox);
        test::rememberLibrary(data, library);
        PhotoStoreOptions options = testOptions();
        // Stands in for reading the disk: the three assets exist only in the catalog, with no
        // files behind them. There is no c.jpg among them, which the album test relies on.
        options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>&,
                             const CancellationToken&) {
            ScanResult result;
            result.assets = {makeAsset("2024/03/a.jpg", "2024:03:20 10:00:00"),
                             makeAsset("2024/03/b.jpg", "2024:03:20 10:05:00"),
                             makeAsset("2023/01/viejo.jpg", "2023:01:01 10:00:00")};
            return result;
        };
        store = std::make_unique<PhotoStore>(data, std::nullopt, options);
        // Opening and scanning go on after the constructor returns. Without this wait a test could
        // look for photos that are not yet in the catalog.
        ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
        // Leaves nothing unsaved, so that needsSave() in a test shows a change made by the test
        // itself.
        store->saveNow();
        features = std::make_unique<FeatureLibrary>(data);
        features->activate(*store);
    }

    // A committed move from source to destination. Neither path has to exist on disk.
    ChangeRecord record(const std::filesystem::path& source, const std::filesystem::path& destination)
    {
        ChangeRecord change;
        change.id = Uuid::random();
        change.source = source;
        change.destination = destination;
        change.state = std::string(record_state::committed);
        return change;
    }

    // A plan of files dropped on 20 March 2024 and its journal: a.jpg and b.jpg from the folder
    // "Viaje", c.jpg from "Otros".
    std::pair<ImportPlan, ChangeJournal> organisation(std::optional<std::string> groupName,
                                                      ImportDateMode mode = ImportDateMode::assignedDate)
    {
        ImportPlan plan;
        plan.root = library;
        plan.target = day(2024, 3, 20);
        plan.precision = DropPrecision::month;
        plan.dateMode = mode;
        plan.personalGroupName = std::move(groupName);
        ChangeJournal journal;
        // The journal carries the plan's id. Learned placements take the same id, which later
        // links them to their entry in the change history.
        journal.id = plan.id;
        // A day later than the target, so that a placement mixing up its date and its creation
        // time would be noticed.
        journal.created = day(2024, 3, 21);
        journal.state = std::string(journal_state::complete);
        // The "." in the second destination makes the path differ as text from the catalog's
        // "2024/03/b.jpg". The photo is found only if paths are normalised before they are
        // compared.
        journal.records = {record(inbox / "Viaje" / "a.jpg", library / "2024" / "03" / "a.jpg"),
                           record(inbox / "Viaje" / "b.jpg", library / "2024" / "03" / "." / "b.jpg"),
                           record(inbox / "Otros" / "c.jpg", library / "2024" / "03" / "c.jpg")};
        return {plan, journal};
    }

    // Returns null when no story has exactly this title. The pointer leads into the catalog's own
    // list, so it must not be kept across a change to the catalog.
    const Story* albumNamed(const std::string& title)
    {
        const auto& stories = store->catalog().stories;
        const auto found = std::find_if(stories.begin(), stories.end(),
                                        [&](const Story& story) { return story.title == title; });
        return found == stories.end() ? nullptr : &*found;
    }

    // The count is the number of photos the placement stands for, and created decides which
    // placement is the newest. Each call gets a fresh id, so these placements belong to no journal
    // unless a test makes one with that id.
    LearnedPlacement placement(const std::string& folder, Date date, DropPrecision precision,
                               std::int64_t count, Date created,
                               std::optional<std::string> groupName = std::nullopt)
    {
        return LearnedPlacement{Uuid::random(),       folder, date, precision, count,
                                std::move(groupName), created};
    }
};

// The name is used in two ways: trimmed as the album's title, and untouched in the placement. The
// album holds only photos found in the catalog, while placements are counted from the journal's
// records.
TEST_F(Learning, AlbumNameBecomesAnAlbumOfTheMovedPhotosAndPlacementsAreLearnedPerFolder)
{
    const auto [plan, journal] = organisation("  Viaje a Mérida \n");
    features->learnFromOrganization(plan, journal, *store);

    const Story* album = albumNamed("Viaje a Mérida");
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->kind, StoryKind::album);
    ASSERT_EQ(album->photos.size(), 2u) << "c.jpg is not in the catalog";
    EXPECT_EQ(album->photos[0], store->catalog().assets[0].id);
    // The first photo also becomes the cover.
    EXPECT_EQ(album->coverID, album->photos[0]);
    EXPECT_FALSE(album->start);
    EXPECT_TRUE(store->needsSave());

    // One placement for "Viaje" with two files and one for "Otros", whose only file is not in the
    // catalog but is learned from all the same.
    const std::vector<LearnedPlacement>& placements = features->learning().placements;
    ASSERT_EQ(placements.size(), 2u);
    const auto viaje = std::find_if(placements.begin(), placements.end(), [&](const LearnedPlacement& p) {
        return p.sourceFolder == (inbox / "Viaje").string();
    });
    ASSERT_NE(viaje, placements.end());
    EXPECT_EQ(viaje->count, 2);
    EXPECT_EQ(viaje->id, journal.id);
    EXPECT_EQ(viaje->date, plan.target);
    EXPECT_EQ(viaje->precision, DropPrecision::month);
    EXPECT_EQ(viaje->groupName, "  Viaje a Mérida \n") << "kept exactly as given";
    EXPECT_EQ(viaje->created, journal.created);

    // Saved at once, and read back the same.
    EXPECT_TRUE(features->dirty().empty());
    // Read from disk and decoded again, so this checks the encoding as well as the fact that
    // learning saves without a separate call.
    const std::filesystem::path file = features->directory() / "learning.json";
    EXPECT_EQ(decodeInboxLearning(json::Document::parse(readFile(file)).root()), features->learning());
}

// When photos are arranged by their capture dates, the plan's target says nothing about where a
// folder belongs, so no placement is made and no learning file is written. The album does not
// depend on the date mode.
TEST_F(Learning, AutomaticArrangementMakesTheAlbumButLearnsNothing)
{
    const auto [plan, journal] = organisation("Álbum", ImportDateMode::captureMetadata);
    features->learnFromOrganization(plan, journal, *store);
    EXPECT_NE(albumNamed("Álbum"), nullptr);
    EXPECT_TRUE(features->learning().placements.empty());
    EXPECT_FALSE(std::filesystem::exists(features->directory() / "learning.json"));
}

// A name of spaces alone is empty once trimmed, so it gives no album, but the placement still
// keeps the three spaces.
TEST_F(Learning, BlankAlbumNameMakesNoAlbumButIsStoredWithThePlacement)
{
    const std::size_t stories = store->catalog().stories.size();
    const auto [plan, journal] = organisation("   ");
    features->learnFromOrganization(plan, journal, *store);
    EXPECT_EQ(store->catalog().stories.size(), stories);
    ASSERT_FALSE(features->learning().placements.empty());
    EXPECT_EQ(features->learning().placements.front().groupName, "   ");
}

// The second call must replace what the first one learned from this journal, giving two placements
// and not four. Without a group name no album is made either, not even one with an empty title.
TEST_F(Learning, LearningTheSameJournalTwiceKeepsOnePlacementPerFolder)
{
    const auto [plan, journal] = organisation(std::nullopt);
    features->learnFromOrganization(plan, journal, *store);
    features->learnFromOrganization(plan, journal, *store);
    EXPECT_EQ(features->learning().placements.size(), 2u);
    EXPECT_EQ(albumNamed(""), nullptr);
}

// The list is filled to its limit of 300 and one more is learned. The new placement goes to the
// end and the oldest, "/f0", drops off the front, which leaves "/f1" first.
TEST_F(Learning, ListKeepsTheNewestThreeHundredPlacements)
{
    InboxLearning learning;
    for (int i = 0; i < 300; ++i) {
        learning.placements.push_back(
            placement("/f" + std::to_string(i), day(2024, 1, 1), DropPrecision::day, 1, day(2024, 1, 1)));
    }
    features->setLearning(learning);
    auto [plan, journal] = organisation(std::nullopt);
    // Removes the record from "Otros", so that exactly one placement is added and exactly one
    // pushed out.
    journal.records.pop_back();
    features->learnFromOrganization(plan, journal, *store);
    const std::vector<LearnedPlacement>& placements = features->learning().placements;
    ASSERT_EQ(placements.size(), 300u);
    EXPECT_EQ(placements.front().sourceFolder, "/f1");
    EXPECT_EQ(placements.back().sourceFolder, (inbox / "Viaje").string());
}

// The stored placement matches a folder that has a photo waiting, so the switch alone explains why
// nothing is suggested. What was learned before is kept: the count stays at 1.
TEST_F(Learning, DisabledLearningLearnsAndSuggestsNothing)
{
    InboxLearning learning;
    learning.enabled = false;
    learning.placements.push_back(
        placement((inbox / "Viaje").string(), day(2024, 3, 1), DropPrecision::month, 3, day(2024, 3, 2)));
    features->setLearning(learning);
    store->setStagingRoot(inbox);
    store->setStagingAssets({makeAsset("Viaje/x.jpg")});
    EXPECT_TRUE(features->placementSuggestions(*store).empty());
    const auto [plan, journal] = organisation(std::nullopt);
    features->learnFromOrganization(plan, journal, *store);
    EXPECT_EQ(features->learning().placements.size(), 1u);
}

// Three of the five placements can count for "Viaje". The newest by creation time, 10 January,
// sets the date and precision. The one for 2 March is also monthly and falls in the same month, so
// the examples add up to 5 + 2 = 7.
TEST_F(Learning, SuggestionsComeFromTheNewestPlacementOfEachInboxFolder)
{
    const std::string viaje = (inbox / "Viaje").string();
    // This has the latest creation time and the highest count, so it would win if it were not left
    // out as undone.
    const LearnedPlacement undone =
        placement(viaje, day(2025, 1, 1), DropPrecision::year, 50, day(2025, 2, 1), "Deshecho");
    InboxLearning learning;
    learning.placements = {
        placement(viaje, day(2024, 3, 2), DropPrecision::month, 2, day(2024, 1, 1)),
        placement(viaje, day(2024, 3, 15), DropPrecision::day, 3, day(2024, 1, 5)),
        placement(viaje, day(2024, 3, 20), DropPrecision::month, 5, day(2024, 1, 10)), undone,
        placement((inbox / "Vacío").string(), day(2020, 1, 1), DropPrecision::day, 9, day(2020, 1, 1))};
    features->setLearning(learning);
    // The history entry shares the placement's id and is in the restored state. That is all it
    // takes to keep the placement out of the suggestions.
    ChangeJournal restored;
    restored.id = undone.id;
    restored.state = std::string(journal_state::restored);
    store->setChangeHistory({restored});
    store->setStagingRoot(inbox);
    // Only the two files directly in "Viaje" belong to the suggestion. "Viaje/dia" counts as a
    // folder of its own, "Otros" has no placement, and "Vacío" has a placement but no waiting
    // photo.
    store->setStagingAssets({makeAsset("Viaje/x.jpg"), makeAsset("Otros/y.jpg"), makeAsset("Viaje/dia/z.jpg"),
                             makeAsset("Viaje/w.jpg")});

    const std::vector<PlacementSuggestion> suggestions = features->placementSuggestions(*store);
    ASSERT_EQ(suggestions.size(), 1u);
    const PlacementSuggestion& suggestion = suggestions.front();
    EXPECT_EQ(suggestion.sourceFolder, viaje);
    EXPECT_EQ(suggestion.date, day(2024, 3, 20));
    EXPECT_EQ(suggestion.precision, DropPrecision::month);
    EXPECT_EQ(suggestion.examples, 7) << "the day placement lies in another period";
    ASSERT_EQ(suggestion.photos.size(), 2u);
    EXPECT_EQ(suggestion.photos[1].relativePath, "Viaje/w.jpg");
    EXPECT_EQ(suggestion.groupName, "");
    // The id joins the folder and the period, the latter written only as far as its precision:
    // year and month here.
    EXPECT_EQ(suggestion.id(), viaje + "|2024-03");
    EXPECT_EQ(features->learning().placements.size(), 5u) << "an undone placement is still remembered";
}

// Calls makeSuggestion directly with an empty photo list, which does not stop it from giving a
// suggestion.
TEST(MakeSuggestion, TiesAndWeeks)
{
    const std::string folder = "/buzon/a";
    const Date created = day(2024, 5, 1);
    const LearnedPlacement first{Uuid::random(), folder, day(2024, 4, 1), DropPrecision::day, 1,
                                 "Primero",      created};
    const LearnedPlacement second{Uuid::random(), folder, day(2024, 4, 9), DropPrecision::day, 1,
                                  "Segundo",      created};
    // Both were created at the same time, so only their place in the list can decide between them.
    auto suggestion = FeatureLibrary::makeSuggestion(folder, {}, {first, second});
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->groupName, "Primero") << "equal times: the earlier in the list is the latest";

    // Monday 8 and Wednesday 10 April 2024 lie in one week.
    const LearnedPlacement older{Uuid::random(), folder, day(2024, 4, 8), DropPrecision::week, 4, {},
                                 day(2024, 4, 8)};
    const LearnedPlacement newer{Uuid::random(),  folder, day(2024, 4, 10), DropPrecision::week, 3, {},
                                 day(2024, 4, 11)};
    // The newer one stands last here, so creation time must come before position in the list. Both
    // weeks begin on Monday 8 April, hence 4 + 3 = 7 examples, with the date taken from the newer
    // placement.
    suggestion = FeatureLibrary::makeSuggestion(folder, {}, {older, newer});
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->examples, 7);
    EXPECT_EQ(suggestion->date, day(2024, 4, 10));
    // Placements of other folders are not considered, and with none left there is no suggestion.
    EXPECT_FALSE(FeatureLibrary::makeSuggestion("/otra", {}, {older, newer}));
}

// The valid text has no groupName, the one key a placement may lack here. The bad texts in turn
// leave out the placements, leave out enabled, spell the precision with a capital, and leave out
// the count.
TEST(InboxLearningCoding, PlacementsNeedEveryRequiredKey)
{
    const char* valid =
        R"({"enabled":true,"placements":[{"count":2,"created":1.5,"date":2.5,)"
        R"("id":"0B0A2E4C-1111-4222-8333-944455556666","precision":"week","sourceFolder":"/a"}]})";
    const InboxLearning learning = decodeInboxLearning(json::Document::parse(valid).root());
    ASSERT_EQ(learning.placements.size(), 1u);
    EXPECT_FALSE(learning.placements[0].groupName);
    EXPECT_EQ(learning.placements[0].created, Date{1.5});
    for (const char* text :
         {R"({"enabled":true})", R"({"placements":[]})",
          R"({"enabled":true,"placements":[{"count":2,"created":1.5,"date":2.5,)"
          R"("id":"0B0A2E4C-1111-4222-8333-944455556666","precision":"Week","sourceFolder":"/a"}]})",
          R"({"enabled":true,"placements":[{"created":1.5,"date":2.5,)"
          R"("id":"0B0A2E4C-1111-4222-8333-944455556666","precision":"week","sourceFolder":"/a"}]})"}) {
        // One bad placement makes the whole decoding throw; it is not skipped in favour of the
        // rest.
        EXPECT_THROW(decodeInboxLearning(json::Document::parse(text).root()), json::JsonDecodeError) << text;
    }
}

// The folder used as the key is normalised, so "/buzon/./Viaje" and "/buzon/Viaje" fall into one
// group, while the records inside keep their source as it was written.
TEST(GroupRecordsByFolder, GroupsBySourceFolderInJournalOrder)
{
    ChangeRecord a;
    a.source = "/buzon/Viaje/a.jpg";
    ChangeRecord b;
    b.source = "/buzon/Otros/b.jpg";
    ChangeRecord c;
    c.source = "/buzon/./Viaje/c.jpg";
    const auto groups = groupRecordsByFolder({a, b, c});
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups.at("/buzon/Viaje").size(), 2u);
    EXPECT_EQ(groups.at("/buzon/Viaje")[1].source, c.source);
    // The folder of a staged photo must have the same form as the group keys, or placements would
    // not match it. A trailing slash on the inbox therefore makes no difference, and a photo lying
    // directly in the inbox gives the inbox itself.
    EXPECT_EQ(inboxPhotoFolder(makeAsset("Viaje/dia/x.jpg"), "/buzon/"), "/buzon/Viaje/dia");
    EXPECT_EQ(inboxPhotoFolder(makeAsset("x.jpg"), "/buzon"), "/buzon");
}

} // namespace
} // namespace ulv
