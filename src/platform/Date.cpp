/*
 * Reads the system clock in nanoseconds and converts it to the catalog's fractional seconds.
 */
#include "platform/Date.h"

#include <chrono>

namespace ulv {

Date Date::now()
{
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnix(static_cast<double>(since) / 1e9);
}

} // namespace ulv
