#pragma once

// What another user may leave at the name of this user's private temporary folder, which the
// program must never use (header-only).

#include "support/TempDir.h"

#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace ulv::test {

// "Link" (a link to `trap`), "File" or "OtherUsersFolder" at `at`. False when the folder could not
// be handed to another user (that needs root): the case cannot be made here.
inline bool plantInPlaceOf(const std::filesystem::path& at, std::string_view kind,
                           const std::filesystem::path& trap)
{
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_directories(trap);
    if (kind == "Link") {
        std::filesystem::create_directory_symlink(trap, at);
    } else if (kind == "File") {
        writeFile(at, "x");
    } else {
        std::filesystem::create_directory(at);
        return ::chown(at.c_str(), ::getuid() + 1, ::getgid()) == 0;
    }
    return true;
}

} // namespace ulv::test
