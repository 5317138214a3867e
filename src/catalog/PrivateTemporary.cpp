#include "catalog/PrivateTemporary.h"

#include "catalog/CatalogErrors.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ulv {

std::filesystem::path privateTemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty()) {
        base = "/tmp";
    }
    const std::filesystem::path folder = base / ("ulv-fotos-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    // Another user may have made the name first: use it only when it is our own private folder.
    struct stat info
    {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    return folder;
}

void removeTemporaryFile(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace ulv
