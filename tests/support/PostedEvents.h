#pragma once

// Letting what a change queued on the main thread happen, without waiting for time to pass.

namespace ulv::test {

// Delivers the events posted to this thread, and those they post in turn, until a round of the event
// loop delivers none: a deferred show, a layout request, a relayout coalesced into the next turn and
// a deferred delete have all happened when it returns, however slow the machine is. It neither
// sleeps nor waits for a timer that has not fired or for work on another thread: wait for that with
// waitUntil on its outcome. Fails the test when events never stop coming.
void runPostedEvents();

} // namespace ulv::test
