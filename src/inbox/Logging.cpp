/*
 * Defines the "ulv.inbox" logging category, with debug messages off by default.
 */
#include "inbox/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(inboxLog, "ulv.inbox", QtInfoMsg)

} // namespace ulv
