#pragma once

// Work on every position of a large list, spread over a thread pool. Any thread; the list must not
// change until it returns.

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstddef>
#include <vector>

class QThreadPool;

namespace ulv {

// Runs work(i) for every i below count: on the pool's threads and the calling one when there are
// enough to be worth it, else on the calling thread alone. Returns once all have run.
template <typename Work> void forEachPosition(QThreadPool* pool, std::size_t count, const Work& work)
{
    constexpr std::size_t kBlock = 512;
    if (pool == nullptr || count < 8 * kBlock) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::vector<std::size_t> blockStarts;
    for (std::size_t start = 0; start < count; start += kBlock) {
        blockStarts.push_back(start);
    }
    QtConcurrent::blockingMap(pool, blockStarts, [&](const std::size_t& start) {
        const std::size_t end = std::min(start + kBlock, count);
        for (std::size_t i = start; i < end; ++i) {
            work(i);
        }
    });
}

} // namespace ulv
