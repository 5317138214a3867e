/*
 * Decides a file's kind by a chain of tests in which the first hit wins. classifyMediaFile lowers
 * the extension once and looks it up in the RAW, image and video sets; what none of them holds
 * goes to typeForExtension. The sets are function-local statics, so the language guards their
 * first construction between threads, and afterwards they are only read.
 */
#include "catalog/MediaClassification.h"

#include "platform/MediaTypes.h"

#include <algorithm>

namespace ulv {

const ExtensionSet& rawExtensions()
{
    static const ExtensionSet set(kCameraRawExtensions.begin(), kCameraRawExtensions.end());
    return set;
}

const ExtensionSet& imageExtensions()
{
    static const ExtensionSet set = {"jpg", "jpeg", "jpe",  "png", "heic", "heif", "tif", "tiff", "gif",
                                     "bmp", "webp", "avif", "jp2", "jpx",  "exr",  "ico", "icns"};
    return set;
}

const ExtensionSet& videoExtensions()
{
    static const ExtensionSet set = {"mov", "mp4", "m4v",  "avi", "mpg", "mpeg",
                                     "m2v", "mts", "m2ts", "3gp", "3g2"};
    return set;
}

MediaFileKind classifyMediaFile(const std::filesystem::path& file)
{
    const std::string ext = lowerPathExtension(file);
    // RAW goes first, so an extension listed both here and among the images counts as RAW.
    if (rawExtensions().contains(ext)) {
        return MediaFileKind::raw;
    }
    if (imageExtensions().contains(ext)) {
        return MediaFileKind::image;
    }
    if (videoExtensions().contains(ext)) {
        return MediaFileKind::video;
    }
    // The MIME database calls .ts a Qt translation as well as an MPEG transport stream.
    if (ext == "ts") {
        return MediaFileKind::other;
    }
    const ExtensionType type = typeForExtension(ext);
    switch (type.kind) {
    case MimeKind::image:
        // An image type must also be decodable to count, while a video type is accepted as it is.
        return isDecodableImageMime(type.mimeType) ? MediaFileKind::image : MediaFileKind::other;
    case MimeKind::video:
        return MediaFileKind::video;
    case MimeKind::none:
    case MimeKind::other:
        break;
    }
    return MediaFileKind::other;
}

} // namespace ulv
