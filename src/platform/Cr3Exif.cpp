// The Exif of a Canon CR3 read from its own boxes, for the files exiv2 refuses whole.

#include "platform/ImageFormats.h"

#include "platform/Logging.h"

#include <exiv2/exiv2.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ulv::image_formats {

namespace {

// A CR3 is ISO base media; its Exif lies in TIFF blocks inside Canon's uuid box in "moov": CMT1
// holds IFD0 (Make, Model, Orientation), CMT2 the Exif directory and CMT4 the GPS directory, each
// as the first directory of its block. exiv2 refuses the whole file over any box it does not like,
// such as image data that runs past the end of a copy cut short; these blocks are then read here.
constexpr std::array<std::uint8_t, 16> kCanonUuid = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                                     0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
// The "moov" box holds metadata and sample tables only: some hundred kilobytes in a real file.
constexpr std::uint64_t kMovieBoxLimit = 16u << 20;

std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

struct BoxHeader
{
    std::string type;
    std::uint64_t headerSize = 8;
    std::uint64_t size = 0; // the whole box
    bool toEnd = false;     // size 0: the box runs to the end of what holds it
};

// The header of the box at the start of `bytes`, of at most `available` bytes; none when it does
// not fit. A size of 0 runs to the end.
std::optional<BoxHeader> boxHeader(const std::uint8_t* bytes, std::uint64_t available)
{
    if (available < 8) {
        return std::nullopt;
    }
    BoxHeader header;
    header.type.assign(reinterpret_cast<const char*>(bytes + 4), 4);
    header.size = bigEndian(bytes, 4);
    if (header.size == 1) {
        if (available < 16) {
            return std::nullopt;
        }
        header.headerSize = 16;
        header.size = bigEndian(bytes + 8, 8);
    } else if (header.size == 0) {
        header.size = available;
        header.toEnd = true;
    }
    if (header.size < header.headerSize) {
        return std::nullopt;
    }
    return header;
}

// Calls visit(type, content, contentSize) for each box of the list, until one does not fit.
template <typename Visit> void forEachBox(const std::uint8_t* bytes, std::uint64_t size, const Visit& visit)
{
    while (const auto header = boxHeader(bytes, size)) {
        if (header->size > size) {
            return;
        }
        visit(header->type, bytes + header->headerSize, header->size - header->headerSize);
        bytes += header->size;
        size -= header->size;
    }
}

// The content of the top-level "moov" box of a CR3; empty when the file is none or has none.
std::vector<std::uint8_t> cr3MovieBox(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<std::uint8_t, 16> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()) ||
        std::memcmp(head.data() + 4, "ftypcrx ", 8) != 0) {
        return {};
    }
    std::uint64_t offset = 0;
    for (;;) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head.data()), head.size()) && in.gcount() < 8) {
            return {};
        }
        const auto header = boxHeader(head.data(), static_cast<std::uint64_t>(in.gcount()));
        if (!header || header->toEnd) {
            return {}; // unreadable, or the last box of the file (a camera writes "mdat" last)
        }
        if (header->type == "moov") {
            const std::uint64_t contentSize = header->size - header->headerSize;
            if (contentSize > kMovieBoxLimit) {
                return {};
            }
            std::vector<std::uint8_t> content(contentSize);
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset + header->headerSize));
            if (!in.read(reinterpret_cast<char*>(content.data()),
                         static_cast<std::streamsize>(contentSize))) {
                return {};
            }
            return content;
        }
        offset += header->size;
    }
}

} // namespace

// Fills the Exif values from the CMT blocks; false when the file has none.
bool readCr3Exif(const std::filesystem::path& file, ImageProperties& properties)
{
    const std::vector<std::uint8_t> movie = cr3MovieBox(file);
    Exiv2::ExifData exif;
    bool found = false;
    // Each block's first directory is decoded as IFD0 and its entries moved to their own group.
    const auto addBlock = [&](const std::uint8_t* data, std::uint64_t size, const char* group) {
        Exiv2::ExifData block;
        try {
            if (size > std::numeric_limits<std::uint32_t>::max() ||
                Exiv2::ExifParser::decode(block, data, static_cast<std::uint32_t>(size)) ==
                    Exiv2::invalidByteOrder) {
                return;
            }
            for (const Exiv2::Exifdatum& datum : block) {
                if (datum.groupName() == "Image") {
                    exif.add(Exiv2::ExifKey(datum.tag(), group), &datum.value());
                }
            }
            found = true;
        } catch (...) {
            // A malformed block adds nothing.
            qCDebug(platformLog) << "malformed Exif block in a CR3 file:" << currentExceptionText().c_str();
        }
    };
    forEachBox(movie.data(), movie.size(),
               [&](const std::string& type, const std::uint8_t* content, std::uint64_t size) {
                   if (type != "uuid" || size < kCanonUuid.size() ||
                       std::memcmp(content, kCanonUuid.data(), kCanonUuid.size()) != 0) {
                       return;
                   }
                   forEachBox(content + kCanonUuid.size(), size - kCanonUuid.size(),
                              [&](const std::string& inner, const std::uint8_t* data, std::uint64_t length) {
                                  if (inner == "CMT1") {
                                      addBlock(data, length, "Image");
                                  } else if (inner == "CMT2") {
                                      addBlock(data, length, "Photo");
                                  } else if (inner == "CMT4") {
                                      addBlock(data, length, "GPSInfo");
                                  }
                              });
               });
    if (found) {
        fillFromExif(exif, properties);
    }
    return found;
}

} // namespace ulv::image_formats
