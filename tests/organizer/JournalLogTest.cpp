// The journal between its two whole manifests: lines appended to manifest.log, read back by
// loadJournals up to the first line a crash cut short, and harmless when they outlive their fold.

#include "organizer/JournalLog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

ChangeRecord recordNamed(const std::string& name)
{
    ChangeRecord record;
    record.id = Uuid::random();
    record.source = "/buzón/" + name;
    record.destination = "/fotos/2023/07/" + name;
    record.backup = "/datos/Changes/x/Originals/" + name;
    record.beforeHash = std::string(64, 'a');
    record.afterHash = std::string(64, 'b');
    record.state = "staged";
    return record;
}

ChangeJournal preparingJournal()
{
    ChangeJournal journal;
    journal.id = Uuid::random();
    journal.state = "preparing";
    return journal;
}

// A journal with two records, the first being copied, on disk as its manifest and log.
struct Journalled
{
    TempDir dir;
    ChangeJournal journal = preparingJournal();
    fs::path folder = journalFolder(dir.path(), journal.id);
    JournalLog log{realFileOperations(), folder};

    Journalled()
    {
        fs::create_directories(folder);
        log.start(journal);
        for (const auto* name : {"a.jpg", "b.jpg"}) {
            journal.records.push_back(recordNamed(name));
            log.addRecord(journal.records.back());
        }
        journal.state = "committing";
        log.setJournalState("committing");
        journal.records[0].state = "copying";
        log.setRecordState(journal.records[0].id, "copying");
        log.flush();
    }

    ChangeJournal onDisk() const { return loadJournals(dir.path()).at(0); }
};

TEST(JournalLogTest, LinesAreAppliedInOrderUpToOneThatACrashCutShort)
{
    Journalled j;
    EXPECT_EQ(j.onDisk(), j.journal);

    // A line without its end, and anything after a line that does not decode, are not applied.
    const auto logFile = j.folder / "manifest.log";
    const std::string complete = test::readFile(logFile);
    test::writeFile(logFile, complete + R"({"id":")" + j.journal.records[1].id.toString() + R"(","sta)");
    EXPECT_EQ(j.onDisk(), j.journal);
    test::writeFile(logFile, complete + "{\"state\":\n{\"state\":\"complete\"}\n");
    EXPECT_EQ(j.onDisk(), j.journal);
    // So is a state for a record the journal does not have.
    test::writeFile(logFile, complete + R"({"id":")" + Uuid::random().toString() +
                                 "\",\"state\":\"committed\"}\n{\"state\":\"complete\"}\n");
    EXPECT_EQ(j.onDisk(), j.journal);
}

TEST(JournalLogTest, AFoldedJournalReadsTheSameWithOrWithoutItsOldLog)
{
    Journalled j;
    j.journal.records[0].state = "committed";
    j.log.setRecordState(j.journal.records[0].id, "committed");
    j.journal.state = "complete";
    j.log.setJournalState("complete");
    const std::string lines = test::readFile(j.folder / "manifest.log");
    j.log.fold(j.journal);
    EXPECT_FALSE(fs::exists(j.folder / "manifest.log"));
    EXPECT_EQ(decodeJournalText(test::readFile(j.folder / "manifest.json")), j.journal);

    // The removal of the log was lost: applied again, it changes nothing.
    test::writeFile(j.folder / "manifest.log", lines);
    EXPECT_EQ(j.onDisk(), j.journal);

    // A restore goes on in the same log.
    JournalLog again(realFileOperations(), j.folder);
    again.resume();
    again.setRecordState(j.journal.records[0].id, "restored");
    j.journal.records[0].state = "restored";
    EXPECT_EQ(j.onDisk(), j.journal);
}

// A long log whose one bad line falls anywhere among thousands: every line before it is applied,
// nothing from it on, however the reader groups the lines.
struct BadLine
{
    const char* name;
    std::string text;
};

void PrintTo(const BadLine& bad, std::ostream* out)
{
    *out << bad.name;
}

class JournalLogBadLineTest : public testing::TestWithParam<std::tuple<BadLine, int>>
{};

TEST_P(JournalLogBadLineTest, TheLogEndsAtItsFirstBadLine)
{
    const auto& [bad, position] = GetParam();
    TempDir dir;
    ChangeJournal journal = preparingJournal();
    for (const auto* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        journal.records.push_back(recordNamed(name));
    }
    const fs::path folder = journalFolder(dir.path(), journal.id);
    fs::create_directories(folder);
    JournalLog(realFileOperations(), folder).start(journal);

    constexpr int kLines = 9000;
    std::string log;
    ChangeJournal expected = journal;
    for (int i = 0; i < kLines; ++i) {
        if (i == position) {
            log += bad.text + "\n";
        }
        ChangeRecord& record = journal.records[static_cast<std::size_t>(i) % journal.records.size()];
        const std::string state = "s" + std::to_string(i);
        log += R"({"id":")" + record.id.toString() + R"(","state":")" + state + "\"}\n";
        record.state = state;
        if (i + 1 == position) {
            expected = journal;
        }
    }
    log += "{\"state\":\"complete\"}\n";
    test::writeFile(folder / "manifest.log", log);
    EXPECT_EQ(loadJournals(dir.path()).at(0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AnyWhere, JournalLogBadLineTest,
    testing::Combine(
        testing::Values(BadLine{"Unclosed", "{\"state\":"},
                        BadLine{"UnknownRecord",
                                R"({"id":")" + Uuid::random().toString() + R"(","state":"x"})"},
                        // Two objects on one line, or one array over two lines, are no line of the log.
                        BadLine{"TwoObjects", R"({"state":"a"},{"state":"b"})"},
                        BadLine{"ArrayOverTwoLines", "[{\"state\":\"a\"}\n{\"state\":\"b\"}]"},
                        BadLine{"Empty", ""}, BadLine{"NotAnObject", "[]"}),
        testing::Values(1, 2, 4095, 4096, 4097, 8191, 8999)),
    [](const auto& param) {
        return std::string(std::get<0>(param.param).name) + "At" + std::to_string(std::get<1>(param.param));
    });

TEST(JournalLogTest, ARecordLineReplacesTheRecordOfItsIdAndLaterStatesChangeIt)
{
    Journalled j;
    ChangeRecord replaced = j.journal.records[1];
    replaced.destination = "/fotos/2024/01/b.jpg";
    j.log.addRecord(replaced);
    j.log.setRecordState(replaced.id, "committed");
    replaced.state = "committed";
    j.journal.records[1] = replaced;
    // Trailing spaces and a carriage return are no fault of a line.
    test::writeFile(j.folder / "manifest.log",
                    test::readFile(j.folder / "manifest.log") + "{\"state\":\"complete\"} \r\n");
    j.journal.state = "complete";
    EXPECT_EQ(j.onDisk(), j.journal);
    EXPECT_EQ(j.onDisk().records.size(), 2u);
}

} // namespace
} // namespace ulv
