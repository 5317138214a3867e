/*
 * Defines the faces trace category, enabled from info level up.
 */
#include "faces/Logging.h"

namespace ulv::faces {

Q_LOGGING_CATEGORY(facesLog, "ulv.faces", QtInfoMsg)

} // namespace ulv::faces
