#pragma once

// The trace of the faces feature: "ulv.faces".

#include <QLoggingCategory>

namespace ulv::faces {

Q_DECLARE_LOGGING_CATEGORY(facesLog)

} // namespace ulv::faces
