/*
 * Defines the timeline's logging category, which by default lets info and above through.
 */
#include "timeline/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(timelineLog, "ulv.timeline", QtInfoMsg)

} // namespace ulv
