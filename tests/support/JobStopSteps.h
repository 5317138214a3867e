#pragma once

// The steps the jobs tell (platform/JobSteps.h) as steps of a job: each picture's file read by a job
// that stops before decoding it, each picture decoded, each band of rows encoded and each file the
// job writes, on whatever thread, while this lives. An encoding and a file's assembling, flushing or
// naming are its writes.

#include "platform/JobSteps.h"
#include "support/StopPoints.h"

namespace ulv::test {

class JobStopSteps
{
public:
    explicit JobStopSteps(StopPoint& point)
    {
        setJobStepWatch([&point](JobStep step) {
            point.step(step == JobStep::read || step == JobStep::decode ? StepKind::work : StepKind::write);
        });
    }
    ~JobStopSteps() { setJobStepWatch({}); }
    JobStopSteps(const JobStopSteps&) = delete;
    JobStopSteps& operator=(const JobStopSteps&) = delete;
};

} // namespace ulv::test
