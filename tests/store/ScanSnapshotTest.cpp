// The asset list a scan works from: always the list as it was when the scan started, whichever of
// the worker and the store copies it.

#include "store/ScanSnapshot.h"

#include "platform/Cancellation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ulv {
namespace {

std::vector<PhotoAsset> library(const std::string& note, int count = 3)
{
    std::vector<PhotoAsset> assets(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < assets.size(); ++i) {
        assets[i].relativePath = "foto" + std::to_string(i) + ".jpg";
        assets[i].personal.notes = note;
    }
    return assets;
}

TEST(ScanSnapshot, TheScanGetsTheListAsItWasWhoeverCopiesIt)
{
    // The worker copies first; a later release changes nothing.
    std::vector<PhotoAsset> live = library("antes");
    const std::vector<PhotoAsset> original = live;
    ScanSnapshot workerFirst(live);
    EXPECT_EQ(workerFirst.take(), original);
    workerFirst.release();
    live = library("después");

    // The store has to change the list before the worker began: it copies, the worker gets that copy.
    live = original;
    ScanSnapshot storeFirst(live);
    storeFirst.release();
    live = library("después", 5);
    EXPECT_EQ(storeFirst.take(), original);
}

TEST(ScanSnapshot, AnAbandonedScanGetsNothingButACopyMadeStays)
{
    std::vector<PhotoAsset> live = library("antes");
    ScanSnapshot abandoned(live);
    abandoned.abandon();
    live.clear();
    EXPECT_THROW(abandoned.take(), CancelledError);

    live = library("antes");
    const std::vector<PhotoAsset> original = live;
    ScanSnapshot copiedFirst(live);
    copiedFirst.release();
    copiedFirst.abandon();
    live.clear();
    EXPECT_EQ(copiedFirst.take(), original) << "abandoning after the copy changes nothing";
}

TEST(ScanSnapshot, AChangeRacingTheWorkersCopyNeverReachesIt)
{
    // The store releases and changes the list at once while the worker copies it: whatever the
    // timing, the worker sees the list from before the change.
    const std::vector<PhotoAsset> original = library("antes", 400);
    for (int round = 0; round < 200; ++round) {
        std::vector<PhotoAsset> live = original;
        ScanSnapshot snapshot(live);
        std::vector<PhotoAsset> taken;
        std::thread worker([&] { taken = snapshot.take(); });
        snapshot.release();
        for (PhotoAsset& asset : live) {
            asset.personal.notes = "después";
        }
        live.resize(10);
        worker.join();
        ASSERT_EQ(taken, original) << "round " << round;
    }
}

} // namespace
} // namespace ulv
