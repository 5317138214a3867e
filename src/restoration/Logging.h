#pragma once

// The trace of restoration and its views: "ulv.restoration". Failures caught and not shown log a
// warning; those expected in normal use (a preview dropped because the recipe changed) log at debug
// level, off unless QT_LOGGING_RULES asks for it.

#include <QLoggingCategory>

namespace ulv {

Q_DECLARE_LOGGING_CATEGORY(restorationLog)

} // namespace ulv
