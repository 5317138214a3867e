/*
 * Defines the library's log category, with debug messages off by default.
 */
#include "library/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(libraryLog, "ulv.library", QtInfoMsg)

} // namespace ulv
