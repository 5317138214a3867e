// Reading and writing a library's index file, with one backup generation beside it.

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/CatalogRecords.h"
#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ulv {

namespace {

// Makes `backup` hold the current bytes of `indexFile`. The index is only ever replaced by a rename,
// never rewritten in place, so a hard link to it is an exact and cheap copy; where the file system
// has no hard links the bytes are copied.
void keepBackup(const std::filesystem::path& indexFile, const std::filesystem::path& backup)
{
    const auto folder = backup.parent_path();
    const auto temporary = folder / ("." + backup.filename().string() + "." + Uuid::random().toString());
    if (::link(indexFile.c_str(), temporary.c_str()) == 0) {
        if (::rename(temporary.c_str(), backup.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(), "rename " + backup.string());
        }
        syncDirectory(folder);
        return;
    }
    const std::string previous = readWholeFile(indexFile);
    writeFileAtomically(backup, previous);
}

// Whether anything is at the path (a link is not followed); other failures than "nothing there" throw.
bool entryExists(const std::filesystem::path& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw std::system_error(errno, std::generic_category(), "stat " + path.string());
}

} // namespace

Catalog Catalog::load(const std::filesystem::path& indexFile)
{
    struct stat status = {};
    if (::lstat(indexFile.c_str(), &status) != 0 && errno == ENOENT) {
        return Catalog{};
    }
    Catalog catalog;
    try {
        auto text = readFileIntoBuffer(indexFile);
        catalog = decodeCatalogText(text);
    } catch (const CatalogError&) {
        throw;
    } catch (const std::exception&) {
        throw CatalogError(CatalogError::Case::corrupt);
    }
    if (catalog.schema != kSchema) {
        throw CatalogError(CatalogError::Case::format);
    }
    return catalog;
}

void Catalog::save(const std::filesystem::path& indexFile) const
{
    const auto folder = indexFile.parent_path();
    createDirectories(folder);

    // Encoding first: a catalog that cannot be written (a number that is not finite) changes no file.
    json::JsonWriter out(json::Layout::pretty, 4096 + assets.size() * 2048);
    encode(out, *this);
    const std::string_view text = out.view();

    if (entryExists(indexFile)) {
        keepBackup(indexFile, folder / "index.backup.json");
    }
    writeFileAtomically(indexFile, text);
}

} // namespace ulv
