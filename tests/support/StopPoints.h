#pragma once

// Stopping a long job at each step of its work. A test counts the steps of one whole run (a point at
// 0 never stops), then runs the job again for each step k it chose (every one, or a spread) and stops
// it there. A step is what the test's hooks see of the work: a picture decoded or a band of rows
// encoded, a file of the job's own about to be assembled, flushed or named (JobStopSteps.h), a tile
// enlarged, a face looked for, a file copied. The steps that write or name a file are its writes:
// each is always among the steps stopped at, however many steps there are. At step k the job waits
// while its own stop control
// runs on the main thread (a button's action: "Detener lote", the window's "Cancelar", "Detener y
// recuperar"), so it goes on from that very step with its stop asked for, as if the user had
// pressed the button at that moment; then the test checks how it ended.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ulv::test {

// Whether a step writes or names a file (a copy, a band of its rows, a report, an index, a rename),
// or is other work (a picture read, a tile enlarged, a face looked for).
enum class StepKind
{
    work,
    write,
};

// Where a run is stopped: at its `step`-th step, or at its `write`-th write (the first is 1; both 0:
// never). A write is chosen by its place among the writes, so that a job whose reads and writes
// interleave differently from one run to the next (pages rendered ahead while others are written)
// is still stopped at each of them.
struct StopAt
{
    StopAt(int atStep = 0) : step(atStep) {} // NOLINT(google-explicit-constructor): a step is a place
    static StopAt atWrite(int write)
    {
        StopAt at;
        at.write = write;
        return at;
    }

    bool never() const { return step == 0 && write == 0; }

    int step = 0;
    int write = 0;
};

// What a run showed of its steps.
struct StepRecord
{
    int steps = 0;
    std::vector<int> writes; // the steps that wrote or named a file, in order
    bool stopped = false;    // the stop ran at the chosen step
    int stoppedStep = 0;     // the step it ran at
    int stoppedWrite = 0;    // that step's place among the writes when it was one, else 0
};

class StopPoint
{
public:
    // Stops at `at` by running `stop` on the main thread. The main thread runs its event loop
    // meanwhile (waitUntil), and `stop` must not wait for the job.
    StopPoint(StopAt at, std::function<void()> stop);

    // One step of the job; any thread. The chosen one returns once the stop has run.
    void step(StepKind kind = StepKind::work);

    // The steps seen so far, and whether the stop ran.
    int steps() const { return m_steps.load(); }
    bool stopped() const { return m_stopped.load(); }
    StepRecord record() const;

private:
    StopAt m_at;
    std::shared_ptr<const std::function<void()>> m_stop;
    std::atomic<int> m_steps{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_stoppedStep{0};
    std::atomic<int> m_stoppedWrite{0};
    mutable std::mutex m_writesMutex;
    std::vector<int> m_writes;
};

// Where to stop a job whose whole run showed `whole`: at each of its writes, and at its other steps,
// every one when they fit in `most` stops in all, else as many as fit spread evenly from the first
// to the last.
std::vector<StopAt> stopPlaces(const StepRecord& whole, int most);

// What the test knows a job takes without its hooks (the pictures of its fixture decoded, their
// bands encoded, its files written), at least: a whole run that saw fewer steps or fewer writes has
// a hook that does not fire.
struct LeastSteps
{
    int steps = 0;
    int writes = 0;
};

// Runs the job stopped at each of stopPlaces(whole, most), `whole` what its whole run showed, each
// run under a trace that names its place; records the test's properties "steps", "writes" and
// "stops". A whole run that saw less than `least` fails here instead of passing with fewer stops or
// none. `stoppedAt` returns what its run showed: one that was not stopped fails, and so does a write
// of the whole run that no run was stopped at.
void forEachStop(const StepRecord& whole, LeastSteps least, int most,
                 const std::function<StepRecord(StopAt at)>& stoppedAt);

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
