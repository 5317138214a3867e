/*
 * Defines the photoViewsLog category, which lets messages from info level up through unless
 * logging rules say otherwise.
 */
#include "photoviews/Logging.h"

namespace ulv {

Q_LOGGING_CATEGORY(photoViewsLog, "ulv.photoviews", QtInfoMsg)

} // namespace ulv
