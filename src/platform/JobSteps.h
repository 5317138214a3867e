#pragma once

// The steps of the jobs that read photos and write files, told to a watch that tests set: the stop
// tests stop a job at its k-th step from here (tests/support/StopPoints.h). The program sets none.

#include <functional>

namespace ulv {

// What a job is about to do: decode a picture once its file is read, told only where the job takes
// its stop before decoding (a stop there decodes nothing); decode a picture; encode rows of one (a
// whole picture, or the next band of an output made and encoded a band at a time); or assemble,
// flush or name a file of its own (a copy, a report, a document, an index): a stop there is a stop
// at the write.
enum class JobStep
{
    read,
    decode,
    encodeRows,
    output,
};

// Tells `watch` of every step of the process, on the thread about to take it, while it is set.
// Any thread.
void setJobStepWatch(std::function<void(JobStep)> watch);

// Tells the watch, if one is set, of a step about to be taken on this thread. Costs an atomic load
// while none is set.
void tellJobStep(JobStep step);

} // namespace ulv
