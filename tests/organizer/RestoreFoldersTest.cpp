// The Year/Month folders an organisation made, after its restore: gone when empty again, kept when
// they hold anything, and never a folder the operation did not make.

#include "OrganizerFixtures.h"

#include "organizer/JournalLog.h"
#include "organizer/JournalRestore.h"
#include "organizer/OrganizationExecutor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

namespace ulv {
namespace {

namespace fs = std::filesystem;

// Members initialise in declaration order and each needs the one before: the sample is built
// inside `dir`, the journal comes from organising that sample with real file operations, and the
// paths name the folders this creates. Reordering them would read unbuilt members. Destruction
// runs backwards, so the temporary folder outlives everything that points into it.
struct OrganisedSample
{
    test::TempDir dir;
    test::SampleLibrary sample = test::makeSampleLibrary(dir.path(), ImportDateMode::assignedDate);
    ChangeJournal journal = executeOrganization(sample.plan, sample.dataDirectory, Catalog{}, {}, {},
                                                test::fakeServices(realFileOperations()));
    fs::path year = sample.library / "2024";
    fs::path month = year / "01";
};

struct FolderCase
{
    const char* name;
    // Runs after the organisation, before the restore.
    std::function<void(OrganisedSample&)> meanwhile;
    // The month lies inside the year, so a month that stays forces the year to stay; only the
    // reverse can differ.
    bool yearStays;
    bool monthStays;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const FolderCase& folderCase, std::ostream* out)
{
    *out << folderCase.name;
}

class RestoredFolders : public testing::TestWithParam<FolderCase>
{};

TEST_P(RestoredFolders, OnlyEmptiedFoldersOfTheOperationGo)
{
    OrganisedSample o;
    // The list holds the parent before its child, so the year can only be found empty once the
    // month, listed after it, is gone.
    ASSERT_EQ(o.journal.madeFolders, (std::vector<fs::path>{o.year, o.month}))
        << "the month folder of the sample's July photos existed already";
    // This runs after the check above because a case may change the journal itself, not only the
    // disk.
    GetParam().meanwhile(o);
    restoreChanges(o.journal, journalFolder(o.sample.dataDirectory, o.sample.plan.id),
                   o.sample.grantedFolders());

    EXPECT_EQ(fs::exists(o.year), GetParam().yearStays);
    EXPECT_EQ(fs::exists(o.month), GetParam().monthStays);
    EXPECT_TRUE(fs::exists(o.sample.library / "2023" / "07" / "x.jpg"));
    EXPECT_TRUE(fs::is_directory(o.sample.library));
    // Read back from disk: the restore must have saved its final state, not just set it in
    // `o.journal`.
    EXPECT_EQ(loadJournals(o.sample.dataDirectory).front().state, "restored");
}

// With `nota.txt` in the year, the month empties and goes while the year stays: true, false. With
// `.directory` in the month, the month stays and so holds the year: true, true. With the list
// cleared, both folders end up empty yet stay, as nothing names them as made by the operation.
INSTANTIATE_TEST_SUITE_P(
    AfterTheRestore, RestoredFolders,
    testing::Values(
        FolderCase{"EmptyAgain", [](OrganisedSample&) {}, false, false},
        FolderCase{"HiddenLeftoverInTheMonth",
                   [](OrganisedSample& o) { test::writeFile(o.month / ".directory", "[Desktop Entry]\n"); },
                   true, true},
        FolderCase{"FolderOfTheUserInTheMonth",
                   [](OrganisedSample& o) { fs::create_directory(o.month / "Viaje"); }, true, true},
        FolderCase{"FileBesideTheMonth",
                   [](OrganisedSample& o) { test::writeFile(o.year / "nota.txt", "x"); }, true, false},
        FolderCase{"JournalOfAnEarlierVersion", [](OrganisedSample& o) { o.journal.madeFolders.clear(); },
                   true, true}),
    [](const testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

// The removals go through the file layer: one it refuses leaves that folder, and so the folder
// holding it, while the restore itself completes.
TEST(RestoredFolders, ARefusedRemovalKeepsTheFolderAndTheRestoreCompletes)
{
    class RefusingRemoval : public test::InterceptedFileOperations
    {
    public:
        explicit RefusingRemoval(fs::path refused) : m_refused(std::move(refused)) {}

    protected:
        void before(std::size_t, const char* what, const fs::path& path, Kind) override
        {
            // `what` is a plain C string; the view compares its text, where `==` on the pointers
            // would compare addresses.
            if (std::string_view(what) == "removeEmptyFolderAt" && path == m_refused) {
                throw std::system_error(EACCES, std::generic_category(), what);
            }
        }
        void after(std::size_t, const char*, const fs::path&, Kind) override {}

    private:
        fs::path m_refused;
    };

    OrganisedSample o;
    RefusingRemoval files(o.month);
    restoreChanges(o.journal, journalFolder(o.sample.dataDirectory, o.sample.plan.id),
                   o.sample.grantedFolders(), files);
    EXPECT_TRUE(fs::is_directory(o.month));
    EXPECT_TRUE(fs::is_directory(o.year));
    EXPECT_EQ(loadJournals(o.sample.dataDirectory).front().state, "restored");
    const std::vector<std::string>& log = files.log();
    // Without this check the test would also pass if the restore never tried to remove the month.
    EXPECT_NE(std::find(log.begin(), log.end(), "removeEmptyFolderAt " + o.month.string()), log.end());
}

// The list comes from a manifest, which is outside input: a granted folder, a folder outside them
// or one reached through a link is never removed, even when empty.
TEST(RestoredFolders, NamedFoldersOutsideTheOperationStay)
{
    OrganisedSample o;
    const fs::path grantedEmpty = o.sample.library / "Vacía";
    fs::create_directory(grantedEmpty);
    const fs::path outside = o.sample.base / "fuera";
    fs::create_directory(outside);
    const fs::path elsewhere = o.sample.base / "otra";
    fs::create_directories(elsewhere / "02");
    fs::create_directory_symlink(elsewhere, o.sample.library / "enlace");
    std::vector<GrantedFolder> granted = o.sample.grantedFolders();
    granted.push_back(grantFolder(grantedEmpty));
    // The last entry starts with the library's path but climbs out to its parent, so comparing
    // prefixes alone would take it for a folder inside. Assigning the list also drops the year and
    // month.
    o.journal.madeFolders = {grantedEmpty, outside, o.sample.library / "enlace",
                             o.sample.library / "enlace" / "02",
                             o.sample.library / "2023" / ".." / ".." / "fuera"};
    restoreChanges(o.journal, journalFolder(o.sample.dataDirectory, o.sample.plan.id), granted);
    EXPECT_TRUE(fs::is_directory(grantedEmpty));
    EXPECT_TRUE(fs::is_directory(outside));
    // `is_symlink` looks at the link itself, whereas `is_directory` would follow it to `otra`.
    EXPECT_TRUE(fs::is_symlink(o.sample.library / "enlace"));
    EXPECT_TRUE(fs::is_directory(elsewhere / "02"));
    EXPECT_TRUE(fs::is_directory(o.year)) << "not in the list any more";
}

} // namespace
} // namespace ulv
