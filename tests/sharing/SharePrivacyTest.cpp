// A private copy of a photo that carries everything a camera, a phone and a photo manager put into a
// file: a maker note, serial numbers and an owner in Exif, a named face region in XMP, IPTC texts, a
// comment, the location, an IFD1 thumbnail and an MPF preview of the untouched picture. Removed, none
// of it reaches the copy; kept, the copy carries the Exif, the location and the IPTC texts, but never
// the maker note, XMP, the comment segment or a picture of the untouched photo. The zone and the face
// are pixelated either way, and the copy is a valid JPEG.

#include "ShareTestSupport.h"

#include "sharing/ShareEngine.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

namespace ulv::sharing {
namespace {

using test::TempDir;

// These texts are searched for in the raw bytes or in exiftool's listing, so each must be
// distinctive enough not to turn up by chance. The serial is written to both the body and the lens
// tag, and the face name to both the XMP region and the XMP creator.
constexpr const char* kSerial = "SN-778899";
constexpr const char* kMakerSecret = "MAKER-SECRET-4411";
constexpr const char* kCopyright = "Derechos de Ana";
constexpr const char* kFaceName = "Ana Secreta";
constexpr const char* kComment = "Comentario privado";
constexpr const char* kIptcAuthor = "Fotografo Privado";
constexpr const char* kOwner = "Dueña Privada";
constexpr const char* kPreviewMark = "MPF-PREVIEW-SECRET";

// Overwrites `size` bytes at `at` with the value, lowest byte first: 0xB000 in two bytes becomes
// 00 B0. The string never grows, so the range must already exist, and `size` may be at most 4,
// since a longer shift of a 32-bit value is undefined.
void putLittle(std::string& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The preview a phone stores after the picture, announced by an MPF segment (CIPA DC-007): two
// images, the primary and a large thumbnail that still shows everything.
void addMpfPreview(const std::filesystem::path& file, const std::filesystem::path& workFolder)
{
    test::makeNoiseJpeg(workFolder / "preview.jpg", 160, 120);
    std::string preview = test::readFile(workFolder / "preview.jpg");
    // A JPEG comment segment whose length counts its own two bytes: the 18 characters of the mark
    // give 20. Only the low length byte is computed, so the mark may have at most 253 characters.
    // The explicit 3 keeps the zero byte in the string.
    const std::string comment =
        std::string("\xFF\xFE\x00", 3) + char(2 + std::strlen(kPreviewMark)) + kPreviewMark;
    // After the two-byte start marker, so the preview remains a readable JPEG.
    preview.insert(2, comment);

    std::string primary = test::readFile(file);
    // Two marker bytes, then 88 that the length field counts, itself included. In all 90: 8 up to
    // the MP header, 50 for the header and its directory, and two entries of 16.
    std::string segment(2 + 88, '\0');
    segment[0] = char(0xFF), segment[1] = char(0xE2);
    segment[2] = 0, segment[3] = char(88);
    // The length is given because both the identifier and the little-endian TIFF header end in a
    // zero byte. The "II" written here is why the numbers that follow go through putLittle, while
    // the segment's own length above is big-endian.
    segment.replace(4, 8, std::string("MPF\0II*\0", 8));
    const std::size_t tiff = 8; // the MP header, where every offset starts
    // The directory starts 8 bytes after the MP header and holds three fields of 12 bytes: tag,
    // type, count, and a value or an offset. With its count and the next-IFD offset it ends at 8 +
    // 2 + 36 + 4 = 50.
    putLittle(segment, tiff + 4, 8, 4);
    putLittle(segment, tiff + 8, 3, 2);
    const std::size_t entries = tiff + 10;
    putLittle(segment, entries + 0, 0xB000, 2), putLittle(segment, entries + 2, 7, 2),
        putLittle(segment, entries + 4, 4, 4), segment.replace(entries + 8, 4, "0100");
    putLittle(segment, entries + 12, 0xB001, 2), putLittle(segment, entries + 14, 4, 2),
        putLittle(segment, entries + 16, 1, 4), putLittle(segment, entries + 20, 2, 4);
    putLittle(segment, entries + 24, 0xB002, 2), putLittle(segment, entries + 26, 7, 2),
        putLittle(segment, entries + 28, 32, 4), putLittle(segment, entries + 32, 50, 4);
    // The next-IFD offset stays 0; the two MP entries follow at 50.
    // After the application segments: the Exif block holds a JPEG thumbnail of its own.
    std::size_t insertAt = 2;
    // Steps over each application segment by its marker and its big-endian length, which includes
    // the length bytes: a length of 16 moves on by 18. The size check keeps the four header bytes
    // inside the file.
    while (insertAt + 4 <= primary.size() && static_cast<unsigned char>(primary[insertAt + 1]) >= 0xE0 &&
           static_cast<unsigned char>(primary[insertAt + 1]) <= 0xEF) {
        insertAt += 2 + ((static_cast<unsigned char>(primary[insertAt + 2]) << 8) |
                         static_cast<unsigned char>(primary[insertAt + 3]));
    }
    // Inserted before the entries are filled in, because the sizes and the offset below must count
    // these 90 bytes. The later writes only overwrite, so primary.size() stays the same.
    primary.insert(insertAt, segment);
    const std::size_t mpHeader = insertAt + tiff;
    const std::size_t mpEntries = insertAt + tiff + 50;
    // Each entry holds attributes, size and offset, four bytes each, and four bytes left at zero.
    // The primary's offset also stays zero, as it begins the file.
    putLittle(primary, mpEntries + 0, 0x20030000, 4);
    putLittle(primary, mpEntries + 4, static_cast<std::uint32_t>(primary.size()), 4);
    putLittle(primary, mpEntries + 16, 0x00010001, 4);
    putLittle(primary, mpEntries + 20, static_cast<std::uint32_t>(preview.size()), 4);
    // Counted from the MP header and not from the start of the file: with a header at 20008 in a
    // primary of 100000 bytes the offset is 79992, which leads to byte 100000, where the preview
    // is appended.
    putLittle(primary, mpEntries + 24, static_cast<std::uint32_t>(primary.size() - mpHeader), 4);
    test::writeFile(file, primary + preview);
}

// Whether the copy drops or keeps the metadata; everything else in the test is the same for both
// cases.
struct KeepCase
{
    // Also the file name of the copy and the suffix of the test's name, so it must be unique and
    // made of letters, digits or underscores.
    const char* name;
    bool removeMetadata;
};

// GoogleTest finds this through the namespace of KeepCase; without it a failure would print the
// struct's raw bytes.
void PrintTo(const KeepCase& c, std::ostream* out)
{
    *out << c.name;
}

// Both cases read one source photo, built once for the suite. A test must leave private.jpg as it
// is and write its copy under its own name.
class PrivateCopy : public testing::TestWithParam<KeepCase>
{
protected:
    static void SetUpTestSuite()
    {
        test::requireFixtureTool(test::FixtureTool::exiftool);
        s_folder = new TempDir;
        const std::filesystem::path photo = *s_folder / "private.jpg";
        test::makeNoiseJpeg(photo, 900, 600);
        test::makeJpeg(*s_folder / "thumb.jpg", 160, 120);
        // The explicit 15 keeps the two zero bytes; as a plain C string the maker note would begin
        // with "Canon" and lose " serial ".
        test::writeFile(*s_folder / "maker.bin",
                        std::string("Canon\0\0 serial ", 15) + kMakerSecret + " owner");
        test::tagWithExiftool(
            photo, {"-Make=Canon",
                    "-Model=Canon EOS R5",
                    "-DateTimeOriginal=2024:05:01 10:11:12",
                    "-OffsetTimeOriginal=-06:00",
                    "-ExposureTime=1/250",
                    "-FNumber=4",
                    "-ISO=200",
                    "-LensModel=RF24-105mm F4 L IS USM",
                    std::string("-BodySerialNumber=") + kSerial,
                    std::string("-LensSerialNumber=") + kSerial,
                    std::string("-OwnerName=") + kOwner,
                    std::string("-Copyright=") + kCopyright,
                    "-Orientation#=1",
                    "-MakerNotes<=" + (*s_folder / "maker.bin").string(),
                    std::string("-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=900,H=600,Unit=pixel},"
                                "RegionList=[{Name=") +
                        kFaceName + ",Type=Face,Area={X=0.3,Y=0.3,W=0.2,H=0.2,Unit=normalized}}]}",
                    std::string("-XMP-dc:Creator=") + kFaceName,
                    std::string("-IPTC:By-line=") + kIptcAuthor,
                    std::string("-Comment=") + kComment,
                    "-GPSLatitude=19.43",
                    "-GPSLatitudeRef=N",
                    "-GPSLongitude=99.13",
                    "-GPSLongitudeRef=W",
                    "-ThumbnailImage<=" + (*s_folder / "thumb.jpg").string()});
        // Last, because the MPF entries record the length of the tagged file; tags that changed it
        // afterwards could leave the offset pointing beside the preview.
        addMpfPreview(photo, s_folder->path());
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    // Static because GoogleTest makes a new fixture object for each test. The suite owns it, from
    // SetUpTestSuite to TearDownTestSuite.
    static TempDir* s_folder;
};

TempDir* PrivateCopy::s_folder = nullptr;

TEST_P(PrivateCopy, CarriesNothingPrivateHidesZoneAndFaceAndValidates)
{
    const KeepCase& c = GetParam();
    const std::filesystem::path photo = *s_folder / "private.jpg";
    // The fixture really carries what the copy must not.
    const std::string source = test::readFile(photo);
    // Without these assertions the searches in the copy could succeed merely because the fixture
    // never held the secrets.
    for (const char* secret : {kSerial, kMakerSecret, kFaceName, kComment, kPreviewMark}) {
        ASSERT_NE(source.find(secret), std::string::npos) << secret;
    }
    const std::string sourceTags = test::runExiftool({"-a", "-G1", "-u", photo.string()}).output;
    for (const char* group : {"[IFD1]", "[MPF0]", "[IPTC]", "[XMP-mwg-rs]", "[GPS]", "Warning"}) {
        ASSERT_NE(sourceTags.find(group), std::string::npos) << group << "\n" << sourceTags;
    }

    // The face sits where the zone does not: the upper left; the zone covers the lower right.
    test::FakeFaceNetworks faces({{QRectF(0.1, 0.1, 0.2, 0.2), 0.9f}});
    ShareRequest request{
        photo, Adjustments{}, PhotoShareOptions{}, {{Uuid::random(), 0.6, 0.1, 0.3, 0.3}}, false};
    request.options.removeMetadata = c.removeMetadata;
    request.options.hideFaces = true;
    const ShareRender render = renderShareCopy(request, &faces);
    const std::filesystem::path copy = *s_folder / (std::string(c.name) + ".jpg");
    test::writeFile(copy, render.data);

    // The raw bytes are searched as well as the tags, since exiftool lists only what it
    // recognises. The serial is not among them: it may stay when the metadata is kept.
    for (const char* secret : {kMakerSecret, kFaceName, kComment, kPreviewMark}) {
        EXPECT_EQ(render.data.find(secret), std::string::npos) << "bytes of " << secret;
    }
    const std::string tags = test::runExiftool({"-a", "-G1", "-u", "-U", "-s", copy.string()}).output;
    // "[XMP" and "[MPF" are left open to match every subgroup, such as [XMP-dc] or [MPF0]. The
    // spaces in the comment's entry are those of exiftool's columns, so that other tags ending in
    // "Comment" do not match.
    for (const char* forbidden : {"MakerNote", "[XMP", "[File]          Comment", "[IFD1]", "[MPF", "Region",
                                  "ThumbnailImage", "PreviewImage", "ICC"}) {
        EXPECT_EQ(tags.find(forbidden), std::string::npos) << forbidden << "\n" << tags;
    }
    // Kept, what the photo says of itself goes along, its location included.
    const bool kept = !c.removeMetadata;
    for (const char* tag : {"Canon EOS R5", "DateTimeOriginal", "[GPS]", "GPSLatitude", kSerial, kOwner,
                            kCopyright, "[IPTC]", kIptcAuthor}) {
        // One comparison covers both cases: a missing tag fails when metadata is kept, a present
        // one when it is removed.
        EXPECT_EQ(tags.find(tag) != std::string::npos, kept) << tag << "\n" << tags;
    }
    if (kept) {
        EXPECT_NE(tags.find("Orientation                     : Horizontal (normal)"), std::string::npos)
            << tags;
        // The size in the Exif must be that of the copy, which here is still the fixture's 900 x
        // 600.
        EXPECT_NE(tags.find("ExifImageWidth                  : 900"), std::string::npos) << tags;
        EXPECT_NE(tags.find("ExifImageHeight                 : 600"), std::string::npos) << tags;
    } else {
        EXPECT_EQ(tags.find("[IFD0]"), std::string::npos) << tags;
    }

    const std::string validation = test::runExiftool({"-validate", "-warning", "-a", copy.string()}).output;
    EXPECT_EQ(validation.find("Error"), std::string::npos) << validation;
    // Exiftool sums up as OK only a file without errors or warnings, so this is stricter than the
    // search for "Error" above.
    EXPECT_NE(validation.find("Validate                        : OK"), std::string::npos) << validation;

    // Decoded from the written bytes and not taken from render.image, so the checks see what a
    // recipient would.
    const QImage pixels = QImage::fromData(QByteArray::fromStdString(render.data), "JPEG");
    EXPECT_GT(test::pixelatedShare(pixels, QRectF(0.6, 0.1, 0.3, 0.3)), 0.95) << "the zone";
    // The detector's box counts from the top and this area from the bottom: 1 - 0.1 - 0.2 = 0.7.
    // The zone needs no such turn.
    EXPECT_GT(test::pixelatedShare(pixels, QRectF(0.1, 0.7, 0.2, 0.2)), 0.95) << "the face";
    // This area lies between the two hidden ones: it ends at 0.55 across, before the zone at 0.6,
    // and starts at 0.4, beyond the face's 0.3.
    EXPECT_GT(test::detailLevel(pixels, QRectF(0.4, 0.45, 0.15, 0.15)), 40) << "the rest stays sharp";
}

// Two overlong tags must vanish whole, not be cut short, while the ordinary ones beside them
// survive.
TEST(PrivateCopyTags, AnAllowedTagLongerThanACameraWritesIsLeftOut)
{
    test::requireFixtureTool(test::FixtureTool::exiftool);
    TempDir folder;
    const std::filesystem::path photo = folder / "long-make.jpg";
    test::makeNoiseJpeg(photo, 320, 240);
    // 61446 characters, which still fit with the other tags in one JPEG segment of at most 65535
    // bytes; so the assertion below can find the text in one piece.
    const std::string longMake = "Canon " + std::string(60 * 1024, 'x');
    const std::string longLens = std::string(200, 'L');
    test::writeFile(folder / "make.txt", longMake);
    test::writeFile(folder / "lens.txt", longLens);
    test::tagWithExiftool(photo, {"-Make<=" + (folder / "make.txt").string(),
                                  "-LensModel<=" + (folder / "lens.txt").string(), "-Model=Canon EOS R5",
                                  "-DateTimeOriginal=2024:05:01 10:11:12"});
    ASSERT_NE(test::readFile(photo).find(longMake), std::string::npos) << "the fixture carries the long Make";

    ShareRequest request{photo, Adjustments{}, PhotoShareOptions{}, {}, false};
    // With the metadata removed, the long tags would be missing for another reason and the test
    // would prove nothing about length.
    request.options.removeMetadata = false;
    const ShareRender render = renderShareCopy(request, nullptr);
    // A run of eight is enough to catch a shortened value as well as a complete one.
    EXPECT_EQ(render.data.find("xxxxxxxx"), std::string::npos);
    EXPECT_EQ(render.data.find("LLLLLLLL"), std::string::npos);
    test::writeFile(folder / "copy.jpg", render.data);
    const std::string tags = test::runExiftool({"-s", "-Make", "-Model", "-LensModel", "-DateTimeOriginal",
                                                (folder / "copy.jpg").string()})
                                 .output;
    EXPECT_EQ(tags.find("Make "), std::string::npos) << tags;
    EXPECT_EQ(tags.find("LensModel"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Canon EOS R5"), std::string::npos) << "the camera's own tags stay\n" << tags;
    EXPECT_NE(tags.find("2024:05:01 10:11:12"), std::string::npos) << tags;
}

// The flag means removal, so true is the case in which nothing is kept.
INSTANTIATE_TEST_SUITE_P(Keeping, PrivateCopy,
                         testing::Values(KeepCase{"NothingKept", true}, KeepCase{"MetadataKept", false}),
                         [](const testing::TestParamInfo<KeepCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace ulv::sharing
