#pragma once

// Sets the process's time zone (and so that of the programs it starts) and puts the previous one
// back, so that no other test sees it.

#include "support/ScopedVariable.h"

#include <ctime>
#include <optional>
#include <string>

namespace ulv::test {

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone) : m_variable(std::in_place, "TZ", std::string(zone))
    {
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        m_variable.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedVariable> m_variable;
};

} // namespace ulv::test
