/*
 * Defines the sharing log category with no minimum level of its own.
 */
#include "sharing/Logging.h"

namespace ulv::sharing {

Q_LOGGING_CATEGORY(sharingLog, "ulv.sharing")

} // namespace ulv::sharing
