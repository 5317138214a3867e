#pragma once

// The image engine's JPEG steps as steps of a job (media/JpegCodec.h): each picture decoded, each
// band of rows encoded and each file the job writes, on whatever thread, while this lives. For the
// programs that link ulv_media.

#include "media/JpegCodec.h"
#include "support/StopPoints.h"

namespace ulv::test {

class JpegStopSteps
{
public:
    explicit JpegStopSteps(StopPoint& point)
    {
        setJpegStepWatch([&point](JpegStep) { point.step(); });
    }
    ~JpegStopSteps() { setJpegStepWatch({}); }
    JpegStopSteps(const JpegStopSteps&) = delete;
    JpegStopSteps& operator=(const JpegStopSteps&) = delete;
};

} // namespace ulv::test
