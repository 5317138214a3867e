#include "platform/Logging.h"

#include <exception>

namespace ulv {

// Debug messages (a damaged file, which is ordinary input) only when asked for: QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(platformLog, "ulv.platform", QtInfoMsg)

std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

} // namespace ulv
