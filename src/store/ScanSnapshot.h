#pragma once

// The catalog's asset list as a worker works from it (a library scan, or an organisation for its
// journal's copy of the catalog): the records as they were when the work started. Copying a large
// library's list takes long enough to freeze the window, so the worker makes the copy on its own
// thread. The store, before it changes the list while the copy may
// still be due, calls release(): that waits for a copy in progress, or makes the copy itself when
// the worker has not begun it. Either way the scan sees the list as it was at its start.
//
// Threads: release() and abandon() run on the thread that owns the list (the store's); take() runs
// once, on the worker's thread.

#include "catalog/CatalogRecords.h"

#include <mutex>
#include <vector>

namespace ulv {

class ScanSnapshot
{
public:
    // `live` must not change until release() or abandon() has returned, or take() has.
    explicit ScanSnapshot(const std::vector<PhotoAsset>& live) : m_live(&live) {}
    ScanSnapshot(const ScanSnapshot&) = delete;
    ScanSnapshot& operator=(const ScanSnapshot&) = delete;

    // The records as they were when the scan started: copied now unless release() already did.
    // Throws CancelledError when the scan was abandoned before it copied them. Call once.
    std::vector<PhotoAsset> take();

    // After it returns the worker no longer reads the live list, and will still get its records.
    void release();
    // After it returns the worker no longer reads the live list; the scan is being cancelled, so
    // no copy is made for it.
    void abandon();

private:
    std::mutex m_mutex;
    const std::vector<PhotoAsset>* m_live; // null once copied or abandoned
    std::vector<PhotoAsset> m_copy;
    bool m_abandoned = false;
};

} // namespace ulv
