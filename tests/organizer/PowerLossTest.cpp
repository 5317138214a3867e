// The proof that the flushes of the engine are the ones it needs: the power goes out before each
// call of an organisation, and of a restore, in turn, and everything that was not yet flushed is
// lost (PowerLossFileOperations). What survives must always let the next start put the starting
// tree back byte for byte from the journal; a journal that survived saying "complete" or "restored"
// must be true of the files without any further help, and one that does not look interrupted
// ("complete") must still be true of them while a restore runs.

#include "OrganizerFixtures.h"

#include "catalog/CatalogRecords.h"
#include "organizer/ChangeHistory.h"
#include "organizer/JournalRestore.h"
#include "organizer/OrganizationExecutor.h"

#include <gtest/gtest.h>

#include <functional>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::PowerLossFileOperations;
using test::SampleLibrary;
using test::SimulatedCrash;
using test::TreeSnapshot;

// The fakes, with ExifTool's rename of its new file over the staged copy told to the model.
OrganizerServices powerLossServices(PowerLossFileOperations& files)
{
    auto services = test::fakeServices(files);
    services.rewriteCaptureDate =
        [&files, rewrite = test::fakeRewriter()](const fs::path& file, Date date,
                                                 const std::optional<std::string>& zone, bool isVideo) {
            files.forget(file);
            rewrite(file, date, zone, isVideo);
        };
    return services;
}

std::optional<ChangeJournal> journalOnDisk(const SampleLibrary& sample)
{
    const auto journals = loadJournals(sample.dataDirectory);
    EXPECT_LE(journals.size(), 1u);
    return journals.empty() ? std::nullopt : std::optional(journals.front());
}

void expectTree(const SampleLibrary& sample, const TreeSnapshot& expected, const char* what)
{
    const auto now = test::snapshotTree(sample.trees());
    EXPECT_EQ(now, expected) << what << "\n" << test::describeDifference(expected, now);
}

// The tree once the plan is carried out.
TreeSnapshot organisedTree(const SampleLibrary& sample, const TreeSnapshot& start)
{
    TreeSnapshot tree = start;
    for (const auto& item : sample.plan.items) {
        tree.erase(item.source);
        tree[item.destination] = sample.expectedAfterHash(item);
    }
    return tree;
}

// Whatever the journal says, no photo may be missing from both its places: until its organised copy
// is durable at its destination, its original stays at its own.
void expectEveryPhotoInOneOfItsPlaces(const SampleLibrary& sample)
{
    const auto now = test::snapshotTree(sample.trees());
    const auto holds = [&](const fs::path& file, const std::string& hash) {
        const auto found = now.find(file);
        return found != now.end() && found->second == hash;
    };
    for (const auto& item : sample.plan.items) {
        EXPECT_TRUE(holds(item.source, item.originalHash) ||
                    holds(item.destination, sample.expectedAfterHash(item)))
            << item.source << " is neither at its place nor at its destination";
    }
}

// What the next start of the program does: restore the journal found on disk.
void restoreFromDisk(const SampleLibrary& sample)
{
    auto journal = journalOnDisk(sample);
    if (!journal) {
        return;
    }
    ASSERT_NO_THROW(restoreChanges(*journal, journalFolder(sample.dataDirectory, sample.plan.id),
                                   sample.grantedFolders()));
    EXPECT_EQ(journalOnDisk(sample)->state, "restored");
}

using Preparation = std::function<void(const SampleLibrary&)>;
using Operation = std::function<void(const SampleLibrary&, PowerLossFileOperations&)>;
// What the files must show right after the cut, before anything else runs.
using Check = std::function<void(const SampleLibrary&, const TreeSnapshot& start)>;

// Runs `operation` on a fresh sample (after `prepare`) once without a cut, then once per cut point:
// before each call that finds another durable state than a cut before the previous call, and once
// everything has run. After each cut `check` looks at what survived, and the journal on disk must
// bring the starting tree back.
void forEachPowerCut(ImportDateMode mode, const Preparation& prepare, const Operation& operation,
                     const Check& check)
{
    std::vector<std::size_t> cuts;
    std::size_t steps = 0;
    {
        test::MemoryTempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), mode);
        prepare(sample);
        PowerLossFileOperations counting(sample.base, std::nullopt);
        operation(sample, counting);
        cuts = counting.distinctCuts();
        steps = counting.calls();
    }
    ASSERT_GT(cuts.size(), 15u);
    cuts.push_back(steps);
    for (const std::size_t k : cuts) {
        test::MemoryTempDir dir;
        const auto sample = test::makeSampleLibrary(dir.path(), mode);
        const auto start = test::snapshotTree(sample.trees());
        prepare(sample);
        // Everything the preparation left counts as durable.
        PowerLossFileOperations files(sample.base, k < steps ? std::optional(k) : std::nullopt);
        try {
            operation(sample, files);
        } catch (const SimulatedCrash&) {
        }
        SCOPED_TRACE(k < steps ? "cut before step " + std::to_string(k) + ": " + files.log().at(k)
                               : std::string("cut after the end"));
        files.cutPower();
        check(sample, start);
        restoreFromDisk(sample);
        expectTree(sample, start, "after the restore");
        if (testing::Test::HasFailure()) {
            return; // one broken step is enough to read
        }
    }
}

class PowerCutTest : public testing::TestWithParam<ImportDateMode>
{};

std::string modeName(const testing::TestParamInfo<ImportDateMode>& info)
{
    return info.param == ImportDateMode::assignedDate ? "assignedDate" : "captureMetadata";
}

TEST_P(PowerCutTest, DuringAnOrganisationTheJournalAlwaysBringsTheStartBack)
{
    forEachPowerCut(
        GetParam(), [](const SampleLibrary&) {},
        [](const SampleLibrary& sample, PowerLossFileOperations& files) {
            executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                powerLossServices(files));
        },
        [](const SampleLibrary& sample, const TreeSnapshot& start) {
            expectEveryPhotoInOneOfItsPlaces(sample);
            const auto journal = journalOnDisk(sample);
            if (!journal) {
                expectTree(sample, start, "without a journal nothing may have changed");
            } else if (journal->state == "complete") {
                expectTree(sample, organisedTree(sample, start),
                           "a complete journal means every file is organised");
            }
        });
}

TEST_P(PowerCutTest, DuringARestoreTheJournalAlwaysBringsTheStartBack)
{
    forEachPowerCut(
        GetParam(),
        [](const SampleLibrary& sample) {
            executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                test::fakeServices(realFileOperations()));
        },
        [](const SampleLibrary& sample, PowerLossFileOperations& files) {
            auto journal = *journalOnDisk(sample);
            restoreChanges(journal, journalFolder(sample.dataDirectory, sample.plan.id),
                           sample.grantedFolders(), files);
        },
        [](const SampleLibrary& sample, const TreeSnapshot& start) {
            expectEveryPhotoInOneOfItsPlaces(sample);
            const auto journal = journalOnDisk(sample);
            if (journal->state == "restored") {
                expectTree(sample, start, "a restored journal means every file is back");
            } else if (!isInterrupted(*journal)) {
                // The next start says nothing about a journal that does not look interrupted: the
                // restore must not have touched any file yet, temporary copies included.
                expectTree(sample, organisedTree(sample, start),
                           "a journal that does not look interrupted means no file was restored yet");
            }
        });
}

INSTANTIATE_TEST_SUITE_P(BothModes, PowerCutTest,
                         testing::Values(ImportDateMode::assignedDate, ImportDateMode::captureMetadata),
                         modeName);

} // namespace
} // namespace ulv
