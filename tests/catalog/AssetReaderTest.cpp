/*
 * Checks how a media file on disk becomes a catalog record, and when an earlier record may be
 * taken over without opening the file again. The tests build files in a temporary folder and pass
 * them to readAsset together with a capture-date reader, which either runs the real ExifTool or
 * gets canned JSON from fakeToolConfig. That reader keeps its answers between calls, so two tests
 * that share one reader among many reads also assert how often the tool ran. Expected identity,
 * stamps and times come from the file's own attributes, not from the record under test. The last
 * test checks path arithmetic alone, without touching the disk.
 */
#include "catalog/AssetReader.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

namespace ulv {
namespace {

using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// The digest a zero-byte file must get: hashing still runs on empty input and does not leave the
// field blank.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The final false marks a candidate that carries a time of day, not just a date. Without an offset
// argument the candidate holds no offset at all, which is different from "+00:00".
CaptureDateCandidate candidate(const char* text, const char* source, std::optional<std::string> offset = {})
{
    return CaptureDateCandidate{text, source, std::move(offset), false};
}

// A capture-date reader whose tool answers every file with the given members (JSON text), or, when
// `answers` is false, with nothing at all.
CaptureMetadataReader::Config fakeToolConfig(const fs::path& folder, std::string members, bool answers = true)
{
    writeFile(folder / "fake-exiftool", "");
    CaptureMetadataReader::Config config;
    config.scriptPath = folder / "fake-exiftool";
    // Both values are captured by copy because the runner is called long after this function and
    // its parameters are gone.
    config.runner = [members, answers](const ProcessRequest& request) {
        ProcessResult result;
        result.outcome = ProcessOutcome::exited;
        if (!answers) {
            // A process that ended normally but printed nothing, which the reader has to tell
            // apart from an answer without dates.
            return result;
        }
        std::string text = "[";
        bool files = false;
        // Only arguments after "--" are files. With empty members, the files a.jpg and b.jpg give
        // [{"SourceFile":"a.jpg"},{"SourceFile":"b.jpg"}].
        for (const std::string& arg : request.args) {
            if (files) {
                // A size above 1 means an object already follows the opening bracket, so a comma
                // is due. The path is inserted unescaped, so file names used with this runner must
                // not need JSON escaping.
                text += (text.size() > 1 ? "," : "") + ("{\"SourceFile\":\"" + arg + "\"") +
                        (members.empty() ? "" : "," + members) + "}";
            }
            // Set after the check above, so that "--" itself is not reported as a file.
            files = files || arg == "--";
        }
        result.standardOutput = text + "]";
        return result;
    };
    return config;
}

// One fixture: the path below the root, which must also come back as the record's relative path, a
// function that writes the file there, and the metadata expected from it.
struct KindCase
{
    const char* file;
    std::function<void(const fs::path&)> make;
    PhotoAsset expected; // only kind, state and `original` are compared, field by field
};

// The real decoders and the real ExifTool on one fixture of each kind; ExifTool runs once for all.
TEST(AssetReaderWithTools, ReadsEachKindOfMedium)
{
    test::requireFixtureTool(test::FixtureTool::exiftool);
    test::requireFixtureTool(test::FixtureTool::heifEnc);
    test::requireFixtureTool(test::FixtureTool::ffmpeg);
    TempDir dir;
    const fs::path root = dir / "Fotos";

    std::vector<KindCase> cases;
    {
        PhotoAsset a;
        a.kind = "JPG";
        auto& m = a.original;
        m.captureText = "2023:07:14 18:05:09";
        // The offset stays apart from the capture text, which keeps the camera's local time and is
        // not shifted to UTC.
        m.offset = "-05:00";
        m.dateSource = "EXIF · DateTimeOriginal";
        // The fixture also holds a CreateDate one day later, on the 15th. It must neither win nor
        // show up here as a second candidate.
        m.captureCandidates =
            std::vector{candidate("2023:07:14 18:05:09", "EXIF · DateTimeOriginal", "-05:00")};
        m.dateMetadataVerified = true;
        m.make = "Canon";
        m.model = "EOS R6";
        m.lens = "RF 24-105mm F4";
        m.aperture = 4.0;
        // The exposure time as a decimal: 1/250 s is 0.004.
        m.shutter = 0.004;
        m.iso = 800;
        m.focal = 50;
        // The tags store 33.5 and 70.25 without a sign. The references S and W make both values
        // negative.
        m.latitude = -33.5;
        m.longitude = -70.25;
        // Width and height are those of the stored pixels: orientation 6 means a quarter turn for
        // display, yet 40 x 30 is not swapped to 30 x 40.
        m.width = 40;
        m.height = 30;
        m.orientation = 6;
        cases.push_back(
            {"2023/07/photo.jpg",
             [](const fs::path& p) {
                 test::makeJpeg(p, 40, 30);
                 test::tagWithExiftool(
                     p, {"-EXIF:DateTimeOriginal=2023:07:14 18:05:09", "-EXIF:OffsetTimeOriginal=-05:00",
                         "-EXIF:CreateDate=2023:07:15 10:00:00", "-EXIF:Make=Canon", "-EXIF:Model=EOS R6",
                         "-EXIF:LensModel=RF 24-105mm F4", "-EXIF:FNumber=4", "-EXIF:ExposureTime=1/250",
                         "-EXIF:ISO=800", "-EXIF:FocalLength=50", "-GPSLatitude=33.5", "-GPSLatitudeRef=S",
                         "-GPSLongitude=70.25", "-GPSLongitudeRef=W", "-EXIF:Orientation#=6"});
             },
             a});
    }
    {
        // Fields left unset are compared as well, so this case also proves that no offset, lens or
        // exposure value is made up for a file that has none. The date is a leap day, and the
        // extension is in capitals.
        PhotoAsset a;
        a.kind = "HEIC";
        auto& m = a.original;
        m.captureText = "2024:02:29 23:59:59";
        m.dateSource = "EXIF · DateTimeOriginal";
        m.captureCandidates = std::vector{candidate("2024:02:29 23:59:59", "EXIF · DateTimeOriginal")};
        m.dateMetadataVerified = true;
        m.make = "Apple";
        m.width = 64;
        m.height = 48;
        cases.push_back(
            {"heic/IMG_0001.HEIC",
             [](const fs::path& p) {
                 test::makeHeic(p, 64, 48);
                 test::tagWithExiftool(p, {"-EXIF:DateTimeOriginal=2024:02:29 23:59:59", "-EXIF:Make=Apple"});
             },
             a});
    }
    {
        PhotoAsset a;
        a.kind = "RAW";
        auto& m = a.original;
        m.captureText = "2022:12:31 08:30:00";
        m.offset = "+01:00";
        m.dateSource = "EXIF · DateTimeOriginal";
        m.captureCandidates =
            std::vector{candidate("2022:12:31 08:30:00", "EXIF · DateTimeOriginal", "+01:00")};
        m.dateMetadataVerified = true;
        // Make and model are not set on the fixture below, so they must come from what makeDng
        // writes by itself. Shutter and focal length are not set either and must stay absent.
        m.make = "ULV";
        m.model = "Sensor de prueba";
        m.lens = "Prueba 35mm";
        // The fixture stores the fraction 28/10, which the reader has to divide.
        m.aperture = 2.8;
        m.iso = 200;
        m.latitude = 19.5;
        m.longitude = -99.25;
        m.width = 64;
        m.height = 48;
        m.orientation = 8;
        cases.push_back({"raw/DSC_0001.DNG",
                         [](const fs::path& p) {
                             test::DngFixture dng;
                             dng.dateTimeOriginal = "2022:12:31 08:30:00";
                             dng.offsetTimeOriginal = "+01:00";
                             dng.lensModel = "Prueba 35mm";
                             dng.fNumber = std::pair{28u, 10u};
                             dng.iso = 200;
                             dng.gps = std::pair{19.5, -99.25};
                             dng.orientation = 8;
                             test::makeDng(p, dng);
                         },
                         a});
    }
    {
        PhotoAsset a;
        a.kind = "video";
        // For a video the date comes from the container, so captureCandidates stays unset although
        // the date counts as verified. The Z of the stored date becomes the offset "+00:00".
        auto& m = a.original;
        m.captureText = "2023:07:01 10:00:00";
        m.offset = "+00:00";
        m.dateSource = "Fecha del contenedor de vídeo";
        m.dateMetadataVerified = true;
        m.duration = 2.0;
        m.width = 64;
        m.height = 48;
        cases.push_back(
            {"video/clip.mp4",
             [](const fs::path& p) { test::makeVideo(p, std::string("2023-07-01T10:00:00Z"), {}, 2.0); }, a});
    }
    {
        // Both creation dates: the QuickTime one comes last and wins, with its own offset.
        PhotoAsset a;
        a.kind = "video";
        auto& m = a.original;
        // The two dates name the same instant, 15:00 UTC and 10:00 at -0500, so only the text and
        // offset reveal which was taken. The offset is also rewritten from "-0500" to "-05:00".
        m.captureText = "2023:07:01 10:00:00";
        m.offset = "-05:00";
        m.dateSource = "Fecha del contenedor de vídeo";
        m.dateMetadataVerified = true;
        m.duration = 1.0;
        m.width = 64;
        m.height = 48;
        cases.push_back({"video/clip.MOV",
                         [](const fs::path& p) {
                             test::makeVideo(p, std::string("2023-07-01T15:00:00Z"),
                                             std::string("2023-07-01T10:00:00-0500"), 1.0);
                         },
                         a});
    }
    {
        PhotoAsset a;
        a.kind = "video";
        // A container without a date gives an explicit false, not an absent value. The reuse test
        // below relies on this difference.
        a.original.dateMetadataVerified = false;
        a.original.duration = 1.0;
        a.original.width = 64;
        a.original.height = 48;
        cases.push_back({"video/undated.m4v", [](const fs::path& p) { test::makeVideo(p, {}, {}, 1.0); }, a});
    }

    // Runs parallel to cases: files[i] is the fixture of cases[i], an order both loops depend on.
    std::vector<fs::path> files;
    for (const KindCase& c : cases) {
        files.push_back(root / c.file);
        c.make(files.back());
    }
    CaptureMetadataReader reader{CaptureMetadataReader::Config()};
    // Must come after every fixture is written and before the first readAsset. The one batch run
    // fetches the answers for the whole list, and the reads below then need no further run, as the
    // count at the end confirms.
    reader.readCaptureDates(files);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        // The null pointer means there is no known record, so the file has to be opened, and the
        // false asks for a full read, with decoding and hashing.
        const auto asset = readAsset(files[i], root, nullptr, false, realFileSystem(), reader);
        ASSERT_TRUE(asset);
        const OriginalMetadata& got = asset->original;
        OriginalMetadata want = cases[i].expected.original;

        // lstat gives the expected identity, stamp, size and time independently of the reader. The
        // identity is device and inode joined by a colon, the change stamp is the seconds and
        // nanoseconds of the status change time.
        struct stat st
        {};
        ASSERT_EQ(::lstat(files[i].c_str(), &st), 0);
        EXPECT_EQ(asset->relativePath, cases[i].file);
        EXPECT_EQ(asset->fileIdentity, std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
        EXPECT_EQ(asset->changeStamp,
                  std::to_string(st.st_ctim.tv_sec) + ":" + std::to_string(st.st_ctim.tv_nsec));
        EXPECT_EQ(asset->bytes, st.st_size);
        // Compared exactly, so the reader has to combine seconds and nanoseconds into a double in
        // the same way: 10 s and 500000000 ns give 10.5.
        EXPECT_EQ(asset->modified, Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) +
                                                  static_cast<double>(st.st_mtim.tv_nsec) / 1e9));
        EXPECT_EQ(asset->sha256, sha256OfFile(files[i]));
        EXPECT_EQ(asset->sha256.size(), 64u);
        EXPECT_EQ(asset->kind, cases[i].expected.kind);
        EXPECT_EQ(asset->state, AssetState::available);
        EXPECT_EQ(asset->metadataVersion, 2);
        EXPECT_EQ(asset->personal, PersonalInfo());

        EXPECT_EQ(got.captureText, want.captureText);
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.dateSource, want.dateSource);
        EXPECT_EQ(got.captureCandidates, want.captureCandidates);
        EXPECT_EQ(got.dateMetadataVerified, want.dateMetadataVerified);
        EXPECT_EQ(got.make, want.make);
        EXPECT_EQ(got.model, want.model);
        EXPECT_EQ(got.lens, want.lens);
        // Two absent values match and one absent value never does, so a missing field cannot pass
        // as zero. The dereference is reached only when both hold a value.
        const auto near = [](std::optional<double> a, std::optional<double> b, double tolerance) {
            return a.has_value() == b.has_value() && (!a || std::fabs(*a - *b) <= tolerance);
        };
        EXPECT_TRUE(near(got.aperture, want.aperture, 1e-9)) << got.aperture.value_or(-1);
        EXPECT_TRUE(near(got.shutter, want.shutter, 1e-9)) << got.shutter.value_or(-1);
        EXPECT_TRUE(near(got.iso, want.iso, 1e-9)) << got.iso.value_or(-1);
        EXPECT_TRUE(near(got.focal, want.focal, 1e-9)) << got.focal.value_or(-1);
        EXPECT_TRUE(near(got.latitude, want.latitude, 1e-6)) << got.latitude.value_or(0);
        EXPECT_TRUE(near(got.longitude, want.longitude, 1e-6)) << got.longitude.value_or(0);
        // The tolerance is wider here because a container's length need not be exactly the
        // requested number of seconds.
        EXPECT_TRUE(near(got.duration, want.duration, 0.05)) << got.duration.value_or(-1);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.orientation, want.orientation);
        // The creation date is optional, so it is checked only where there is one. The extra
        // second allows for small differences between the two times.
        if (got.fileCreated) {
            EXPECT_LE(got.fileCreated->seconds, asset->modified.seconds + 1);
        }

        // Read in two steps, the capture dates added from the same run: the same record.
        auto apart = readAssetApartFromCaptureDates(files[i], root, false);
        ASSERT_TRUE(apart);
        addCaptureDates(*apart, files[i], reader);
        // Each read hands out a fresh id, so it is aligned before the whole records are compared.
        apart->id = asset->id;
        EXPECT_EQ(*apart, *asset);
    }
    EXPECT_EQ(reader.toolRunCount(), 1u) << "every image was read in the one batch run";
}

// The reuse test, case by case: which changes to a known record make the reader open the file again.
TEST(AssetReader, ReusesAKnownRecordOnlyWhenNothingAboutTheFileChanged)
{
    TempDir dir;
    const fs::path file = dir / "2024/a.jpg";
    writeFile(file, "not decoded when reused");
    const fs::path video = dir / "2024/b.mp4";
    writeFile(video, "not decoded when reused");
    CaptureMetadataReader reader(fakeToolConfig(dir.path(), ""));

    // Builds a record that matches the file on disk in everything the reuse test looks at. The
    // digest is deliberately not a real one: if it comes back, the record was reused, and if the
    // true digest comes back, the file was read. The old path and the personal data are there to
    // show that they are not carried over.
    const auto known = [&](const fs::path& path) {
        const auto attributes = readFileAttributes(path);
        PhotoAsset asset;
        asset.relativePath = "old/place.jpg";
        asset.fileIdentity = attributes->fileIdentity;
        asset.changeStamp = attributes->changeStamp;
        asset.modified = attributes->modified;
        asset.bytes = attributes->bytes;
        asset.sha256 = "digest of the known record";
        // Also used for the video file. In the reused video case "JPG" must come back unchanged,
        // since the kind is then not worked out again.
        asset.kind = "JPG";
        asset.metadataVersion = 2;
        asset.original.captureText = "2020:01:01 00:00:00";
        asset.original.dateMetadataVerified = true;
        asset.personal.title = "Mi foto";
        asset.personal.favorite = true;
        return asset;
    };
    struct ReuseCase
    {
        const char* name;
        bool video;
        // Alters the known record and leaves the file alone, so every case starts from the same
        // file on disk.
        std::function<void(PhotoAsset&)> change;
        bool reused;
    };
    // Reuse needs version 2 exactly, the same identity, size and modification date, an equal
    // change stamp that is present, and a state other than missing, damaged or unsupported. Even a
    // microsecond's difference in the modification date forces a new read. The verification flag
    // has three values: absent still allows reuse, while false forces a new read for an image but
    // not for a video, which may simply have no container date.
    const std::vector<ReuseCase> cases = {
        {"unchanged", false, [](PhotoAsset&) {}, true},
        {"verification absent (older catalog)", false,
         [](PhotoAsset& a) { a.original.dateMetadataVerified.reset(); }, true},
        {"version absent", false, [](PhotoAsset& a) { a.metadataVersion.reset(); }, false},
        {"version 1", false, [](PhotoAsset& a) { a.metadataVersion = 1; }, false},
        {"version 3", false, [](PhotoAsset& a) { a.metadataVersion = 3; }, false},
        {"other identity", false, [](PhotoAsset& a) { a.fileIdentity += "0"; }, false},
        {"other modification date", false, [](PhotoAsset& a) { a.modified.seconds += 1e-6; }, false},
        {"other size", false, [](PhotoAsset& a) { a.bytes += 1; }, false},
        {"no change stamp", false, [](PhotoAsset& a) { a.changeStamp.reset(); }, false},
        {"other change stamp", false, [](PhotoAsset& a) { *a.changeStamp += "1"; }, false},
        {"missing", false, [](PhotoAsset& a) { a.state = AssetState::missing; }, false},
        {"damaged", false, [](PhotoAsset& a) { a.state = AssetState::damaged; }, false},
        {"unsupported", false, [](PhotoAsset& a) { a.state = AssetState::unsupported; }, false},
        {"image date not verified", false, [](PhotoAsset& a) { a.original.dateMetadataVerified = false; },
         false},
        {"video without container date", true, [](PhotoAsset& a) { a.original.dateMetadataVerified = false; },
         true},
    };
    for (const ReuseCase& c : cases) {
        const fs::path& path = c.video ? video : file;
        PhotoAsset existing = known(path);
        c.change(existing);

        const auto asset = readAsset(path, dir.path(), &existing, false, realFileSystem(), reader);

        ASSERT_TRUE(asset) << c.name;
        // Compares two truth values, so a case fails both when a record is reused wrongly and when
        // it is read again needlessly.
        EXPECT_EQ(asset->sha256 == existing.sha256, c.reused) << c.name;
        // Even a reused record gets a new id and, as checked next, blank personal data; the
        // relative path is worked out from the current location.
        EXPECT_NE(asset->id, existing.id) << c.name;
        EXPECT_EQ(asset->personal, PersonalInfo()) << c.name;
        EXPECT_EQ(asset->relativePath, c.video ? "2024/b.mp4" : "2024/a.jpg") << c.name;
        if (c.reused) {
            // Takes the known record and replaces just the three fields that may differ, so the
            // comparison of whole records catches a change in any other.
            PhotoAsset expected = existing;
            expected.id = asset->id;
            expected.personal = PersonalInfo();
            expected.relativePath = asset->relativePath;
            EXPECT_EQ(*asset, expected) << c.name << ": everything else is the known record's";
        } else {
            // The digest of the bytes written at the start of the test, which shows that the file
            // really was opened.
            EXPECT_EQ(asset->sha256, sha256Hex("not decoded when reused")) << c.name;
        }
    }
    EXPECT_EQ(reader.toolRunCount(), 1u)
        << "only the first image read asks the tool; later reads hit its cache";
}

// Separates a tool that gives no answer from one that answers without dates. In the first case the
// date declared in the file is kept but marked unverified; in the second it is removed.
TEST(AssetReader, KeepsTheDeclaredDateWhenExifToolHasNoAnswer)
{
    test::requireFixtureTool(test::FixtureTool::exiftool);
    TempDir dir;
    const fs::path file = dir / "a.jpg";
    test::makeJpeg(file, 20, 10);
    test::tagWithExiftool(file,
                          {"-EXIF:DateTimeOriginal=2023:07:14 18:05:09", "-EXIF:OffsetTimeOriginal=+02:00"});

    CaptureMetadataReader::Config missingTool;
    // Nothing is ever written at this path, so this reader has no tool to run.
    missingTool.scriptPath = dir / "no-exiftool";
    CaptureMetadataReader withoutTool(missingTool);
    CaptureMetadataReader silent(fakeToolConfig(dir.path(), "", false));
    // Both ways of getting no answer, a tool that does not exist and one that prints nothing, must
    // lead to the same record.
    for (CaptureMetadataReader* reader : {&withoutTool, &silent}) {
        const auto asset = readAsset(file, dir.path(), nullptr, false, realFileSystem(), *reader);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->state, AssetState::available);
        EXPECT_EQ(asset->original.captureText, "2023:07:14 18:05:09");
        EXPECT_EQ(asset->original.offset, "+02:00");
        EXPECT_EQ(asset->original.dateSource, "Image I/O · fecha declarada");
        // Absent means the question was never answered. The empty list expected further down means
        // it was answered and there are no candidates.
        EXPECT_EQ(asset->original.captureCandidates, std::nullopt);
        EXPECT_EQ(asset->original.dateMetadataVerified, false);
    }

    // The tool's silence about dates overrides the declared one.
    CaptureMetadataReader noDates(fakeToolConfig(dir.path(), ""));
    // The same file and the same call as above; only the tool's answer differs, now an object that
    // holds nothing but the file name.
    const auto asset = readAsset(file, dir.path(), nullptr, false, realFileSystem(), noDates);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->original.captureText, std::nullopt);
    EXPECT_EQ(asset->original.offset, std::nullopt);
    EXPECT_EQ(asset->original.dateSource, std::nullopt);
    EXPECT_EQ(asset->original.captureCandidates, std::vector<CaptureDateCandidate>{});
    EXPECT_EQ(asset->original.dateMetadataVerified, true);
}

// A damaged file still gets a record, with its state telling what is wrong, so that it is not lost
// from view. A cut JPEG is unsupported, while an empty image and a false movie are damaged.
TEST(AssetReader, BrokenFilesEndInTheirStateNotInAFailure)
{
    TempDir dir;
    const fs::path whole = dir / "whole.jpg";
    test::makeJpeg(whole, 64, 48);
    const fs::path truncated = dir / "truncated.jpg";
    // Only the last 8 bytes are cut, so the start of the file still looks like a sound JPEG and
    // the loss shows up only on decoding.
    test::writeTruncatedCopy(whole, truncated, fs::file_size(whole) - 8);
    const fs::path empty = dir / "empty.jpg";
    writeFile(empty, "");
    const fs::path badMovie = dir / "bad.mp4";
    writeFile(badMovie, "this is no movie");
    test::DngFixture zeroDenominators;
    // The fractions 28/0, 0/0 and 50/0 would divide to infinity or NaN. They have to end up as
    // absent values instead.
    zeroDenominators.fNumber = std::pair{28u, 0u};
    zeroDenominators.exposureTime = std::pair{0u, 0u};
    zeroDenominators.focalLength = std::pair{50u, 0u};
    const fs::path dng = dir / "zero.dng";
    test::makeDng(dng, zeroDenominators);
    CaptureMetadataReader reader(fakeToolConfig(dir.path(), ""));

    // Returns a blank record when there is none, so the failure is reported and the remaining
    // checks still run. A fatal assertion is not possible in a lambda that returns a value.
    const auto read = [&](const fs::path& path, bool quick) {
        auto asset = readAsset(path, dir.path(), nullptr, quick, realFileSystem(), reader);
        EXPECT_TRUE(asset) << path;
        return asset.value_or(PhotoAsset());
    };

    const PhotoAsset cut = read(truncated, false);
    EXPECT_EQ(cut.state, AssetState::unsupported) << "a JPEG that ends early is not a usable photo";
    EXPECT_EQ(cut.sha256, sha256OfFile(truncated));
    // The same file as before, now in quick mode: the state says available because the damage is
    // never looked for.
    const PhotoAsset cutQuick = read(truncated, true);
    EXPECT_EQ(cutQuick.state, AssetState::available) << "quick mode does not decode";
    EXPECT_EQ(cutQuick.sha256, "") << "quick mode does not hash";

    const PhotoAsset nothing = read(empty, false);
    EXPECT_EQ(nothing.sha256, kEmptyDigest);
    EXPECT_EQ(nothing.bytes, 0);
    EXPECT_EQ(nothing.state, AssetState::damaged);

    const PhotoAsset movie = read(badMovie, false);
    // The content is plain text, so the kind cannot depend on the file being a playable movie.
    EXPECT_EQ(movie.kind, "video");
    EXPECT_EQ(movie.state, AssetState::damaged);
    EXPECT_EQ(movie.original.dateMetadataVerified, false);

    const PhotoAsset raw = read(dng, false);
    EXPECT_EQ(raw.original.aperture, std::nullopt);
    EXPECT_EQ(raw.original.shutter, std::nullopt);
    EXPECT_EQ(raw.original.focal, std::nullopt);
    // A field next to the bad fractions is still read, so they do not spoil the rest of the
    // metadata.
    EXPECT_EQ(raw.original.make, "ULV");
}

// Unlike the broken files above, these get no record at all: a wrong extension, a path that does
// not exist, a symbolic link, a folder, a pipe and a name that is not valid UTF-8.
TEST(AssetReader, GivesNoRecordForWhatIsNotAReadableMediumFile)
{
    TempDir dir;
    CaptureMetadataReader reader(fakeToolConfig(dir.path(), ""));
    writeFile(dir / "notes.txt", "hola");
    writeFile(dir / "target.jpg", "x");
    fs::create_symlink(dir / "target.jpg", dir / "link.jpg");
    fs::create_directory(dir / "folder.jpg");
    // An ordinary blocking open of a pipe for reading waits until a writer appears, so the reader
    // must turn it down by its type or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    // The byte 0xFF never occurs in UTF-8. The space after it also ends the hex escape.
    writeFile(dir / "odd\xff name.jpg", "x");

    for (const char* name :
         {"notes.txt", "vanished.jpg", "link.jpg", "folder.jpg", "pipe.jpg", "odd\xff name.jpg"}) {
        EXPECT_FALSE(readAsset(dir / name, dir.path(), nullptr, false, realFileSystem(), reader)) << name;
    }
    // The link's target does get a record, so the link was refused for being a link and not
    // because of the single byte it leads to.
    EXPECT_TRUE(readAsset(dir / "target.jpg", dir.path(), nullptr, false, realFileSystem(), reader));
}

// The root is given with and without its slash, and as "/" alone, where cutting one character too
// many would turn "a.jpg" into ".jpg". Names with accents and quotation marks pass through
// unchanged.
TEST(AssetReader, RelativePathDoesNotDependOnAFinalSlash)
{
    EXPECT_EQ(relativePathOf("/Fotos/2024/a.jpg", "/Fotos"), "2024/a.jpg");
    EXPECT_EQ(relativePathOf("/Fotos/2024/a.jpg", "/Fotos/"), "2024/a.jpg");
    EXPECT_EQ(relativePathOf("/a.jpg", "/"), "a.jpg");
    EXPECT_EQ(relativePathOf("/Fotos/Año «1»/ñ.jpg", "/Fotos"), "Año «1»/ñ.jpg");
}

} // namespace
} // namespace ulv
