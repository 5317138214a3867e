#pragma once

// The logging category of the catalog ("ulv.catalog"). platform/Logging.h gives the text of a caught
// exception.

#include <QLoggingCategory>

namespace ulv {

Q_DECLARE_LOGGING_CATEGORY(catalogLog)

} // namespace ulv
