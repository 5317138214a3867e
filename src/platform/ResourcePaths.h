#pragma once

// Where the program finds its own files at run time. Paths come from the kernel's own record of the
// process (/proc/self), never from argv[0], which any caller can set.

#include <filesystem>
#include <optional>

namespace ulv {

// The main program's file: the one it was mapped from, also when it was started through the dynamic
// loader (whose file /proc/self/exe names then); else /proc/self/exe. Found at the first call. Any thread.
std::filesystem::path executablePath();

// The resource folder: "resources" beside the executable (build tree), else
// "../share/ulv-fotos" above it (installed). Absent when neither exists.
std::optional<std::filesystem::path> resourceDirectory();

} // namespace ulv
