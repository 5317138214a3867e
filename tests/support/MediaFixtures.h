#pragma once

// Media files made at run time for tests: JPEG and PNG drawn with Qt, HEIC through heif-enc, movies
// through ffmpeg, DNG written here, metadata set with ExifTool. Nothing binary is checked in.
//
// Every maker throws FixtureError when it cannot make its file, naming the missing tool and the
// Debian package that provides it, so a test on a machine without the tools fails with a clear
// message instead of passing vacuously. CI installs the tools (scripts/install-deps.sh).

#include <QColor>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ulv::test {

class FixtureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class FixtureTool
{
    exiftool, // /usr/bin/exiftool run with /usr/bin/perl (libimage-exiftool-perl)
    heifEnc,  // heif-enc (libheif-examples)
    ffmpeg,   // ffmpeg (ffmpeg)
};

// A message naming the missing program and its package, or nothing when the tool is there.
std::optional<std::string> missingFixtureTool(FixtureTool tool);
// Throws FixtureError with that message.
void requireFixtureTool(FixtureTool tool);

struct ToolResult
{
    int exitCode = -1;  // -1 when the program could not start, crashed or ran out of time
    std::string output; // standard output and standard error together
};

// Runs a program with an argument vector, never through a shell; waits up to two minutes.
ToolResult runTool(const std::string& program, const std::vector<std::string>& args);
// Runs /usr/bin/exiftool through /usr/bin/perl.
ToolResult runExiftool(const std::vector<std::string>& args);
// Applies ExifTool assignments such as "-EXIF:DateTimeOriginal=2023:07:14 18:05:09" in place
// (-overwrite_original); throws when ExifTool fails or updates nothing.
void tagWithExiftool(const std::filesystem::path& file, const std::vector<std::string>& assignments);

// A picture of the colour with a white bar in its upper left quarter, so orientation is visible.
void makeJpeg(const std::filesystem::path& file, int width, int height,
              const QColor& color = QColor(200, 60, 40));
void makePng(const std::filesystem::path& file, int width, int height,
             const QColor& color = QColor(40, 120, 200));
// A HEIC (HEVC, x265) made by heif-enc from a PNG drawn like makeJpeg's picture; an AVIF (AV1, aom)
// when the name ends in ".avif". It carries no Exif; tagWithExiftool adds an Exif item.
void makeHeic(const std::filesystem::path& file, int width, int height,
              const QColor& color = QColor(60, 160, 80));

struct VideoFixture
{
    // Written as the container's creation time (mvhd), e.g. "2023-07-01T10:00:00Z".
    std::optional<std::string> creationTime;
    // Written as the QuickTime metadata key com.apple.quicktime.creationdate, as given.
    std::optional<std::string> quicktimeCreationDate;
    double seconds = 1.0;
    int width = 64;
    int height = 48;
    bool withVideo = true; // false: a sound track only
};

// A test-pattern movie (.mp4, .mov or any container ffmpeg writes for the extension).
void makeVideo(const std::filesystem::path& file, const VideoFixture& video);
void makeVideo(const std::filesystem::path& file, std::optional<std::string> creationTime,
               std::optional<std::string> quicktimeCreationDate, double seconds = 1.0);

// One TIFF field with its value already in little-endian bytes, for writing any value, including
// wrong types and broken rationals.
struct TiffField
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0; // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED, 10 SRATIONAL ...
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;

    static TiffField ascii(std::uint16_t tag, const std::string& text); // NUL added
    static TiffField shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
    static TiffField longs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
    static TiffField bytesOf(std::uint16_t tag, const std::vector<std::uint8_t>& values);
    static TiffField undefined(std::uint16_t tag, const std::vector<std::uint8_t>& values);
    static TiffField rationals(std::uint16_t tag,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values);
    static TiffField signedRationals(std::uint16_t tag,
                                     const std::vector<std::pair<std::int32_t, std::int32_t>>& values);
};

struct DngFixture
{
    int width = 64; // sensor image, RGGB Bayer, 16-bit samples holding 12-bit values
    int height = 48;
    QColor color = QColor(180, 90, 50);
    // A JPEG preview (NewSubfileType 1) in IFD0 with the sensor image in a SubIFD; without it the
    // sensor image is IFD0 itself and a thumbnail must be developed from the sensor data.
    bool withPreview = true;
    int previewWidth = 32;
    int previewHeight = 24;
    std::string make = "ULV";
    std::string model = "Sensor de prueba";
    std::uint16_t orientation = 1;
    std::optional<std::string> dateTimeOriginal; // "yyyy:MM:dd HH:mm:ss"
    std::optional<std::string> offsetTimeOriginal;
    std::optional<std::string> lensModel;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> fNumber;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> exposureTime;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> focalLength;
    std::optional<std::uint16_t> iso;
    // Decimal degrees; the sign chooses the reference ("S", "W" for negative).
    std::optional<std::pair<double, double>> gps;
    // Fields added to the Exif IFD, replacing a field of the same tag made from the values above.
    std::vector<TiffField> exifFields;
};

// A minimal DNG 1.4 that LibRaw opens and develops, exiv2 reads and ExifTool reads and rewrites.
void makeDng(const std::filesystem::path& file, const DngFixture& dng = {});

// A Fujifilm RAF that LibRaw opens: the RAF header, a JPEG whose Exif carries Make and Model, the RAF
// directory of sizes and layout, and a blank sensor image. A Super CCD sensor is laid out turned by
// 45 degrees: its 48 x 32 photosites are stored as a 56 x 55 diamond, and LibRaw develops a picture of
// 32 x 45 from them.
struct RafFixture
{
    bool superCcd = false; // false: an ordinary 64 x 48 sensor
    std::string model = "FinePix Prueba";
};
void makeRaf(const std::filesystem::path& file, const RafFixture& raf = {});

// A Canon CR3 that LibRaw and exiv2 open: ISO base media with the brand "crx ", Canon's uuid box with
// the Exif blocks CMT1 (Make, Model) and CMT2 (DateTimeOriginal, FNumber), one 64 x 48 RAW track and
// its (blank) data.
struct Cr3Fixture
{
    std::string model = "Canon EOS R5";
    std::string dateTimeOriginal = "2023:07:14 18:05:09";
};
// Returns the offset at which the RAW data starts, for cutting the file short inside it.
std::size_t makeCr3(const std::filesystem::path& file, const Cr3Fixture& cr3 = {});

// The first keep bytes of source, written to target.
void writeTruncatedCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::size_t keep);

} // namespace ulv::test
