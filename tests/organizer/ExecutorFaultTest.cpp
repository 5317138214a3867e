// The main proof that no original is ever lost: every file-system call of an organisation (and of
// its restore) is made to fail, one at a time, in every way a disk or a process can fail, and after
// each the originals are checked, the journal is checked against the disk, and a restore brings
// back exactly the starting tree.

#include "OrganizerFixtures.h"

#include "catalog/CatalogRecords.h"
#include "organizer/JournalRestore.h"
#include "organizer/OrganizationExecutor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::FaultyFileOperations;
using test::SampleLibrary;
using test::SimulatedCrash;
using test::TreeSnapshot;

using TempDir = test::MemoryTempDir;

std::optional<std::string> hashIfFile(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    return test::fileHash(path);
}

fs::path journalFolderOf(const SampleLibrary& sample)
{
    return journalFolder(sample.dataDirectory, sample.plan.id);
}

fs::path backupOf(const SampleLibrary& sample, const ImportItem& item)
{
    return journalFolderOf(sample) / "Originals" / (item.id.toString() + item.source.extension().string());
}

bool isOurLeftover(const fs::path& path)
{
    return path.filename().string().rfind(".ulv-", 0) == 0;
}

// Each original is intact at its source, or organised at its destination with a verified backup.
void expectOriginalsRecoverable(const SampleLibrary& sample)
{
    for (const auto& item : sample.plan.items) {
        if (hashIfFile(item.source) == item.originalHash) {
            continue;
        }
        EXPECT_EQ(hashIfFile(item.destination), sample.expectedAfterHash(item))
            << item.source << " is neither at its source nor organised";
        EXPECT_EQ(hashIfFile(backupOf(sample, item)), item.originalHash)
            << "no verified backup of " << item.source;
    }
}

// Foreign files are unchanged and nothing but the plan's destinations (and, after a crash, the
// engine's own temporary files) appeared.
void expectNothingForeignTouched(const SampleLibrary& sample, const TreeSnapshot& start, bool allowLeftovers)
{
    const auto now = test::snapshotTree(sample.trees());
    for (const auto& foreign : sample.foreignFiles) {
        EXPECT_EQ(hashIfFile(foreign), start.at(foreign)) << foreign;
    }
    for (const auto& [path, hash] : now) {
        if (start.count(path) != 0) {
            continue;
        }
        const bool isDestination =
            std::any_of(sample.plan.items.begin(), sample.plan.items.end(),
                        [&path = path](const ImportItem& item) { return item.destination == path; });
        EXPECT_TRUE(isDestination || (allowLeftovers && isOurLeftover(path))) << "unexpected file " << path;
    }
}

// The journal on disk tells how far each file got. While a restore runs, a record it is working on
// may already have its original back or its organised copy removed.
void expectManifestConsistent(const SampleLibrary& sample, bool restoring = false)
{
    const auto journals = loadJournals(sample.dataDirectory);
    ASSERT_LE(journals.size(), 1u);
    if (journals.empty()) {
        return;
    }
    const auto& journal = journals.front();
    EXPECT_EQ(journal.id, sample.plan.id);
    ASSERT_LE(journal.records.size(), sample.plan.items.size());
    for (std::size_t i = 0; i < journal.records.size(); ++i) {
        const auto& record = journal.records[i];
        const auto& item = sample.plan.items[i];
        SCOPED_TRACE(record.state + " " + record.source.string());
        ASSERT_EQ(record.id, item.id);
        EXPECT_EQ(record.source, item.source);
        EXPECT_EQ(record.destination, item.destination);
        EXPECT_EQ(record.afterHash, sample.expectedAfterHash(item));
        EXPECT_EQ(hashIfFile(backupOf(sample, item)), record.beforeHash);
        const auto source = hashIfFile(record.source);
        const auto destination = hashIfFile(record.destination);
        const bool inPlace = record.source == record.destination;
        if (record.state == "staged" || record.state == "restored") {
            EXPECT_EQ(source, record.beforeHash);
            if (!inPlace) {
                EXPECT_FALSE(destination);
            }
        } else if (record.state == "replacing") {
            EXPECT_TRUE(source == record.beforeHash || source == record.afterHash);
        } else if (record.state == "copying") {
            EXPECT_EQ(source, record.beforeHash);
            EXPECT_TRUE(!destination || destination == record.afterHash);
        } else if (record.state == "destination-created") {
            EXPECT_TRUE(destination == record.afterHash || (restoring && !destination));
            EXPECT_TRUE(!source || source == record.beforeHash);
        } else if (record.state == "committed") {
            if (inPlace) {
                EXPECT_TRUE(source == record.afterHash || (restoring && source == record.beforeHash));
            } else {
                EXPECT_TRUE(destination == record.afterHash || (restoring && !destination));
                EXPECT_TRUE(!source || (restoring && source == record.beforeHash));
            }
        } else {
            ADD_FAILURE() << "unknown record state";
        }
    }
}

void expectTreeRestored(const SampleLibrary& sample, const TreeSnapshot& start, bool allowLeftovers)
{
    auto now = test::snapshotTree(sample.trees());
    if (allowLeftovers) {
        // A crash between writing and removing a write probe leaves that empty probe.
        std::erase_if(now, [](const auto& entry) {
            return entry.first.filename().string().rfind(".ulv-permission-", 0) == 0;
        });
    }
    EXPECT_EQ(now, start) << test::describeDifference(start, now);
}

// What a later start of the program does after a crash: restore the journal left on disk.
void restoreFromDisk(const SampleLibrary& sample)
{
    auto journals = loadJournals(sample.dataDirectory);
    if (journals.empty()) {
        return;
    }
    ASSERT_NO_THROW(restoreChanges(journals.front(), journalFolderOf(sample), sample.grantedFolders()));
    const auto after = loadJournals(sample.dataDirectory);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().state, "restored");
}

struct FaultCase
{
    ImportDateMode mode;
    Fault fault;
};

std::string caseName(const testing::TestParamInfo<FaultCase>& info)
{
    return std::string(info.param.mode == ImportDateMode::assignedDate ? "assignedDate_"
                                                                       : "captureMetadata_") +
           test::faultName(info.param.fault);
}

const std::vector<FaultCase> kFaultCases = [] {
    std::vector<FaultCase> cases;
    for (auto mode : {ImportDateMode::assignedDate, ImportDateMode::captureMetadata}) {
        for (auto fault : {Fault::permission, Fault::noSpace, Fault::shortWrite, Fault::crash,
                           Fault::persistent, Fault::afterWork}) {
            cases.push_back({mode, fault});
        }
    }
    return cases;
}();

std::size_t countExecutorSteps(ImportDateMode mode)
{
    TempDir dir;
    const auto sample = test::makeSampleLibrary(dir.path(), mode);
    FaultyFileOperations counting;
    executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {}, test::fakeServices(counting));
    return counting.calls();
}

class ExecutorFaultTest : public testing::TestWithParam<FaultCase>
{};

TEST_P(ExecutorFaultTest, EveryFailingStepLeavesEveryOriginalRecoverable)
{
    const auto [mode, fault] = GetParam();
    const std::size_t steps = countExecutorSteps(mode);
    ASSERT_GT(steps, 80u);
    for (std::size_t k = 0; k < steps; ++k) {
        TempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), mode);
        const auto start = test::snapshotTree(sample.trees());
        FaultyFileOperations faulty(k, fault);
        bool crashed = false;
        bool failed = false;
        std::string message;
        try {
            executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                test::fakeServices(faulty));
        } catch (const SimulatedCrash&) {
            crashed = true;
        } catch (const std::exception& error) {
            failed = true;
            message = error.what();
        }
        SCOPED_TRACE("step " + std::to_string(k) + ": " + faulty.log().at(k));
        ASSERT_TRUE(faulty.faulted());

        // A layer that keeps failing can leave its write probe and a partial copy behind.
        const bool persistent = fault == Fault::persistent;
        expectOriginalsRecoverable(sample);
        expectNothingForeignTouched(sample, start, crashed || persistent);
        expectManifestConsistent(sample);
        if (failed && persistent) {
            // The engine's own restore may have failed too; the next start restores from the journal.
            restoreFromDisk(sample);
            expectTreeRestored(sample, start, true);
        } else if (failed) {
            EXPECT_EQ(message.find(kRecoveryNeededPrefix), std::string::npos) << message;
            // The engine restored what it had moved before reporting.
            expectTreeRestored(sample, start, false);
        } else if (crashed) {
            restoreFromDisk(sample);
            expectTreeRestored(sample, start, true);
        } else {
            // A fault the engine could absorb (a status it treats as present, say): the
            // organisation completed, and its restore must still give the starting tree back.
            for (const auto& item : sample.plan.items) {
                EXPECT_EQ(hashIfFile(item.destination), sample.expectedAfterHash(item));
            }
            restoreFromDisk(sample);
            expectTreeRestored(sample, start, false);
        }
        if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) {
            return; // one broken step is enough to read
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFaults, ExecutorFaultTest, testing::ValuesIn(kFaultCases), caseName);

// The restore of a completed organisation (from the history) fails at every step in turn; what it
// leaves is recoverable and a second run finishes the job.
class RestoreFaultTest : public testing::TestWithParam<FaultCase>
{};

TEST_P(RestoreFaultTest, EveryFailingStepCanBeRestoredAgain)
{
    const auto [mode, fault] = GetParam();
    std::size_t steps = 0;
    {
        TempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), mode);
        auto journal = executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                           test::fakeServices(realFileOperations()));
        FaultyFileOperations counting;
        restoreChanges(journal, journalFolderOf(sample), sample.grantedFolders(), counting);
        steps = counting.calls();
    }
    ASSERT_GT(steps, 20u);
    for (std::size_t k = 0; k < steps; ++k) {
        TempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), mode);
        const auto start = test::snapshotTree(sample.trees());
        auto journal = executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                           test::fakeServices(realFileOperations()));
        FaultyFileOperations faulty(k, fault);
        bool crashed = false;
        try {
            restoreChanges(journal, journalFolderOf(sample), sample.grantedFolders(), faulty);
        } catch (const SimulatedCrash&) {
            crashed = true;
        } catch (const std::exception&) {
        }
        SCOPED_TRACE("step " + std::to_string(k) + ": " + faulty.log().at(k));
        ASSERT_TRUE(faulty.faulted());
        expectOriginalsRecoverable(sample);
        expectNothingForeignTouched(sample, start, true);
        expectManifestConsistent(sample, true);
        restoreFromDisk(sample);
        expectTreeRestored(sample, start, crashed || fault == Fault::persistent);
        if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFaults, RestoreFaultTest, testing::ValuesIn(kFaultCases), caseName);

// A real process killed with SIGKILL at random moments of an organisation, then restored as the
// next start of the program would. The moment is a call of the file layer, not a time: a busy
// machine slows the work and the kill alike.
class KillingFileOperations final : public test::InterceptedFileOperations
{
public:
    explicit KillingFileOperations(std::optional<std::size_t> killAt = std::nullopt) : m_killAt(killAt) {}

protected:
    void before(std::size_t index, const char*, const fs::path&, Kind) override
    {
        if (m_killAt && index == *m_killAt) {
            ::raise(SIGKILL);
        }
    }
    void after(std::size_t, const char*, const fs::path&, Kind) override {}

private:
    std::optional<std::size_t> m_killAt;
};

// How many calls of the file layer `work` makes after `prepare`, on a fresh sample.
std::size_t callsOfWholeRun(const std::function<void(const SampleLibrary&)>& prepare,
                            const std::function<void(const SampleLibrary&, FileOperations&)>& work)
{
    TempDir dir;
    const auto sample = test::makeSampleLibrary(dir.path(), ImportDateMode::assignedDate);
    prepare(sample);
    KillingFileOperations counting;
    work(sample, counting);
    return counting.calls();
}

// Runs `work` in a child process that is killed with SIGKILL before a random call of the file layer,
// up to a quarter past the last call (so some runs end whole). Whether the kill came before it ended.
bool killedMidway(const std::function<void(FileOperations&)>& work, std::size_t wholeRun,
                  std::mt19937& random)
{
    std::uniform_int_distribution<std::size_t> killAt(0, wholeRun + wholeRun / 4);
    const std::size_t chosen = killAt(random);
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        try {
            KillingFileOperations files(chosen);
            work(files);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return true;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return false;
}

ChangeJournal organise(const SampleLibrary& sample, FileOperations& files = realFileOperations())
{
    return executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                               test::fakeServices(files));
}

void restoreCompleted(const SampleLibrary& sample, FileOperations& files)
{
    auto journal = loadJournals(sample.dataDirectory).at(0);
    restoreChanges(journal, journalFolderOf(sample), sample.grantedFolders(), files);
}

ImportDateMode modeOfRound(int round)
{
    return round % 2 == 0 ? ImportDateMode::assignedDate : ImportDateMode::captureMetadata;
}

TEST(ExecutorKillTest, KilledAtRandomPointsThenRestored)
{
    // Warm the shared date formatters before forking, so the child never creates one.
    test::fakeRewrittenContent("", Date{0});
    std::mt19937 random(20240611);
    const std::size_t wholeRun =
        callsOfWholeRun([](const SampleLibrary&) {},
                        [](const SampleLibrary& sample, FileOperations& files) { organise(sample, files); });
    int killed = 0;
    for (int round = 0; round < 16; ++round) {
        TempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), modeOfRound(round));
        const auto start = test::snapshotTree(sample.trees());
        killed +=
            killedMidway([&](FileOperations& files) { organise(sample, files); }, wholeRun, random) ? 1 : 0;
        SCOPED_TRACE("round " + std::to_string(round));
        expectOriginalsRecoverable(sample);
        expectNothingForeignTouched(sample, start, true);
        expectManifestConsistent(sample);
        restoreFromDisk(sample);
        expectTreeRestored(sample, start, true);
    }
    EXPECT_GE(killed, 8);
}

// The same for a restore from the history: whatever moment it is killed at, a journal that does not
// look interrupted at the next start is true of the files, and restoring it again finishes the job.
TEST(ExecutorKillTest, RestoreKilledAtRandomPointsIsFoundInterruptedAndFinished)
{
    test::fakeRewrittenContent("", Date{0});
    std::mt19937 random(20261214);
    const std::size_t wholeRun =
        callsOfWholeRun([](const SampleLibrary& sample) { organise(sample); }, &restoreCompleted);
    int killed = 0;
    for (int round = 0; round < 16; ++round) {
        TempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), modeOfRound(round));
        const auto start = test::snapshotTree(sample.trees());
        organise(sample);
        const auto organised = test::snapshotTree(sample.trees());
        killed +=
            killedMidway([&](FileOperations& files) { restoreCompleted(sample, files); }, wholeRun, random)
                ? 1
                : 0;
        SCOPED_TRACE("round " + std::to_string(round));
        expectOriginalsRecoverable(sample);
        expectManifestConsistent(sample, true);
        const auto found = loadJournals(sample.dataDirectory).at(0);
        if (found.state == "complete") {
            EXPECT_EQ(test::snapshotTree(sample.trees()), organised)
                << "a complete journal after a restore began";
        } else if (found.state == "restored") {
            expectTreeRestored(sample, start, false);
        } else {
            EXPECT_EQ(found.state, "restoring");
        }
        restoreFromDisk(sample);
        expectTreeRestored(sample, start, false);
    }
    EXPECT_GE(killed, 8);
}

} // namespace
} // namespace ulv
