#include "platform/JobSteps.h"

#include <atomic>
#include <mutex>

namespace ulv {

namespace {

// The flag spares every step the lock while no watch is set.
std::atomic<bool> g_watched{false};
std::mutex g_watchMutex;
std::function<void(JobStep)> g_watch;

} // namespace

void setJobStepWatch(std::function<void(JobStep)> watch)
{
    const std::lock_guard lock(g_watchMutex);
    g_watched.store(static_cast<bool>(watch), std::memory_order_release);
    g_watch = std::move(watch);
}

void tellJobStep(JobStep step)
{
    if (!g_watched.load(std::memory_order_acquire)) {
        return;
    }
    std::function<void(JobStep)> watch;
    {
        const std::lock_guard lock(g_watchMutex);
        watch = g_watch;
    }
    if (watch) {
        watch(step);
    }
}

} // namespace ulv
