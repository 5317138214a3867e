#include "platform/ResourcePaths.h"

#include <system_error>

namespace ulv {

std::filesystem::path executablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::optional<std::filesystem::path> resourceDirectory()
{
    const auto exe = executablePath();
    if (exe.empty()) {
        return std::nullopt;
    }
    const auto folder = exe.parent_path();
    std::error_code error;
    for (const auto& candidate : {folder / "resources", folder.parent_path() / "share" / "ulv-fotos"}) {
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace ulv
