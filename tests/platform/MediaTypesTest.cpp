/*
 * Checks how file extensions and MIME types are sorted into image, video, other or none, and which
 * image types count as decodable. The kind says what a file is, while decodability is a separate
 * question, so a type can be an image and still not be decodable. The checks rest on the MIME
 * database and on the capabilities LibRaw reports.
 */
#include "platform/MediaTypes.h"

#include <gtest/gtest.h>

#include <libraw/libraw.h>

namespace ulv {
namespace {

TEST(MediaTypes, extensionsMapToTheirKindThroughTheMimeDatabase)
{
    EXPECT_EQ(mimeKindForExtension("jpg"), MimeKind::image);
    EXPECT_EQ(typeForExtension("jpg").mimeType, "image/jpeg");
    // Photoshop files are of the image kind here, yet their type is among those refused as not
    // decodable further down.
    EXPECT_EQ(mimeKindForExtension("psd"), MimeKind::image);
    EXPECT_EQ(mimeKindForExtension("mkv"), MimeKind::video);
    EXPECT_EQ(mimeKindForExtension("webm"), MimeKind::video);
    EXPECT_EQ(mimeKindForExtension("txt"), MimeKind::other);
    EXPECT_EQ(mimeKindForExtension("mp3"), MimeKind::other);
    // An empty or unknown extension gives none, while other stands for a known type that is
    // neither image nor video.
    EXPECT_EQ(mimeKindForExtension(""), MimeKind::none);
    EXPECT_EQ(mimeKindForExtension("qqzx"), MimeKind::none);
    EXPECT_TRUE(typeForExtension("qqzx").mimeType.empty());
}

// ".ts" is both a Qt translation and an MPEG transport stream; the movie type wins over a text type.
TEST(MediaTypes, anAmbiguousExtensionPrefersAMediaType)
{
    EXPECT_EQ(typeForExtension("ts").kind, MimeKind::video);
}

// Sound wins over a movie type for the same extension: .ogg is Vorbis audio far more often than
// Theora video.
TEST(MediaTypes, anExtensionOfSoundAndMovieTypesIsNotAMovie)
{
    EXPECT_EQ(typeForExtension("ogg").mimeType, "audio/ogg");
    EXPECT_EQ(typeForExtension("ogg").kind, MimeKind::other);
    EXPECT_EQ(mimeKindForExtension("mp2"), MimeKind::other);
    EXPECT_EQ(mimeKindForExtension("ogv"), MimeKind::video);
}

TEST(MediaTypes, aRawTypeIsDecodableOnlyWhenLibRawHasItsDecoder)
{
    // LibRaw's X3F decoder is optional when the library is built, so the expected answer is asked
    // of the library at run time instead of being fixed.
    const bool x3fDecoder = (libraw_capabilities() & LIBRAW_CAPS_X3FTOOLS) != 0;
    EXPECT_EQ(isDecodableImageMime("image/x-sigma-x3f"), x3fDecoder);
    EXPECT_TRUE(isCameraRawExtension("x3f")) << "still LibRaw's to try, never Qt's TIFF reader";
}

TEST(MediaTypes, decodableImageTypesAreQtReadersHeifAndCameraRaw)
{
    for (const char* type : {"image/jpeg", "image/png", "image/tiff", "image/webp", "image/gif", "image/bmp",
                             "image/x-portable-bitmap", "image/heif", "image/heic", "image/avif",
                             "image/x-canon-cr2", "image/x-adobe-dng", "image/x-canon-crw"}) {
        EXPECT_TRUE(isDecodableImageMime(type)) << type;
    }
    // Aliases name the same type.
    EXPECT_TRUE(isDecodableImageMime("image/x-bmp"));
    EXPECT_TRUE(isDecodableImageMime("image/x-icon"));
    // The last two entries, an empty type and an unregistered one, must give a plain false.
    for (const char* type : {"image/vnd.adobe.photoshop", "image/x-xcf", "image/svg+xml", "video/mp4",
                             "text/plain", "", "image/no-such-type"}) {
        EXPECT_FALSE(isDecodableImageMime(type)) << type;
    }
}

TEST(MediaTypes, cameraRawExtensionsIncludeTheDatabaseRawTypes)
{
    for (const char* ext : {"dng", "cr2", "cr3", "nef", "arw", "srw", "raw", "crw", "x3f", "mrw"}) {
        EXPECT_TRUE(isCameraRawExtension(ext)) << ext;
    }
    // TIFF extensions must stay out even though several raw formats, DNG among them, are built on
    // TIFF.
    for (const char* ext : {"jpg", "tif", "tiff", "heic", "png", ""}) {
        EXPECT_FALSE(isCameraRawExtension(ext)) << ext;
    }
}

} // namespace
} // namespace ulv
