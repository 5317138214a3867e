/*
 * Defines the screens' log category, with messages below QtInfoMsg off by default.
 */
#include "screens/Logging.h"

namespace ulv::screens {

Q_LOGGING_CATEGORY(screensLog, "ulv.screens", QtInfoMsg)

} // namespace ulv::screens
