#pragma once

// Showing a file selected in the desktop's file manager, through the freedesktop file-manager
// interface (org.freedesktop.FileManager1.ShowItems on the session bus), which the common file
// managers answer. Callers fall back to opening the folder that holds the file when no file manager
// takes the request. Main thread (it waits briefly for the bus's answer).

#include <filesystem>

namespace ulv {

// True when a file manager took the request to show `file` selected in its folder.
bool showInFileManager(const std::filesystem::path& file);

} // namespace ulv
