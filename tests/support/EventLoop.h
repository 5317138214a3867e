#pragma once

// Waiting on the main thread's event loop for what was queued on it, without counting on the
// machine's speed.

#include <chrono>

namespace ulv::test {

// Delivers the events posted to this thread, and those they post in turn, until a round of the event
// loop delivers none: a deferred show, a layout request, a relayout coalesced into the next turn and
// a deferred delete have all happened when it returns, however slow the machine is. It neither
// sleeps nor waits for a timer that has not fired or for work on another thread: wait for that with
// waitUntil on its outcome. Fails the test when events never stop coming.
void runPostedEvents();

// Runs the event loop until a timer of `period`, started now, has fired `count` times. A timer of
// the same period that was already running has then fired at least `count - 1` times, however late
// a busy machine lets timers fire: the positive sign that a check for "it never fired" needs.
void waitTimerPeriods(std::chrono::milliseconds period, int count);

} // namespace ulv::test
