#pragma once

// Where the program finds its own files at run time. Paths come from /proc/self/exe, never from
// argv[0], which any caller can set.

#include <filesystem>
#include <optional>

namespace ulv {

std::filesystem::path executablePath();

// The resource folder: "resources" beside the executable (build tree), else
// "../share/ulv-fotos" above it (installed). Absent when neither exists.
std::optional<std::filesystem::path> resourceDirectory();

} // namespace ulv
