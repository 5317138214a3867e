// libheif and LibRaw are loaded when a photo first needs them, not with the program
// (platform/HeifOnDemand.cpp, platform/LibrawOnDemand.cpp), and without them those photos are not
// read, with a message that names the missing library, while every other photo still is.
#include "platform/ImageMetadata.h"
#include "platform/MediaTypes.h"
#include "platform/OnDemandLibrary.h"
#include "platform/OnDemandReaders.h"
#include "platform/RawDeveloper.h"

#include "support/MappedLibraries.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <QtGlobal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libheif/heif.h>
extern "C" {
#include <libavformat/version.h>
#include <libavutil/macros.h>
}

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace ulv {
namespace {

using test::isMapped;
using test::TempDir;

class OnDemandLibraries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::makeJpeg(dir / "a.jpg", 64, 48);
        test::makeHeic(dir / "b.heic", 64, 48);
        test::makeDng(dir / "c.dng");
    }

    TempDir dir;
};

// In a process of its own, where nothing has read a photo yet.
TEST_F(OnDemandLibraries, HeifAndRawAreLoadedWhenAPhotoFirstNeedsThem)
{
    EXPECT_EXIT(
        {
            int failed = 0;
            const auto expect = [&failed](bool heif, bool raw, int step) {
                if (isMapped("/libheif.so") != heif || isMapped("/libraw_r.so") != raw) {
                    failed = failed != 0 ? failed : step;
                }
            };
            expect(false, false, 1);
            // A JPEG and the types of the files a scan meets need neither.
            const bool jpeg = readImageProperties(dir / "a.jpg").has_value() &&
                              !decodeThumbnail(dir / "a.jpg", 32).isNull() &&
                              mimeKindForExtension("jpg") == MimeKind::image &&
                              mimeKindForExtension("cr2") == MimeKind::image &&
                              isDecodableImageMime("image/png");
            expect(false, false, 2);
            const bool heic = !decodeThumbnail(dir / "b.heic", 32).isNull();
            expect(true, false, 3);
            const bool dng = !decodeThumbnail(dir / "c.dng", 32).isNull();
            expect(true, true, 4);
            // Without the libraries' finalisers, which libraries loaded late may run in any order.
            std::_Exit(failed != 0 ? failed : jpeg && heic && dng ? 0 : 10);
        },
        ::testing::ExitedWithCode(0), "");
}

// Files named as the libraries, which the dynamic loader finds first and cannot load. The death
// test's own process starts with them in its library path; the dynamic loader has read the path by
// the time the fixture is set up there, so the tools that make the fixture's photos (heif-enc) are
// given the path as it was.
class OnDemandLibrariesMissing : public OnDemandLibraries
{
protected:
    static constexpr const char* kPathBefore = "ULV_TEST_LD_LIBRARY_PATH_BEFORE";

    void SetUp() override
    {
        m_previous = qgetenv("LD_LIBRARY_PATH");
        if (qEnvironmentVariableIsSet(kPathBefore)) {
            qputenv("LD_LIBRARY_PATH", qgetenv(kPathBefore));
        }
        OnDemandLibraries::SetUp();
        std::filesystem::create_directories(dir / "broken");
        for (const char* soname :
             {"libheif.so.1", "libraw_r.so.20", "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)}) {
            std::ofstream(dir / "broken" / soname) << "not a library";
        }
        qputenv(kPathBefore, m_previous);
        qputenv("LD_LIBRARY_PATH", QByteArray((dir / "broken").c_str()));
    }

    void TearDown() override
    {
        qunsetenv(kPathBefore);
        if (m_previous.isNull()) {
            qunsetenv("LD_LIBRARY_PATH");
        } else {
            qputenv("LD_LIBRARY_PATH", m_previous);
        }
    }

private:
    QByteArray m_previous;
};

TEST_F(OnDemandLibrariesMissing, HeifAndRawPhotosAreNotReadAndTheLogSaysWhy)
{
    EXPECT_EXIT(
        {
            const bool jpeg = readImageProperties(dir / "a.jpg").has_value() &&
                              !decodeThumbnail(dir / "a.jpg", 32).isNull();
            const bool heic = readImageProperties(dir / "b.heic").has_value() ||
                              !decodeThumbnail(dir / "b.heic", 32).isNull();
            // exiv2 still reads the DNG's own tags; its picture needs LibRaw.
            const bool dng = !decodeThumbnail(dir / "c.dng", 32).isNull() ||
                             developRaw(dir / "c.dng", RawDevelopment{}).has_value();
            std::_Exit(jpeg && !heic && !dng ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "libheif.so.1 could not be loaded, so HEIC, HEIF and AVIF photos cannot be read: .*"
        "libraw_r.so.20 could not be loaded, so camera RAW photos cannot be read: ");
}

// The user is told which library is missing, for the kinds of file it reads and only for those.
TEST_F(OnDemandLibrariesMissing, TheTextNamesTheMissingLibrary)
{
    EXPECT_EXIT(
        {
            const bool named =
                missingReaderText(dir / "b.heic", false) ==
                    "Falta libheif: no se pueden leer fotos HEIC, HEIF ni AVIF en este equipo." &&
                missingReaderText(dir / "c.DNG", false) ==
                    "Falta LibRaw: no se pueden leer fotos RAW de cámara en este equipo." &&
                missingReaderText(dir / "d.mp4", true) ==
                    "Falta FFmpeg: no se pueden leer vídeos en este equipo." &&
                !missingReaderText(dir / "a.jpg", false);
            std::_Exit(named ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A module of this program that loads but lacks the function asked for is not the program's: it is
// closed again rather than left in the process for the rest of the run.
TEST(OnDemandModules, AModuleWithoutTheFunctionIsClosedAgain)
{
    const std::filesystem::path module = ULV_SMALL_MODULE;
    ASSERT_FALSE(isMapped(module.filename().c_str())) << "another test loaded " << module;
    std::string failure;
    EXPECT_EQ(on_demand::loadModuleSymbol(module, "ulvSmallModuleQuestion", failure), nullptr);
    EXPECT_THAT(failure, testing::HasSubstr("le falta «ulvSmallModuleQuestion»"));
    EXPECT_FALSE(isMapped(module.filename().c_str())) << module << " is still loaded";
}

TEST(OnDemandReaders, NothingIsMissingWhereTheLibrariesAre)
{
    EXPECT_EQ(missingReaderText("a.heic", false), std::nullopt);
    EXPECT_EQ(missingReaderText("a.cr2", false), std::nullopt);
    EXPECT_EQ(missingReaderText("a.mov", true), std::nullopt);
    EXPECT_EQ(missingReaderText("a.png", false), std::nullopt);
}

// A file that does not start with a file type box is not HEIF without asking libheif, as libheif
// itself answers; anything else is libheif's to answer.
TEST(HeifFileType, TheAnswerWithoutLibheifIsLibheifsOwn)
{
    TempDir dir;
    test::makeJpeg(dir / "a.jpg", 16, 16);
    test::makePng(dir / "a.png", 16, 16);
    test::makeHeic(dir / "a.heic", 16, 16);
    test::makeHeic(dir / "a.avif", 16, 16);
    test::makeCr3(dir / "a.cr3");
    std::vector<std::string> starts;
    for (const char* name : {"a.jpg", "a.png", "a.heic", "a.avif", "a.cr3"}) {
        std::ifstream in(dir / name, std::ios::binary);
        std::array<char, 64> start{};
        in.read(start.data(), start.size());
        starts.emplace_back(start.data(), static_cast<std::size_t>(in.gcount()));
    }
    const std::string movie("\0\0\0\x20"
                            "ftypisom\0\0\x02\0isomiso2avc1mp41",
                            32);
    starts.push_back(movie);
    for (const std::size_t length : {0u, 4u, 7u, 8u, 11u, 12u, 16u}) {
        starts.push_back(starts[2].substr(0, length)); // the HEIC's start cut short
        starts.push_back(movie.substr(0, length));
        starts.push_back(std::string(length, 'x'));
    }
    starts.push_back(std::string("\0\0\0\x18"
                                 "ftypheic",
                                 12));
    starts.push_back(std::string("\0\0\0\x18"
                                 "ftpyheic",
                                 12));

    void* libheif = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(libheif, nullptr) << ::dlerror();
    auto* const itsOwn =
        reinterpret_cast<decltype(&::heif_check_filetype)>(::dlsym(libheif, "heif_check_filetype"));
    ASSERT_NE(itsOwn, nullptr);
    for (const std::string& start : starts) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(start.data());
        const int length = static_cast<int>(start.size());
        EXPECT_EQ(heif_check_filetype(data, length), itsOwn(data, length))
            << "the first " << length << " bytes of " << QByteArray::fromStdString(start).toHex().constData();
    }
    ::dlclose(libheif);
}

} // namespace
} // namespace ulv
