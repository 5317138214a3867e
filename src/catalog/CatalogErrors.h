#pragma once

// The program's two error types. Their what() is the Spanish text shown to the user.

#include <stdexcept>
#include <string>

namespace ulv {

class CatalogError : public std::runtime_error
{
public:
    enum class Case
    {
        corrupt,
        unavailable,
        photosLibrary,
        format,
    };

    explicit CatalogError(Case c);
    Case errorCase() const { return m_case; }
    static const char* message(Case c);

    friend bool operator==(const CatalogError& a, const CatalogError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

// An error that carries its own message, used along the organising road.
class OrganizationError : public std::runtime_error
{
public:
    explicit OrganizationError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ulv
