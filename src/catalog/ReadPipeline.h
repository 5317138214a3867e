#pragma once

// Reads the items of a list on background threads for one consumer that takes the results in list
// order. The list is cut into slices; before any item of a slice is read, `prepare` runs once for
// the slice (the scans and the planner read the capture dates of its files in one ExifTool run
// there). Slices are prepared in order on threads of their own, so the run for the next slice
// overlaps the reading of this one: one slice at a time, or as many at once as `preparations` says
// (then `prepare` must allow calls on several threads at once). With `readAhead`, items are read
// without waiting for their slice's preparation (for reads that do not use what it prepares); take()
// still waits for both.
//
// Threads: made, consumed and destroyed on one thread (the consumer's). `prepare` runs on the
// preparing threads, `read` on the reading threads, several at once when there is more than one
// reader. The destructor stops the work (the token given to `prepare` is cancelled) and waits for
// the calls that are running.

#include "platform/Cancellation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ulv {

struct ReadPipelineOptions
{
    bool readAhead = false;
    std::size_t preparations = 1; // slices prepared at once
};

template <typename Result> class ReadPipeline
{
public:
    // Runs for the items first..end-1 before any of them is read; `stop` is cancelled when the
    // pipeline goes away or the consumer's work is cancelled.
    using Prepare = std::function<void(std::size_t first, std::size_t end, const CancellationToken& stop)>;
    using Read = std::function<Result(std::size_t index)>;

    // `prepare` may be empty. `cancellation` is the consumer's: take() gives up when it is cancelled.
    ReadPipeline(std::size_t count, std::size_t sliceSize, std::size_t readers, Prepare prepare, Read read,
                 CancellationToken cancellation, ReadPipelineOptions options = {})
        : m_count(count), m_sliceSize(std::max<std::size_t>(sliceSize, 1)), m_readAhead(options.readAhead),
          m_prepare(std::move(prepare)), m_read(std::move(read)), m_cancellation(std::move(cancellation)),
          m_slots(count), m_slicesDone((count + m_sliceSize - 1) / m_sliceSize, false), m_failedAt(count)
    {
        if (!m_prepare) {
            m_prepared = count;
        }
        try {
            const std::size_t preparers = std::clamp<std::size_t>(
                options.preparations, 1, std::max<std::size_t>(m_slicesDone.size(), 1));
            for (std::size_t k = 0; k < preparers && m_prepare && count > 0; ++k) {
                m_threads.emplace_back([this] { prepareSlices(); });
            }
            const std::size_t readerCount =
                std::clamp<std::size_t>(readers, 1, std::max<std::size_t>(count, 1));
            for (std::size_t k = 0; k < readerCount && count > 0; ++k) {
                m_threads.emplace_back([this] { readItems(); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }

    ~ReadPipeline() { stop(); }

    ReadPipeline(const ReadPipeline&) = delete;
    ReadPipeline& operator=(const ReadPipeline&) = delete;

    // The result of item `index` (each taken once): waits until it has been read and its slice
    // prepared. Rethrows what the preparation of its slice threw, or else what its read threw; throws
    // CancelledError when the consumer's work is cancelled meanwhile.
    Result take(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots.at(index);
        const auto ready = [&] { return index < m_prepared ? slot.done : index >= m_failedAt; };
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(50), ready)) {
            m_cancellation.throwIfCancelled();
        }
        if (index >= m_prepared) {
            std::rethrow_exception(m_prepareError);
        }
        if (slot.error) {
            std::rethrow_exception(slot.error);
        }
        const std::unique_ptr<Result> value = std::move(slot.value);
        return std::move(*value);
    }

private:
    // A result lives on the heap from its read until it is taken: the slots of a long list then
    // take little room (a record read in place would hold its whole size in every slot).
    struct Slot
    {
        bool done = false;
        std::unique_ptr<Result> value;
        std::exception_ptr error;
    };

    // Takes the next slice not yet taken until none is left or a preparation has failed. A slice
    // counts as prepared once it and every slice before it are.
    void prepareSlices()
    {
        for (;;) {
            std::size_t slice = 0;
            {
                const std::lock_guard lock(m_mutex);
                if (m_prepareError || m_nextSlice >= m_slicesDone.size()) {
                    return;
                }
                slice = m_nextSlice++;
            }
            const std::size_t first = slice * m_sliceSize;
            const std::size_t end = std::min(m_count, first + m_sliceSize);
            try {
                m_stop.throwIfCancelled();
                m_prepare(first, end, m_stop);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                // The first failure in list order is the one the consumer meets.
                if (first < m_failedAt) {
                    m_failedAt = first;
                    m_prepareError = std::current_exception();
                }
                m_changed.notify_all();
                return;
            }
            const std::lock_guard lock(m_mutex);
            m_slicesDone[slice] = true;
            while (m_prepared < m_count && m_prepared < m_failedAt &&
                   m_slicesDone[m_prepared / m_sliceSize]) {
                m_prepared = std::min(m_count, m_prepared + m_sliceSize);
            }
            m_changed.notify_all();
        }
    }

    void readItems()
    {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopping || m_next >= m_count || m_readAhead || m_next < m_prepared ||
                           m_next >= m_failedAt;
                });
                if (m_stopping || m_next >= m_count || (!m_readAhead && m_next >= m_prepared)) {
                    return;
                }
                index = m_next++;
            }
            Slot slot;
            try {
                slot.value = std::make_unique<Result>(m_read(index));
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done = true;
            const std::lock_guard lock(m_mutex);
            m_slots[index] = std::move(slot);
            m_changed.notify_all();
        }
    }

    void stop()
    {
        m_stop.cancel();
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

    const std::size_t m_count;
    const std::size_t m_sliceSize;
    const bool m_readAhead;
    const Prepare m_prepare;
    const Read m_read;
    const CancellationToken m_cancellation;
    const CancellationToken m_stop;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::vector<bool> m_slicesDone;
    std::size_t m_nextSlice = 0;       // the next slice a preparing thread takes
    std::size_t m_prepared = 0;        // items whose slice and every slice before it have been prepared
    std::size_t m_next = 0;            // the next item a reader takes
    std::exception_ptr m_prepareError; // the failure of the first slice that failed
    std::size_t m_failedAt;            // its first item; the count when none failed
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace ulv
