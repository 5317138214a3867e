/*
 * Defines the store's log category; its debug messages stay off unless logging rules enable them.
 */
#include "store/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(storeLog, "ulv.store", QtInfoMsg)

} // namespace ulv
