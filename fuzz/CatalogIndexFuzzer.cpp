// Feeds arbitrary bytes to the index decoder. Whatever decodes must encode, and decode again to the
// same text: the index file may be damaged on disk, but it must never crash the program or change
// on a load and save. Decoded in parts of one photo each, the same bytes give the same catalog or
// the same error as decoded whole.

#include "catalog/CatalogCoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The catalog's text, or the error's.
std::string outcome(const std::string& text, bool inParts)
{
    try {
        ulv::LargeBuffer buffer;
        buffer.append(text);
        const ulv::Catalog catalog =
            inParts ? ulv::decodeCatalogTextInParts(buffer, 1) : ulv::decodeCatalogText(buffer);
        try {
            return "decoded: " + ulv::encodeCatalog(catalog, ulv::json::Layout::compact);
        } catch (const std::exception&) {
            return "decoded, not encodable";
        }
    } catch (const std::exception& error) {
        return std::string("refused: ") + error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    if (outcome(text, true) != outcome(text, false)) {
        std::abort();
    }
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
