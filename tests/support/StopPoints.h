#pragma once

// Stopping a long job at each step of its work. A test counts the steps of one whole run (a point at
// 0 never stops), then runs the job again for each step k it chose (every one, or a spread) and stops
// it there. A step is what the test's hooks see of the work: a picture decoded or a band of rows
// encoded, a file of the job's own about to be assembled, flushed or named (JpegStopSteps.h), a tile
// enlarged, a face looked for, a file copied. At step k the job waits while its own stop control
// runs on the main thread (a button's action: "Detener lote", the window's "Cancelar", "Detener y
// recuperar"), so it goes on from that very step with its stop asked for, as if the user had
// pressed the button at that moment; then the test checks how it ended.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ulv::test {

class StopPoint
{
public:
    // Stops at step `at` (the first is 1; 0: never) by running `stop` on the main thread. The main
    // thread runs its event loop meanwhile (waitUntil), and `stop` must not wait for the job.
    StopPoint(int at, std::function<void()> stop);

    // One step of the job; any thread. The chosen one returns once the stop has run.
    void step();

    // The steps seen so far, and whether the stop ran.
    int steps() const { return m_steps.load(); }
    bool stopped() const { return m_stopped.load(); }

private:
    int m_at;
    std::shared_ptr<const std::function<void()>> m_stop;
    std::atomic<int> m_steps{0};
    std::atomic<bool> m_stopped{false};
};

// The steps to stop at among a run's `count`: every one when there are at most `most`, else `most`
// of them spread evenly from the first to the last.
std::vector<int> stopSteps(int count, int most);

// Runs the job stopped at each of stopSteps(steps, most), `steps` those of its whole run, each run
// under a trace that names its step; records the test's properties "steps" and "stops". `least` is
// what the test knows the job takes without its hooks (the pictures of its fixture decoded, their
// bands encoded, its files written): a whole run that saw fewer steps has a hook that does not fire,
// and fails here instead of passing with fewer stops or none. `stoppedAt` says whether its run was
// stopped at that step; one that was not fails too.
void forEachStop(int steps, int least, int most, const std::function<bool(int at)>& stoppedAt);

// Whether a whole run's `steps` reach the `least` the test knows its job takes; fails the test when
// not. forEachStop starts with it; a test that reads more of the count first asks it itself.
bool stepsReached(int steps, int least);

// Every file below the folders with its bytes, to compare before and after: a stop never changes
// what the user has.
using FileContents = std::map<std::filesystem::path, std::string>;
FileContents contentsBelow(const std::vector<std::filesystem::path>& folders);

// A JPEG photo with detail everywhere (seeded noise over a gradient), as a camera's is: each band of
// an output made of it takes tens of kilobytes.
void writeDetailedPhoto(const std::filesystem::path& file, int width, int height, unsigned seed = 1);

} // namespace ulv::test
