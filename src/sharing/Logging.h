#pragma once

// The trace of private sharing: "ulv.sharing". Expected failures (a photo without metadata, a face
// model not installed) log at debug level; real ones as warnings.

#include <QLoggingCategory>

namespace ulv::sharing {

Q_DECLARE_LOGGING_CATEGORY(sharingLog)

} // namespace ulv::sharing
