/*
 * Defines the log category for media decoding messages.
 */
#include "media/Logging.h"

namespace ulv {

// Debug messages stay off unless logging rules enable them.
Q_LOGGING_CATEGORY(mediaLog, "ulv.media", QtInfoMsg)

} // namespace ulv
