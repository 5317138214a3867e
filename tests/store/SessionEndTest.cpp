// The end of the session (a log-out's SIGTERM): nothing the user did is lost, also when the edit is
// still waiting for the deferred save or an organisation is moving files.

#include "OrganizingSupport.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::OrganizingFixture;
using test::waitUntil;
using test::writeFakePhoto;

class SessionEnd : public OrganizingFixture
{
protected:
    // Both photos are written before the store opens. The one in the inbox gives an organisation
    // something to move; the one in the library is the entry the edits are made on.
    std::unique_ptr<PhotoStore> openWithSlowSave()
    {
        writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        writeFakePhoto(library / "antes.jpg", "2018:01:01 10:00:00");
        PhotoStoreOptions storeOptions = options();
        // Far longer than the test: only the session's end can write the edit.
        storeOptions.saveDelay = std::chrono::hours(1);
        return openStore(std::move(storeOptions));
    }

    // Needs a catalogue with at least one asset. The edit alone is followed by markChanged so that
    // a save is due, which then stays pending for the hour set above.
    static void favourite(PhotoStore& store)
    {
        store.editCatalog([](Catalog& catalog) { catalog.assets[0].personal.favorite = true; });
        store.markChanged();
    }

    // Returns the answer, or an empty optional if none came in time. Comparing the result with
    // true thus fails both for a refusal and for silence.
    static std::optional<bool> endAndWait(PhotoStore& store)
    {
        std::optional<bool> saved;
        store.endSession([&](bool answer) {
            EXPECT_FALSE(saved) << "answered once";
            saved = answer;
        });
        EXPECT_TRUE(waitUntil([&] { return saved.has_value(); }));
        return saved;
    }
};

TEST_F(SessionEnd, WritesAnEditTheDeferredSaveWasStillWaitingFor)
{
    auto store = openWithSlowSave();
    favourite(*store);
    // Makes sure the edit is still unsaved; otherwise the checks below would prove nothing about
    // the session's end.
    ASSERT_TRUE(store->needsSave());
    EXPECT_EQ(endAndWait(*store), true);
    EXPECT_FALSE(store->needsSave());
    EXPECT_TRUE(Catalog::load(store->indexURL()).assets[0].personal.favorite);
}

TEST_F(SessionEnd, StopsARunningOrganizationPutsTheFilesBackAndWritesTheEdit)
{
    auto store = openWithSlowSave();
    // Both trees are recorded before anything moves, as the measure for the restored state.
    const auto libraryBefore = treeOf(library);
    const auto inboxBefore = treeOf(inbox);
    store->previewAutomaticArrangement();
    const auto plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    // Held before the organisation is confirmed, so that it cannot finish before the session ends.
    // Waiting for a first copy then makes sure it is really under way.
    files.hold();
    store->confirmOrganization(*plan);
    ASSERT_TRUE(waitUntil([&] { return files.copies() > 0; }));
    favourite(*store);

    // Not endAndWait: that would block while the files are held, and the state between the request
    // and the answer is what matters here. Testing the optional itself asks whether an answer
    // came; *saved asks what it was.
    std::optional<bool> saved;
    store->endSession([&](bool answer) { saved = answer; });
    EXPECT_TRUE(store->cancellationRequested()) << "stopped as the stop control does";
    EXPECT_FALSE(saved) << "not before the organisation has ended";
    files.release();
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    EXPECT_FALSE(store->organizing());
    EXPECT_EQ(treeOf(library), libraryBefore);
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    // Loaded from disk, not from the store's memory: a single entry shows that the inbox photo did
    // not stay in the catalogue, while the edit made during the move did.
    const Catalog onDisk = Catalog::load(store->indexURL());
    ASSERT_EQ(onDisk.assets.size(), 1u);
    EXPECT_EQ(onDisk.assets[0].relativePath, "antes.jpg");
    EXPECT_TRUE(onDisk.assets[0].personal.favorite);
}

TEST_F(SessionEnd, CancelsAnImageJobAndWaitsForItsEnd)
{
    auto store = openWithSlowSave();
    // The test keeps this token to see the cancellation that the store makes through the one it
    // was given.
    const CancellationToken job;
    store->setImageTask(job);
    store->setProcessingImages(true);
    favourite(*store);
    std::optional<bool> saved;
    store->endSession([&](bool answer) { saved = answer; });
    EXPECT_TRUE(job.isCancelled());
    EXPECT_FALSE(saved);
    // The job notices and ends, as image jobs do.
    store->setProcessingImages(false);
    // The answer is awaited only once the processing flag and the task are both cleared.
    store->setImageTask(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    EXPECT_TRUE(Catalog::load(store->indexURL()).assets[0].personal.favorite);
}

} // namespace
} // namespace ulv
