/*
 * Defines the "ulv.app" log category, with debug messages off by default.
 */
#include "app/Logging.h"

namespace ulv::app {

Q_LOGGING_CATEGORY(appLog, "ulv.app", QtInfoMsg)

} // namespace ulv::app
