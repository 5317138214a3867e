#pragma once

// An environment variable of this process (and so of the programs it starts) set, or removed, while
// this lives, and put back as it was after, so that no other test sees it.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace ulv::test {

class ScopedVariable
{
public:
    // `value` nothing: the variable is removed.
    ScopedVariable(std::string name, const std::optional<std::string>& value) : m_name(std::move(name))
    {
        if (const char* previous = std::getenv(m_name.c_str())) {
            m_previous = previous;
        }
        put(value);
    }
    ~ScopedVariable() { put(m_previous); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void put(const std::optional<std::string>& value) const
    {
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace ulv::test
