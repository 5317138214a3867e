/*
 * Defines the log category, with debug messages off by default.
 */
#include "media/neural/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(neuralLog, "ulv.neural", QtInfoMsg)

} // namespace ulv
