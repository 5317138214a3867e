/*
 * These tests pin the stored form of the organiser's records: the raw names of drop precisions,
 * file URLs, base64, journals and import items, plus the list of paths a file access holds.
 * Journals are checked first as text alone, encoded and decoded in memory, then on disk, where
 * writeManifest puts one in its folder and loadJournals gathers what it accepts. The journal tests
 * draw on sampleJournal, which in turn uses sampleRecord, and change only the fields they are
 * about. Each test that touches the disk creates a journal's folder before it calls writeManifest.
 */
#include "organizer/OrganizerRecords.h"
#include "platform/ScopedFileAccess.h"
#include "support/FifoTrap.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Fills a record whose values are hard to store: the paths hold a space, "#", "?" and, in the
// source, a non-ASCII letter, all of which a file URL must escape. The random id keeps two records
// of one journal distinct.
ChangeRecord sampleRecord(const std::string& state)
{
    ChangeRecord record;
    record.id = Uuid::random();
    record.source = "/home/ana/Buzón/IMG 1#?.JPG";
    record.destination = "/home/ana/Fotos/2023/07/IMG 1#?.JPG";
    record.backup = "/data/Changes/X/Originals/" + record.id.toString() + ".JPG";
    record.beforeHash = std::string(64, 'a');
    record.afterHash = std::string(64, 'b');
    record.oldCapture = "2020:01:02 03:04:05";
    // The fraction .125 is exact in binary, so a round trip can be compared with plain equality.
    record.assigned = Date{710000000.125};
    record.state = state;
    return record;
}

// Builds a journal with both optional fields set. Tests rely on the order of its records: the
// first is "committed", the second "copying".
ChangeJournal sampleJournal(Date created)
{
    ChangeJournal journal;
    journal.id = Uuid::random();
    journal.created = created;
    journal.state = std::string(journal_state::committing);
    journal.records = {sampleRecord("committed"), sampleRecord("copying")};
    journal.catalogBackup = "/data/Changes/X/catalog-before.json";
    // The explicit length 4 is needed because the bytes begin with a zero; built from the literal
    // alone, the string would end there and be empty.
    journal.accessBookmarks = std::vector<std::string>{std::string("\x00\x01\xfe\xff", 4), "abc"};
    return journal;
}

TEST(DropPrecisionTest, RawValuesAreExact)
{
    for (auto precision : {DropPrecision::year, DropPrecision::month, DropPrecision::week, DropPrecision::day,
                           DropPrecision::hour, DropPrecision::minute}) {
        EXPECT_EQ(dropPrecisionFromRaw(rawValue(precision)), precision);
    }
    // The loop above would still pass if both directions changed together; this literal fixes the
    // stored text itself.
    EXPECT_EQ(dropPrecisionFromRaw("week"), DropPrecision::week);
    EXPECT_FALSE(dropPrecisionFromRaw("Week"));
    EXPECT_FALSE(dropPrecisionFromRaw("weeks"));
    EXPECT_FALSE(dropPrecisionFromRaw(""));
    EXPECT_EQ(calendarComponent(DropPrecision::week), CalendarUnit::weekOfYear);
}

TEST(FileUrlTest, RoundTripsAnyBytes)
{
    // The name with "%41" must come back with those three characters and not as "A", so "%" has to
    // be escaped too. The third path is not valid UTF-8, which file names on Linux may be.
    const std::vector<std::string> paths = {"/a/b.jpg", "/home/ana/Mis fotos/año 2023/%41?#.JPG",
                                            std::string("/x/\xff\xfe-no-utf8.jpg"), "/"};
    for (const auto& path : paths) {
        const auto text = fileUrlText(path);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("file:///", 0), 0u) << text;
        EXPECT_EQ(text.find(' '), std::string::npos);
        EXPECT_EQ(pathFromFileUrl(text), fs::path(path)) << text;
    }
    EXPECT_EQ(fileUrlText("/a b/c"), "file:///a%20b/c");
    EXPECT_EQ(pathFromFileUrl("file://localhost/a/b"), fs::path("/a/b"));
    // In order: another scheme, a host other than localhost, a cut-off escape, an escape that is
    // not hexadecimal, an escaped zero byte, a query, no scheme at all, and a relative path.
    for (const char* bad : {"http://x/a", "file://a/b", "file:///a%2", "file:///a%zz", "file:///a%00b",
                            "file:///a?b", "/a/b", "file:relative"}) {
        EXPECT_FALSE(pathFromFileUrl(bad)) << bad;
    }
}

TEST(Base64Test, EncodesAndRejectsStrictly)
{
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Decode("Zm8="), "fo");
    // Covers missing padding, padding in the middle or at the front, a single digit (6 bits, too
    // few for a byte) and a character outside the alphabet.
    for (const char* bad : {"Zm8", "Zm=8", "Z===", "Zm9v!A==", "=Zm9"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(ChangeJournalTest, ManifestRoundTripsWithSortedPrettyKeys)
{
    TempDir dir;
    const auto journal = sampleJournal(Date{700000000.5});
    const auto folder = dir.path() / "Changes" / journal.id.toString();
    fs::create_directories(folder);
    writeManifest(journal, folder);

    const auto text = test::readFile(folder / "manifest.json");
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Keys of the journal object in ascending order.
    const auto position = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
    EXPECT_LT(position("accessBookmarks"), position("catalogBackup"));
    EXPECT_LT(position("catalogBackup"), position("created"));
    // These two keys belong to the records, so the first match of each lies in the first record.
    EXPECT_LT(position("afterHash"), position("assigned"));
    EXPECT_LT(position("records"), position("\"state\": \"committing"));
    EXPECT_EQ(decodeJournalText(text), journal);

    // A copying record that never advanced reads back as copying.
    EXPECT_EQ(decodeJournalText(text).records[1].state, "copying");
}

TEST(ChangeJournalTest, OptionalFieldsAreLeftOutAndNullReadsAsAbsent)
{
    auto journal = sampleJournal(Date{1});
    journal.catalogBackup.reset();
    journal.accessBookmarks.reset();
    // Only the first record loses the field, so one journal covers both the absent and the present
    // case.
    journal.records[0].oldCapture.reset();
    const auto text = encodeJournal(journal);
    EXPECT_EQ(text.find("catalogBackup"), std::string::npos);
    EXPECT_EQ(text.find("accessBookmarks"), std::string::npos);
    EXPECT_EQ(text.find("oldCapture"), text.rfind("oldCapture")); // only the second record has one
    EXPECT_EQ(decodeJournalText(text), journal);

    // Written by hand because encodeJournal leaves absent fields out and so never yields a null to
    // decode.
    const auto withNull =
        R"({"id":")" + journal.id.toString() +
        R"(","created":1,"state":"x","records":[],"catalogBackup":null,"accessBookmarks":null})";
    const auto decoded = decodeJournalText(withNull);
    EXPECT_FALSE(decoded.catalogBackup);
    EXPECT_FALSE(decoded.accessBookmarks);
    EXPECT_EQ(decoded.state, "x"); // states are plain texts
}

TEST(ChangeJournalTest, MissingOrMistypedRequiredFieldFailsTheWholeJournal)
{
    const auto journal = sampleJournal(Date{1});
    const std::string good = encodeJournal(journal);
    // Shows that the unbroken text decodes, so each throw below comes from its one breakage.
    EXPECT_NO_THROW(decodeJournalText(good));
    // Each pair spoils one spot: two renamed keys, a number where a text belongs, a path that is
    // no file URL, and base64 short of one "=". Some spots lie inside a record, yet the whole
    // journal must be refused.
    const std::vector<std::pair<std::string, std::string>> breakages = {
        {"\"afterHash\"", "\"afterHashX\""},
        {"\"created\"", "\"createdX\""},
        {"\"state\": \"committed\"", "\"state\": 3"},
        {"file:///home/ana/Fotos", "http:///home/ana/Fotos"},
        {"\"AAH+/w==\"", "\"AAH+/w=\""},
    };
    for (const auto& [from, to] : breakages) {
        // Each breakage starts from a fresh copy, so they never add up.
        auto text = good;
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        EXPECT_THROW(decodeJournalText(text), json::JsonDecodeError) << to;
    }
}

TEST(ChangeJournalTest, LoadJournalsKeepsGoodOnesNewestFirstStably)
{
    TempDir dir;
    const auto changes = dir.path() / "Changes";
    fs::create_directories(changes);
    // A data folder without "Changes" gives an empty list, not an error.
    EXPECT_TRUE(loadJournals(dir.path() / "nothing").empty());

    const auto older = sampleJournal(Date{100});
    const auto newer = sampleJournal(Date{200});
    for (const auto* journal : {&older, &newer}) {
        const auto folder = journalFolder(dir.path(), journal->id);
        fs::create_directories(folder);
        writeManifest(*journal, folder);
    }
    // A loose file, a folder without a manifest and one with broken JSON are passed over without
    // costing the good journals.
    test::writeFile(changes / "stray.txt", "x");
    fs::create_directories(changes / "empty");
    test::writeFile(changes / Uuid::random().toString() / "manifest.json", "{not json");
    // A manifest copied under another folder name is not taken for that folder's journal.
    const auto copied = changes / Uuid::random().toString();
    fs::create_directories(copied);
    // The manifest is valid, but its id differs from the folder's name; if it were accepted, three
    // journals would come back instead of two.
    writeManifest(older, copied);

    const auto journals = loadJournals(dir.path());
    ASSERT_EQ(journals.size(), 2u);
    EXPECT_EQ(journals[0].id, newer.id);
    EXPECT_EQ(journals[1].id, older.id);
}

// Only manifests the program wrote itself are read: a pipe in a manifest's place would hold the
// history read (and every save waiting for it) for ever, and a link could point anywhere.
TEST(ChangeJournalTest, LoadJournalsReadsOnlyRegularManifestsAndNeverWaits)
{
    TempDir dir;
    const auto good = sampleJournal(Date{100});
    fs::create_directories(journalFolder(dir.path(), good.id));
    writeManifest(good, journalFolder(dir.path(), good.id));

    const test::FifoTrap pipe(journalFolder(dir.path(), Uuid::random()) / "manifest.json");
    // A valid journal with a later date than the good one, so following the link would put it
    // first in the result.
    const auto linked = sampleJournal(Date{200});
    fs::create_directories(dir / "elsewhere");
    writeManifest(linked, dir / "elsewhere");
    fs::create_directories(journalFolder(dir.path(), linked.id));
    fs::create_symlink(dir / "elsewhere" / "manifest.json",
                       journalFolder(dir.path(), linked.id) / "manifest.json");
    const auto endless = journalFolder(dir.path(), Uuid::random());
    fs::create_directories(endless);
    // This device never reaches an end, so reading the link's target as a whole file would not
    // finish.
    fs::create_symlink("/dev/zero", endless / "manifest.json");

    const auto journals = loadJournals(dir.path());
    EXPECT_EQ(pipe.released(), 0) << "the history read opened the pipe and waited for a writer";
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0].id, good.id);
}

// With four equal dates only a stable sort passes. The ids are random, so the expected order is
// taken from a listing of the same unchanged folder, not from the order of writing.
TEST(ChangeJournalTest, EqualCreatedKeepsListingOrder)
{
    TempDir dir;
    std::vector<Uuid> written;
    for (int i = 0; i < 4; ++i) {
        const auto journal = sampleJournal(Date{5});
        const auto folder = journalFolder(dir.path(), journal.id);
        fs::create_directories(folder);
        writeManifest(journal, folder);
    }
    std::vector<DirectoryEntry> listing;
    ASSERT_FALSE(realFileSystem().listDirectory(dir.path() / "Changes", listing));
    const auto journals = loadJournals(dir.path());
    ASSERT_EQ(journals.size(), listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(journals[i].id.toString(), listing[i].name);
    }
}

TEST(ImportItemTest, JsonRoundTrip)
{
    ImportItem item;
    item.source = "/in/a.jpg";
    item.destination = "/lib/2023/07/a-2.jpg";
    item.originalHash = std::string(64, 'c');
    item.assigned = Date{1234.5};
    item.sourceBytes = 77;
    item.timezone = "+02:00";
    json::JsonWriter out(json::Layout::compact);
    encode(out, item);
    const auto document = json::Document::parse(out.view());
    EXPECT_EQ(decodeImportItem(document.root()), item);
    // The original date was never set, so its key must be missing rather than null.
    EXPECT_EQ(std::string(out.view()).find("originalDate"), std::string::npos);
}

TEST(ScopedFileAccessTest, EachEntryOnceInOrderOfFirstAppearance)
{
    EXPECT_TRUE(ScopedFileAccess({}).active().empty());
    // Repeats are dropped whether or not they are adjacent, the order is not sorted, and "/c/"
    // keeps its trailing slash.
    const ScopedFileAccess access({"/b", "/a", "/b", "/b", "/c/"});
    EXPECT_EQ(access.active(), (std::vector<fs::path>{"/b", "/a", "/c/"}));
    // Copies of a plan share one object.
    ImportPlan plan;
    plan.fileAccess = makeFileAccess({"/x"});
    const ImportPlan copy = plan;
    EXPECT_EQ(copy.fileAccess.get(), plan.fileAccess.get());
}

} // namespace
} // namespace ulv
