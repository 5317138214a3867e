#pragma once

// What a private copy keeps of its original's metadata when the user does not have it removed: an
// allow-list, never "everything but". The original's Exif (the camera, its owner and serial numbers,
// the dates with their offsets, the exposure, the lens, the descriptions), its GPS position and its
// IPTC texts (caption, keywords, credits, places), then Orientation 1 (the pixels stand upright),
// the copy's own pixel sizes and the tags a validator asks of an Exif JPEG. Nothing else reaches the
// copy: no MakerNote, no XMP (its face regions carry people's names), no comment segment, no embedded
// picture (the IFD1 thumbnail, MPF previews, IPTC's preview), no position of the original's pixels
// (subject area), and no allowed tag whose value is longer than any camera or photo manager writes.
//
// Any thread.

#include <filesystem>
#include <string>

namespace ulv::sharing {

// The copy's own pixel sizes.
struct KeptMetadata
{
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// Sets exiv2 up once for the process (its XMP toolkit is not safe to start from two threads at once,
// its warnings go to our log, HEIF is read); every use of exiv2 here calls it first.
void prepareExiv2();

// `jpeg` (a JFIF stream without metadata) with the allowed tags of `original` written into fresh Exif
// and IPTC blocks. An original whose metadata cannot be read gives `jpeg` unchanged: the copy goes out
// without metadata rather than not at all. Throws CatalogError::format when writing fails.
std::string withAllowedMetadata(const std::string& jpeg, const std::filesystem::path& original,
                                const KeptMetadata& kept);

} // namespace ulv::sharing
