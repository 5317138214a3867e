#include "catalog/ReadPipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace ulv {
namespace {

using namespace std::chrono_literals;

// What the preparing threads tell each other. A wait gives up after a minute so that a fault fails
// the test instead of hanging it; the tests never need that long.
struct Meeting
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostAtOnce = 0;

    template <typename Condition> bool waitFor(std::unique_lock<std::mutex>& lock, Condition condition)
    {
        return changed.wait_for(lock, 60s, condition);
    }
};

TEST(ReadPipeline, PreparesAsManySlicesAtOnceAsAskedAndGivesResultsInOrder)
{
    for (const std::size_t preparations : {std::size_t{1}, std::size_t{2}}) {
        Meeting meeting;
        ReadPipeline<int> pipeline(
            40, 10, 3,
            [&](std::size_t first, std::size_t, const CancellationToken&) {
                std::unique_lock lock(meeting.mutex);
                ++meeting.running;
                meeting.mostAtOnce = std::max(meeting.mostAtOnce, meeting.running);
                meeting.changed.notify_all();
                // The first two slices wait for each other when two may be prepared at once.
                if (preparations == 2 && first < 20) {
                    EXPECT_TRUE(meeting.waitFor(lock, [&] { return meeting.mostAtOnce == 2; }));
                }
                --meeting.running;
            },
            [](std::size_t index) { return static_cast<int>(index) * 3; }, CancellationToken(),
            ReadPipelineOptions{.preparations = preparations});
        for (std::size_t i = 0; i < 40; ++i) {
            EXPECT_EQ(pipeline.take(i), static_cast<int>(i) * 3);
        }
        const std::lock_guard lock(meeting.mutex);
        EXPECT_EQ(meeting.mostAtOnce, static_cast<int>(preparations));
    }
}

// A later slice fails while the one before it is still being prepared: the failure comes with the
// items of the failed slice, and the earlier slice's items are still read and given.
TEST(ReadPipeline, ALaterSliceFailingFirstLeavesTheEarlierOnesWhole)
{
    Meeting meeting;
    bool failureTaken = false;
    ReadPipeline<int> pipeline(
        30, 10, 2,
        [&](std::size_t first, std::size_t, const CancellationToken&) {
            if (first == 10) {
                throw std::runtime_error("tool missing");
            }
            if (first == 0) {
                std::unique_lock lock(meeting.mutex);
                EXPECT_TRUE(meeting.waitFor(lock, [&] { return failureTaken; }));
            }
        },
        [](std::size_t index) { return static_cast<int>(index); }, CancellationToken(),
        ReadPipelineOptions{.preparations = 2});
    EXPECT_THROW(pipeline.take(10), std::runtime_error);
    {
        const std::lock_guard lock(meeting.mutex);
        failureTaken = true;
        meeting.changed.notify_all();
    }
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(pipeline.take(i), static_cast<int>(i));
    }
    EXPECT_THROW(pipeline.take(25), std::runtime_error);
}

} // namespace
} // namespace ulv
