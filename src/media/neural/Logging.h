#pragma once

// The trace of the networks: "ulv.neural". A damaged or missing model logs a warning naming the file
// and the fault; the user is told only that the model is missing.

#include <QLoggingCategory>

namespace ulv {

Q_DECLARE_LOGGING_CATEGORY(neuralLog)

} // namespace ulv
