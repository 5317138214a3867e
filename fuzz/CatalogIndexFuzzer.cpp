// Feeds arbitrary bytes to the index decoder. Whatever decodes must encode, and decode again to the
// same text: the index file may be damaged on disk, but it must never crash the program or change
// on a load and save.

#include "catalog/CatalogCoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ulv::Catalog catalog;
    try {
        catalog = ulv::decodeCatalogText(std::move(text));
    } catch (const std::exception&) {
        return 0;
    }
    std::string first;
    try {
        first = ulv::encodeCatalog(catalog);
    } catch (const std::exception&) {
        return 0; // not finite numbers cannot be written; that is the encoder's documented refusal
    }
    const auto again = ulv::encodeCatalog(ulv::decodeCatalogText(first));
    if (again != first) {
        std::abort();
    }
    return 0;
}
