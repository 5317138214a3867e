// The renderer on real files made at test time: every kind of picture the program shows gives an
// upright thumbnail of the requested size and an upright full-size export; damaged, empty, missing
// and frameless files give nothing (thumbnails) or the format error (export).
#include "catalog/CatalogErrors.h"
#include "media/PhotoRenderer.h"
#include "platform/ImageMetadata.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <cstdio>
#include <jpeglib.h>

namespace ulv {
namespace {

using test::TempDir;

// The fixtures' picture: a colour with a white bar over the left half of the top quarter.
QImage uprightPicture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    // The bar touches a single corner, so a flip or a turn moves it or changes the picture's size.
    // At 160 x 120 it covers columns 0 to 79 and rows 0 to 29.
    image.fill(QColor(200, 60, 40));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 2, height / 4), Qt::white);
    return image;
}

bool isWhite(QRgb pixel)
{
    // The threshold leaves room for JPEG loss in the bar. The fill's red is already at 200, so
    // green (60) and blue (40) are what keep the fill from passing as white.
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

// Upright: the white bar is at the top left, and neither the top right nor the bottom left is white.
// Opaque, as every picture drawn here is.
void expectUpright(const QImage& image, QSize size)
{
    ASSERT_FALSE(image.isNull());
    // The size check is also needed for orientation: a picture mirrored over its diagonal keeps
    // the bar's corner white and the two others coloured, and only its swapped sides, 120 x 160
    // for 160 x 120, give it away.
    ASSERT_EQ(image.size(), size);
    const int w = image.width();
    const int h = image.height();
    EXPECT_EQ(qAlpha(image.pixel(w / 2, h / 2)), 255) << "opaque";
    // The probes are fractions of the size, so they fit each thumbnail. At 80 x 60 the bar is 40 x
    // 15, and the points are (10, 3) inside it, (70, 3) and (10, 56) outside.
    EXPECT_TRUE(isWhite(image.pixel(w / 8, h / 16))) << "top left";
    EXPECT_FALSE(isWhite(image.pixel(w * 7 / 8, h / 16))) << "top right";
    EXPECT_FALSE(isWhite(image.pixel(w / 8, h * 15 / 16))) << "bottom left";
}

QImage thumbnailOf(PhotoRenderer& renderer, const std::filesystem::path& file, int maxPixel,
                   bool video = false, const Adjustments& edits = {})
{
    return renderer.thumbnail(file, "", edits, video, maxPixel).result();
}

QImage exportOf(PhotoRenderer& renderer, const std::filesystem::path& file, const Adjustments& edits = {})
{
    const QByteArray bytes = renderer.exportEditedJPEG(file, edits).result();
    // The format is fixed to JPEG, so bytes that don't decode as one give a null image, which
    // expectUpright refuses.
    return QImage::fromData(bytes, "JPG");
}

void save(const QImage& image, const std::filesystem::path& file, const char* format)
{
    QImageWriter writer(QString::fromStdString(file.string()), format);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// The stored picture that orientation n stands upright.
QImage storedFor(const QImage& upright, int orientation)
{
    // Each case applies the inverse of what the orientation asks of a viewer. The flips, the half
    // turn and the diagonal mirrorings 5 and 7 are their own inverses; 6 is shown with a clockwise
    // quarter turn, so it is stored turned by 270 degrees, and 8 the other way round. Orientations
    // 5 to 8 store a 160 x 120 picture as 120 x 160.
    switch (orientation) {
    case 2:
        return upright.mirrored(true, false);
    case 3:
        return upright.transformed(QTransform().rotate(180));
    case 4:
        return upright.mirrored(false, true);
    case 5:
        // A clockwise quarter turn takes (x, y) to (h - 1 - y, x), and the mirroring then gives
        // (y, x), the swap of rows and columns that orientation 5 stands for.
        return upright.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return upright.transformed(QTransform().rotate(270));
    case 7:
        return upright.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return upright.transformed(QTransform().rotate(90));
    default:
        return upright;
    }
}

// Adobe-style CMYK JPEG (inverted samples, Adobe marker) of the upright picture, written with libjpeg.
void makeCmykJpeg(const std::filesystem::path& file, const QImage& picture)
{
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which already reports its
    // errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(picture.width());
    info.image_height = static_cast<JDIMENSION>(picture.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set first: for CMYK input libjpeg keeps
    // four components and turns the Adobe marker on. The quality comes afterwards because the
    // defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width()) * 4);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb rgb = picture.pixel(x, y);
            // Black takes the part of the ink common to all three colours. The fill (200, 60, 40)
            // gives k = 55 and inks 0, 178 and 204, stored inverted as 255, 77, 51 and 200.
            // Multiplying back, 77 * 200 / 255 is 60 again.
            const int k = 255 - std::max({qRed(rgb), qGreen(rgb), qBlue(rgb)});
            // Pure black has k = 255, which would make the divisor zero, so its other inks are set
            // to 0.
            const auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
            JSAMPLE* p = &row[static_cast<std::size_t>(x) * 4];
            p[0] = static_cast<JSAMPLE>(255 - ink(qRed(rgb)));
            p[1] = static_cast<JSAMPLE>(255 - ink(qGreen(rgb)));
            p[2] = static_cast<JSAMPLE>(255 - ink(qBlue(rgb)));
            p[3] = static_cast<JSAMPLE>(255 - k);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Finishing writes the buffered rest of the data and the end marker through `out`, so the file
    // is closed only after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

void runFfmpeg(const std::vector<std::string>& args)
{
    test::requireFixtureTool(test::FixtureTool::ffmpeg);
    // -nostdin keeps ffmpeg from reading the test's own input, -y lets it replace a file without
    // asking, and the log level leaves only errors in the output shown on failure.
    std::vector<std::string> all = {"-nostdin", "-y", "-loglevel", "error"};
    all.insert(all.end(), args.begin(), args.end());
    const test::ToolResult run = test::runTool("/usr/bin/ffmpeg", all);
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

// A half-second movie of a still picture; `rotate` is the clockwise turn a player applies, written
// by ExifTool as the track matrix a phone writes.
void makeMovie(const std::filesystem::path& file, const QImage& stored, int rotate)
{
    const std::filesystem::path still = file.string() + ".png";
    save(stored, still, "PNG");
    // A looped still has no end of its own, so -t is what stops the encoder. At 10 pictures a
    // second, half a second gives five identical frames.
    runFfmpeg({"-loop", "1", "-i", still.string(), "-t", "0.5", "-r", "10", "-c:v", "mpeg4", "-q:v", "2",
               "-pix_fmt", "yuv420p", file.string()});
    if (rotate != 0) {
        test::tagWithExiftool(file, {"-Rotation=" + std::to_string(rotate)});
    }
}

// Each test gets a new fixture object, so it starts with a renderer of its own and no test sees
// what another one left in the cache.
class RendererFiles : public ::testing::Test
{
protected:
    // Declared before the renderer, and so destroyed after it.
    TempDir dir;
    PhotoRenderer renderer;
};

TEST_F(RendererFiles, JpegsOfEveryOrientationStandUpright)
{
    const QImage upright = uprightPicture(160, 120);
    std::vector<std::string> exiftool = {"-overwrite_original"};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto file = dir / ("orientation-" + std::to_string(orientation) + ".jpg");
        save(storedFor(upright, orientation), file, "JPG");
        if (orientation > 1) {
            // The # makes ExifTool take the value as a number. -execute ends one command and
            // starts the next, so one process tags seven files with different values, and
            // -overwrite_original is repeated because options don't carry over to the next
            // command.
            exiftool.insert(exiftool.end(), {"-Orientation#=" + std::to_string(orientation), file.string(),
                                             "-execute", "-overwrite_original"});
        }
    }
    test::requireFixtureTool(test::FixtureTool::exiftool);
    ASSERT_EQ(test::runExiftool(exiftool).exitCode, 0);

    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const auto file = dir / ("orientation-" + std::to_string(orientation) + ".jpg");
        // This checks the fixture itself before the renderer is judged by it. The first file was
        // never tagged, so a missing value counts as 1.
        ASSERT_EQ(readImageProperties(file)->orientation.value_or(1), orientation);
        // The limit applies to the longer side: 160 becomes 80 and 120 becomes 60. For
        // orientations 5 to 8 the stored file is 120 x 160, so leaving out the turn fails on the
        // size already.
        expectUpright(thumbnailOf(renderer, file, 80), QSize(80, 60));
        expectUpright(exportOf(renderer, file), QSize(160, 120));
    }
}

struct StillCase
{
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    QSize fullSize;
    // The limit on the longer side. 100 makes 160 x 120 into 100 x 75, while 600 is above the
    // picture's own size and must not enlarge it.
    int maxPixel;
    QSize thumbnailSize;
};

TEST_F(RendererFiles, EveryStillFormatGivesUprightThumbnailAndExport)
{
    const std::vector<StillCase> cases = {
        {"photo.heic", [](const auto& f) { test::makeHeic(f, 160, 120); }, {160, 120}, 100, {100, 75}},
        {"cmyk.jpg",
         [](const auto& f) { makeCmykJpeg(f, uprightPicture(160, 120)); },
         {160, 120},
         40,
         {40, 30}},
        {"wide.tif",
         [](const auto& f) {
             // Four channels of 16 bits. The file is read back below and must still be 64 bits
             // deep, or this case would pass on an ordinary 8-bit picture.
             const QImage wide = uprightPicture(160, 120).convertToFormat(QImage::Format_RGBX64);
             save(wide, f, "TIFF");
             ASSERT_EQ(QImage(QString::fromStdString(f.string())).depth(), 64);
         },
         {160, 120},
         80,
         {80, 60}},
        {"small.jpg",
         [](const auto& f) { save(uprightPicture(160, 120), f, "JPG"); },
         {160, 120},
         600,
         {160, 120}},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        c.make(file);
        expectUpright(thumbnailOf(renderer, file, c.maxPixel), c.thumbnailSize);
        expectUpright(exportOf(renderer, file), c.fullSize);
    }
}

TEST_F(RendererFiles, CmykJpegKeepsItsColours)
{
    const auto file = dir / "cmyk.jpg";
    makeCmykJpeg(file, uprightPicture(64, 48));
    // At 64 the thumbnail isn't reduced, so (48, 40) lies in the plain fill, right of and below
    // the 32 x 12 bar. Samples read without undoing the inversion would give a red of 0 here, far
    // outside the tolerance.
    const QColor color = thumbnailOf(renderer, file, 64).pixelColor(48, 40);
    EXPECT_NEAR(color.red(), 200, 12);
    EXPECT_NEAR(color.green(), 60, 12);
    EXPECT_NEAR(color.blue(), 40, 12);
}

TEST_F(RendererFiles, RawIsDevelopedFromTheSensorNotItsPreview)
{
    const auto file = dir / "camera.dng";
    test::DngFixture dng;
    dng.width = 64;
    dng.height = 48;
    dng.withPreview = true; // a 32 x 24 preview that must not be used
    test::makeDng(file, dng);
    const QImage thumbnail = thumbnailOf(renderer, file, 600);
    ASSERT_FALSE(thumbnail.isNull());
    // A thumbnail made from the preview would be 32 on its longer side, so the side alone tells
    // which picture was used.
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 64);
    const QImage full = exportOf(renderer, file);
    EXPECT_EQ(std::max(full.width(), full.height()), 64);
    // The fixture's colour is an orange-brown: red clearly over blue after development.
    const QColor centre = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() * 3 / 4);
    EXPECT_GT(centre.red(), centre.blue() + 30);
}

TEST_F(RendererFiles, PngTransparencyIsKeptInThumbnailsAndLaidOnWhiteInExports)
{
    const auto file = dir / "alpha.png";
    QImage picture = uprightPicture(64, 48, QImage::Format_ARGB32);
    // Only the bottom right quarter is cleared, which leaves the bar and the three corners that
    // expectUpright probes untouched.
    for (int y = 24; y < 48; ++y) {
        for (int x = 32; x < 64; ++x) {
            // The cleared pixels are black underneath, so an export that merely dropped the alpha
            // channel would show black where white is expected.
            picture.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    save(picture, file, "PNG");
    const QImage thumbnail = thumbnailOf(renderer, file, 64);
    ASSERT_TRUE(thumbnail.hasAlphaChannel());
    EXPECT_EQ(qAlpha(thumbnail.pixel(56, 40)), 0);
    EXPECT_EQ(qAlpha(thumbnail.pixel(8, 40)), 255);
    const QImage exported = exportOf(renderer, file);
    expectUpright(exported, QSize(64, 48));
    EXPECT_TRUE(isWhite(exported.pixel(56, 40)));
}

TEST_F(RendererFiles, VideosGiveTheirFirstFrameUpright)
{
    // A portrait clip as phones store it: landscape pictures with a clockwise turn for the player.
    const QImage portrait = uprightPicture(48, 64);
    const auto mp4 = dir / "portrait.mp4";
    // The 48 x 64 picture is stored as 64 x 48, and the clockwise 90 undoes the 270. Without that
    // turn the thumbnail would be 32 x 24 instead of 24 x 32.
    makeMovie(mp4, portrait.transformed(QTransform().rotate(270)), 90);
    expectUpright(thumbnailOf(renderer, mp4, 32, true), QSize(24, 32));

    const auto mov = dir / "clip.mov";
    makeMovie(mov, uprightPicture(64, 48), 0);
    expectUpright(thumbnailOf(renderer, mov, 600, true), QSize(64, 48));
    // The export is for photos: a movie is not an image file.
    EXPECT_THROW(renderer.exportEditedJPEG(mov, {}).result(), CatalogError);
}

TEST_F(RendererFiles, DamagedEmptyFramelessAndVanishedFilesGiveNothing)
{
    const auto good = dir / "good.jpg";
    save(uprightPicture(160, 120), good, "JPG");
    const auto truncated = dir / "truncated.jpg";
    // The last third of the bytes is cut off. A decoder may still deliver the rows it has, and
    // such a partial picture must not come back as a thumbnail or an export.
    test::writeTruncatedCopy(good, truncated, std::filesystem::file_size(good) * 2 / 3);
    const auto empty = dir / "empty.jpg";
    test::writeFile(empty, "");
    const auto soundOnly = dir / "sound.m4a";
    test::VideoFixture sound;
    sound.withVideo = false;
    sound.seconds = 0.3;
    test::makeVideo(soundOnly, sound);
    const auto noFrames = dir / "no-frames.mp4";
    // Zero frames are asked for, so unlike the sound file this one is about a video stream with
    // nothing in it to show.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "0", "-c:v", "mpeg4",
               noFrames.string()});
    const auto vanished = dir / "vanished.jpg";
    save(uprightPicture(160, 120), vanished, "JPG");
    std::filesystem::remove(vanished);

    for (const auto& [file, video] : std::vector<std::pair<std::filesystem::path, bool>>{
             {truncated, false}, {empty, false}, {vanished, false}, {soundOnly, true}, {noFrames, true}}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_TRUE(thumbnailOf(renderer, file, 80, video).isNull());
        if (!video) {
            // The exception is caught by hand because its case is checked as well as its type.
            // ADD_FAILURE marks a call that returns normally.
            try {
                renderer.exportEditedJPEG(file, {}).result();
                ADD_FAILURE() << "exported";
            } catch (const CatalogError& error) {
                EXPECT_EQ(error.errorCase(), CatalogError::Case::format);
            }
        }
    }
    // A failure kept in the cache would answer the repeated request below, which has the same path
    // and size, with nothing.
    EXPECT_EQ(renderer.cache().count(), 0u);

    // A later request tries again: the file is whole now.
    std::filesystem::copy_file(good, truncated, std::filesystem::copy_options::overwrite_existing);
    expectUpright(thumbnailOf(renderer, truncated, 80), QSize(80, 60));
}

TEST_F(RendererFiles, ExportHasFullResolutionTheEditsAndNoMetadata)
{
    const auto file = dir / "large.jpg";
    save(uprightPicture(4000, 3000), file, "JPG");
    // The tags give the export something to lose; without them the searches below would pass on
    // any output.
    test::tagWithExiftool(
        file, {"-EXIF:DateTimeOriginal=2023:07:14 18:05:09", "-GPSLatitude=19.4", "-GPSLatitudeRef=N"});
    Adjustments square;
    square.cropSquare = true;
    const QByteArray bytes = renderer.exportEditedJPEG(file, square).result();
    const QImage exported = QImage::fromData(bytes, "JPG");
    EXPECT_EQ(exported.size(), QSize(3000, 3000));
    // The length is given because the identifier of an EXIF segment ends in two zero bytes, which
    // would otherwise end the string early. The search for the date also covers metadata stored as
    // plain text elsewhere.
    EXPECT_EQ(bytes.indexOf(QByteArray("Exif\0\0", 6)), -1);
    EXPECT_EQ(bytes.indexOf("2023:07:14"), -1);

    // A turn and the crop: a square turned clockwise, so the bar now runs down the right edge.
    square.quarterTurns = 1;
    const QImage turned = exportOf(renderer, file, square);
    ASSERT_EQ(turned.size(), QSize(3000, 3000));
    // The clockwise turn takes (x, y) of the square to (2999 - y, x), so this pixel comes from
    // (1000, 9) in the bar and the next one from (1000, 2989), far below it. Without the turn this
    // pixel would lie under the 750 rows of the bar.
    EXPECT_TRUE(isWhite(turned.pixel(2990, 1000)));
    EXPECT_FALSE(isWhite(turned.pixel(10, 1000)));
}

} // namespace
} // namespace ulv
