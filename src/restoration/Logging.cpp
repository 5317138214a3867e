/*
 * Defines the restoration log category, enabled from info level up by default.
 */
#include "restoration/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(restorationLog, "ulv.restoration", QtInfoMsg)

} // namespace ulv
