/*
 * Makes small image files on disk and checks what readImageProperties, decodeThumbnail and
 * decodesThumbnail answer for them. The pictures come from Qt or the support builders, and the
 * metadata mostly from ExifTool or raw DNG fields, so expected values are set apart from the code
 * that reads them. A file is written first, then tagged, then read, because the tagging needs a
 * finished file to rewrite. Each test works in its own temporary folder, so tests share no state
 * and run in any order. Damaged, cut and mistyped files are covered next to good ones, and the
 * last test compares parallel answers with serial ones.
 */
#include "platform/ImageMetadata.h"

#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace ulv {
namespace {

using test::DngFixture;
using test::TempDir;
using test::TiffField;

// Everything the image table of the catalog reads, written with ExifTool as a camera would.
const std::vector<std::string> kCameraTags = {
    "-EXIF:DateTimeOriginal=2023:07:14 18:05:09",
    "-EXIF:OffsetTimeOriginal=-05:00",
    "-EXIF:Make=Canon",
    "-EXIF:Model=EOS R5",
    "-EXIF:LensModel=RF24-70mm F2.8 L IS USM",
    "-EXIF:FNumber=2.8",
    "-EXIF:ExposureTime=1/250",
    "-EXIF:ISO=400",
    "-EXIF:FocalLength=35",
    "-EXIF:GPSLatitude=33.5",
    "-EXIF:GPSLatitudeRef=S",
    "-EXIF:GPSLongitude=70.25",
    "-EXIF:GPSLongitudeRef=W",
    "-EXIF:Orientation#=6",
};

// One file format for the parameterized test. The test tags whatever make has written, so a single
// set of expected camera values serves all rows and only the thumbnail size varies.
struct KindCase
{
    // Becomes part of the GoogleTest test name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    const char* fileName;
    // Writes the untouched picture at the given path. It runs before the tagging, which would
    // otherwise have no file to work on.
    std::function<void(const std::filesystem::path&)> make;
    // Orientation 6 turns 64x48 into a 24x32 thumbnail; libheif shows a HEIC as its own boxes say
    // and leaves the Exif orientation to the caller.
    QSize thumbnail;
};

// Writes a 64x48 picture through Qt's own encoder for the format. It returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves only this helper: the calling test goes on
// and fails again when it reads the file.
void saveWithQt(const std::filesystem::path& file, const char* format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    // A new QImage has uninitialized pixels, so without the fill the encoded content would change
    // from run to run.
    image.fill(QColor(90, 90, 200));
    // The format is passed explicitly, so the file's suffix does not choose the encoder. save()
    // returns false when Qt has no plugin for the format.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format));
}

std::string caseName(const testing::TestParamInfo<KindCase>& param)
{
    return param.param.name;
}

class ImagePropertiesByKind : public testing::TestWithParam<KindCase>
{
protected:
    // GoogleTest builds a new fixture object for each parameter, so every format gets an empty
    // folder that lives as long as its test.
    TempDir m_dir;
};

// Size and orientation are reported apart: the pixel size stays 64x48 as stored while orientation
// says 6, and only the thumbnail is turned. A caller that wants the displayed size has to combine
// the two.
TEST_P(ImagePropertiesByKind, readsCameraValuesPositionSizeAndOrientation)
{
    const KindCase& kind = GetParam();
    const std::filesystem::path file = m_dir / kind.fileName;
    kind.make(file);
    test::tagWithExiftool(file, kCameraTags);

    const std::optional<ImageProperties> properties = readImageProperties(file);
    // Fatal on purpose, since the lines below dereference the optional.
    ASSERT_TRUE(properties.has_value());
    // Comparing an optional with a plain value is true only when it holds that value, so an absent
    // field fails here as well.
    EXPECT_EQ(properties->dateTimeOriginal, "2023:07:14 18:05:09");
    EXPECT_EQ(properties->offsetTimeOriginal, "-05:00");
    EXPECT_EQ(properties->make, "Canon");
    EXPECT_EQ(properties->model, "EOS R5");
    EXPECT_EQ(properties->lensModel, "RF24-70mm F2.8 L IS USM");
    // EXPECT_DOUBLE_EQ takes plain doubles, so presence is asserted before the value is taken out.
    // It tolerates a few units in the last place, which suits values divided out of fractions such
    // as 1/250.
    ASSERT_TRUE(properties->fNumber.has_value());
    EXPECT_DOUBLE_EQ(*properties->fNumber, 2.8);
    ASSERT_TRUE(properties->exposureTime.has_value());
    EXPECT_DOUBLE_EQ(*properties->exposureTime, 1.0 / 250);
    EXPECT_EQ(properties->isoSpeed, 400.0);
    EXPECT_EQ(properties->focalLength, 35.0);
    ASSERT_TRUE(properties->gpsLatitude.has_value());
    ASSERT_TRUE(properties->gpsLongitude.has_value());
    // Degrees come back positive and the hemisphere stays in its own field, so the sign is up to
    // the caller: 33.5 with S and 70.25 with W mean -33.5 and -70.25.
    EXPECT_NEAR(*properties->gpsLatitude, 33.5, 1e-9);
    EXPECT_NEAR(*properties->gpsLongitude, 70.25, 1e-9);
    EXPECT_EQ(properties->gpsLatitudeRef, "S");
    EXPECT_EQ(properties->gpsLongitudeRef, "W");
    EXPECT_EQ(properties->pixelWidth, 64);
    EXPECT_EQ(properties->pixelHeight, 48);
    EXPECT_EQ(properties->orientation, 6);

    // The 32 bounds the longer side. Turned upright, 64x48 is 48x64, and the scale 32/64 makes it
    // 24x32; left unturned, the same scale gives 32x24.
    const QImage thumbnail = decodeThumbnail(file, 32);
    EXPECT_EQ(thumbnail.size(), kind.thumbnail);
    EXPECT_TRUE(decodesThumbnail(file));
}

// The heic and avif rows call makeHeic with the same size, so the path's suffix is all that tells
// the two apart.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImagePropertiesByKind,
    testing::Values(
        KindCase{"jpeg", "a.jpg", [](const auto& file) { test::makeJpeg(file, 64, 48); }, QSize(24, 32)},
        KindCase{"png", "a.png", [](const auto& file) { test::makePng(file, 64, 48); }, QSize(24, 32)},
        KindCase{"tiff", "a.tif", [](const auto& file) { saveWithQt(file, "TIFF"); }, QSize(24, 32)},
        KindCase{"webp", "a.webp", [](const auto& file) { saveWithQt(file, "WEBP"); }, QSize(24, 32)},
        KindCase{"heic", "a.heic", [](const auto& file) { test::makeHeic(file, 64, 48); }, QSize(32, 24)},
        KindCase{"avif", "a.avif", [](const auto& file) { test::makeHeic(file, 64, 48); }, QSize(32, 24)},
        // The pixel size is the sensor image's (64x48), not the 32x24 preview's.
        KindCase{"dng", "a.dng", [](const auto& file) { test::makeDng(file); }, QSize(24, 32)}),
    caseName);

// Takes its values from the fixture's fields instead of ExifTool, and leaves some unset to see
// that they stay absent.
TEST(ImageProperties, dngWrittenByOurselvesCarriesItsOwnValues)
{
    TempDir dir;
    DngFixture dng;
    dng.make = "Pentax";
    dng.model = "K-1";
    dng.dateTimeOriginal = "2021:02:03 04:05:06";
    // Numerator and denominator, as Exif stores fractions: 56/10 must read back as 5.6, 1/8 as
    // 0.125 and 50/1 as 50.
    dng.fNumber = {{56, 10}};
    dng.exposureTime = {{1, 8}};
    dng.focalLength = {{50, 1}};
    dng.iso = 3200;
    // Signed latitude and longitude. The file keeps magnitude and hemisphere apart, so -3.7038 is
    // expected back as 3.7038 with W.
    dng.gps = {{40.4168, -3.7038}};
    // Differs from the 64x48 used elsewhere, so a size that did not come from this file would
    // show.
    dng.width = 80;
    dng.height = 60;
    test::makeDng(dir / "b.dng", dng);

    const std::optional<ImageProperties> properties = readImageProperties(dir / "b.dng");
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->make, "Pentax");
    EXPECT_EQ(properties->model, "K-1");
    EXPECT_EQ(properties->dateTimeOriginal, "2021:02:03 04:05:06");
    // Exact equality holds because 56.0 / 10 rounds to the same double as the literal 5.6, and 1/8
    // and 50 are exact in binary.
    EXPECT_EQ(properties->fNumber, 5.6);
    EXPECT_EQ(properties->exposureTime, 0.125);
    EXPECT_EQ(properties->focalLength, 50.0);
    EXPECT_EQ(properties->isoSpeed, 3200.0);
    // value_or(0) turns a missing position into a failed comparison instead of a read of an empty
    // optional. The tolerance covers the rounding of the stored fractions.
    EXPECT_NEAR(properties->gpsLatitude.value_or(0), 40.4168, 1e-6);
    EXPECT_NEAR(properties->gpsLongitude.value_or(0), 3.7038, 1e-6);
    EXPECT_EQ(properties->gpsLatitudeRef, "N");
    EXPECT_EQ(properties->gpsLongitudeRef, "W");
    EXPECT_EQ(properties->pixelWidth, 80);
    EXPECT_EQ(properties->pixelHeight, 60);
    EXPECT_EQ(properties->orientation, 1);
    // Fields the fixture never set must be absent, not empty strings.
    EXPECT_FALSE(properties->offsetTimeOriginal.has_value());
    EXPECT_FALSE(properties->lensModel.has_value());

    // ExifTool, which reads and rewrites capture dates, understands the file too.
    const test::ToolResult read =
        test::runExiftool({"-s3", "-EXIF:DateTimeOriginal", (dir / "b.dng").string()});
    EXPECT_EQ(read.exitCode, 0);
    // With -s3 ExifTool prints the bare value without a tag name, followed by a newline.
    EXPECT_EQ(read.output, "2021:02:03 04:05:06\n");
}

// One unusable number must cost only its own field, not its neighbours or the whole result.
TEST(ImageProperties, brokenNumbersAreAbsentAndTheRestIsKept)
{
    TempDir dir;
    const auto file = dir / "broken.jpg";
    test::makeJpeg(file, 64, 48);
    // ExifTool writes "inf" as 1/0 and "undef" as 0/0.
    test::tagWithExiftool(file, {"-EXIF:Make=Nikon", "-EXIF:FNumber=inf", "-EXIF:ExposureTime=undef",
                                 "-EXIF:FocalLength=inf", "-EXIF:GPSLatitude=undef", "-EXIF:GPSLatitudeRef=N",
                                 "-EXIF:GPSLongitude=3", "-EXIF:GPSLongitudeRef=E"});

    const std::optional<ImageProperties> properties = readImageProperties(file);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->make, "Nikon");
    // A plain floating-point division would give infinity for 1/0 and NaN for 0/0, and the field
    // would count as present.
    EXPECT_FALSE(properties->fNumber.has_value());
    EXPECT_FALSE(properties->exposureTime.has_value());
    EXPECT_FALSE(properties->focalLength.has_value());
    // The latitude has its N reference, so it is the 0/0 that makes it absent. The longitude is
    // judged separately and survives.
    EXPECT_FALSE(properties->gpsLatitude.has_value());
    EXPECT_EQ(properties->gpsLongitude, 3.0);
}

// A GPS degree value counts only with its hemisphere: read without it, a photo of Sydney (33.87 S,
// 151.21 E) would be placed at 33.87 N, in the Pacific.
struct GpsReferenceCase
{
    const char* name;
    std::vector<std::string> tags;
    // std::nullopt means the reader must report no value at all on this axis.
    std::optional<double> latitude;
    std::optional<double> longitude;
};

class GpsReferences : public testing::TestWithParam<GpsReferenceCase>
{};

TEST_P(GpsReferences, aDegreeWithoutItsHemisphereIsAbsent)
{
    TempDir dir;
    const auto file = dir / "sydney.jpg";
    test::makeJpeg(file, 64, 48);
    test::tagWithExiftool(file, GetParam().tags);

    const std::optional<ImageProperties> properties = readImageProperties(file);
    ASSERT_TRUE(properties.has_value());
    // Presence is compared on its own, because the next line puts 0 for a missing value on both
    // sides and could not tell "absent" from a real 0 degrees.
    EXPECT_EQ(properties->gpsLatitude.has_value(), GetParam().latitude.has_value());
    EXPECT_NEAR(properties->gpsLatitude.value_or(0), GetParam().latitude.value_or(0), 1e-6);
    EXPECT_EQ(properties->gpsLongitude.has_value(), GetParam().longitude.has_value());
    EXPECT_NEAR(properties->gpsLongitude.value_or(0), GetParam().longitude.value_or(0), 1e-6);
}

// Each axis is judged alone: without the latitude reference the longitude 151.2093 still counts,
// and the other way round. In the last row the # makes ExifTool store the letter unconverted; X is
// no hemisphere, and N is none for a longitude.
INSTANTIATE_TEST_SUITE_P(
    Hemispheres, GpsReferences,
    testing::Values(GpsReferenceCase{"both",
                                     {"-EXIF:GPSLatitude=33.8688", "-EXIF:GPSLatitudeRef=S",
                                      "-EXIF:GPSLongitude=151.2093", "-EXIF:GPSLongitudeRef=E"},
                                     33.8688,
                                     151.2093},
                    GpsReferenceCase{"noLatitudeRef",
                                     {"-EXIF:GPSLatitude=33.8688", "-EXIF:GPSLongitude=151.2093",
                                      "-EXIF:GPSLongitudeRef=E"},
                                     std::nullopt,
                                     151.2093},
                    GpsReferenceCase{"noLongitudeRef",
                                     {"-EXIF:GPSLatitude=33.8688", "-EXIF:GPSLatitudeRef=S",
                                      "-EXIF:GPSLongitude=151.2093"},
                                     33.8688,
                                     std::nullopt},
                    GpsReferenceCase{"unknownRefs",
                                     {"-EXIF:GPSLatitude=33.8688", "-EXIF:GPSLatitudeRef#=X",
                                      "-EXIF:GPSLongitude=151.2093", "-EXIF:GPSLongitudeRef#=N"},
                                     std::nullopt,
                                     std::nullopt}),
    [](const testing::TestParamInfo<GpsReferenceCase>& param) { return std::string(param.param.name); });

TEST(ImageProperties, valuesOfTheWrongTypeAreAbsentAndTextsAreCleaned)
{
    TempDir dir;
    DngFixture dng;
    // Exif defines orientations 1 to 8, so 9 has no meaning.
    dng.orientation = 9;
    // Raw fields with a chosen tag and type, which allows mismatches such as text where Exif
    // expects a number.
    dng.exifFields = {
        TiffField::ascii(0x829D, "2.8"),                           // FNumber as text
        TiffField::ascii(0x8827, "400"),                           // ISO as text
        TiffField::signedRationals(0x829A, {{-1, 0}}),             // ExposureTime, zero denominator
        TiffField::rationals(0x920A, {{35, 1}}),                   // FocalLength, fine
        TiffField::shorts(0x9003, {2023}),                         // DateTimeOriginal as a number
        TiffField::ascii(0x9011, std::string("+02:00  \0\0", 10)), // padded
        TiffField::ascii(0xA434, "Objetivo \xE9tico"),             // Latin-1, not UTF-8
    };
    test::makeDng(dir / "odd.dng", dng);

    const std::optional<ImageProperties> properties = readImageProperties(dir / "odd.dng");
    ASSERT_TRUE(properties.has_value());
    EXPECT_FALSE(properties->fNumber.has_value());
    EXPECT_FALSE(properties->isoSpeed.has_value());
    EXPECT_FALSE(properties->exposureTime.has_value());
    EXPECT_EQ(properties->focalLength, 35.0);
    EXPECT_FALSE(properties->dateTimeOriginal.has_value());
    // The stored text is ten bytes: six characters, two spaces and two NULs. The fixture passes
    // the length because a string built from the bare literal would end at the first NUL. Both
    // kinds of padding must go.
    EXPECT_EQ(properties->offsetTimeOriginal, "+02:00");
    // The lone byte E9 is not valid UTF-8 before a "t", so it becomes U+FFFD, encoded as EF BF BD,
    // and the rest of the text is kept.
    EXPECT_EQ(properties->lensModel, "Objetivo \xEF\xBF\xBDtico");
    // Accepts an absent orientation or an explicit 1; passing the 9 through would fail.
    EXPECT_EQ(properties->orientation.value_or(1), 1);
}

TEST(ImageThumbnail, rawWithoutPreviewIsDevelopedFromTheSensorData)
{
    TempDir dir;
    DngFixture dng;
    // With no embedded preview to fall back on, the thumbnail can come only from the sensor data.
    dng.withPreview = false;
    dng.orientation = 6;
    test::makeDng(dir / "sensor.dng", dng);

    const QImage thumbnail = decodeThumbnail(dir / "sensor.dng", 32);
    // The developed picture must be turned exactly once: 64x48 becomes 48x64 and then 24x32. No
    // turn, or a second one, would give a landscape size.
    EXPECT_EQ(thumbnail.size(), QSize(24, 32));
    const std::optional<ImageProperties> properties = readImageProperties(dir / "sensor.dng");
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->pixelWidth, 64);
    EXPECT_EQ(properties->pixelHeight, 48);
}

// LibRaw describes a Super CCD sensor (older Fujifilm cameras) by its layout turned 45 degrees; the
// picture is the size LibRaw develops it at (checked against a full development of the fixture).
TEST(ImageProperties, rafReportsThePicturesSizeNotTheSensorsLayout)
{
    TempDir dir;
    // The ordinary sensor is the control: its 64x48 must come through unchanged by the handling of
    // the turned layout. Both rounds write to the same path.
    for (const auto& [superCcd, width, height] : {std::tuple{true, 32, 45}, std::tuple{false, 64, 48}}) {
        SCOPED_TRACE(superCcd ? "Super CCD" : "ordinary");
        test::makeRaf(dir / "foto.raf", {.superCcd = superCcd});
        const std::optional<ImageProperties> properties = readImageProperties(dir / "foto.raf");
        ASSERT_TRUE(properties.has_value());
        EXPECT_EQ(properties->model, "FinePix Prueba");
        EXPECT_EQ(properties->pixelWidth, width);
        EXPECT_EQ(properties->pixelHeight, height);
    }
}

// A CR3 cut short (a copy interrupted inside its image data) is refused whole by exiv2, while LibRaw
// still opens it; its camera values come from the file's own Exif blocks, not from LibRaw's names
// ("EOS R5" without its make).
TEST(ImageProperties, cr3ThatExiv2RefusesKeepsItsOwnModelTag)
{
    TempDir dir;
    // The returned offset marks the start of the image data, so a cut 100 bytes after it keeps
    // everything that comes before the image data and loses nearly all the rest.
    const std::size_t dataStart = test::makeCr3(dir / "whole.cr3");
    test::writeTruncatedCopy(dir / "whole.cr3", dir / "cut.cr3", dataStart + 100);
    // The same expectations run on both files, so the cut copy must answer just as the whole one
    // does.
    for (const char* name : {"whole.cr3", "cut.cr3"}) {
        SCOPED_TRACE(name);
        const std::optional<ImageProperties> properties = readImageProperties(dir / name);
        ASSERT_TRUE(properties.has_value());
        EXPECT_EQ(properties->make, "Canon");
        EXPECT_EQ(properties->model, "Canon EOS R5");
        EXPECT_EQ(properties->dateTimeOriginal, "2023:07:14 18:05:09");
        EXPECT_EQ(properties->fNumber, 2.8);
        EXPECT_EQ(properties->pixelWidth, 64);
        EXPECT_EQ(properties->pixelHeight, 48);
    }
}

// The limit applies to the longer side and the ratio is kept: 400x100 at 32 gives 32x8, and at 200
// gives 200x50. The 20x10 picture already fits in 32 and keeps its size.
TEST(ImageThumbnail, fitsTheRequestedSizeWithoutEnlarging)
{
    TempDir dir;
    test::makeJpeg(dir / "wide.jpg", 400, 100);
    test::makeJpeg(dir / "small.jpg", 20, 10);
    EXPECT_EQ(decodeThumbnail(dir / "wide.jpg", 32).size(), QSize(32, 8));
    EXPECT_EQ(decodeThumbnail(dir / "wide.jpg", 200).size(), QSize(200, 50));
    EXPECT_EQ(decodeThumbnail(dir / "small.jpg", 32).size(), QSize(20, 10));
}

// Files that are not images at all give neither properties nor a thumbnail.
TEST(ImageProperties, unreadableFilesGiveNothing)
{
    TempDir dir;
    test::writeFile(dir / "empty.jpg", "");
    test::writeFile(dir / "notes.jpg", "Lista de la compra: pan, leche.\n");
    test::writeFile(dir / "notes.heic", "Lista de la compra: pan, leche.\n");
    test::writeFile(dir / "notes.dng", "Lista de la compra: pan, leche.\n");
    // missing.jpg is never written: a path with no file must give the same empty answers, without
    // an exception.
    for (const char* name : {"empty.jpg", "notes.jpg", "notes.heic", "notes.dng", "missing.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readImageProperties(dir / name).has_value());
        EXPECT_FALSE(decodesThumbnail(dir / name));
    }
}

// A file cut short still shows its header, so it has properties, but it must not pass the decoding
// check: Qt's JPEG reader would return the picture with a grey lower part and report success, also
// when an end-of-image marker follows the cut.
TEST(ImageThumbnail, truncatedFilesOpenButDoNotDecode)
{
    TempDir dir;
    test::makeJpeg(dir / "whole.jpg", 600, 400, QColor(10, 200, 30));
    // Gives the JPEG a value to look for after the cut; Exif sits near the start of the file,
    // ahead of the picture data.
    test::tagWithExiftool(dir / "whole.jpg", {"-EXIF:Make=Canon"});
    test::makePng(dir / "whole.png", 600, 400);
    test::makeHeic(dir / "whole.heic", 128, 96);
    for (const char* name : {"whole.jpg", "whole.png", "whole.heic"}) {
        const std::filesystem::path whole = dir / name;
        const std::filesystem::path cut = dir / (std::string("cut-") + name);
        // Shows that the whole file decodes, since otherwise a refusal of the cut copy would prove
        // nothing.
        ASSERT_TRUE(decodesThumbnail(whole)) << name;
        test::writeTruncatedCopy(whole, cut, std::filesystem::file_size(whole) * 3 / 4);
        SCOPED_TRACE(cut.filename().string());
        EXPECT_FALSE(decodesThumbnail(cut));
    }
    const std::string jpeg = test::readFile(dir / "whole.jpg");
    // FF D9 is the JPEG end-of-image marker, so this copy ends the way a complete file does
    // although a quarter of its bytes is gone.
    test::writeFile(dir / "cut-ended.jpg", jpeg.substr(0, jpeg.size() * 3 / 4) + "\xFF\xD9");
    EXPECT_FALSE(decodesThumbnail(dir / "cut-ended.jpg"));
    // Asks for the full 600 pixels and expects a null image, not a partly grey picture.
    EXPECT_TRUE(decodeThumbnail(dir / "cut-ended.jpg", 600).isNull());
    // This is the copy the loop above left behind.
    const std::optional<ImageProperties> cutJpeg = readImageProperties(dir / "cut-whole.jpg");
    ASSERT_TRUE(cutJpeg.has_value());
    EXPECT_EQ(cutJpeg->make, "Canon");
    EXPECT_EQ(cutJpeg->pixelWidth, 600);
}

// The picture limit is checked from the header the decoding reads, before any pixel is decoded.
TEST(ImageThumbnail, heifPastTheGivenPictureLimitIsRefused)
{
    TempDir dir;
    test::makeHeic(dir / "photo.heic", 128, 96);
    // The limit counts pixels and is inclusive: 128 * 96 = 12288 is accepted with a limit of 12288
    // and refused with 12287. Without the argument, the default limit lets this picture through.
    EXPECT_FALSE(decodeThumbnail(dir / "photo.heic", 32, 128 * 96).isNull());
    EXPECT_TRUE(decodeThumbnail(dir / "photo.heic", 32, 128 * 96 - 1).isNull());
    EXPECT_FALSE(decodeThumbnail(dir / "photo.heic", 32).isNull());
}

// The counterpart of the truncation test: a strict completeness check must not turn away files
// that are unusual but whole.
TEST(ImageThumbnail, completeJpegVariantsDecode)
{
    TempDir dir;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(120, 30, 160));

    // Several scans with tables between them.
    QImageWriter progressive(QString::fromStdString((dir / "progressive.jpg").string()), "jpeg");
    progressive.setProgressiveScanWrite(true);
    ASSERT_TRUE(progressive.write(picture));

    // Bytes after the end-of-image marker (an appended video, a maker trailer) do not matter.
    test::makeJpeg(dir / "plain.jpg", 300, 200);
    // FF also begins every JPEG marker, so this tail would mislead a check that looks for the end
    // of the picture from the end of the file.
    test::writeFile(dir / "trailer.jpg",
                    test::readFile(dir / "plain.jpg") + std::string(4096, '\xFF') + "TRAILER");

    // Content decides, not the name.
    std::filesystem::copy_file(dir / "plain.jpg", dir / "named.png");

    // One component only.
    ASSERT_TRUE(picture.convertToFormat(QImage::Format_Grayscale8)
                    .save(QString::fromStdString((dir / "grey.jpg").string()), "jpeg"));

    for (const char* name : {"progressive.jpg", "trailer.jpg", "named.png", "grey.jpg"}) {
        EXPECT_TRUE(decodesThumbnail(dir / name)) << name;
    }
    // The colour survives the decoding (within the encoder's loss).
    const QColor decoded = decodeThumbnail(dir / "progressive.jpg", 64).pixelColor(10, 10);
    // The picture has a single colour, so any pixel would do. JPEG is lossy, hence a margin of 6
    // out of 255 per channel.
    EXPECT_NEAR(decoded.red(), 120, 6);
    EXPECT_NEAR(decoded.green(), 30, 6);
    EXPECT_NEAR(decoded.blue(), 160, 6);
}

TEST(ImageMetadata, parallelCallsGiveTheSameAnswersAsSerialOnes)
{
    TempDir dir;
    test::makeJpeg(dir / "a.jpg", 64, 48);
    // XMP as well: exiv2 parses it with the XMP toolkit, whose set-up must happen once.
    std::vector<std::string> tags = kCameraTags;
    tags.push_back("-XMP-dc:Title=Prueba");
    test::tagWithExiftool(dir / "a.jpg", tags);
    test::makePng(dir / "b.png", 50, 40);
    test::makeHeic(dir / "c.heic", 64, 48);
    test::tagWithExiftool(dir / "c.heic", kCameraTags);
    test::makeDng(dir / "d.dng");
    // Together with d.dng this puts both ways to a raw thumbnail, embedded preview and developed
    // sensor data, under parallel load.
    DngFixture sensorOnly;
    sensorOnly.withPreview = false;
    test::makeDng(dir / "e.dng", sensorOnly);
    const std::vector<std::filesystem::path> files = {dir / "a.jpg", dir / "b.png", dir / "c.heic",
                                                      dir / "d.dng", dir / "e.dng"};

    // The serial answers, indexed like files. They are complete before any thread starts and are
    // only read afterwards, so they need no lock.
    std::vector<std::optional<ImageProperties>> expectedProperties;
    std::vector<QSize> expectedThumbnails;
    for (const auto& file : files) {
        expectedProperties.push_back(readImageProperties(file));
        expectedThumbnails.push_back(decodeThumbnail(file, 32).size());
        // If the serial read had failed, a parallel failure would match it and the test would pass
        // without checking anything.
        ASSERT_TRUE(expectedProperties.back().has_value()) << file;
    }

    // Atomic because all threads add to it; they only count, and the single check is made on the
    // main thread.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (std::size_t i = 0; i < files.size(); ++i) {
                    // Starts each thread at another file: thread 0 begins with file 0, thread 3
                    // with file 3, thread 6 with 6 % 5 = 1. Different formats are read at once,
                    // and with eight threads on five files some work on the same one.
                    const std::size_t k = (i + static_cast<std::size_t>(t)) % files.size();
                    // Properties are compared as a whole, thumbnails by size only.
                    if (readImageProperties(files[k]) != expectedProperties[k] ||
                        decodeThumbnail(files[k], 32).size() != expectedThumbnails[k]) {
                        ++mismatches;
                    }
                }
            }
        });
    }
    // All threads must end before the count is read and before the captured locals go away;
    // destroying a joinable std::thread would terminate the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace ulv
