// Feeds arbitrary bytes to the thumbnail path of every format the program shows: the first byte
// picks the file's name (its extension chooses the RAW developer; the content chooses the others)
// and the rest is the file. Nothing may crash, hang or allocate past the picture limit's needs;
// a picture that comes back fits the size asked for.

#include "media/MediaDecoding.h"

#include <QCoreApplication>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

constexpr std::array<const char*, 10> kNames = {"a.jpg", "a.png",  "a.tif",  "a.webp", "a.gif",
                                                "a.bmp", "a.heic", "a.avif", "a.dng",  "a.mp4"};
constexpr int kMaxPixel = 160;

std::filesystem::path g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's image plugins are found through the application object.
    static QCoreApplication application(*argc, *argv);
    std::string folder = (std::filesystem::temp_directory_path() / "ulv-thumbnail-fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::abort();
    }
    g_folder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::filesystem::path file = g_folder / kNames[data[0] % kNames.size()];
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const bool video = file.extension() == ".mp4";
    const auto picture =
        video ? ulv::decodeFirstVideoFrame(file, kMaxPixel) : ulv::decodeStill(file, kMaxPixel);
    std::filesystem::remove(file);
    if (picture &&
        (picture->pixels.empty() || picture->pixels.cols > kMaxPixel || picture->pixels.rows > kMaxPixel)) {
        std::abort();
    }
    return 0;
}
