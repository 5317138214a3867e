// What the decoders refuse and what they must still take: pictures past the picture limit and
// headers that promise more data than follows, pictures cut short (also when an end marker follows
// the cut), data after a picture that is never read, and honest large pictures of Qt's formats.
#include "SyntheticJpeg.h"

#include "catalog/CatalogErrors.h"
#include "media/JpegCodec.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "media/PictureLimits.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <opencv2/core.hpp>

#include <fstream>
#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

namespace ulv {
namespace {

using test::TempDir;

std::string flatGrey(int width, int height)
{
    return test::syntheticGreyJpeg(width, height, [](long long) { return 0; });
}

TEST(PictureLimit, JpegsUpToTheLimitDecodeAndLargerOnesAreRefused)
{
    static_assert(withinPictureLimit(10000, 10000) && !withinPictureLimit(10001, 10000));
    static_assert(!withinPictureLimit(0, 5) && !withinPictureLimit(std::uint64_t{1} << 40, 1u << 30));
    const auto atLimit = decodeJpeg(flatGrey(10000, 10000), 500);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->pixels.size(), cv::Size(500, 500));
    // 108 megapixels in 1.3 MB: a whole, valid picture, refused for its size alone.
    EXPECT_FALSE(decodeJpeg(flatGrey(12000, 9000), 500));
    EXPECT_FALSE(decodeJpeg(flatGrey(12000, 9000), 0));
}

TEST(PictureLimit, AHeaderPromisingMoreBlocksThanItsDataHoldsIsRefused)
{
    // 81 megapixels declared, a few bytes of data and an end marker: nothing to decode.
    const std::string whole = flatGrey(9000, 9000);
    const std::size_t scan = whole.find("\xFF\xDA", 0, 2);
    ASSERT_NE(scan, std::string::npos);
    const std::string header = whole.substr(0, scan + 2 + 8 + 64) + "\xFF\xD9";
    EXPECT_LT(header.size(), 400u);
    EXPECT_FALSE(decodeJpeg(header, 500));
    EXPECT_FALSE(decodeJpeg(header, 0));
}

struct CutCase
{
    const char* name;
    bool progressive;
    double keep; // the share of the file kept
    bool endMarker;
};

class CutShortJpeg : public ::testing::TestWithParam<CutCase>
{};

TEST_P(CutShortJpeg, IsDamagedAtEveryScale)
{
    const CutCase& c = GetParam();
    cv::Mat noise(480, 640, CV_8UC3);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 255);
    const QImage picture(noise.data, noise.cols, noise.rows, static_cast<qsizetype>(noise.step[0]),
                         QImage::Format_RGB888);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(c.progressive);
    ASSERT_TRUE(writer.write(picture));
    const QByteArray& whole = buffer.data();
    ASSERT_TRUE(decodeJpeg(std::string_view(whole.constData(), static_cast<std::size_t>(whole.size())), 0));
    std::string cut(whole.constData(), static_cast<std::size_t>(static_cast<double>(whole.size()) * c.keep));
    if (c.endMarker) {
        cut += "\xFF\xD9";
    }
    for (const int maxPixel : {0, 160}) {
        EXPECT_FALSE(decodeJpeg(cut, maxPixel)) << maxPixel;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutShortJpeg,
    ::testing::Values(CutCase{"baseline_half", false, 0.5, false},
                      CutCase{"baseline_half_then_end_marker", false, 0.5, true},
                      CutCase{"baseline_near_end_then_end_marker", false, 0.97, true},
                      CutCase{"progressive_within_a_scan_then_end_marker", true, 0.6, true}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

std::uint64_t bytesReadByThisProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

void save(const QImage& image, const std::filesystem::path& file, const char* format)
{
    QImageWriter writer(QString::fromStdString(file.string()), format);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

QImage drawn(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QPainter(&image).fillRect(QRect(0, 0, width / 2, height / 4), Qt::white);
    return image;
}

TEST(StillFiles, DataAfterThePictureIsNeverRead)
{
    const TempDir dir;
    const auto file = dir / "followed.png";
    save(drawn(64, 64), file, "PNG");
    // A hole of 512 MB after the picture: no disk space, but a whole-file read would take it all.
    ASSERT_EQ(::truncate(file.c_str(), 512 << 20), 0);
    const std::uint64_t before = bytesReadByThisProcess();
    const auto decoded = decodeStill(file, 32);
    const std::uint64_t read = bytesReadByThisProcess() - before;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels.size(), cv::Size(32, 32));
    EXPECT_LT(read, std::uint64_t{4} << 20);
}

// How many times the file is opened while `action` runs. The kernel queues each open as it happens,
// so the events are all there when the action returns; closes are watched too, since the kernel
// merges an event with an identical one just before it.
int opensDuring(const std::filesystem::path& file, const std::function<void()>& action)
{
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watcher, 0);
    EXPECT_GE(::inotify_add_watch(watcher, file.c_str(), IN_OPEN | IN_CLOSE), 0);
    action();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got = 0; (got = ::read(watcher, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watcher);
    return opens;
}

// A HEIF file's boxes are parsed by the decoder alone, which checks the declared size before it
// decodes: the file is opened twice for its first bytes (the still decoder and the platform each
// choose a decoder by them) and once for libheif.
TEST(StillFiles, AHeifFileIsParsedOnce)
{
    const TempDir dir;
    const auto heic = dir / "photo.heic";
    test::makeHeic(heic, 128, 96);
    std::optional<Bitmap> decoded;
    EXPECT_EQ(opensDuring(heic, [&] { decoded = decodeStill(heic, 32); }), 3);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels.size(), cv::Size(32, 24));
}

TEST(StillFiles, HonestLargePicturesOfQtsFormatsDecodeForThumbnailsAndExports)
{
    const TempDir dir;
    PhotoRenderer renderer;
    // Both past Qt's own 128 MB allocation limit at full size.
    const auto tiff = dir / "large.tif";
    save(drawn(7000, 5000), tiff, "TIFF");
    const QImage thumbnail = renderer.thumbnail(tiff, "", {}, false, 600).result();
    EXPECT_EQ(thumbnail.width(), 600);
    EXPECT_NEAR(thumbnail.height(), 600 * 5000 / 7000, 1);
    const auto png = dir / "large.png";
    save(drawn(8000, 6000), png, "PNG");
    const QImage exported = QImage::fromData(renderer.exportEditedJPEG(png, {}).result(), "JPG");
    EXPECT_EQ(exported.size(), QSize(8000, 6000));
}

TEST(StillFiles, PicturesPastTheLimitGiveNoThumbnailAndNoExport)
{
    const TempDir dir;
    PhotoRenderer renderer;
    const auto jpeg = dir / "huge.jpg";
    {
        const std::string bytes = flatGrey(12000, 9000);
        std::ofstream(jpeg, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(renderer.thumbnail(jpeg, "", {}, false, 600).result().isNull());
    try {
        renderer.exportEditedJPEG(jpeg, {}).result();
        ADD_FAILURE() << "exported";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::format);
    }
}

} // namespace
} // namespace ulv
