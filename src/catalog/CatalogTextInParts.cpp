// The index file's photos parsed and decoded in parts on several threads.
//
// A single parse of a large index builds a tree of the whole file, hundreds of megabytes of fresh
// memory, on one thread. Instead, simdjson's structural scan finds where each photo of the
// "assets" list lies; the photos are cut into parts of about equal bytes, and each part is parsed
// (by the same strict parser, nested as deep as in the whole file) and decoded by one of a few
// threads, its tree dropped before the next. The rest of the file, the list emptied, is parsed and
// decoded as before. Pieces that are valid JSON put back together make valid JSON, so nothing is
// accepted that the whole parse refuses; anything that fails is decoded whole again, which gives
// the error it always gave.

#include "catalog/CatalogCoding.h"
#include "catalog/Logging.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

namespace ulv {

namespace {

constexpr unsigned kMostThreads = 4;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the photos lie: the brackets of the list and each photo's text.
struct AssetsLayout
{
    std::size_t open = 0;  // the list's '['
    std::size_t close = 0; // its ']'
    std::vector<std::string_view> photos;
};

// Finds the first "assets" member of the top object and the text of each of its photos. False
// when anything is not as a well-formed index has it (the whole parse then judges the file).
bool findPhotos(LargeBuffer& text, AssetsLayout& layout)
{
    const std::size_t size = text.size();
    text.reserve(size + simdjson::SIMDJSON_PADDING);
    std::memset(text.data() + size, 0, simdjson::SIMDJSON_PADDING);
    simdjson::ondemand::parser parser(size);
    simdjson::ondemand::document document;
    simdjson::ondemand::object top;
    if (parser.iterate(text.data(), size, size + simdjson::SIMDJSON_PADDING).get(document) ||
        document.get_object().get(top)) {
        return false;
    }
    for (auto field : top) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (key != "assets") {
            continue;
        }
        simdjson::ondemand::array photos;
        if (field.value().get_array().get(photos)) {
            return false;
        }
        for (auto photo : photos) {
            simdjson::ondemand::object object;
            std::string_view raw;
            if (photo.get_object().get(object) || object.raw_json().get(raw)) {
                return false;
            }
            layout.photos.push_back(raw);
        }
        break;
    }
    if (layout.photos.empty()) {
        return false;
    }
    // The list's brackets and the commas between photos, with nothing else around them.
    const char* begin = text.data();
    const char* at = layout.photos.front().data();
    while (at > begin && isJsonSpace(at[-1])) {
        --at;
    }
    if (at == begin || at[-1] != '[') {
        return false;
    }
    layout.open = static_cast<std::size_t>(at - 1 - begin);
    for (std::size_t i = 0; i + 1 < layout.photos.size(); ++i) {
        const char* from = layout.photos[i].data() + layout.photos[i].size();
        const char* to = layout.photos[i + 1].data();
        const auto gap =
            std::string_view(from, static_cast<std::size_t>(std::max<std::ptrdiff_t>(to - from, 0)));
        if (to < from || std::count(gap.begin(), gap.end(), ',') != 1 ||
            !std::all_of(gap.begin(), gap.end(), [](char c) { return c == ',' || isJsonSpace(c); })) {
            return false;
        }
    }
    const char* end = begin + size;
    at = layout.photos.back().data() + layout.photos.back().size();
    while (at < end && isJsonSpace(*at)) {
        ++at;
    }
    if (at == end || *at != ']') {
        return false;
    }
    layout.close = static_cast<std::size_t>(at - begin);
    return true;
}

// A run of photos parsed together: [first, end) of the list.
struct Part
{
    std::size_t first = 0;
    std::size_t end = 0;
};

std::vector<Part> partsOf(const AssetsLayout& layout, std::size_t bytesPerPart)
{
    std::vector<Part> parts;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < layout.photos.size(); ++i) {
        if (parts.empty() || bytes >= bytesPerPart) {
            parts.push_back({i, i});
            bytes = 0;
        }
        ++parts.back().end;
        bytes += layout.photos[i].size();
    }
    return parts;
}

// Parses and decodes the photos of `part` into their places of `all`. Its text is put in a list
// inside a list, so that the photos nest as deep as in the file and meet the same depth limit.
void decodePart(const AssetsLayout& layout, const Part& part, std::string& buffer,
                std::vector<PhotoAsset>& all)
{
    const std::string_view& first = layout.photos[part.first];
    const std::string_view& last = layout.photos[part.end - 1];
    buffer.assign("[[");
    buffer.append(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
    buffer.append("]]");
    const auto document = json::Document::parseInSitu(buffer);
    const json::Value& photos = document.root()[0];
    if (photos.Size() != part.end - part.first) {
        throw json::JsonDecodeError("las partes de la lista de fotos no coinciden");
    }
    for (std::size_t i = part.first; i < part.end; ++i) {
        all[i] = decodePhotoAsset(photos[static_cast<rapidjson::SizeType>(i - part.first)]);
    }
}

// The catalog in parts; false when it cannot be split or any part fails.
bool decodeInParts(LargeBuffer& text, std::size_t bytesPerPart, Catalog& catalog)
{
    AssetsLayout layout;
    if (!findPhotos(text, layout)) {
        return false;
    }
    const std::vector<Part> parts = partsOf(layout, bytesPerPart);
    std::vector<PhotoAsset> all(layout.photos.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto decodeParts = [&] {
        std::string buffer;
        try {
            for (std::size_t p = next++; p < parts.size() && !failed; p = next++) {
                decodePart(layout, parts[p], buffer, all);
            }
        } catch (const std::exception& error) {
            qCDebug(catalogLog) << "a part of the index is decoded whole again:" << error.what();
            failed = true;
        }
    };
    Catalog rest;
    {
        const auto threads =
            static_cast<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads));
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < std::min(threads, parts.size() + 1); ++t) {
            try {
                helpers.emplace_back(decodeParts);
            } catch (const std::system_error& error) {
                qCDebug(catalogLog) << "fewer threads for the index:" << error.what();
                break;
            }
        }
        // The rest of the file, its list of photos emptied, on this thread meanwhile.
        try {
            std::string others(text.data(), layout.open + 1);
            others.append(text.data() + layout.close, text.size() - layout.close);
            rest = decodeCatalogText(std::move(others));
        } catch (const std::exception& error) {
            qCDebug(catalogLog) << "the index is decoded whole again:" << error.what();
            failed = true;
        }
        decodeParts();
    }
    if (failed || !rest.assets.empty()) {
        return false;
    }
    catalog = std::move(rest);
    catalog.assets = std::move(all);
    return true;
}

} // namespace

Catalog decodeCatalogTextInParts(LargeBuffer& text, std::size_t bytesPerPart, bool* decodedInParts)
{
    Catalog catalog;
    const bool inParts =
        text.size() >= bytesPerPart && decodeInParts(text, std::max<std::size_t>(bytesPerPart, 1), catalog);
    if (decodedInParts != nullptr) {
        *decodedInParts = inParts;
    }
    if (inParts) {
        return catalog;
    }
    return decodeCatalogText(text);
}

} // namespace ulv
