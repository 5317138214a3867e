// An organisation killed in the middle of its commit, as a crash or power loss would leave it: a
// child process organises real photos until one original is gone, and is killed there. A new store on
// the same data directory must find the interrupted operation at start-up and put every file back.

#include "RealMediaSupport.h"
#include "support/ChildProcess.h"

#include "organizer/ChangeHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::captureDate;
using test::filesBelow;
using test::waitUntil;

// Names the folder the child organises in; without it the child test does nothing.
constexpr const char* kFolderVariable = "ULV_INTERRUPTED_ORGANIZATION_FOLDER";
constexpr const char* kChildTest = "InterruptedOrganization.ChildOrganizesUntilKilled";
constexpr const char* kMarkerName = "detenido";
constexpr std::chrono::seconds kRealMediaTimeout{120};

// The real file operations until the second original is about to be removed: then a marker file says
// so and the organisation never goes on, so the process can be killed with one original gone.
class StopAtSecondRemoval : public FileOperations
{
public:
    explicit StopAtSecondRemoval(fs::path marker) : m_marker(std::move(marker)) {}

    // Set before the confirmation, while no worker uses this.
    std::set<fs::path> originals;

    // An original is renamed aside just before it is removed.
    void publishAt(const OpenFolder& folder, const std::string& from, const std::string& to) override
    {
        FileOperations::publishAt(folder, from, to);
        const std::lock_guard lock(m_mutex);
        if (originals.contains(folder.path() / from)) {
            m_aside.insert(folder.path() / to);
        }
    }

    void removeFileAt(const OpenFolder& folder, const std::string& name) override
    {
        bool original = false;
        {
            const std::lock_guard lock(m_mutex);
            original = m_aside.contains(folder.path() / name);
        }
        if (original && ++m_removals == 2) {
            fs::path partial = m_marker;
            partial += ".tmp";
            test::writeFile(partial, "");
            fs::rename(partial, m_marker);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        FileOperations::removeFileAt(folder, name);
    }

private:
    fs::path m_marker;
    std::atomic<int> m_removals{0};
    std::mutex m_mutex;
    std::set<fs::path> m_aside;
};

class InterruptedOrganization : public test::RealMediaFixture
{
protected:
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg"};

    void useFolder(const fs::path& base)
    {
        data = base / "datos";
        library = base / "Fotos";
        inbox = base / "Buzón";
    }
};

// Run only as the child of the test below.
TEST_F(InterruptedOrganization, ChildOrganizesUntilKilled)
{
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr) {
        GTEST_SKIP() << "runs only as the child of InterruptedOrganization.RestoredAfterTheProcessWasKilled";
    }
    useFolder(folder);
    StopAtSecondRemoval stopping(fs::path(folder) / kMarkerName);
    PhotoStoreOptions storeOptions = realOptions();
    storeOptions.organizer.files = &stopping;
    auto store = openStore(std::move(storeOptions));
    ASSERT_EQ(store->stagingAssets().size(), names.size());
    std::string payload(kStagingPayload);
    for (const PhotoAsset& asset : store->stagingAssets()) {
        payload += asset.id.toString() + ",";
        stopping.originals.insert(inbox / asset.relativePath);
    }
    ASSERT_TRUE(store->handleDrop({payload}, captureDate("2023:07:01 00:00:00"), DropPrecision::month));
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan) << store->error().value_or("");
    store->confirmOrganization(*plan);
    ASSERT_TRUE(store->organizing());
    waitUntil([&] { return !store->organizing(); }, kRealMediaTimeout);
    FAIL() << "the organisation went on past the second removal: "
           << store->error().value_or(store->status());
}

TEST_F(InterruptedOrganization, RestoredAfterTheProcessWasKilled)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        test::makeTaggedJpeg(inbox / names[i],
                             {"-EXIF:DateTimeOriginal=2019:05:0" + std::to_string(i + 1) + " 10:00:00"});
    }
    test::makeTaggedJpeg(library / "antes.jpg", {"-EXIF:DateTimeOriginal=2018:01:10 12:00:00"});
    test::rememberLibrary(data, library);
    const auto start = filesBelow({library, inbox});

    const fs::path base = data.parent_path();
    const fs::path marker = base / kMarkerName;
    const fs::path log = base / "hijo.log";
    test::ChildProcess child({"ulv_store_tests", std::string("--gtest_filter=") + kChildTest},
                             test::childEnvironment(kFolderVariable, base), log);
    ASSERT_TRUE(child.started());
    waitUntil([&] { return fs::exists(marker) || child.ended(); }, kRealMediaTimeout);
    ASSERT_TRUE(fs::exists(marker)) << "the child did not reach the second removal:\n" << test::readFile(log);
    const int status = child.kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << test::readFile(log);

    auto store = openStore(realOptions(), false);
    ASSERT_TRUE(waitUntil([&] { return !store->changeHistory().empty(); }));
    ASSERT_EQ(store->changeHistory().size(), 1u);
    const ChangeJournal interrupted = store->changeHistory()[0];
    EXPECT_EQ(interrupted.state, journal_state::committing);
    EXPECT_TRUE(isInterrupted(interrupted));
    ASSERT_EQ(interrupted.records.size(), names.size());
    // Killed in the commit: the first original is gone, its organised copy is in the library and the
    // second one is published while its original waits under its hidden name, moved aside to be
    // removed. Only the journal can put that right.
    EXPECT_EQ(interrupted.records[0].state, record_state::committed);
    EXPECT_FALSE(fs::exists(interrupted.records[0].source));
    EXPECT_TRUE(fs::exists(interrupted.records[0].destination));
    EXPECT_FALSE(fs::exists(interrupted.records[1].source));
    EXPECT_TRUE(fs::exists(interrupted.records[1].source.parent_path() /
                           (".ulv-" + interrupted.records[1].id.toString() + ".aside")));
    EXPECT_TRUE(fs::exists(interrupted.records[1].destination));
    EXPECT_EQ(
        store->error(),
        "Una organización anterior se interrumpió antes de terminar. Ábrela en Historial, donde aparece "
        "como «Requiere revisión», y restáurala para devolver sus archivos a su lugar.");
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    const PhotoAsset* kept = assetAt(*store, "antes.jpg");
    ASSERT_NE(kept, nullptr);
    const Uuid keptID = kept->id;

    store->setError(std::nullopt);
    store->restoreOperation(interrupted);
    ASSERT_TRUE(store->organizing());
    ASSERT_TRUE(waitUntil([&] { return !store->organizing(); }, kRealMediaTimeout));
    ASSERT_FALSE(store->error()) << *store->error();
    EXPECT_TRUE(showed("Operación restaurada · se conservaron los demás cambios"));
    EXPECT_EQ(filesBelow({library, inbox}), start);
    ASSERT_TRUE(waitUntil([&] {
        return !store->changeHistory().empty() && store->changeHistory()[0].state == journal_state::restored;
    }));
    EXPECT_FALSE(store->lastChange());
    ASSERT_TRUE(waitUntil([&] { return !store->scanning(); }));
    ASSERT_EQ(store->catalog().assets.size(), 1u);
    EXPECT_EQ(store->catalog().assets[0].id, keptID);
}

} // namespace
} // namespace ulv
