#pragma once

// The reasons of system errors in Spanish. The C library's own texts (strerror, what() of a
// std::system_error) follow the process locale, which is English or "C" on most computers, and a
// message the user reads is Spanish throughout. Any thread.

#include <string>

namespace ulv {

// The reason of an errno value as a phrase to follow a colon, without a final stop: "no queda
// espacio en el disco"; "error del sistema <n>" for a number without a text of its own.
std::string errnoReason(int code);

} // namespace ulv
