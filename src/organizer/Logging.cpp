/*
 * Defines the logging category shared by the organizer's sources.
 */
#include "organizer/Logging.h"

namespace ulv {

// QtInfoMsg keeps qCDebug lines silent unless a logging rule enables them.
Q_LOGGING_CATEGORY(organizerLog, "ulv.organizer", QtInfoMsg)

} // namespace ulv
