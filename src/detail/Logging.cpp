/*
 * Defines the ulv.detail logging category, with debug messages off by default.
 */
#include "detail/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(detailLog, "ulv.detail", QtInfoMsg)

} // namespace ulv
