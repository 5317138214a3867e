// Reading and writing a library's index file, with one backup generation beside it.

#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/CatalogRecords.h"
#include "catalog/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/ReadFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace ulv {

Catalog Catalog::load(const std::filesystem::path& indexFile)
{
    struct stat status = {};
    if (::lstat(indexFile.c_str(), &status) != 0 && errno == ENOENT) {
        return Catalog{};
    }
    Catalog catalog;
    try {
        auto text = readDataFileIntoBuffer(indexFile, kCatalogSizedFileLimit);
        catalog = decodeCatalogTextInParts(text);
    } catch (const CatalogError&) {
        throw;
    } catch (const std::exception& error) {
        qCWarning(catalogLog) << "the index" << QString::fromStdString(indexFile.string())
                              << "cannot be read:" << error.what();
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

    writeFileAtomicallyKeepingBackup(indexFile, folder / "index.backup.json", text);
}

} // namespace ulv
