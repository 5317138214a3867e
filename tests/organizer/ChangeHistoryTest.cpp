/*
 * Checks what happens to an organisation of photos after it has run: its label, whether it was
 * interrupted, whether a later one stands in the way of restoring it, and what the catalog holds
 * after the organisation or its restore. The helpers make records, journals and photos in memory;
 * the catalog tests use real folders and a link, because the paths in a journal are compared with
 * the library's. For a restore, mergeRestoredCatalog takes the current catalog, the one before the
 * operation, the journal and the photos read again from disk, keyed by absolute path. A photo's id
 * and its personal data are followed through each of these, since stories and edits hang on them.
 */
#include "organizer/ChangeHistory.h"
#include "organizer/OrganizerRecords.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::ScopedTimeZone;
using test::TempDir;

// A record that has been carried out, under a new random id. The old capture text and the assigned
// date are fixed, and come back in the date assignments that the tests expect.
ChangeRecord moveRecord(const fs::path& source, const fs::path& destination)
{
    ChangeRecord record;
    record.id = Uuid::random();
    record.source = source;
    record.destination = destination;
    record.oldCapture = "2020:01:02 03:04:05";
    record.assigned = Date{700000000};
    record.state = std::string(record_state::committed);
    return record;
}

// The creation date is the caller's, because the order of journals in time is what the conflict
// search goes by.
ChangeJournal journal(Date created, std::string_view state, std::vector<ChangeRecord> records)
{
    ChangeJournal result;
    result.id = Uuid::random();
    result.created = created;
    result.state = std::string(state);
    result.records = std::move(records);
    return result;
}

// The identity is worked out from the path, so the same path gives the same one within a run. The
// digest is the same for all photos made here; a test that must know which reading a photo came
// from sets another letter.
PhotoAsset photo(const std::string& relativePath, const std::string& title = {})
{
    PhotoAsset asset;
    asset.relativePath = relativePath;
    asset.fileIdentity = "1:" + std::to_string(std::hash<std::string>{}(relativePath) % 100000);
    asset.sha256 = std::string(64, 'a');
    asset.kind = "JPG";
    asset.personal.title = title;
    return asset;
}

// Keeps the order of the photos, so a comparison with a list of ids checks their order as well.
std::vector<Uuid> idsOf(const std::vector<PhotoAsset>& assets)
{
    std::vector<Uuid> ids;
    for (const auto& asset : assets) {
        ids.push_back(asset.id);
    }
    return ids;
}

TEST(JournalLabelTest, CountsRecordsAndWritesCreationInCurrentZone)
{
    struct Case
    {
        const char* zone;
        // A double, so that a case can lie between two seconds.
        double unixSeconds;
        std::size_t records;
        const char* expected;
    };
    // 1767238200 is 03:30 UTC on 1 January 2026; Mexico City is six hours behind, which gives
    // 21:30 on 31 December 2025. Half a second before 1970 belongs to 23:59:59 UTC, so it shows
    // 17:59 there; cutting toward zero would show 18:00. Zero records take the plural, one the
    // singular.
    const Case cases[] = {
        {"America/Mexico_City", 1796501100, 3, "3 archivos · 5 dic 2026 14:05"},
        {"UTC", 1796501100, 3, "3 archivos · 5 dic 2026 20:05"},
        // The local day, month and year fall before the UTC ones.
        {"America/Mexico_City", 1767238200, 1, "1 archivo · 31 dic 2025 21:30"},
        {"UTC", 1767238200, 1, "1 archivo · 1 ene 2026 03:30"},
        {"America/Mexico_City", 1789041600, 0, "0 archivos · 10 sept 2026 06:00"},
        // The offset is the one in force at the creation, not today's.
        {"Europe/Madrid", 1782907200, 2, "2 archivos · 1 jul 2026 14:00"},
        {"Europe/Madrid", 1768478400, 2, "2 archivos · 15 ene 2026 13:00"},
        // Seconds are cut, never rounded into the next minute.
        {"America/Mexico_City", 1796501159.9, 1, "1 archivo · 5 dic 2026 14:05"},
        {"America/Mexico_City", -0.5, 1, "1 archivo · 31 dic 1969 17:59"},
    };
    // Records count whatever their state.
    const std::string_view states[] = {record_state::restored, record_state::staged, record_state::committed};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unixSeconds));
        // Made anew on each turn, so the zone of one case ends before the next begins.
        ScopedTimeZone zone(c.zone);
        std::vector<ChangeRecord> records;
        for (std::size_t i = 0; i < c.records; ++i) {
            records.push_back(moveRecord("/a/" + std::to_string(i), "/b/" + std::to_string(i)));
            // The three states take turns, so a label for three records counts one of each.
            records.back().state = std::string(states[i % 3]);
        }
        EXPECT_EQ(journal(Date::fromUnix(c.unixSeconds), journal_state::complete, records).label(),
                  c.expected);
    }
}

// The journals have no records, so each answer here comes from the journal's state alone.
TEST(JournalStateTest, OnlyPreparingAndCommittingAreInterrupted)
{
    EXPECT_TRUE(isInterrupted(journal(Date{}, journal_state::preparing, {})));
    EXPECT_TRUE(isInterrupted(journal(Date{}, journal_state::committing, {})));
    EXPECT_FALSE(isInterrupted(journal(Date{}, journal_state::complete, {})));
    EXPECT_FALSE(isInterrupted(journal(Date{}, journal_state::restored, {})));
    // A restore a crash cut short is; one that stopped at a file it would not overwrite is not.
    EXPECT_TRUE(isInterrupted(journal(Date{}, journal_state::restoring, {})));
    EXPECT_FALSE(isInterrupted(journal(Date{}, journal_state::restoreStopped, {})));
}

// A journal made at some distance in time from the one to be restored, with the file moves it
// holds. A negative distance makes it older.
struct LaterJournal
{
    double createdAfter; // seconds after the journal to restore
    std::string_view state;
    std::vector<std::pair<std::string, std::string>> moves; // relative to the test folder
    // Gives it the id of the journal to be restored, which must not count as a conflict with
    // itself.
    bool sameID = false;
    // Set on each record of this later journal.
    std::string_view recordState = record_state::committed;
};

struct ConflictCase
{
    const char* name;
    std::vector<LaterJournal> journals; // newest first
    // Position in journals of the one that must be reported; empty when nothing stands in the way
    // of the restore.
    std::optional<std::size_t> blocker;
    // The state of the restored journal's record Buzón/b.jpg -> Fotos/2023/b.jpg.
    std::string_view secondRecordState = record_state::committed;
};

TEST(LaterConflictTest, FindsNewestLaterOperationOnSamePlaces)
{
    // Takes a.jpg away from the very place where the journal to be restored had put it.
    const std::vector<std::pair<std::string, std::string>> conflicting = {
        {"Fotos/2023/a.jpg", "Fotos/2024/a.jpg"}};
    // Uses the same two folders but another file, so that a search that compared folders instead
    // of files would fail.
    const std::vector<std::pair<std::string, std::string>> disjoint = {{"Buzón/x.jpg", "Fotos/2023/x.jpg"}};
    const std::string_view complete = journal_state::complete;
    // In "newest of several" the first journal is disjoint, and the second and third both
    // conflict: position 1 wins because it is the newer. A record's state is weighed only on the
    // side of the journal to be restored. Its staged, restored and kept records hold no place any
    // more, whereas a staged record of a later journal still blocks, as the last case shows. Paths
    // are put in standard form as text: "Fotos/./2023//a.jpg" matches, a differently cased name
    // does not.
    const ConflictCase cases[] = {
        {"moves the destination again", {{10, complete, conflicting}}, 0},
        {"puts a file at a source", {{10, complete, {{"Buzón/c.jpg", "Fotos/2020/a.jpg"}}}}, 0},
        {"shares a source", {{10, complete, {{"Buzón/b.jpg", "Fotos/2025/b.jpg"}}}}, 0},
        {"second record shares a destination",
         {{10, complete, {{"Buzón/y.jpg", "Fotos/2023/y.jpg"}, {"Buzón/z.jpg", "Fotos/2023/b.jpg"}}}},
         0},
        {"newest of several",
         {{30, complete, disjoint}, {20, complete, conflicting}, {10, complete, {{"Fotos/2023/b.jpg", "b"}}}},
         1},
        {"interrupted one blocks", {{10, journal_state::committing, conflicting}}, 0},
        {"restored one passed over",
         {{20, journal_state::restored, conflicting}, {10, complete, conflicting}},
         1},
        {"only restored ones", {{20, journal_state::restored, conflicting}}, std::nullopt},
        {"itself passed over", {{10, complete, conflicting, true}}, std::nullopt},
        {"same instant or older", {{0, complete, conflicting}, {-10, complete, conflicting}}, std::nullopt},
        {"disjoint",
         {{10, complete, disjoint}, {5, complete, {{"Fotos/2023/A.jpg", "Fotos/2023/a.jpg.xmp"}}}},
         std::nullopt},
        {"lexically standard paths", {{10, complete, {{"Fotos/./2023//a.jpg", "Fotos/x/../2025/a.jpg"}}}}, 0},
        {"links not resolved", {{10, complete, {{"enlace/2023/a.jpg", "Fotos/2025/a.jpg"}}}}, std::nullopt},
        // An organisation cut short before it reached b.jpg never touched it: the next one may move it.
        {"record never begun",
         {{10, complete, {{"Buzón/b.jpg", "Fotos/2023/b.jpg"}}}},
         std::nullopt,
         record_state::staged},
        {"record begun", {{10, complete, {{"Buzón/b.jpg", "Fotos/2023/b-2.jpg"}}}}, 0, record_state::copying},
        {"record half done",
         {{10, complete, {{"Fotos/2023/b.jpg", "Fotos/2024/b.jpg"}}}},
         0,
         record_state::destinationCreated},
        // A restore cut short after it put b.jpg back is done with it: the next organisation may move
        // it again, even to the same place.
        {"record put back by a restore cut short",
         {{10, complete, {{"Buzón/b.jpg", "Fotos/2023/b.jpg"}}}},
         std::nullopt,
         record_state::restored},
        {"record put back, its changed file kept, by a restore that stopped",
         {{10, complete, {{"Fotos/2023/b.jpg", "Fotos/2024/b.jpg"}, {"Buzón/b.jpg", "Fotos/2023/b-2.jpg"}}}},
         std::nullopt,
         record_state::destinationKept},
        {"record put back, with a record not yet",
         {{10, complete, {{"Buzón/b.jpg", "Fotos/2023/b.jpg"}, {"Fotos/2023/a.jpg", "Fotos/2024/a.jpg"}}}},
         0,
         record_state::restored},
        {"later record never begun",
         {{10, journal_state::committing, conflicting, false, record_state::staged}},
         0},
    };

    TempDir temp;
    fs::create_directories(temp / "Fotos");
    // The link is real, so a search that resolved links would find the same file behind
    // "enlace/2023/a.jpg" and fail the case that expects no conflict.
    fs::create_directory_symlink(temp / "Fotos", temp / "enlace");
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created at 1000, the point that createdAfter counts from: 10 gives a journal at 1010,
        // -10 one at 990, and 0 the same instant, which is not later.
        ChangeJournal restoring = journal(Date{1000}, complete,
                                          {moveRecord(temp / "Fotos/2020/a.jpg", temp / "Fotos/2023/a.jpg"),
                                           moveRecord(temp / "Buzón/b.jpg", temp / "Fotos/2023/b.jpg")});
        // Only b.jpg changes state. The record of a.jpg stays committed in each case, so a
        // conflict over it is found whatever happened to b.jpg.
        restoring.records[1].state = std::string(c.secondRecordState);
        std::vector<ChangeJournal> journals;
        for (const LaterJournal& later : c.journals) {
            std::vector<ChangeRecord> records;
            for (const auto& [source, destination] : later.moves) {
                records.push_back(moveRecord(temp / source, temp / destination));
                records.back().state = std::string(later.recordState);
            }
            journals.push_back(journal(Date{1000 + later.createdAfter}, later.state, records));
            // The id is copied over afterwards because journal() has just given this one a random
            // id.
            if (later.sameID) {
                journals.back().id = restoring.id;
            }
        }
        const auto found = laterConflictingJournal(restoring, journals);
        // Has to stop the test: if a journal were found where none is expected, the line below
        // would read an empty optional.
        ASSERT_EQ(found.has_value(), c.blocker.has_value());
        if (found) {
            EXPECT_EQ(*found, journals[*c.blocker]);
        }
    }
}

// A library folder (links resolved, as the journal stores its paths), an inbox beside it and a
// link to the library.
class CatalogHistoryTest : public ::testing::Test
{
protected:
    CatalogHistoryTest()
    {
        fs::create_directories(m_temp / "Fotos");
        fs::create_directories(m_temp / "Buzón");
        fs::create_directory_symlink(m_temp / "Fotos", m_temp / "enlace");
        // canonical throws for a path that does not exist, so the folders are made first. It also
        // removes any link in the path of the temporary folder, without which the record paths
        // built from it would not match resolved ones.
        m_root = fs::canonical(m_temp / "Fotos");
        m_inbox = fs::canonical(m_temp / "Buzón");
    }

    // What the restore reads again at the record's source.
    static std::unordered_map<std::string, PhotoAsset> freshAt(const ChangeRecord& record,
                                                               const std::string& relative)
    {
        // The photo made here is a new one, with an id that the restored photo must not take over
        // when the catalog already knew it.
        PhotoAsset asset = photo(relative);
        // Marks facts that were read again from disk; photo() would give the letter a.
        asset.sha256 = std::string(64, 'f');
        // The key is the full path in the record, while the photo inside carries its path relative
        // to the library.
        return {{record.source.string(), asset}};
    }

    // A library photo moved by an organisation and edited afterwards; `before` holds it before
    // the operation with `formerAssignment`.
    struct LibraryMove
    {
        Catalog before;
        Catalog current;
        ChangeJournal journal;
        PhotoAsset formerPhoto;
        // What the user's data looked like after the edits, with the date assignment made by the
        // operation.
        PersonalInfo editedPersonal;
    };

    // Lays out three photos with the moved one in the middle. It keeps its id under the new path
    // and gets a new title, tags, people and a favourite mark, so a restore that took the personal
    // data from before would lose something visible.
    LibraryMove libraryMove(std::optional<DateAssignment> formerAssignment)
    {
        LibraryMove scenario;
        scenario.journal = journal(Date{5000}, journal_state::complete,
                                   {moveRecord(m_root / "2020/01/a.jpg", m_root / "2023/07/a.jpg")});
        scenario.formerPhoto = photo("2020/01/a.jpg", "Playa");
        scenario.formerPhoto.personal.dateAssignment = formerAssignment;
        const PhotoAsset first = photo("2019/u1.jpg", "Primera");
        const PhotoAsset second = photo("2021/u2.jpg");
        scenario.before.assets = {first, scenario.formerPhoto, second};

        PhotoAsset moved = scenario.formerPhoto;
        moved.relativePath = "2023/07/a.jpg";
        moved.personal.title = "Playa de noche";
        moved.personal.tags = {"mar"};
        moved.personal.people = {"Ana"};
        moved.personal.favorite = true;
        // Carries the id of the journal, which ties the assignment to this operation; a restore
        // has to take it back.
        moved.personal.dateAssignment =
            DateAssignment{"2020:01:02 03:04:05", Date{700000000}, Date{5001}, scenario.journal.id};
        scenario.editedPersonal = moved.personal;
        // Another photo, which the operation did not move, is edited after it. Only the current
        // catalog has this note, so going back to the whole earlier catalog would lose it.
        PhotoAsset secondEdited = second;
        secondEdited.personal.notes = "editada después";
        scenario.current.assets = {first, moved, secondEdited};
        return scenario;
    }

    TempDir m_temp;
    fs::path m_root;
    fs::path m_inbox;
};

const Date kRestoredAt{9000};

TEST_F(CatalogHistoryTest, RestoreReturnsLibraryPhotoUnderFormerIDWithLaterEdits)
{
    const std::optional<DateAssignment> formerAssignments[] = {
        std::nullopt, DateAssignment{"2018:05:06 07:08:09", Date{600000000}, Date{4000}, Uuid::random()}};
    // Both starting points are needed: with no earlier assignment the new one has to be cleared,
    // and with an older one that older value has to return.
    for (const auto& formerAssignment : formerAssignments) {
        SCOPED_TRACE(formerAssignment ? "older assignment" : "no assignment");
        const LibraryMove scenario = libraryMove(formerAssignment);
        const ChangeRecord& record = scenario.journal.records[0];

        const Catalog merged = mergeRestoredCatalog(scenario.current, scenario.before, scenario.journal,
                                                    freshAt(record, "2020/01/a.jpg"), m_root, kRestoredAt);

        ASSERT_EQ(merged.assets.size(), 3u);
        // The moved photo is taken out of the middle and the restored one is added at the end,
        // behind the two that were not touched.
        const PhotoAsset& restored = merged.assets[2];
        EXPECT_EQ(restored.id, scenario.formerPhoto.id);
        EXPECT_EQ(restored.relativePath, "2020/01/a.jpg");
        EXPECT_EQ(restored.sha256, std::string(64, 'f'));
        // Later edits stay and only the date assignment goes back to its former value, because the
        // file read again has its former date.
        PersonalInfo expected = scenario.editedPersonal;
        expected.dateAssignment = formerAssignment;
        EXPECT_EQ(restored.personal, expected);
    }
}

TEST_F(CatalogHistoryTest, RestoreKeepsCurrentCatalogPartsAndAppendsRestored)
{
    LibraryMove scenario = libraryMove(std::nullopt);
    Story story;
    story.title = "Vacaciones";
    // The story refers to the photo by its id, which the restore gives back, so the story stays
    // right with no change.
    story.photos = {scenario.formerPhoto.id};
    scenario.current.stories = {story};
    scenario.current.ignoredProposals = {"clave-actual"};
    scenario.current.rootPath = m_root.string();
    scenario.current.schema = 7;
    // Each of these parts differs from the current catalog, so a value taken from the wrong one
    // shows up below.
    scenario.before.stories = {};
    scenario.before.ignoredProposals = {"clave-vieja"};
    scenario.before.rootPath = "/otra/carpeta";

    const Catalog merged =
        mergeRestoredCatalog(scenario.current, scenario.before, scenario.journal,
                             freshAt(scenario.journal.records[0], "2020/01/a.jpg"), m_root, kRestoredAt);

    EXPECT_EQ(merged.stories, scenario.current.stories);
    EXPECT_EQ(merged.ignoredProposals, scenario.current.ignoredProposals);
    EXPECT_EQ(merged.rootPath, scenario.current.rootPath);
    EXPECT_EQ(merged.schema, 7);
    EXPECT_EQ(merged.updated, kRestoredAt);
    // Untouched photos stay as the current catalog has them, in its order.
    ASSERT_EQ(merged.assets.size(), 3u);
    EXPECT_EQ(merged.assets[0], scenario.current.assets[0]);
    // Position 2 of the current catalog becomes 1 when the moved photo is taken out; the note
    // added to it later must still be there.
    EXPECT_EQ(merged.assets[1], scenario.current.assets[2]);
    EXPECT_EQ(merged.assets[2].id, scenario.formerPhoto.id);
}

TEST_F(CatalogHistoryTest, RestoreDropsPhotosThatCameFromOutsideLibrary)
{
    // "Fotos2" starts with the library's name but is another folder.
    fs::create_directories(m_temp / "Fotos2");
    // Both sources lie outside the library, so both photos leave the catalog when their files go
    // back. The second would look like a library file if its path were compared as text by how it
    // starts.
    const ChangeJournal operation =
        journal(Date{5000}, journal_state::complete,
                {moveRecord(m_inbox / "b.jpg", m_root / "2023/07/b.jpg"),
                 moveRecord(fs::canonical(m_temp / "Fotos2") / "c.jpg", m_root / "2023/07/c.jpg")});
    const PhotoAsset untouched = photo("2019/u1.jpg");
    PhotoAsset fromInbox = photo("2023/07/b.jpg", "Buzón");
    fromInbox.personal.dateAssignment = DateAssignment{std::nullopt, Date{1}, Date{5001}, operation.id};
    Catalog current;
    current.assets = {untouched, fromInbox, photo("2023/07/c.jpg")};
    Catalog before;
    before.assets = {untouched};
    // Even a reading of the returned inbox files must not bring them into the library.
    auto fresh = freshAt(operation.records[0], "b.jpg");
    // The fresh map holds both returned files, keyed by their sources; where a record came from
    // decides, not whether a file was read.
    fresh.merge(freshAt(operation.records[1], "c.jpg"));

    const Catalog merged = mergeRestoredCatalog(current, before, operation, fresh, m_root, kRestoredAt);

    EXPECT_EQ(idsOf(merged.assets), std::vector<Uuid>{untouched.id});
}

TEST_F(CatalogHistoryTest, RestoreTakesThePhotosThatLeftOutOfEveryStory)
{
    // Three inbox files came in (a proposal was made of them) and a library photo moved.
    const ChangeJournal operation = journal(Date{5000}, journal_state::complete,
                                            {moveRecord(m_inbox / "b.jpg", m_root / "1999/03/b.jpg"),
                                             moveRecord(m_inbox / "c.jpg", m_root / "1999/03/c.jpg"),
                                             moveRecord(m_inbox / "d.jpg", m_root / "1999/03/d.jpg"),
                                             moveRecord(m_root / "2020/01/a.jpg", m_root / "1999/03/a.jpg")});
    const PhotoAsset untouched = photo("2019/u1.jpg");
    const PhotoAsset former = photo("2020/01/a.jpg");
    // A copy, so the photo has one id before and after its move, and a story that holds moved.id
    // still finds it after the restore.
    PhotoAsset moved = former;
    moved.relativePath = "1999/03/a.jpg";
    const PhotoAsset b = photo("1999/03/b.jpg");
    const PhotoAsset c = photo("1999/03/c.jpg");
    const PhotoAsset d = photo("1999/03/d.jpg");
    Catalog before;
    before.assets = {untouched, former};
    Catalog current;
    current.assets = {untouched, moved, b, c, d};
    const auto story = [](StoryKind kind, const char* title, std::vector<Uuid> photos, bool proposed) {
        Story made;
        made.kind = kind;
        made.title = title;
        made.photos = std::move(photos);
        made.proposed = proposed;
        return made;
    };
    // Made by the program and left with none of its three photos, so it goes away as a whole.
    const Story proposal = story(StoryKind::moment, "Momento del 1 mar 1999", {b.id, c.id, d.id}, true);
    const Story mixed = story(StoryKind::moment, "Paseo", {b.id, untouched.id}, false);
    // Loses only c. The moved photo stays in it, because it goes back to its library folder under
    // the same id.
    const Story album = story(StoryKind::album, "Playa", {moved.id, c.id}, false);
    // The user's own story also loses all its photos, but it is not a proposal, so it is kept
    // empty.
    const Story emptied = story(StoryKind::moment, "Solo del buzón", {c.id, d.id}, false);
    Story event = story(StoryKind::event, "Viaje", {d.id}, false);
    // One of the two moments is the proposal that goes away, so the event's list of moments has to
    // be cleaned as well as its photos.
    event.moments = {proposal.id, mixed.id};
    current.stories = {proposal, mixed, album, emptied, event};
    current.ignoredProposals = {"clave"};

    const Catalog merged = mergeRestoredCatalog(
        current, before, operation, freshAt(operation.records[3], "2020/01/a.jpg"), m_root, kRestoredAt);

    EXPECT_EQ(idsOf(merged.assets), (std::vector<Uuid>{untouched.id, former.id}));
    // The proposal stood only for the photos that went back; what the user made stays, with the
    // photos the catalog still holds.
    std::vector<std::pair<std::string, std::vector<Uuid>>> stories;
    // Titles and photos are compared in pairs, which checks at once which stories stay, their
    // order and what each still holds.
    for (const Story& kept : merged.stories) {
        stories.emplace_back(kept.title, kept.photos);
    }
    EXPECT_EQ(stories,
              (std::vector<std::pair<std::string, std::vector<Uuid>>>{
                  {"Paseo", {untouched.id}}, {"Playa", {former.id}}, {"Solo del buzón", {}}, {"Viaje", {}}}));
    // The id of the dropped proposal must not stay behind in the event.
    EXPECT_EQ(merged.stories.back().moments, std::vector<Uuid>{mixed.id});
    EXPECT_EQ(merged.ignoredProposals, current.ignoredProposals);
}

TEST_F(CatalogHistoryTest, RestoreOfInterruptedOperationTakesPersonalDataOfBefore)
{
    const ChangeJournal operation = journal(Date{5000}, journal_state::committing,
                                            {moveRecord(m_root / "2020/01/a.jpg", m_root / "2023/07/a.jpg")});
    PhotoAsset former = photo("2020/01/a.jpg", "Playa");
    former.personal.favorite = true;
    former.personal.tags = {"mar"};
    // Made by some earlier operation, so it has to survive the restore of this one.
    former.personal.dateAssignment =
        DateAssignment{std::nullopt, Date{600000000}, Date{4000}, Uuid::random()};
    Catalog before;
    before.assets = {former};
    // A scan after the crash: the original is missing, the moved file is a new photo.
    PhotoAsset missing = former;
    // The crash came before the catalog was written, so the photo is still listed at its old path,
    // now without a file.
    missing.state = AssetState::missing;
    Catalog current;
    // The scan knew nothing of the move and gave the moved file an entry without the user's data.
    current.assets = {missing, photo("2023/07/a.jpg")};

    const Catalog merged = mergeRestoredCatalog(
        current, before, operation, freshAt(operation.records[0], "2020/01/a.jpg"), m_root, kRestoredAt);

    // Two entries for one file become one: the missing one and the one the scan made both give way
    // to the restored photo.
    ASSERT_EQ(merged.assets.size(), 1u);
    EXPECT_EQ(merged.assets[0].id, former.id);
    EXPECT_EQ(merged.assets[0].state, AssetState::available);
    // The entry at the destination has no title, tags or mark of its own, so the data must come
    // from the former photo and not from the place it was moved to.
    EXPECT_EQ(merged.assets[0].personal, former.personal);
}

// An organisation cut short before it reached b.jpg, which the next organisation moved to the very
// place the first had planned for it: restoring the first takes back a.jpg and leaves b.jpg, and
// what the user did to it since, as the catalog has them.
TEST_F(CatalogHistoryTest, RestoreOfACutShortOperationLeavesThePhotosItNeverReached)
{
    ChangeJournal operation = journal(Date{5000}, journal_state::committing,
                                      {moveRecord(m_root / "2020/01/a.jpg", m_root / "2023/07/a.jpg"),
                                       moveRecord(m_root / "2020/01/b.jpg", m_root / "2023/07/b.jpg")});
    // Only planned, never carried out. Its destination is nevertheless the place where b.jpg now
    // lies, so matching by path alone would take the later photo for this operation's.
    operation.records[1].state = std::string(record_state::staged);
    const PhotoAsset formerA = photo("2020/01/a.jpg", "Playa");
    const PhotoAsset formerB = photo("2020/01/b.jpg", "Antes");
    Catalog before;
    before.assets = {formerA, formerB};
    PhotoAsset missingA = formerA;
    missingA.state = AssetState::missing;
    PhotoAsset movedB = formerB;
    movedB.relativePath = "2023/07/b.jpg";
    movedB.personal.title = "Después";
    // The operation named here is another one, which is the sign that b.jpg got to this place by a
    // later move.
    movedB.personal.dateAssignment =
        DateAssignment{std::nullopt, Date{700000000}, Date{6000}, Uuid::random()};
    Catalog current;
    current.assets = {missingA, photo("2023/07/a.jpg"), movedB};

    const Catalog merged = mergeRestoredCatalog(
        current, before, operation, freshAt(operation.records[0], "2020/01/a.jpg"), m_root, kRestoredAt);

    ASSERT_EQ(merged.assets.size(), 2u);
    // Compared whole, so its path, its new title and its later date assignment must all be as they
    // were.
    EXPECT_EQ(merged.assets[0], movedB);
    EXPECT_EQ(merged.assets[1].id, formerA.id);
    EXPECT_EQ(merged.assets[1].relativePath, "2020/01/a.jpg");
    EXPECT_EQ(merged.assets[1].personal, formerA.personal);
}

// A restore cut short after it had put b.jpg back in the inbox, and the next organisation that put
// it at the very place this one had: the restore run again takes back a.jpg, drops the photo this
// operation had placed at b.jpg's place (whose file the first run took away) and leaves the later
// operation's photo there as the catalog has it.
TEST_F(CatalogHistoryTest, RestoreRunAgainLeavesWhatALaterOperationPlacedWhereItsFirstRunPutBack)
{
    ChangeJournal operation = journal(Date{5000}, journal_state::restoring,
                                      {moveRecord(m_root / "2020/01/a.jpg", m_root / "2023/07/a.jpg"),
                                       moveRecord(m_inbox / "b.jpg", m_root / "2023/07/b.jpg")});
    operation.records[1].state = std::string(record_state::restored);
    // Has to be taken before this run marks its own records. After the next change a.jpg would be
    // in the set as well, and the merge could not tell what was put back now from what was put
    // back earlier.
    const std::unordered_set<Uuid> putBackEarlier = recordsPutBack(operation);
    ASSERT_EQ(putBackEarlier, std::unordered_set<Uuid>{operation.records[1].id});
    operation.records[0].state = std::string(record_state::restored); // by this run
    const PhotoAsset formerA = photo("2020/01/a.jpg", "Playa");
    Catalog before;
    before.assets = {formerA};
    // Keeps the id of the former photo, as an organisation does, and is the one entry this run has
    // to bring back.
    PhotoAsset placedA = formerA;
    placedA.relativePath = "2023/07/a.jpg";
    placedA.personal.dateAssignment = DateAssignment{std::nullopt, Date{700000000}, Date{5001}, operation.id};
    PhotoAsset laterB = photo("2023/07/b.jpg", "Después");
    laterB.personal.dateAssignment =
        DateAssignment{std::nullopt, Date{700000000}, Date{6000}, Uuid::random()};
    // Has the same path as laterB and can only be told from it by its date assignment, which names
    // the operation being restored. Its file went back to the inbox in the first run, so the entry
    // has to go.
    PhotoAsset staleB = photo("2023/07/b.jpg");
    staleB.state = AssetState::missing;
    staleB.personal.dateAssignment = DateAssignment{std::nullopt, Date{700000000}, Date{5001}, operation.id};
    Catalog current;
    current.assets = {laterB, staleB, placedA};

    // The set of records put back earlier goes in as the last argument; without it b.jpg would
    // look like a record of this run.
    const Catalog merged =
        mergeRestoredCatalog(current, before, operation, freshAt(operation.records[0], "2020/01/a.jpg"),
                             m_root, kRestoredAt, putBackEarlier);

    // Of the three photos staleB is gone, laterB keeps its place and a.jpg is added at the end.
    ASSERT_EQ(merged.assets.size(), 2u);
    EXPECT_EQ(merged.assets[0], laterB);
    EXPECT_EQ(merged.assets[1].id, formerA.id);
    EXPECT_EQ(merged.assets[1].relativePath, "2020/01/a.jpg");
}

TEST_F(CatalogHistoryTest, RestoreWithoutFreshFileRemovesBothAndAddsNothing)
{
    const ChangeJournal operation = journal(Date{5000}, journal_state::complete,
                                            {moveRecord(m_root / "2020/01/a.jpg", m_root / "2023/07/a.jpg")});
    const PhotoAsset former = photo("2020/01/a.jpg");
    Catalog before;
    before.assets = {former};
    // Has the id of the former photo but not the path of the moved one, so it has to be found by
    // id.
    PhotoAsset stale = former; // still listed under its old id, e.g. as missing
    stale.state = AssetState::missing;
    const PhotoAsset first = photo("2019/u1.jpg");
    const PhotoAsset second = photo("2021/u2.jpg");
    Catalog current;
    current.assets = {first, stale, photo("2023/07/a.jpg"), second};

    // The map is empty, as when the file at the source could not be read again. The merge must not
    // make up an entry from the old catalog for it.
    const Catalog merged = mergeRestoredCatalog(current, before, operation, {}, m_root, kRestoredAt);

    // Both the entry under the old id and the one at the destination are gone, and the other two
    // keep their order.
    EXPECT_EQ(idsOf(merged.assets), (std::vector<Uuid>{first.id, second.id}));
}

// A record whose destination file stayed where it was, because it had changed since the operation,
// while the original went back to its source.
ChangeRecord keptRecord(const fs::path& source, const fs::path& destination)
{
    ChangeRecord record = moveRecord(source, destination);
    record.state = std::string(record_state::destinationKept);
    return record;
}

// A photo from the inbox whose organised file another program changed: its original went back to the
// inbox and the changed file stayed. A scan after the change had read it as a new photo beside the
// organised one, which it marked missing; the kept file is one photo again, the one the user knew.
TEST_F(CatalogHistoryTest, AKeptFileFromTheInboxIsOnePhotoWithItsIDAndPersonalData)
{
    const ChangeJournal operation = journal(Date{5000}, journal_state::restored,
                                            {keptRecord(m_inbox / "b.jpg", m_root / "2023/07/b.jpg")});
    const PhotoAsset untouched = photo("2019/u1.jpg");
    // The entry the user knew, with its title. It is marked missing because the changed file no
    // longer matched it.
    PhotoAsset organised = photo("2023/07/b.jpg", "Playa");
    organised.state = AssetState::missing;
    organised.personal.dateAssignment = DateAssignment{std::nullopt, Date{1}, Date{5001}, operation.id};
    PhotoAsset readAfterTheChange = photo("2023/07/b.jpg");
    // A third letter, so that the digest read by the earlier scan can be told from the one read
    // now by the restore.
    readAfterTheChange.sha256 = std::string(64, 'c');
    Story album;
    album.kind = StoryKind::album;
    // Holds both entries for the one file; after the merge they must become a single id, not the
    // same id twice.
    album.photos = {organised.id, readAfterTheChange.id};
    Catalog current;
    current.assets = {readAfterTheChange, untouched, organised};
    current.stories = {album};
    Catalog before;
    before.assets = {untouched};
    PhotoAsset keptFile = photo("2023/07/b.jpg");
    keptFile.sha256 = std::string(64, 'd');
    auto fresh = freshAt(operation.records[0], "b.jpg");
    // For a kept file the map has a second entry, keyed by the destination. The one for the source
    // is still there, but leads to no photo because the inbox is outside the library.
    fresh.emplace(operation.records[0].destination.string(), keptFile);

    const Catalog merged = mergeRestoredCatalog(current, before, operation, fresh, m_root, kRestoredAt);

    ASSERT_EQ(merged.assets.size(), 2u);
    EXPECT_EQ(merged.assets[0], untouched);
    const PhotoAsset& kept = merged.assets[1];
    // The id is that of the organised photo, though its entry came last and was marked missing.
    // State and digest come from the file as read now, the personal data from the organised entry.
    EXPECT_EQ(kept.id, organised.id);
    EXPECT_EQ(kept.relativePath, "2023/07/b.jpg");
    EXPECT_EQ(kept.state, AssetState::available);
    EXPECT_EQ(kept.sha256, std::string(64, 'd'));
    EXPECT_EQ(kept.personal, organised.personal);
    EXPECT_EQ(merged.stories.at(0).photos, std::vector<Uuid>{organised.id});
}

// A library photo whose original went back to its folder takes back its id; the changed file kept at
// the destination is a photo of its own, with a copy of the user's data.
TEST_F(CatalogHistoryTest, AKeptFileOfALibraryPhotoIsAPhotoBesideItsOriginal)
{
    LibraryMove scenario = libraryMove(std::nullopt);
    // The only change to the usual scenario: the same move, now with a file left at its
    // destination.
    scenario.journal.records[0].state = std::string(record_state::destinationKept);
    const ChangeRecord& record = scenario.journal.records[0];
    PhotoAsset keptFile = photo("2023/07/a.jpg");
    keptFile.sha256 = std::string(64, 'd');
    auto fresh = freshAt(record, "2020/01/a.jpg");
    fresh.emplace(record.destination.string(), keptFile);

    const Catalog merged =
        mergeRestoredCatalog(scenario.current, scenario.before, scenario.journal, fresh, m_root, kRestoredAt);

    // The two photos that were not moved, then the original, then the kept file.
    ASSERT_EQ(merged.assets.size(), 4u);
    const PhotoAsset& original = merged.assets[2];
    EXPECT_EQ(original.id, scenario.formerPhoto.id);
    EXPECT_EQ(original.relativePath, "2020/01/a.jpg");
    EXPECT_EQ(original.personal.title, "Playa de noche");
    const PhotoAsset& kept = merged.assets[3];
    // The former id has gone back to the original, so the kept file takes the one that its new
    // reading was made with; two photos must not share an id.
    EXPECT_EQ(kept.id, keptFile.id);
    EXPECT_NE(kept.id, original.id);
    EXPECT_EQ(kept.relativePath, "2023/07/a.jpg");
    EXPECT_EQ(kept.sha256, std::string(64, 'd'));
    // Here the date assignment of the operation stays, because this file is still where the
    // operation put it.
    EXPECT_EQ(kept.personal, scenario.editedPersonal);
}

TEST_F(CatalogHistoryTest, KeptFilesMessageNamesEachKeptFileAndWhereItsOriginalWent)
{
    // Neither in the library nor in the inbox, which gives the third way of naming where an
    // original went.
    const fs::path downloads = m_temp / "Descargas";
    fs::create_directories(downloads);
    ChangeJournal operation =
        journal(Date{5000}, journal_state::restored,
                {keptRecord(m_inbox / "sub" / "a.jpg", m_root / "2023/07/a.jpg"),
                 moveRecord(m_inbox / "z.jpg", m_root / "2023/07/z.jpg"),
                 keptRecord(m_root / "2019/03/b.jpg", m_root / "2020/05/b.jpg"),
                 keptRecord(fs::canonical(downloads) / "c.jpg", m_root / "2024/01/c.jpg")});
    // Went back in the ordinary way, so the message must pass over it although it stands between
    // two kept ones.
    operation.records[1].state = std::string(record_state::restored);
    // The kept file is named by its path in the library. Its original went «al buzón» even from a
    // folder inside the inbox, to a path relative to the library for a library photo, and to the
    // bare folder name for any other place.
    const std::string named =
        "Operación restaurada. «2023/07/a.jpg» cambió después de organizarlo y se conserva sin "
        "sobrescribir; su original «a.jpg» volvió al buzón. «2020/05/b.jpg» cambió después de organizarlo "
        "y se conserva sin sobrescribir; su original «b.jpg» volvió a «2019/03». «2024/01/c.jpg» cambió "
        "después de organizarlo y se conserva sin sobrescribir; su original «c.jpg» volvió a «Descargas».";
    // The library and inbox as the store names them may be reached through a link.
    EXPECT_EQ(keptFilesMessage(operation, m_temp / "enlace", m_inbox), named);

    // The message names three files and counts the rest, so the fourth kept one adds only the
    // closing sentence, first in the singular and then in the plural.
    operation.records.push_back(keptRecord(m_inbox / "d.jpg", m_root / "2024/01/d.jpg"));
    EXPECT_EQ(keptFilesMessage(operation, m_root, m_inbox), named + " Y 1 archivo más en el mismo caso.");
    operation.records.push_back(keptRecord(m_inbox / "e.jpg", m_root / "2024/01/e.jpg"));
    EXPECT_EQ(keptFilesMessage(operation, m_root, m_inbox), named + " Y 2 archivos más en el mismo caso.");

    for (ChangeRecord& record : operation.records) {
        record.state = std::string(record_state::restored);
    }
    // With no kept file left there is no message at all, rather than an empty one.
    EXPECT_FALSE(keptFilesMessage(operation, m_root, m_inbox));
}

TEST_F(CatalogHistoryTest, OrganizationKeepsPlaceIDAndPersonalDataOfLibraryPhoto)
{
    // The library folder reached through a link holds the same photos, and a relative path that is
    // not in standard form names the same file.
    for (const auto& [root, formerPath] :
         {std::pair{m_root, "2020/01/a.jpg"}, std::pair{m_temp / "enlace", "2020/01/a.jpg"},
          std::pair{m_root, "2020//01/./a.jpg"}}) {
        SCOPED_TRACE(root.string() + " " + formerPath);
        // The first record moves a photo the catalog knows, the second brings one in from the
        // inbox; the record paths are the resolved ones even when the library is passed as a link.
        ChangeJournal operation = journal(Date{5000}, journal_state::complete,
                                          {moveRecord(m_root / "2020/01/a.jpg", m_root / "2023/07/a.jpg"),
                                           moveRecord(m_inbox / "b.jpg", m_root / "2023/07/b.jpg")});
        // Without an old capture date the assignment of the new photo has to leave that field
        // empty too.
        operation.records[1].oldCapture.reset();
        operation.records[1].assigned = Date{710000000};
        PhotoAsset former = photo(formerPath, "Playa");
        former.personal.people = {"Ana"};
        former.personal.dateAssignment = DateAssignment{std::nullopt, Date{1}, Date{2}, Uuid::random()};
        const PhotoAsset first = photo("2019/u1.jpg");
        const PhotoAsset second = photo("2021/u2.jpg");
        Catalog catalog;
        catalog.assets = {first, former, second};
        catalog.updated = Date{42};
        std::vector<PhotoAsset> moved = {photo("2023/07/a.jpg"), photo("2023/07/b.jpg")};
        // Shows that the facts of the file are taken from the new reading, though the id and
        // personal data are not.
        moved[0].sha256 = std::string(64, 'b');
        // Taken before the call, so the check does not depend on what the call leaves in the
        // vector.
        const Uuid newID = moved[1].id;
        const Date changedAt{6000};

        applyOrganization(catalog, operation, moved, root, changedAt);

        ASSERT_EQ(catalog.assets.size(), 4u);
        EXPECT_EQ(catalog.assets[0], first);
        EXPECT_EQ(catalog.assets[2], second);
        // The operation's own time goes into the date assignments only; the catalog's update time
        // is left to the caller.
        EXPECT_EQ(catalog.updated, Date{42});

        // Still in position 1, between the two photos that were not moved: a known photo is
        // changed in its place, not removed and added again.
        const PhotoAsset& kept = catalog.assets[1];
        EXPECT_EQ(kept.id, former.id);
        EXPECT_EQ(kept.relativePath, "2023/07/a.jpg");
        EXPECT_EQ(kept.sha256, std::string(64, 'b'));
        // Only the date assignment changes. The older one is replaced by the record's dates, the
        // time of the change and the journal's id, by which a later restore can recognise it.
        PersonalInfo expectedKept = former.personal;
        expectedKept.dateAssignment =
            DateAssignment{"2020:01:02 03:04:05", Date{700000000}, changedAt, operation.id};
        EXPECT_EQ(kept.personal, expectedKept);

        const PhotoAsset& added = catalog.assets[3];
        EXPECT_EQ(added.id, newID);
        EXPECT_EQ(added.relativePath, "2023/07/b.jpg");
        // Starts from blank personal data: a photo that is new to the library has nothing but the
        // assignment of this operation.
        PersonalInfo expectedAdded;
        expectedAdded.dateAssignment = DateAssignment{std::nullopt, Date{710000000}, changedAt, operation.id};
        EXPECT_EQ(added.personal, expectedAdded);
    }
}

} // namespace
} // namespace ulv
