#pragma once

// The trace of the timeline and its views: "ulv.timeline". Failures caught and not shown log a warning; those
// expected in normal use (a file not written yet) log at debug level, off unless QT_LOGGING_RULES asks for
// it.

#include <QLoggingCategory>

namespace ulv {

Q_DECLARE_LOGGING_CATEGORY(timelineLog)

} // namespace ulv
