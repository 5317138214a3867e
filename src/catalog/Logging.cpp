#include "catalog/Logging.h"

namespace ulv {

// Debug messages (one file's trouble, which a large library always has) only when asked for:
// QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(catalogLog, "ulv.catalog", QtInfoMsg)

} // namespace ulv
