#pragma once

// The user's text for an error that has no Spanish message of its own. Any thread.

#include <exception>
#include <string>

namespace ulv {

// CatalogError, OrganizationError and the JSON errors already speak Spanish and are passed through;
// a std::system_error is described by its error number, followed by the file it concerns.
std::string describeError(const std::exception& error);
// The same for the exception being handled (inside a catch block).
std::string describeCurrentError();

} // namespace ulv
