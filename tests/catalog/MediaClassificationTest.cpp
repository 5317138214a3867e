#include "catalog/MediaClassification.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ulv {
namespace {

struct NameCase
{
    const char* name;
    MediaFileKind kind;
};

class ClassifyMediaFile : public testing::TestWithParam<NameCase>
{};

TEST_P(ClassifyMediaFile, fromTheNameAlone)
{
    // The files do not exist: nothing is opened.
    EXPECT_EQ(classifyMediaFile(std::filesystem::path("/no/such/folder") / GetParam().name), GetParam().kind)
        << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClassifyMediaFile,
    testing::Values(
        NameCase{"IMG_0001.JPG", MediaFileKind::image}, NameCase{"img_0001.jpg", MediaFileKind::image},
        NameCase{"foto.Jpeg", MediaFileKind::image}, NameCase{"foto.heic", MediaFileKind::image},
        NameCase{"scan.exr", MediaFileKind::image},
        // RAW before image: a DNG is a TIFF for the MIME database, but the RAW set comes first.
        NameCase{"DSC_0001.DNG", MediaFileKind::raw}, NameCase{"a.cr3", MediaFileKind::raw},
        NameCase{"a.SRW", MediaFileKind::raw}, NameCase{"00001.MTS", MediaFileKind::video},
        NameCase{"clip.m2ts", MediaFileKind::video}, NameCase{"clip.MOV", MediaFileKind::video},
        NameCase{"clip.3g2", MediaFileKind::video},
        // .ts is left out before any type lookup, although it is also an MPEG transport stream.
        NameCase{"clip.ts", MediaFileKind::other}, NameCase{"clip.TS", MediaFileKind::other},
        NameCase{"notas.txt", MediaFileKind::other}, NameCase{"README", MediaFileKind::other},
        NameCase{"punto.", MediaFileKind::other}, NameCase{"archivo.qqzx", MediaFileKind::other},
        // Outside the sets: an image type our decoders read, one they do not, movie types.
        NameCase{"icono.pbm", MediaFileKind::image}, NameCase{"icono.xbm", MediaFileKind::image},
        NameCase{"viejo.crw", MediaFileKind::image}, NameCase{"capas.psd", MediaFileKind::other},
        NameCase{"capas.xcf", MediaFileKind::other}, NameCase{"dibujo.svg", MediaFileKind::other},
        NameCase{"pelicula.mkv", MediaFileKind::video}, NameCase{"pelicula.webm", MediaFileKind::video},
        NameCase{"cancion.mp3", MediaFileKind::other}, NameCase{"libro.pdf", MediaFileKind::other},
        // Ogg: the audio types of .ogg, .oga and .opus win over the Theora video type that .ogg also
        // has; only .ogv is a movie.
        NameCase{"cancion.ogg", MediaFileKind::other}, NameCase{"CANCION.OGG", MediaFileKind::other},
        NameCase{"nota.oga", MediaFileKind::other}, NameCase{"voz.opus", MediaFileKind::other},
        NameCase{"clip.ogv", MediaFileKind::video}));

// A RAW format is an image only when the RAW decoder reads it; Debian's LibRaw is built without the
// Sigma X3F decoder, and such a file then follows the rule for image types nothing here reads.
TEST(ClassifyMediaFileRaw, FollowsTheDecoderOutsideTheFixedSet)
{
    EXPECT_EQ(classifyMediaFile("/f/DSC_0001.X3F"),
              isDecodableImageMime("image/x-sigma-x3f") ? MediaFileKind::image : MediaFileKind::other);
    EXPECT_EQ(classifyMediaFile("/f/viejo.mrw"), MediaFileKind::image);
}

TEST(MediaExtensionSets, holdExactlyTheFixedMembers)
{
    EXPECT_EQ(rawExtensions(),
              (ExtensionSet{"dng", "cr2", "cr3", "nef", "arw", "raf", "rw2", "orf", "pef", "srw", "raw"}));
    EXPECT_EQ(imageExtensions(),
              (ExtensionSet{"jpg", "jpeg", "jpe", "png", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp",
                            "avif", "jp2", "jpx", "exr", "ico", "icns"}));
    EXPECT_EQ(videoExtensions(),
              (ExtensionSet{"mov", "mp4", "m4v", "avi", "mpg", "mpeg", "m2v", "mts", "m2ts", "3gp", "3g2"}));
}

TEST(MediaExtensionSets, lowerPathExtensionDropsTheDotAndLowersAscii)
{
    EXPECT_EQ(lowerPathExtension("/a/B.JPG"), "jpg");
    EXPECT_EQ(lowerPathExtension("/a/archive.tar.GZ"), "gz");
    EXPECT_EQ(lowerPathExtension("/a/README"), "");
    EXPECT_EQ(lowerPathExtension("/a.d/README"), "");
    EXPECT_EQ(lowerPathExtension("/a/foto."), "");
}

// The first calls build the tables; several scans may make them at the same moment.
TEST(ClassifyMediaFileConcurrently, givesTheSameAnswersFromManyThreads)
{
    const std::vector<NameCase> cases = {{"a.pbm", MediaFileKind::image}, {"a.mkv", MediaFileKind::video},
                                         {"a.psd", MediaFileKind::other}, {"a.JPG", MediaFileKind::image},
                                         {"a.ts", MediaFileKind::other},  {"a.nef", MediaFileKind::raw}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (const NameCase& c : cases) {
                    if (classifyMediaFile(c.name) != c.kind) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace ulv
