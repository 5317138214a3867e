#include "support/CameraPhotos.h"

#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <fstream>

namespace ulv::bench {

namespace {

// Where scripts/install-deps.sh unpacks each package (ULV_BENCH_PHOTOS=1), under the package cache.
constexpr const char* kMate = "debian-mate-backgrounds-1.26.0-1/usr/share/backgrounds/mate/";
constexpr const char* kLomiri16 = "debian-lomiri-wallpapers-16.04-20.04.0-2/usr/share/backgrounds/";
constexpr const char* kLomiri20 = "debian-lomiri-wallpapers-20.04-20.04.0-2/usr/share/backgrounds/";
constexpr const char* kPlasma = "debian-plasma-workspace-wallpapers-4_5.27.5-2/usr/share/wallpapers/";

struct Packaged
{
    const char* package;
    const char* file;
    const char* kind;
};

// Only photographs: the packages' drawings and renderings are left out. Licences: the packages'
// copyright files (GPL-2+ for MATE's and Plasma's, CC-BY, CC-BY-SA and CC0 for Lomiri's).
constexpr Packaged kPackaged[] = {
    {kMate, "nature/Wood.jpg", "exif"},                  // KONICA MINOLTA DiMAGE Z5, the camera's own file
    {kMate, "abstract/Elephants_5640x3172.jpg", "exif"}, // SONY DSC-RX100M4, edited
    {kMate, "nature/Storm.jpg", "exif"},                 // Canon EOS 400D, reduced
    {kMate, "nature/Blinds.jpg", "exif"},                // Canon EOS 350D, reduced
    {kMate, "nature/Dune.jpg", "exif"},                  // Canon EOS Digital Rebel, reduced
    {kPlasma, "ColdRipple/contents/images/2560x1600.jpg", "exif"},   // OLYMPUS E-M1
    {kPlasma, "DarkestHour/contents/images/2560x1600.jpg", "exif"},  // OLYMPUS E-M1
    {kPlasma, "FallenLeaf/contents/images/2560x1600.jpg", "exif"},   // Canon EOS 70D
    {kPlasma, "BytheWater/contents/images/2560x1600.jpg", "exif"},   // Nokia N9
    {kPlasma, "ColorfulCups/contents/images/2560x1600.jpg", "exif"}, // SONY NEX-3N
    {kLomiri16, "Bridge_by_Sander_Klootwijk.jpg", "photo"},
    {kLomiri16, "Dragonfly_by_Bolly.jpg", "photo"},
    {kLomiri16, "Picture_0B_by_freespace.jpg", "photo"},
    {kLomiri16, "Picture_1A_by_freespace.jpg", "photo"},
    {kLomiri16, "Wine_by_Jakkub_Mede.jpg", "photo"},
    {kLomiri16, "aitzgorri_by_Aitzol_Berasategi.jpg", "photo"},
    {kLomiri16, "friends_by_Aitzol_Berasategi.jpg", "photo"},
    {kLomiri16, "life_by_Aitzol_Berasategi.jpg", "photo"},
    {kLomiri16, "picosdeeuropa_by_Aitzol_Berasategi.jpg", "photo"},
    {kLomiri16, "seeding_by_Clements_Engelhardt.jpg", "photo"},
    {kLomiri16, "sunset_by_Aitzol_Berasategi.jpg", "photo"},
    {kLomiri20, "Kleiber_by_Lukas_Baubkus.jpg", "photo"},
    {kMate, "nature/Aqua.jpg", "photo"},
    {kMate, "nature/FreshFlower.jpg", "photo"},
    {kMate, "nature/Garden.jpg", "photo"},
    {kMate, "nature/GreenMeadow.jpg", "photo"},
    {kMate, "nature/LadyBird.jpg", "photo"},
    {kMate, "nature/RainDrops.jpg", "photo"},
    {kMate, "nature/TwoWings.jpg", "photo"},
    {kMate, "nature/YellowFlower.jpg", "photo"},
};

// Cameras' and phones' own sizes, and crops of them whose sides are no multiple of eight; the phone's
// files are written as phones write them.
struct Made
{
    cv::Size size;
    bool phone;
};
const Made kMade[] = {
    {{8000, 6000}, false}, {{7999, 5999}, false}, {{6000, 4000}, false}, {{6024, 4021}, false},
    {{5472, 3648}, false}, {{4032, 3024}, true},  {{4031, 3023}, true},  {{3872, 2592}, false},
    {{3872, 2403}, false}, {{4608, 3456}, true},  {{4000, 3000}, false}, {{5184, 3456}, false},
    {{3024, 4032}, true},  {{4656, 3491}, true},  {{5616, 3744}, false}, {{6720, 4480}, false},
    {{3264, 2448}, true},  {{2592, 1944}, false}, {{4913, 3265}, false}, {{3000, 4001}, true},
};

// Noise of `size / cell` cells made smooth up to `size`: texture of that scale, around 0.
cv::Mat textureOf(cv::Size size, int cell, double amplitude, cv::RNG& rng)
{
    cv::Mat cells(std::max(2, size.height / cell), std::max(2, size.width / cell), CV_32FC3);
    rng.fill(cells, cv::RNG::NORMAL, 0, amplitude);
    cv::Mat texture;
    cv::resize(cells, texture, size, 0, 0, cv::INTER_CUBIC);
    return texture;
}

cv::Mat cameraLikePicture(cv::Size size, unsigned seed)
{
    cv::RNG rng(seed);
    // Soft light over the scene, then textures from large shapes down to a few pixels.
    cv::Mat picture(2, 2, CV_32FC3);
    rng.fill(picture, cv::RNG::UNIFORM, 50, 200);
    cv::resize(picture, picture, size, 0, 0, cv::INTER_LINEAR);
    picture += textureOf(size, 96, 30, rng);
    picture += textureOf(size, 16, 18, rng);
    picture += textureOf(size, 3, 10, rng);
    // Sharp edges: shapes and thin lines, as branches, wires and the borders of things.
    const int shortSide = std::min(size.width, size.height);
    for (int i = 0; i < 160; ++i) {
        const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
        if (i % 2 == 0) {
            cv::circle(picture, a, rng.uniform(4, shortSide / 10), colour, cv::FILLED, cv::LINE_AA);
        } else {
            const cv::Point b(rng.uniform(0, size.width), rng.uniform(0, size.height));
            cv::line(picture, a, b, colour, rng.uniform(1, 6), cv::LINE_AA);
        }
    }
    // Sensor noise on what the lens left: a little blur, then noise of a few levels.
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.7);
    cv::Mat noise(size, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    picture += noise;
    cv::Mat bytes;
    picture.convertTo(bytes, CV_8UC3);
    return bytes;
}

} // namespace

void writeCameraLikeJpeg(const std::filesystem::path& file, cv::Size size, bool phone, unsigned seed)
{
    const cv::Mat picture = cameraLikePicture(size, seed);
    const auto input = std::filesystem::path(file).replace_extension(".ppm");
    {
        std::ofstream out(input, std::ios::binary);
        out << "P6\n" << picture.cols << ' ' << picture.rows << "\n255\n";
        cv::Mat rgb;
        cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
        for (int row = 0; row < rgb.rows; ++row) {
            out.write(rgb.ptr<char>(row), static_cast<std::streamsize>(rgb.cols * 3));
        }
    }
    // cjpeg is in libjpeg-turbo-progs (scripts/install-deps.sh).
    timeCommand({"/usr/bin/cjpeg", "-quality", "92", "-sample", phone ? "2x2" : "2x1", "-restart",
                 phone ? "204B" : "4B", "-outfile", file.string(), input.string()});
    std::filesystem::remove(input);
}

CameraPhotos::CameraPhotos(int count)
{
    const std::filesystem::path cache = ULV_BENCH_PACKAGE_CACHE;
    for (const Packaged& photo : kPackaged) {
        const std::filesystem::path file = cache / photo.package / photo.file;
        if (!std::filesystem::exists(file)) {
            m_missing =
                "the packaged photographs are not unpacked (ULV_BENCH_PHOTOS=1 scripts/install-deps.sh): " +
                file.string();
            continue;
        }
        if (static_cast<int>(m_photos.size()) < count) {
            const QSize size = QImageReader(QString::fromStdString(file.string())).size();
            m_photos.push_back({file, photo.kind, {size.width(), size.height()}});
        }
    }
    for (std::size_t i = 0; static_cast<int>(m_photos.size()) < count; ++i) {
        const Made& made = kMade[i % std::size(kMade)];
        const auto file = m_folder.path() / ("made-" + std::to_string(i) + ".jpg");
        writeCameraLikeJpeg(file, made.size, made.phone, static_cast<unsigned>(1000 + i));
        m_photos.push_back({file, "made", made.size});
    }
}

} // namespace ulv::bench
