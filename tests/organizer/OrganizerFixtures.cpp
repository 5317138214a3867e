#include "OrganizerFixtures.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/MoveChecks.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <sstream>
#include <system_error>

namespace ulv::test {

namespace fs = std::filesystem;

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::permission:
        return "permission";
    case Fault::noSpace:
        return "noSpace";
    case Fault::shortWrite:
        return "shortWrite";
    case Fault::crash:
        return "crash";
    }
    return "?";
}

bool FaultyFileOperations::enter(const char* what, const fs::path& path, bool isCopy)
{
    const std::size_t index = m_calls++;
    m_log.push_back(std::string(what) + " " + path.string());
    if (!m_failAt || index != *m_failAt) {
        return false;
    }
    m_faulted = true;
    switch (m_fault) {
    case Fault::permission:
        throw std::system_error(EACCES, std::generic_category(), what);
    case Fault::noSpace:
        throw std::system_error(ENOSPC, std::generic_category(), what);
    case Fault::shortWrite:
        if (isCopy) {
            return true;
        }
        throw std::system_error(EIO, std::generic_category(), what);
    case Fault::crash:
        if (isCopy) {
            return true;
        }
        throw SimulatedCrash{index};
    }
    return false;
}

std::optional<FileStatus> FaultyFileOperations::linkStatus(const fs::path& path)
{
    enter("linkStatus", path);
    return FileOperations::linkStatus(path);
}

bool FaultyFileOperations::isAccessible(const fs::path& path, int mode)
{
    enter("isAccessible", path);
    return FileOperations::isAccessible(path, mode);
}

std::optional<std::uint32_t> FaultyFileOperations::inodeFlags(const fs::path& path)
{
    enter("inodeFlags", path);
    return FileOperations::inodeFlags(path);
}

std::vector<DirectoryEntry> FaultyFileOperations::listDirectory(const fs::path& folder)
{
    enter("listDirectory", folder);
    return FileOperations::listDirectory(folder);
}

std::string FaultyFileOperations::sha256(const fs::path& file)
{
    enter("sha256", file);
    return FileOperations::sha256(file);
}

void FaultyFileOperations::createDirectories(const fs::path& folder, mode_t mode)
{
    enter("createDirectories", folder);
    FileOperations::createDirectories(folder, mode);
}

void FaultyFileOperations::createEmptyFile(const fs::path& file)
{
    enter("createEmptyFile", file);
    FileOperations::createEmptyFile(file);
}

void FaultyFileOperations::copyFile(const fs::path& from, const fs::path& to, std::optional<mode_t> mode)
{
    const bool cutShort = enter("copyFile", to, true);
    FileOperations::copyFile(from, to, mode);
    if (!cutShort) {
        return;
    }
    const auto size = fs::file_size(to);
    fs::resize_file(to, size / 2);
    if (m_fault == Fault::crash) {
        throw SimulatedCrash{m_calls - 1};
    }
}

void FaultyFileOperations::syncFile(const fs::path& file)
{
    enter("syncFile", file);
    FileOperations::syncFile(file);
}

void FaultyFileOperations::syncDirectory(const fs::path& folder)
{
    enter("syncDirectory", folder);
    FileOperations::syncDirectory(folder);
}

void FaultyFileOperations::publish(const fs::path& from, const fs::path& to)
{
    enter("publish", to);
    FileOperations::publish(from, to);
}

void FaultyFileOperations::replace(const fs::path& from, const fs::path& to)
{
    enter("replace", to);
    FileOperations::replace(from, to);
}

void FaultyFileOperations::removeFile(const fs::path& file)
{
    enter("removeFile", file);
    FileOperations::removeFile(file);
}

void FaultyFileOperations::writeFileAtomically(const fs::path& file, std::string_view data)
{
    enter("writeFileAtomically", file);
    FileOperations::writeFileAtomically(file, data);
}

std::string FaultyFileOperations::readWholeFile(const fs::path& file)
{
    enter("readWholeFile", file);
    return FileOperations::readWholeFile(file);
}

std::optional<std::string> FaultyFileOperations::volumeIdentifier(const fs::path& path)
{
    enter("volumeIdentifier", path);
    return FileOperations::volumeIdentifier(path);
}

std::optional<std::int64_t> FaultyFileOperations::availableCapacity(const fs::path& path)
{
    enter("availableCapacity", path);
    return FileOperations::availableCapacity(path);
}

namespace {

std::optional<std::string> lastValue(const std::string& content, const std::string& key)
{
    std::optional<std::string> value;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key, 0) == 0) {
            value = line.substr(key.size());
        }
    }
    return value;
}

std::string formatCapture(Date date)
{
    return PhotoDateCache::shared().formatDisplayDate(date, "yyyy:MM:dd HH:mm:ss");
}

Date capture(const std::string& text)
{
    return *PhotoDateCache::shared().parseCaptureDate(text);
}

} // namespace

std::string fakePhotoContent(const std::string& name, const std::string& captureText,
                             const std::optional<std::string>& zone)
{
    static std::mt19937_64 random(42);
    std::string content = "FAKE-PHOTO " + name + " " + std::to_string(random()) + "\n";
    content += "DATE=" + captureText + "\n";
    if (zone) {
        content += "ZONE=" + *zone + "\n";
    }
    return content;
}

std::string fakeRewrittenContent(const std::string& content, Date date)
{
    // Like ExifTool, which rewrites a damaged file too as long as it finds its structure.
    const bool endsLine = content.empty() || content.back() == '\n';
    return content + (endsLine ? "" : "\n") + "DATE=" + formatCapture(date) + "\n";
}

AssetReadFunction fakeAssetReader()
{
    return [](const fs::path& file, const fs::path& root, bool quick) -> std::optional<PhotoAsset> {
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(file, error))) {
            return std::nullopt;
        }
        const auto content = readFile(file);
        PhotoAsset asset;
        asset.relativePath = file.lexically_relative(root).string();
        auto extension = file.extension().string().substr(file.extension().empty() ? 0 : 1);
        for (auto& c : extension) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        asset.kind = extension == "MOV" ? "video" : extension;
        asset.bytes = static_cast<std::int64_t>(content.size());
        asset.original.captureText = lastValue(content, "DATE=");
        asset.original.offset = lastValue(content, "ZONE=");
        asset.original.dateMetadataVerified = true;
        if (!quick) {
            asset.sha256 = sha256Hex(content);
        }
        asset.metadataVersion = 2;
        return asset;
    };
}

CaptureDateRewriter fakeRewriter()
{
    return [](const fs::path& file, Date date, const std::optional<std::string>& zone, bool isVideo) {
        if (isVideo && (!zone || !parseZoneOffset(*zone))) {
            throw OrganizationError(std::string(kVideoWithoutZoneMessage));
        }
        // Like ExifTool: a new file renamed over the old one.
        const auto temporary = file.string() + "_exiftool_tmp";
        writeFile(temporary, fakeRewrittenContent(readFile(file), date));
        fs::rename(temporary, file);
    };
}

OrganizerServices fakeServices(FileOperations& files)
{
    OrganizerServices services;
    services.files = &files;
    services.readAsset = fakeAssetReader();
    services.rewriteCaptureDate = fakeRewriter();
    return services;
}

TreeSnapshot snapshotTree(const std::vector<fs::path>& folders)
{
    TreeSnapshot snapshot;
    for (const auto& folder : folders) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && !it->is_symlink()) {
                snapshot[it->path()] = fileHash(it->path());
            }
        }
    }
    return snapshot;
}

std::string describeDifference(const TreeSnapshot& expected, const TreeSnapshot& actual)
{
    std::string text;
    for (const auto& [path, hash] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            text += "missing " + path.string() + "\n";
        } else if (found->second != hash) {
            text += "changed " + path.string() + "\n";
        }
    }
    for (const auto& [path, hash] : actual) {
        if (expected.count(path) == 0) {
            text += "extra " + path.string() + "\n";
        }
    }
    return text;
}

std::string fileHash(const fs::path& file)
{
    return sha256OfFile(file);
}

std::string SampleLibrary::expectedAfterHash(const ImportItem& item) const
{
    if (plan.dateMode == ImportDateMode::captureMetadata) {
        return item.originalHash;
    }
    return sha256Hex(fakeRewrittenContent(originalContent.at(item.source), item.assigned));
}

SampleLibrary makeSampleLibrary(const fs::path& base, ImportDateMode mode)
{
    SampleLibrary sample;
    sample.base = fs::canonical(base);
    sample.dataDirectory = sample.base / "data";
    sample.library = sample.base / "Fotos";
    sample.inbox = sample.base / "Buzón";
    fs::create_directories(sample.dataDirectory);

    const auto july = sample.library / "2023" / "07";
    writeFile(july / "x.jpg", fakePhotoContent("x", "2023:07:01 08:00:00"));
    writeFile(sample.library / "notas.txt", "notas del usuario\n");
    writeFile(sample.inbox / "otra.jpg", fakePhotoContent("otra", "2022:01:01 00:00:00"));
    sample.foreignFiles = {july / "x.jpg", sample.library / "notas.txt", sample.inbox / "otra.jpg"};

    struct Entry
    {
        fs::path source;
        fs::path destination;
        std::string capture;
        std::optional<std::string> zone;
        std::string assigned; // assignedDate mode
    };
    const std::vector<Entry> entries = {
        {sample.inbox / "a.jpg", july / "a.jpg", "2023:07:04 10:00:00", std::nullopt, "2023:07:10 09:08:07"},
        {sample.inbox / "sub" / "a.jpg", july / "a-2.jpg", "2023:07:05 11:00:00", std::nullopt,
         "2023:07:10 09:08:08"},
        {sample.inbox / "clip.mov", sample.library / "2024" / "01" / "clip.mov", "2024:01:02 08:00:00",
         std::string("+02:00"), "2024:01:03 07:06:05"},
        {july / "in-place.jpg", july / "in-place.jpg", "2023:07:20 12:00:00", std::nullopt,
         "2023:07:21 13:14:15"},
    };
    sample.plan.root = sample.library;
    sample.plan.dateMode = mode;
    sample.plan.precision = DropPrecision::month;
    sample.plan.target = capture("2023:07:01 00:00:00");
    sample.plan.grantedRoots = {sample.inbox, sample.library};
    for (const auto& entry : entries) {
        const auto content = fakePhotoContent(entry.source.filename().string(), entry.capture, entry.zone);
        writeFile(entry.source, content);
        sample.originalContent[entry.source] = content;
        ImportItem item;
        item.source = entry.source;
        item.destination = entry.destination;
        item.originalHash = sha256Hex(content);
        item.originalDate = entry.capture;
        item.assigned = capture(mode == ImportDateMode::assignedDate ? entry.assigned : entry.capture);
        item.timezone = entry.zone;
        item.sourceBytes = static_cast<std::int64_t>(content.size());
        item.dateSource = "EXIF · DateTimeOriginal";
        sample.plan.items.push_back(item);
    }
    return sample;
}

} // namespace ulv::test
