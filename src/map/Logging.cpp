/*
 * Defines the map's log category, with debug messages disabled by default.
 */
#include "map/Logging.h"

namespace ulv::map {

Q_LOGGING_CATEGORY(mapLog, "ulv.map", QtInfoMsg)

} // namespace ulv::map
