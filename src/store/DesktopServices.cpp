/*
 * Gives every request a do-nothing body instead of leaving it pure virtual, so an implementation
 * can override just the ones it supports.
 */
#include "store/DesktopServices.h"

namespace ulv {

std::optional<std::filesystem::path> DesktopServices::chooseFolder(const FolderRequest&)
{
    return std::nullopt;
}

std::optional<std::filesystem::path> DesktopServices::chooseSaveFile(const SaveRequest&)
{
    return std::nullopt;
}

void DesktopServices::revealFile(const std::filesystem::path&) {}

void DesktopServices::openFolder(const std::filesystem::path&) {}

} // namespace ulv
