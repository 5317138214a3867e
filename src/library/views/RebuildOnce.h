#pragma once

// Coalescing the store's signals into one rebuild of a library screen. Main thread.

#include <QObject>

#include <functional>

namespace ulv {

// Runs `rebuild` on the next turn of the event loop unless a run is already pending, so that the
// store's signals of one turn make one rebuild. `pending` is the owner's flag: set here, cleared
// by the rebuild itself (a rebuild made directly in between makes the queued one do nothing).
void scheduleRebuildOnce(QObject* owner, bool& pending, std::function<void()> rebuild);

} // namespace ulv
