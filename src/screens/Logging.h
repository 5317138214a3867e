#pragma once

// The trace of the screen registry: "ulv.screens". Failures caught and not shown log a warning; those
// expected in normal use (a file not written yet) log at debug level, off unless QT_LOGGING_RULES asks for
// it.

#include <QLoggingCategory>

namespace ulv::screens {

Q_DECLARE_LOGGING_CATEGORY(screensLog)

} // namespace ulv::screens
