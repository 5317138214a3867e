#pragma once

// The logging category of the Linux layer ("ulv.platform"), and the text of a caught exception for
// the places that catch a failure and go on.

#include <QLoggingCategory>

#include <string>

namespace ulv {

Q_DECLARE_LOGGING_CATEGORY(platformLog)

// What the exception being handled says: what() of a std::exception, else a fixed text. Only inside
// a catch block.
std::string currentExceptionText();

} // namespace ulv
