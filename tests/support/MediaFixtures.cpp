/*
 * Makes the small photos, movies and raw camera files that tests read. JPEG and PNG come from one
 * drawn picture saved through Qt, HEIC and movies from external programs, and DNG, RAF and CR3 are
 * put together byte by byte. For the raw kinds, values become TiffField entries, a directory
 * writer lays them out with their offsets, and the finished bytes go to disk in one write.
 * Functions that make files throw FixtureError when a tool is missing or a file can't be made,
 * while runTool hands its outcome back to the caller. Nothing is kept between calls.
 */
#include "support/MediaFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace ulv::test {

namespace {

// Fixed paths: exiftool is a Perl script run through this interpreter, so PATH has no say in it,
// unlike heif-enc and ffmpeg, which findProgram looks up.
constexpr auto kPerl = "/usr/bin/perl";
constexpr auto kExiftool = "/usr/bin/exiftool";

// For error messages only. Arguments to tools go as a list without a shell, so a path with spaces
// needs no quotes there.
std::string quoted(const std::filesystem::path& file)
{
    return "\"" + file.string() + "\"";
}

std::string findProgram(const char* name)
{
    // Gives an empty string when the program is not in PATH; missingFixtureTool relies on that.
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

QImage drawPicture(int width, int height, const QColor& color)
{
    // The white block fills the left half of the top quarter, at least one pixel each way: 32x12
    // in a 64x48 picture. Being in one corner, it shows whether a reader turned or mirrored the
    // picture.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, std::max(1, width / 2), std::max(1, height / 4)), Qt::white);
    // Painting has to end before the image is returned, since the return may move it while the
    // painter is still active on it.
    painter.end();
    return image;
}

void saveImage(const QImage& image, const std::filesystem::path& file, const char* format)
{
    // The format is named by the caller, so the file's extension does not decide it. Quality 90
    // makes JPEG lossy; PNG keeps its pixels exact whatever the number.
    std::filesystem::create_directories(file.parent_path());
    if (!image.save(QString::fromStdString(file.string()), format, 90)) {
        throw FixtureError("Qt could not write " + quoted(file) + " as " + format);
    }
}

QByteArray encodeJpeg(const QImage& image)
{
    // Same encoding as saveImage but in memory, because the DNG needs the preview's bytes and
    // their length before it can write its directory.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 90)) {
        throw FixtureError("Qt could not encode a JPEG preview");
    }
    return bytes;
}

void requireFile(const std::filesystem::path& file, const std::string& tool, const ToolResult& run)
{
    // A zero exit code is not enough: the file must also exist and hold something. The error_code
    // forms keep a missing file from throwing a filesystem error, so the tool's own output reaches
    // the message.
    std::error_code error;
    if (run.exitCode != 0 || !std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) == 0) {
        throw FixtureError(tool + " did not make " + quoted(file) + " (exit " + std::to_string(run.exitCode) +
                           "): " + run.output);
    }
}

// ---- little-endian TIFF writing ------------------------------------------------------------

void put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    // Low byte first: 42 becomes 2A 00.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

void putBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // High byte first, the order used by ISO boxes and by the RAF header: 160 becomes 00 00 00 A0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

// An ISO base media box: size, type, its own bytes, then the boxes inside it.
template <typename... Children>
std::vector<std::uint8_t> box(const char (&type)[5], const std::vector<std::uint8_t>& content,
                              const Children&... children)
{
    // Children are already finished boxes and are appended after the content in argument order, so
    // a tree is built from the inside out.
    std::vector<std::uint8_t> payload = content;
    (payload.insert(payload.end(), children.begin(), children.end()), ...);
    std::vector<std::uint8_t> out;
    // The size counts its own four bytes and the four of the type, so an empty box says 8. The
    // type array has a fifth element, the string's terminator, which is left out below.
    putBigEndian32(out, static_cast<std::uint32_t>(8 + payload.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    // One check after writing covers a failed open too: the stream is then already in a failed
    // state and the write does nothing.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw FixtureError("could not write " + quoted(file));
    }
}

// Grows a little-endian TIFF from front to back. A directory can only point at what already has an
// offset, so sample data and inner directories are appended first, the main directory last, and
// setFirstIfd then links it from the header.
class TiffBuilder
{
public:
    TiffBuilder()
    {
        // The header takes eight bytes: byte order, the number 42 and the first directory's
        // offset. The first block appended therefore lands at offset 8.
        m_bytes = {'I', 'I'};
        put16(m_bytes, 42);
        put32(m_bytes, 0); // first IFD, set by setFirstIfd
    }

    std::uint32_t appendBlock(const std::uint8_t* data, std::size_t size)
    {
        // Offsets in a TIFF must be even, so a padding byte may come before the block; the offset
        // is taken after it. It is 32 bits wide, which limits the whole file to 4 GiB.
        align();
        const auto offset = static_cast<std::uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data, data + size);
        return offset;
    }

    // Writes the fields' long values, then the directory itself; returns the directory's offset.
    std::uint32_t appendIfd(std::vector<TiffField> fields)
    {
        // TIFF wants the entries in ascending tag order, so callers may list the fields in any
        // order. Tags must not repeat; setField sees to that where fields are merged.
        std::sort(fields.begin(), fields.end(),
                  [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
        // Long values are written in a first pass because the directory's entries must follow one
        // another without a gap. The zeros left for short values are never written.
        std::vector<std::uint32_t> valueOffsets(fields.size(), 0);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].bytes.size() > 4) {
                valueOffsets[i] = appendBlock(fields[i].bytes.data(), fields[i].bytes.size());
            }
        }
        // Needed again: the last long value may have had an odd length.
        align();
        const auto offset = static_cast<std::uint32_t>(m_bytes.size());
        put16(m_bytes, static_cast<std::uint16_t>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TiffField& field = fields[i];
            put16(m_bytes, field.tag);
            put16(m_bytes, field.type);
            put32(m_bytes, field.count);
            if (field.bytes.size() > 4) {
                put32(m_bytes, valueOffsets[i]);
            } else {
                // A value of up to four bytes sits in the entry itself, in place of an offset, at
                // the front and padded with zeros: the text "N" with its terminator becomes 4E 00
                // 00 00.
                std::vector<std::uint8_t> inline4 = field.bytes;
                inline4.resize(4, 0);
                m_bytes.insert(m_bytes.end(), inline4.begin(), inline4.end());
            }
        }
        put32(m_bytes, 0); // no next IFD
        return offset;
    }

    void setFirstIfd(std::uint32_t offset)
    {
        // Overwrites bytes 4 to 7 of the header, low byte first: offset 0x1234 becomes 34 12 00
        // 00. Until this is called the header points at no directory.
        for (int i = 0; i < 4; ++i) {
            m_bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((offset >> (8 * i)) & 0xFF);
        }
    }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    void align()
    {
        if (m_bytes.size() % 2 != 0) {
            m_bytes.push_back(0);
        }
    }

    std::vector<std::uint8_t> m_bytes;
};

// A little-endian TIFF of one directory that starts right after the header, at offset 8, with its
// long values behind it: the form of the Exif blocks of a CR3, which LibRaw insists on.
std::vector<std::uint8_t> tiffWithLeadingIfd(std::vector<TiffField> fields)
{
    std::sort(fields.begin(), fields.end(),
              [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    std::vector<std::uint8_t> out = {'I', 'I'};
    put16(out, 42);
    put32(out, 8);
    std::vector<std::uint8_t> values;
    // Where the long values begin: header, entry count, twelve bytes per entry and the link to the
    // next directory. Three fields give 8 + 2 + 36 + 4 = 50. The result is even for every number
    // of fields, so the offsets stay even as long as the values are padded.
    const std::size_t valuesStart = 8 + 2 + fields.size() * 12 + 4;
    put16(out, static_cast<std::uint16_t>(fields.size()));
    for (const TiffField& field : fields) {
        put16(out, field.tag);
        put16(out, field.type);
        put32(out, field.count);
        if (field.bytes.size() > 4) {
            // The values are gathered apart and appended after the directory, so each offset is
            // worked out from where the value will end up, not from the current size of the
            // output.
            put32(out, static_cast<std::uint32_t>(valuesStart + values.size()));
            values.insert(values.end(), field.bytes.begin(), field.bytes.end());
            // Adds one zero byte after a value of odd length: 7 bytes take up 8. The entry's count
            // still tells the true length.
            values.resize(values.size() + values.size() % 2, 0);
        } else {
            std::vector<std::uint8_t> inline4 = field.bytes;
            inline4.resize(4, 0);
            out.insert(out.end(), inline4.begin(), inline4.end());
        }
    }
    put32(out, 0);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

void setField(std::vector<TiffField>& fields, TiffField field)
{
    // The new field replaces one with the same tag, so a directory never lists a tag twice. Its
    // place in the list doesn't matter, as the directory writers sort. The erasing must come
    // before the move below, because the comparison reads the new field's tag.
    const auto same = [&](const TiffField& existing) { return existing.tag == field.tag; };
    fields.erase(std::remove_if(fields.begin(), fields.end(), same), fields.end());
    fields.push_back(std::move(field));
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> degreesMinutesSeconds(double degrees)
{
    // The sign is dropped here and is told by the N/S or E/W letter beside the value. Seconds keep
    // three decimals as a fraction over 1000: -3.7025 gives 3/1, 42/1 and 9000/1000.
    degrees = std::fabs(degrees);
    const double whole = std::floor(degrees);
    const double minutes = std::floor((degrees - whole) * 60);
    const double seconds = ((degrees - whole) * 60 - minutes) * 60;
    return {{static_cast<std::uint32_t>(whole), 1},
            {static_cast<std::uint32_t>(minutes), 1},
            {static_cast<std::uint32_t>(std::lround(seconds * 1000)), 1000}};
}

// 12-bit RGGB mosaic of one colour, 16 bits per sample.
std::vector<std::uint8_t> bayerSamples(int width, int height, const QColor& color)
{
    std::vector<std::uint8_t> samples;
    samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Green unless the place says otherwise: red where row and column are both even, blue
            // where both are odd. Each 2x2 square thus has one red, two green and one blue sample.
            int level = color.green();
            if (row % 2 == 0 && column % 2 == 0) {
                level = color.red();
            } else if (row % 2 == 1 && column % 2 == 1) {
                level = color.blue();
            }
            // Scales an 8-bit level to 12 bits: 255 becomes 4080, just under the white level of
            // 4095 that sensorFields declares.
            put16(samples, static_cast<std::uint16_t>(level * 16));
        }
    }
    return samples;
}

// Describes the samples as one uncompressed strip holding all the rows. Bit depth, colour pattern,
// black level and white level have to agree with what bayerSamples writes; change them together.
std::vector<TiffField> sensorFields(const DngFixture& dng, std::uint32_t stripOffset,
                                    std::uint32_t stripBytes)
{
    const auto width = static_cast<std::uint32_t>(dng.width);
    const auto height = static_cast<std::uint32_t>(dng.height);
    return {
        TiffField::longs(0x00FE, {0}), // NewSubfileType: main image
        TiffField::longs(0x0100, {width}),
        TiffField::longs(0x0101, {height}),
        TiffField::shorts(0x0102, {16}),
        TiffField::shorts(0x0103, {1}),     // uncompressed
        TiffField::shorts(0x0106, {32803}), // CFA
        TiffField::longs(0x0111, {stripOffset}),
        TiffField::shorts(0x0115, {1}),
        TiffField::longs(0x0116, {height}),
        TiffField::longs(0x0117, {stripBytes}),
        TiffField::shorts(0x011C, {1}),
        TiffField::shorts(0x828D, {2, 2}),        // CFARepeatPatternDim
        TiffField::bytesOf(0x828E, {0, 1, 1, 2}), // CFAPattern: R G / G B
        TiffField::shorts(0xC617, {1}),           // CFALayout
        TiffField::longs(0xC61A, {0}),            // BlackLevel
        TiffField::longs(0xC61D, {4095}),         // WhiteLevel
    };
}

std::vector<TiffField> cameraFields(const DngFixture& dng)
{
    // Fractions as numerator and denominator. The nine below form an identity matrix, row by row,
    // and the neutral of 1, 1, 1 favours no channel.
    const std::pair<std::int32_t, std::int32_t> one{1, 1};
    const std::pair<std::int32_t, std::int32_t> zero{0, 1};
    return {
        TiffField::ascii(0x010F, dng.make),
        TiffField::ascii(0x0110, dng.model),
        TiffField::shorts(0x0112, {dng.orientation}),
        TiffField::bytesOf(0xC612, {1, 4, 0, 0}), // DNGVersion
        TiffField::bytesOf(0xC613, {1, 1, 0, 0}), // DNGBackwardVersion
        TiffField::ascii(0xC614, dng.make + " " + dng.model),
        TiffField::signedRationals(0xC621,
                                   {one, zero, zero, zero, one, zero, zero, zero, one}), // ColorMatrix1
        TiffField::rationals(0xC628, {{1, 1}, {1, 1}, {1, 1}}),                          // AsShotNeutral
        TiffField::shorts(0xC65A, {21}), // CalibrationIlluminant1: D65
    };
}

std::vector<TiffField> exifFields(const DngFixture& dng)
{
    // Only the version is always there. A value the fixture leaves unset gets no tag at all, so
    // tests can see how a reader copes with its absence.
    std::vector<TiffField> fields = {TiffField::undefined(0x9000, {'0', '2', '3', '2'})};
    if (dng.exposureTime) {
        fields.push_back(TiffField::rationals(0x829A, {*dng.exposureTime}));
    }
    if (dng.fNumber) {
        fields.push_back(TiffField::rationals(0x829D, {*dng.fNumber}));
    }
    if (dng.iso) {
        fields.push_back(TiffField::shorts(0x8827, {*dng.iso}));
    }
    if (dng.dateTimeOriginal) {
        fields.push_back(TiffField::ascii(0x9003, *dng.dateTimeOriginal));
    }
    if (dng.offsetTimeOriginal) {
        fields.push_back(TiffField::ascii(0x9011, *dng.offsetTimeOriginal));
    }
    if (dng.focalLength) {
        fields.push_back(TiffField::rationals(0x920A, {*dng.focalLength}));
    }
    if (dng.lensModel) {
        fields.push_back(TiffField::ascii(0xA434, *dng.lensModel));
    }
    // Applied last, so a field given by hand replaces the one made above with the same tag, for
    // instance a date in an unusual form.
    for (const TiffField& field : dng.exifFields) {
        setField(fields, field);
    }
    return fields;
}

} // namespace

// ---- tools ---------------------------------------------------------------------------------

std::optional<std::string> missingFixtureTool(FixtureTool tool)
{
    // With an error code, a path that can't be examined counts as missing instead of throwing.
    std::error_code error;
    switch (tool) {
    case FixtureTool::exiftool:
        if (!std::filesystem::exists(kPerl, error) || !std::filesystem::exists(kExiftool, error)) {
            return std::string("test fixture tool missing: /usr/bin/exiftool with /usr/bin/perl "
                               "(Debian packages libimage-exiftool-perl, perl; see scripts/install-deps.sh)");
        }
        return std::nullopt;
    case FixtureTool::heifEnc:
        if (findProgram("heif-enc").empty()) {
            return std::string("test fixture tool missing: heif-enc (Debian package libheif-examples; see "
                               "scripts/install-deps.sh)");
        }
        return std::nullopt;
    case FixtureTool::ffmpeg:
        if (findProgram("ffmpeg").empty()) {
            return std::string(
                "test fixture tool missing: ffmpeg (Debian package ffmpeg; see scripts/install-deps.sh)");
        }
        return std::nullopt;
    }
    // Reached only with a value that no case names.
    return std::nullopt;
}

void requireFixtureTool(FixtureTool tool)
{
    if (const std::optional<std::string> missing = missingFixtureTool(tool)) {
        throw FixtureError(*missing);
    }
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& args)
{
    QStringList arguments;
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    QProcess process;
    // Errors the tool prints end up in the same output, which callers put into their exception
    // messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that asks a question reads end of file at once instead of waiting until the time
    // limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), arguments);
    ToolResult result;
    // When the program doesn't start, runs out of time or crashes, exitCode keeps the value a new
    // ToolResult has; only a normal exit sets it.
    if (!process.waitForStarted(30000)) {
        result.output = "could not start " + program;
        return result;
    }
    if (!process.waitForFinished(120000)) {
        // The short wait lets the killed process end before the QProcess object is destroyed.
        process.kill();
        process.waitForFinished(5000);
        result.output = program + " ran out of time";
        return result;
    }
    result.output = process.readAll().toStdString();
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

ToolResult runExiftool(const std::vector<std::string>& args)
{
    requireFixtureTool(FixtureTool::exiftool);
    // The script's path comes first, as Perl takes its first plain argument as the program and
    // hands the rest to it.
    std::vector<std::string> full = {kExiftool};
    full.insert(full.end(), args.begin(), args.end());
    return runTool(kPerl, full);
}

void tagWithExiftool(const std::filesystem::path& file, const std::vector<std::string>& assignments)
{
    // Without the first option exiftool would leave a copy of the untagged file beside it. The
    // doubled -q also silences warnings. Assignments are passed on as they are, so each must bring
    // its own leading dash.
    std::vector<std::string> args = {"-overwrite_original", "-q", "-q"};
    args.insert(args.end(), assignments.begin(), assignments.end());
    args.push_back(file.string());
    const ToolResult run = runExiftool(args);
    if (run.exitCode != 0) {
        throw FixtureError("exiftool could not tag " + quoted(file) + " (exit " +
                           std::to_string(run.exitCode) + "): " + run.output);
    }
}

// ---- pictures and movies -------------------------------------------------------------------

void makeJpeg(const std::filesystem::path& file, int width, int height, const QColor& color)
{
    saveImage(drawPicture(width, height, color), file, "JPG");
}

void makePng(const std::filesystem::path& file, int width, int height, const QColor& color)
{
    saveImage(drawPicture(width, height, color), file, "PNG");
}

void makeHeic(const std::filesystem::path& file, int width, int height, const QColor& color)
{
    requireFixtureTool(FixtureTool::heifEnc);
    // heif-enc reads a file, so the picture first goes to a lossless PNG next to the target:
    // a.heic uses a.heic.source.png. Saving it also creates the folder heif-enc writes into.
    std::filesystem::path source = file;
    source += ".source.png";
    makePng(source, width, height, color);
    const ToolResult run =
        runTool(findProgram("heif-enc"), {"-q", "90", "-o", file.string(), source.string()});
    // Removed before the result is checked, so that a failure, which throws, doesn't leave the PNG
    // in a folder a test may list.
    std::error_code ignored;
    std::filesystem::remove(source, ignored);
    requireFile(file, "heif-enc", run);
}

void makeVideo(const std::filesystem::path& file, const VideoFixture& video)
{
    requireFixtureTool(FixtureTool::ffmpeg);
    std::filesystem::create_directories(file.parent_path());
    char duration[32];
    // Seconds with three decimals, so 1.5 becomes 1.500.
    std::snprintf(duration, sizeof duration, "%.3f", video.seconds);
    // ffmpeg makes up its own input through lavfi, so no source file is needed. It must neither
    // read the terminal nor ask before overwriting.
    std::vector<std::string> args = {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi"};
    if (video.withVideo) {
        // Ten test frames a second, so 1.5 seconds give 15 frames, and no sound. The other branch
        // gives a file with a 440 Hz tone and no picture.
        args.insert(args.end(), {"-i",
                                 "testsrc=size=" + std::to_string(video.width) + "x" +
                                     std::to_string(video.height) + ":rate=10",
                                 "-t", duration, "-c:v", "mpeg4"});
    } else {
        args.insert(args.end(), {"-i", "sine=frequency=440", "-t", duration, "-c:a", "aac"});
    }
    if (video.creationTime) {
        args.insert(args.end(), {"-metadata", "creation_time=" + *video.creationTime});
    }
    if (video.quicktimeCreationDate) {
        // Without use_metadata_tags the MP4/MOV muxer drops keys it has no atom for.
        args.insert(args.end(), {"-movflags", "use_metadata_tags", "-metadata",
                                 "com.apple.quicktime.creationdate=" + *video.quicktimeCreationDate});
    }
    // The output goes last, after the options that apply to it; its extension chooses the
    // container.
    args.push_back(file.string());
    requireFile(file, "ffmpeg", runTool(findProgram("ffmpeg"), args));
}

void makeVideo(const std::filesystem::path& file, std::optional<std::string> creationTime,
               std::optional<std::string> quicktimeCreationDate, double seconds)
{
    VideoFixture video;
    video.creationTime = std::move(creationTime);
    video.quicktimeCreationDate = std::move(quicktimeCreationDate);
    video.seconds = seconds;
    makeVideo(file, video);
}

// ---- DNG -----------------------------------------------------------------------------------

TiffField TiffField::ascii(std::uint16_t tag, const std::string& text)
{
    // The count includes the terminating zero: "Canon" counts 6 and an empty text 1.
    TiffField field{tag, 2, static_cast<std::uint32_t>(text.size() + 1), {text.begin(), text.end()}};
    field.bytes.push_back(0);
    return field;
}

TiffField TiffField::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values)
{
    // The count is of values, not bytes: three shorts count 3 but take six bytes, too many to sit
    // in the entry.
    TiffField field{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
    for (std::uint16_t value : values) {
        put16(field.bytes, value);
    }
    return field;
}

TiffField TiffField::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values)
{
    TiffField field{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
    for (std::uint32_t value : values) {
        put32(field.bytes, value);
    }
    return field;
}

TiffField TiffField::bytesOf(std::uint16_t tag, const std::vector<std::uint8_t>& values)
{
    return TiffField{tag, 1, static_cast<std::uint32_t>(values.size()), values};
}

TiffField TiffField::undefined(std::uint16_t tag, const std::vector<std::uint8_t>& values)
{
    // Stored like bytesOf; only the type number differs, for tags such as the Exif version that
    // are defined as untyped bytes.
    return TiffField{tag, 7, static_cast<std::uint32_t>(values.size()), values};
}

TiffField TiffField::rationals(std::uint16_t tag,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values)
{
    // A numerator and denominator count as one value of eight bytes, so even a single rational is
    // stored outside the directory.
    TiffField field{tag, 5, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto& [numerator, denominator] : values) {
        put32(field.bytes, numerator);
        put32(field.bytes, denominator);
    }
    return field;
}

TiffField TiffField::signedRationals(std::uint16_t tag,
                                     const std::vector<std::pair<std::int32_t, std::int32_t>>& values)
{
    TiffField field{tag, 10, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto& [numerator, denominator] : values) {
        // The cast keeps the two's complement bits: -1 is written as FF FF FF FF.
        put32(field.bytes, static_cast<std::uint32_t>(numerator));
        put32(field.bytes, static_cast<std::uint32_t>(denominator));
    }
    return field;
}

void makeDng(const std::filesystem::path& file, const DngFixture& dng)
{
    // The colour pattern repeats every two rows and columns, so an odd size would cut a square in
    // half.
    if (dng.width < 2 || dng.height < 2 || dng.width % 2 != 0 || dng.height % 2 != 0) {
        throw FixtureError("a DNG fixture needs an even sensor size of at least 2x2");
    }
    // Written in the order samples, Exif, GPS, preview, sensor directory, main directory: each
    // needs the offsets of those it points to.
    TiffBuilder tiff;
    const std::vector<std::uint8_t> samples = bayerSamples(dng.width, dng.height, dng.color);
    const std::uint32_t sensorOffset = tiff.appendBlock(samples.data(), samples.size());
    const std::uint32_t exifOffset = tiff.appendIfd(exifFields(dng));

    std::vector<TiffField> ifd0 = cameraFields(dng);
    ifd0.push_back(TiffField::longs(0x8769, {exifOffset}));
    if (dng.gps) {
        const auto [latitude, longitude] = *dng.gps;
        const std::uint32_t gpsOffset = tiff.appendIfd({
            TiffField::bytesOf(0x0000, {2, 3, 0, 0}),
            TiffField::ascii(0x0001, latitude < 0 ? "S" : "N"),
            TiffField::rationals(0x0002, degreesMinutesSeconds(latitude)),
            TiffField::ascii(0x0003, longitude < 0 ? "W" : "E"),
            TiffField::rationals(0x0004, degreesMinutesSeconds(longitude)),
        });
        ifd0.push_back(TiffField::longs(0x8825, {gpsOffset}));
    }

    const auto sensorBytes = static_cast<std::uint32_t>(samples.size());
    // With a preview, the main directory describes the JPEG and points to the sensor's directory
    // through SubIFDs. Without one, the sensor's fields go straight into the main directory.
    if (dng.withPreview) {
        const QByteArray jpeg = encodeJpeg(drawPicture(dng.previewWidth, dng.previewHeight, dng.color));
        const std::uint32_t previewOffset = tiff.appendBlock(
            reinterpret_cast<const std::uint8_t*>(jpeg.constData()), static_cast<std::size_t>(jpeg.size()));
        const std::uint32_t sensorIfd = tiff.appendIfd(sensorFields(dng, sensorOffset, sensorBytes));
        const auto previewWidth = static_cast<std::uint32_t>(dng.previewWidth);
        const auto previewHeight = static_cast<std::uint32_t>(dng.previewHeight);
        for (TiffField field : std::vector<TiffField>{
                 TiffField::longs(0x00FE, {1}), // NewSubfileType: reduced-resolution preview
                 TiffField::longs(0x0100, {previewWidth}), TiffField::longs(0x0101, {previewHeight}),
                 TiffField::shorts(0x0102, {8, 8, 8}), TiffField::shorts(0x0103, {7}), // JPEG
                 TiffField::shorts(0x0106, {6}),                                       // YCbCr
                 TiffField::longs(0x0111, {previewOffset}), TiffField::shorts(0x0115, {3}),
                 TiffField::longs(0x0116, {previewHeight}),
                 TiffField::longs(0x0117, {static_cast<std::uint32_t>(jpeg.size())}),
                 TiffField::shorts(0x011C, {1}), TiffField::longs(0x014A, {sensorIfd}), // SubIFDs
             }) {
            setField(ifd0, std::move(field));
        }
    } else {
        for (TiffField field : sensorFields(dng, sensorOffset, sensorBytes)) {
            setField(ifd0, std::move(field));
        }
    }
    // Last of all, since it holds the offsets of everything else; only now does the header lead to
    // it.
    tiff.setFirstIfd(tiff.appendIfd(ifd0));

    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tiff.bytes().data()),
              static_cast<std::streamsize>(tiff.bytes().size()));
    if (!out) {
        throw FixtureError("could not write " + quoted(file));
    }
}

void makeRaf(const std::filesystem::path& file, const RafFixture& raf)
{
    // The sensor's size and, for Super CCD, the photosite counts LibRaw turns into the diamond.
    const std::uint16_t rawWidth = 64;
    // Super CCD stores 64x64 samples for a stated 48x32, the plain layout 64x48 for the same
    // 64x48.
    const std::uint16_t rawHeight = raf.superCcd ? 64 : 48;
    const std::uint16_t width = raf.superCcd ? 48 : 64;
    const std::uint16_t height = raf.superCcd ? 32 : 48;

    TiffBuilder exif;
    exif.setFirstIfd(
        exif.appendIfd({TiffField::ascii(0x010F, "FUJIFILM"), TiffField::ascii(0x0110, raf.model)}));
    // Start of image and an Exif segment. The end marker follows directly, so this JPEG carries
    // the make and model but no picture.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    // The segment's length counts its own two bytes, the six of the Exif mark and the TIFF, but
    // not the FF E1 before it.
    putBigEndian16(jpeg, static_cast<std::uint16_t>(2 + 6 + exif.bytes().size()));
    jpeg.insert(jpeg.end(), {'E', 'x', 'i', 'f', 0, 0});
    jpeg.insert(jpeg.end(), exif.bytes().begin(), exif.bytes().end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});

    // Directory entries: tag, length, big-endian values. Layout byte 1 without bit 3 means Super CCD.
    std::vector<std::uint8_t> directory;
    // The number of entries, to be kept in step with the list below. In the size entries the
    // height comes before the width. All together they take 32 bytes.
    putBigEndian32(directory, 3);
    for (const auto& [tag, values] : std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>{
             {0x0100,
              {std::uint8_t(rawHeight >> 8), std::uint8_t(rawHeight), std::uint8_t(rawWidth >> 8),
               std::uint8_t(rawWidth)}},
             {0x0121,
              {std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
               std::uint8_t(width)}},
             {0x0130, {0, std::uint8_t(raf.superCcd ? 0 : 8), 0, 0, 0, 0, 0, 0}}}) {
        putBigEndian16(directory, tag);
        putBigEndian16(directory, static_cast<std::uint16_t>(values.size()));
        directory.insert(directory.end(), values.begin(), values.end());
    }

    constexpr std::size_t kHeaderSize = 160;
    std::vector<std::uint8_t> header(kHeaderSize, 0);
    const std::string magic = "FUJIFILMCCD-RAW 0201FF383501";
    std::copy(magic.begin(), magic.end(), header.begin());
    // The magic text is 28 bytes long and ends right where the model begins, at 0x1C. The model is
    // cut at 32 bytes so that it can't run into the version at 0x3C.
    std::copy_n(raf.model.begin(), std::min<std::size_t>(raf.model.size(), 32), header.begin() + 0x1C);
    const std::string version = "0100";
    std::copy(version.begin(), version.end(), header.begin() + 0x3C);
    const auto setBigEndian32 = [&](std::size_t at, std::size_t value) {
        std::vector<std::uint8_t> bytes;
        putBigEndian32(bytes, static_cast<std::uint32_t>(value));
        std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // Two bytes per sample: 6144 for the plain layout, 8192 for Super CCD.
    const std::size_t sensorBytes = std::size_t{rawWidth} * rawHeight * 2;
    // Three pairs of offset and length: the JPEG, the directory and the sensor data. They must
    // follow the order in which the parts are joined below, with nothing between them.
    setBigEndian32(84, kHeaderSize);
    setBigEndian32(88, jpeg.size());
    setBigEndian32(92, kHeaderSize + jpeg.size());
    setBigEndian32(96, directory.size());
    setBigEndian32(100, kHeaderSize + jpeg.size() + directory.size());
    setBigEndian32(104, sensorBytes);

    std::vector<std::uint8_t> bytes = header;
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    bytes.insert(bytes.end(), directory.begin(), directory.end());
    // The sensor data is all zeros; only its length matters to the offsets above.
    bytes.resize(bytes.size() + sensorBytes, 0);
    writeBytes(file, bytes);
}

std::size_t makeCr3(const std::filesystem::path& file, const Cr3Fixture& cr3)
{
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 48;
    constexpr std::uint32_t kDataSize = 4096;
    const std::vector<std::uint8_t> canonUuid = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                                 0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
    const std::string converter = "CanonCR3_001/01.09.00/00.00.00";
    // A uuid box starts with the sixteen bytes that tell whose it is, then come its inner boxes.
    // The f-number 28/10 reads as 2.8.
    const auto canon =
        box("uuid", canonUuid, box("CNCV", std::vector<std::uint8_t>(converter.begin(), converter.end())),
            box("CMT1",
                tiffWithLeadingIfd({TiffField::ascii(0x010F, "Canon"), TiffField::ascii(0x0110, cr3.model),
                                    TiffField::shorts(0x0112, {1})})),
            box("CMT2", tiffWithLeadingIfd({TiffField::rationals(0x829D, {{28, 10}}),
                                            TiffField::ascii(0x9003, cr3.dateTimeOriginal)})));

    // The RAW track: CRAW sample description with the CMP1 image header LibRaw checks.
    std::vector<std::uint8_t> cmp1(40, 0);
    // Writes the number high byte first in as many bytes as asked: 0x100 in two bytes is 01 00.
    const auto setBigEndian = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            cmp1[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
        }
    };
    setBigEndian(4, 0x100, 2);  // version
    setBigEndian(8, kWidth, 4); // image width and height, and one tile of that size
    setBigEndian(12, kHeight, 4);
    setBigEndian(16, kWidth, 4);
    setBigEndian(20, kHeight, 4);
    cmp1[24] = 14;              // bits per sample
    cmp1[25] = 4 << 4;          // four planes, RGGB
    setBigEndian(28, 0x100, 4); // header size inside the data
    std::vector<std::uint8_t> craw(82, 0);
    craw[7] = 1; // data reference index
    craw[24] = kWidth >> 8;
    craw[25] = kWidth & 0xFF;
    craw[26] = kHeight >> 8;
    craw[27] = kHeight & 0xFF;
    // Four zero bytes of version and flags, then the number of descriptions, one.
    const auto sampleDescription =
        box("stsd", std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}, box("CRAW", craw, box("CMP1", cmp1)));
    // The handler type stands after eight bytes of version, flags and a reserved field; "vide"
    // marks the track as video.
    std::vector<std::uint8_t> handler(20, 0);
    std::copy_n("vide", 4, handler.begin() + 8);
    // Version and flags, then one size for all samples and their number. As the size isn't zero,
    // no table of sizes follows.
    std::vector<std::uint8_t> sampleSize = {0, 0, 0, 0};
    putBigEndian32(sampleSize, kDataSize);
    putBigEndian32(sampleSize, 1);

    const std::vector<std::uint8_t> fileType = {'c', 'r', 'x', ' ', 0,   0,   0,   1,
                                                'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'};
    // Builds everything that comes before the picture data. The offset always takes eight bytes,
    // in two halves, so the length of the result doesn't depend on its value.
    const auto build = [&](std::uint64_t dataOffset) {
        std::vector<std::uint8_t> chunkOffset = {0, 0, 0, 0};
        putBigEndian32(chunkOffset, 1);
        putBigEndian32(chunkOffset, static_cast<std::uint32_t>(dataOffset >> 32));
        putBigEndian32(chunkOffset, static_cast<std::uint32_t>(dataOffset));
        const auto table =
            box("stbl", {}, sampleDescription, box("stsz", sampleSize), box("co64", chunkOffset));
        const auto track = box("trak", {}, box("mdia", {}, box("hdlr", handler), box("minf", {}, table)));
        std::vector<std::uint8_t> bytes = box("ftyp", fileType);
        const auto movie = box("moov", {}, canon, box("mvhd", std::vector<std::uint8_t>(100, 0)), track);
        bytes.insert(bytes.end(), movie.begin(), movie.end());
        return bytes;
    };
    // A first build with offset 0 gives the length; the 8 skips the header of the mdat box that
    // follows. The second build can then state the true offset without shifting anything.
    const std::size_t dataOffset = build(0).size() + 8;
    std::vector<std::uint8_t> bytes = build(dataOffset);
    const auto data = box("mdat", std::vector<std::uint8_t>(kDataSize, 0));
    bytes.insert(bytes.end(), data.begin(), data.end());
    writeBytes(file, bytes);
    // The position of the first byte of picture data. A copy cut there with writeTruncatedCopy
    // keeps all the metadata and none of the data.
    return dataOffset;
}

void writeTruncatedCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::size_t keep)
{
    // The source is read whole before the target is opened, as opening empties the target. The
    // target's folder must exist already; it isn't created here.
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read from the buffer without setting the stream's end-of-file state; a source
    // that couldn't be opened is in a failed state and ends here.
    if (!in.eof() && !in) {
        throw FixtureError("could not read " + quoted(source));
    }
    // A length beyond the end copies the whole file, and 0 makes an empty one.
    bytes.resize(std::min(keep, bytes.size()));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw FixtureError("could not write " + quoted(target));
    }
}

} // namespace ulv::test
