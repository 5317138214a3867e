#pragma once

// The trace of the map: "ulv.map". A damaged map resource or a failed tile logs a warning; tiles that
// fail in normal use (no network) log at debug level, off unless QT_LOGGING_RULES asks for it.

#include <QLoggingCategory>

namespace ulv::map {

Q_DECLARE_LOGGING_CATEGORY(mapLog)

} // namespace ulv::map
