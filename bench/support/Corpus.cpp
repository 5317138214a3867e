/*
 * Builds test data for the benchmarks, on disk and in memory, and times external commands. For
 * photos, one noise JPEG is saved and tagged once with ExifTool, then its bytes are written out
 * repeatedly with the date text patched in place, so a large folder costs a single tagging run.
 * Catalog records are computed from their index, with no files behind them. Both paths take their
 * dates from captureText, whose fixed width is what makes the patching possible.
 */
#include "support/Corpus.h"

#include "catalog/CaptureMetadataReader.h"
#include "platform/ChildProcess.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ulv::bench {

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    // mkdtemp replaces the six X's inside this buffer and creates the folder, so the string is the
    // real path only after the call succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed deletion from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

// A file that cannot be opened gives an empty string, not an exception; makeTaggedPhotos then
// stops at its marker search.
std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string captureText(int index)
{
    // Distinct dates, one minute apart from 2015 on.
    const int minutes = index;
    char text[32];
    // Division and modulo keep each field in range, and days stop at 28 so that they exist in all
    // months. Index 1500 gives "2015:01:02 01:00:00": one day, one hour and no minutes after the
    // start.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", 2015 + (minutes / 525600) % 10,
                  1 + (minutes / 43200) % 12, 1 + (minutes / 1440) % 28, (minutes / 60) % 24, minutes % 60,
                  0);
    return text;
}

} // namespace

void makeTaggedPhotos(const std::filesystem::path& folder, int count, std::size_t approximateBytes)
{
    std::filesystem::create_directories(folder);
    const auto templatePath = folder / ".template.jpg";
    // Noise compresses badly, so the side of the image sets the file size.
    int side = 64;
    // The estimate is 1.5 bytes per pixel, and the side doubles until it reaches the request. For
    // 1,000,000 bytes, 512 gives 393,216 and 1024 gives 1,572,864, so the side becomes 1024. A
    // request of 0 keeps 64.
    while (approximateBytes > 0 &&
           static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3 / 2 < approximateBytes) {
        side *= 2;
    }
    QImage image(side, side, QImage::Format_RGB32);
    // The fixed seed repeats the same noise from run to run, so timings compare like with like.
    std::srand(7);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.setPixel(x, y, qRgb(std::rand() % 256, std::rand() % 256, std::rand() % 256));
        }
    }
    if (!image.save(QString::fromStdString(templatePath.string()), "JPEG", 95)) {
        throw std::runtime_error("cannot write the template JPEG");
    }
    // This placeholder must be as long as captureText's result, 19 characters: a replacement of
    // another length would shift the bytes behind it and break the JPEG's internal offsets and
    // lengths.
    const std::string marker = "2000:01:01 00:00:00";
    ProcessRequest tag;
    tag.program = "/usr/bin/perl";
    tag.args = {"/usr/bin/exiftool",
                "-overwrite_original",
                "-q",
                "-EXIF:DateTimeOriginal=" + marker,
                "-EXIF:OffsetTimeOriginal=-06:00",
                "-EXIF:Make=ULV",
                "-EXIF:Model=Banco de pruebas",
                templatePath.string()};
    tag.timeLimit = std::chrono::seconds(60);
    if (runProcess(tag).exitStatus != 0) {
        throw std::runtime_error("exiftool could not tag the template");
    }
    std::string bytes = readBytes(templatePath);
    // The template sits inside the target folder, so it has to go before PhotoFolder lists the
    // files there.
    std::filesystem::remove(templatePath);
    const auto at = bytes.find(marker);
    if (at == std::string::npos) {
        throw std::runtime_error("template carries no DateTimeOriginal");
    }
    for (int i = 0; i < count; ++i) {
        // The same buffer is patched on each turn; `at` stays valid because old and new text have
        // equal length.
        bytes.replace(at, marker.size(), captureText(i));
        const auto sub = folder / ("lote-" + std::to_string(i / 500));
        std::filesystem::create_directories(sub);
        writeBytes(sub / ("IMG_" + std::to_string(100000 + i) + ".JPG"), bytes);
    }
}

PhotoFolder::PhotoFolder(const char* name, int count) : folder(name)
{
    makeTaggedPhotos(folder.path(), count);
    // The paths come in directory order, which is unspecified and need not follow the photo
    // numbers.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
}

Catalog makeLargeCatalog(int count)
{
    Catalog catalog;
    catalog.rootPath = "/home/usuario/Imágenes/Fotos";
    catalog.assets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PhotoAsset a;
        // Index 17 gives "2012/09/IMG_100017.HEIC". The month part stays between 1 and 9, so the
        // literal "0" before it makes two digits.
        a.relativePath = "20" + std::to_string(10 + i % 15) + "/0" + std::to_string(1 + i % 9) + "/IMG_" +
                         std::to_string(100000 + i) + ".HEIC";
        a.fileIdentity = "2049:" + std::to_string(1000000 + i);
        // One hex digit repeated 64 times has the shape of a SHA-256; assets 16 apart share the
        // same value.
        a.sha256 = std::string(64, "0123456789abcdef"[i % 16]);
        a.bytes = 2500000 + i;
        a.modified = Date{700000000.0 + i * 61.25};
        a.kind = "HEIC";
        a.metadataVersion = 2;
        a.changeStamp = std::to_string(1700000000 + i) + ":" + std::to_string(123456789 - i);
        auto& m = a.original;
        m.captureText = captureText(i);
        m.offset = "-06:00";
        m.dateSource = "EXIF · DateTimeOriginal";
        m.make = "Apple";
        m.model = "iPhone 15 Pro";
        m.lens = "iPhone 15 Pro back triple camera 6.765mm f/1.78";
        m.aperture = 1.78;
        m.shutter = 1.0 / 120.0;
        m.iso = 80;
        m.focal = 6.765;
        if (i % 3 == 0) {
            m.latitude = 19.4326 + i * 1e-6;
            m.longitude = -99.1332 - i * 1e-6;
        }
        m.width = 4032;
        m.height = 3024;
        m.orientation = 6;
        m.fileCreated = Date{699999999.5 + i};
        // The candidate repeats the text set above, so captureText must be assigned before it is
        // dereferenced here.
        m.captureCandidates = std::vector<CaptureDateCandidate>{
            {*m.captureText, "EXIF · DateTimeOriginal", std::string("-06:00"), false}};
        m.dateMetadataVerified = true;
        if (i % 10 == 0) {
            a.personal.title = "Foto " + std::to_string(i);
            a.personal.tags = {"familia", "viaje"};
            a.personal.place = "Ciudad de México";
        }
        catalog.assets.push_back(std::move(a));
    }
    // Each full hundred of assets yields one story made of its first 20. With 250 assets there are
    // two stories, over assets 0 to 19 and 100 to 119, so the index stays in range for any count.
    for (int s = 0; s < count / 100; ++s) {
        Story story;
        story.title = "Momento " + std::to_string(s);
        story.start = Date{700000000.0 + s * 6100.0};
        story.end = Date{700000000.0 + s * 6100.0 + 3600};
        for (int k = 0; k < 20; ++k) {
            story.photos.push_back(catalog.assets[static_cast<std::size_t>(s * 100 + k)].id);
        }
        catalog.stories.push_back(std::move(story));
    }
    return catalog;
}

double timeCommand(const std::vector<std::string>& argv, std::string* output)
{
    ProcessRequest request;
    // at() throws on an empty vector, before begin() + 1 below could step past its end.
    request.program = argv.at(0);
    request.args.assign(argv.begin() + 1, argv.end());
    request.timeLimit = std::chrono::minutes(10);
    const auto start = std::chrono::steady_clock::now();
    const auto result = runProcess(request);
    // The clock stops before the result is examined or copied, so the figure covers the process
    // run and not the handling of its output.
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.outcome != ProcessOutcome::exited || result.exitStatus != 0) {
        throw std::runtime_error("command failed: " + argv.at(0));
    }
    if (output != nullptr) {
        *output = result.standardOutput;
    }
    return seconds;
}

double exiftoolBatchSeconds(const std::vector<std::string>& files)
{
    std::vector<std::string> argv{"/usr/bin/perl"};
    const auto args = exifToolReadingArguments("/usr/bin/exiftool", files);
    argv.insert(argv.end(), args.begin(), args.end());
    return timeCommand(argv);
}

} // namespace ulv::bench
