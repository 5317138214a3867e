#include "platform/ResourcePaths.h"

#include <link.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace ulv {

namespace {

// An address inside the main program's first loaded segment (the first object the dynamic linker
// lists is the main program), or 0.
std::uintptr_t mainProgramAddress()
{
    std::uintptr_t address = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
                if (info->dlpi_phdr[index].p_type == PT_LOAD) {
                    *static_cast<std::uintptr_t*>(found) = info->dlpi_addr + info->dlpi_phdr[index].p_vaddr;
                    break;
                }
            }
            return 1; // only the first object
        },
        &address);
    return address;
}

// The file /proc/self/maps names for the mapping that holds `address`.
std::optional<std::filesystem::path> mappedFile(std::uintptr_t address)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // "start-end perms offset device inode   path"
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string perms, offset, device, inode;
        if (!(fields >> std::hex >> start >> dash >> end >> perms >> offset >> device >> inode) ||
            address < start || address >= end) {
            continue;
        }
        std::string path;
        std::getline(fields >> std::ws, path);
        if (path.starts_with('/')) {
            return std::filesystem::path(path);
        }
    }
    return std::nullopt;
}

std::filesystem::path findExecutablePath()
{
    // Started through the dynamic loader ("ld-linux-x86-64.so.2 ulv_fotos", as from a drive mounted
    // noexec), /proc/self/exe names the loader; the file the main program was mapped from is the
    // program however it was started.
    if (const std::uintptr_t address = mainProgramAddress(); address != 0) {
        if (std::optional<std::filesystem::path> program = mappedFile(address)) {
            return *program;
        }
    }
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

} // namespace

std::filesystem::path executablePath()
{
    // Read once: the process's mappings are hundreds of lines, and a demonstration library's every
    // file path is found through the resources beside the program.
    static const std::filesystem::path path = findExecutablePath();
    return path;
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
