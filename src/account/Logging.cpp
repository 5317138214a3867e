/*
 * Defines the accountLog category, with debug messages off by default.
 */
#include "account/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(accountLog, "ulv.account", QtInfoMsg)

} // namespace ulv
