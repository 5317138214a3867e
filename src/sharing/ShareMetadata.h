#pragma once

// What a private copy may keep of its original's metadata, when the user keeps it at all: an
// allow-list, never "everything but". Camera make and model, the dates with their offsets and
// sub-seconds, the exposure, the lens, the GPS position only when the user keeps the location, then
// Orientation 1 (the pixels stand upright), the copy's own pixel sizes and the tags a validator asks
// of an Exif JPEG. Nothing else reaches the copy: no MakerNote (serial numbers), no XMP (face
// regions carry names), no IPTC, no comment, no embedded preview (IFD1, MPF), no owner or serial tag,
// and no allowed tag whose value is longer than any camera writes.
//
// Any thread.

#include <filesystem>
#include <string>

namespace ulv::sharing {

struct KeptMetadata
{
    bool location = false;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// Sets exiv2 up once for the process (its XMP toolkit is not safe to start from two threads at once,
// its warnings go to our log, HEIF is read); every use of exiv2 here calls it first.
void prepareExiv2();

// `jpeg` (a JFIF stream without metadata) with the allowed tags of `original` written into a fresh
// Exif block. An original whose metadata cannot be read gives `jpeg` unchanged: the copy goes out
// without metadata rather than not at all. Throws CatalogError::format when writing fails.
std::string withAllowedMetadata(const std::string& jpeg, const std::filesystem::path& original,
                                const KeptMetadata& kept);

} // namespace ulv::sharing
