#pragma once

// File types known from a name's extension alone, through the shared MIME database
// (shared-mime-info), and the image types this program's decoders read. No file is opened.
//
// Any thread may call these, several at once; the tables are built once on first use.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace ulv {

enum class MimeKind
{
    none,  // the database knows no type for the extension
    image, // an image type (image/..., or a type derived from one)
    video, // a movie type (video/..., or a type derived from one)
    other, // known, but neither
};

struct ExtensionType
{
    MimeKind kind = MimeKind::none;
    std::string mimeType; // canonical name; empty for none
};

// The type registered for "*.<lowerExtension>". When several types claim the extension, an image
// type our decoders read is preferred, then a sound type (its kind is other), then a movie type, then
// an image type, then the first name in alphabetical order, so the answer never depends on the
// database's internal order.
ExtensionType typeForExtension(std::string_view lowerExtension);
MimeKind mimeKindForExtension(std::string_view lowerExtension);

// Whether a MIME type (any alias) names an image format that Qt's image readers, libheif or LibRaw
// decode (a RAW type only when this LibRaw was built with its decoder).
bool isDecodableImageMime(std::string_view mimeType);

// The extension of a file name without its dot, with ASCII letters lower-cased (never by locale).
std::string lowerPathExtension(const std::filesystem::path& file);

// The camera RAW extensions every part of the program knows, whatever the MIME database says.
inline constexpr std::array<std::string_view, 11> kCameraRawExtensions = {
    "dng", "cr2", "cr3", "nef", "arw", "raf", "rw2", "orf", "pef", "srw", "raw"};

// Extensions of camera RAW formats, which go to LibRaw rather than to Qt's TIFF reader: the known
// ones and those the MIME database lists under the RAW types.
bool isCameraRawExtension(std::string_view lowerExtension);

// Extensions of the ISO base media image formats read with libheif.
bool isHeifExtension(std::string_view lowerExtension);

} // namespace ulv
