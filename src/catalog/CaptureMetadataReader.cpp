#include "catalog/CaptureMetadataReader.h"

#include "catalog/CaptureCandidates.h"
#include "catalog/CatalogErrors.h"
#include "catalog/Logging.h"
#include "catalog/MediaClassification.h"
#include "platform/Json.h"
#include "platform/Logging.h"
#include "platform/ResourcePaths.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace ulv {
namespace {

// Holds one of the reader's places for runs of the tool while it lives.
class RunPlace
{
public:
    explicit RunPlace(std::counting_semaphore<CaptureMetadataReader::kToolRunsAtOnce>& places)
        : m_places(places)
    {
        m_places.acquire();
    }
    ~RunPlace() { m_places.release(); }
    RunPlace(const RunPlace&) = delete;
    RunPlace& operator=(const RunPlace&) = delete;

private:
    std::counting_semaphore<CaptureMetadataReader::kToolRunsAtOnce>& m_places;
};

const char* const kToolMissingMessage = "No se encontró el motor ExifTool incluido en ULV Fotos.";
const char* const kToolTimedOutMessage =
    "El motor ExifTool no respondió a tiempo y se detuvo. Vuelve a intentarlo más tarde.";
const char* const kToolStartMessage = "No se pudo iniciar el motor ExifTool";

bool isRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A tag's value when it is a JSON string; any other type counts as absent.
std::optional<std::string_view> stringTag(const json::Value& object, const char* key)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd() || !member->value.IsString()) {
        return std::nullopt;
    }
    return std::string_view(member->value.GetString(), member->value.GetStringLength());
}

void addCandidate(std::vector<CaptureDateCandidate>& list, std::optional<std::string_view> value,
                  std::string_view source, std::optional<std::string_view> offset)
{
    if (auto candidate = makeCaptureCandidate(value, source, offset)) {
        list.push_back(std::move(*candidate));
    }
}

std::vector<CaptureDateCandidate> candidatesOf(const json::Value& object)
{
    std::vector<CaptureDateCandidate> list;
    addCandidate(list, stringTag(object, "ExifIFD:DateTimeOriginal"), "EXIF · DateTimeOriginal",
                 stringTag(object, "ExifIFD:OffsetTimeOriginal"));
    addCandidate(list, stringTag(object, "XMP-exif:DateTimeOriginal"), "XMP · fecha original", std::nullopt);
    addCandidate(list, stringTag(object, "XMP-photoshop:DateCreated"), "XMP · fecha de creación",
                 std::nullopt);
    if (const auto date = stringTag(object, "IPTC:DateCreated")) {
        std::string value(*date);
        if (const auto time = stringTag(object, "IPTC:TimeCreated")) {
            value += ' ';
            value += *time;
        }
        addCandidate(list, std::string_view(value), "IPTC · fecha de creación", std::nullopt);
    }
    if (list.empty()) {
        addCandidate(list, stringTag(object, "XMP-xmp:CreateDate"), "XMP · CreateDate", std::nullopt);
        addCandidate(list, stringTag(object, "ExifIFD:CreateDate"), "EXIF · fecha de digitalización",
                     stringTag(object, "ExifIFD:OffsetTimeDigitized"));
    }
    return list;
}

bool isBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
}

} // namespace

std::vector<std::string> exifToolReadingArguments(const std::filesystem::path& script,
                                                  const std::vector<std::string>& files)
{
    std::vector<std::string> args = {
        script.string(),
        "-config",
        "",
        "-json",
        "-G1",
        "-s",
        "-a",
        "-EXIF:DateTimeOriginal",
        "-EXIF:OffsetTimeOriginal",
        "-XMP-exif:DateTimeOriginal",
        "-XMP-photoshop:DateCreated",
        "-IPTC:DateCreated",
        "-IPTC:TimeCreated",
        "-XMP-xmp:CreateDate",
        "-EXIF:CreateDate",
        "-EXIF:OffsetTimeDigitized",
        // Without it the tool stays silent about files it cannot read, which would pass for
        // "read, no date".
        "-ExifTool:Error",
        "--",
    };
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

std::string fileFingerprint(const std::filesystem::path& file, const FileSystem& fileSystem)
{
    FileStatus status;
    if (fileSystem.linkStatus(file, status)) {
        return "missing";
    }
    return std::to_string(status.inode) + ":" + std::to_string(status.size) + ":" +
           std::to_string(status.modifiedSeconds) + ":" + std::to_string(status.modifiedNanoseconds) + ":" +
           std::to_string(status.changedSeconds) + ":" + std::to_string(status.changedNanoseconds);
}

std::filesystem::path exifToolURL()
{
    if (const auto resources = resourceDirectory()) {
        const auto bundled = *resources / "ExifTool" / "exiftool";
        if (isRegularFile(bundled)) {
            return bundled;
        }
    }
    const std::filesystem::path system = "/usr/bin/exiftool";
    if (isRegularFile(system)) {
        return system;
    }
    throw OrganizationError(kToolMissingMessage);
}

CaptureMetadataReader& CaptureMetadataReader::shared()
{
    static CaptureMetadataReader instance;
    return instance;
}

CaptureMetadataReader::CaptureMetadataReader(Config config) : m_config(std::move(config)) {}

void CaptureMetadataReader::readCaptureDates(const std::vector<std::filesystem::path>& files,
                                             const CancellationToken& cancellation)
{
    const RunPlace run(m_runs);
    readLocked(files, cancellation);
}

std::optional<std::optional<std::vector<CaptureDateCandidate>>>
CaptureMetadataReader::freshCandidates(const std::string& key, const std::string& fingerprint) const
{
    const std::lock_guard lock(m_cacheMutex);
    if (const auto found = m_cache.find(key);
        found != m_cache.end() && found->second.fingerprint == fingerprint) {
        return found->second.candidates;
    }
    return std::nullopt;
}

std::optional<std::vector<CaptureDateCandidate>>
CaptureMetadataReader::captureCandidates(const std::filesystem::path& file)
{
    // An answer from the cache does not wait for a run of the tool on other files.
    const std::string key = file.string();
    if (auto cached = freshCandidates(key, fileFingerprint(file, *m_config.fileSystem))) {
        return std::move(*cached);
    }
    const RunPlace run(m_runs);
    try {
        readLocked({file}, CancellationToken());
    } catch (...) {
        // A failed run only means no answer for this file; the next request tries again.
        qCWarning(catalogLog) << "no capture dates for" << QString::fromStdString(key) << ":"
                              << currentExceptionText().c_str();
        return std::nullopt;
    }
    const std::lock_guard lock(m_cacheMutex);
    const auto found = m_cache.find(key);
    return found == m_cache.end() ? std::nullopt : found->second.candidates;
}

std::size_t CaptureMetadataReader::cacheSize() const
{
    const std::lock_guard lock(m_cacheMutex);
    return m_cache.size();
}

std::optional<CaptureMetadataReader::Entry>
CaptureMetadataReader::cachedEntry(const std::filesystem::path& file) const
{
    const std::lock_guard lock(m_cacheMutex);
    const auto found = m_cache.find(file.string());
    if (found == m_cache.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool CaptureMetadataReader::hasFreshEntry(const std::filesystem::path& file) const
{
    return freshCandidates(file.string(), fileFingerprint(file, *m_config.fileSystem)).has_value();
}

std::filesystem::path CaptureMetadataReader::scriptLocked() const
{
    if (m_config.scriptPath.empty()) {
        return exifToolURL();
    }
    if (!isRegularFile(m_config.scriptPath)) {
        throw OrganizationError(kToolMissingMessage);
    }
    return m_config.scriptPath;
}

void CaptureMetadataReader::readLocked(const std::vector<std::filesystem::path>& files,
                                       const CancellationToken& cancellation)
{
    cancellation.throwIfCancelled();

    // The batch: path text to its fingerprint when the run starts, in the order of `files`.
    std::vector<std::string> chosen;
    std::unordered_map<std::string, std::string> batch;
    for (const auto& file : files) {
        const MediaFileKind kind = classifyMediaFile(file);
        if (kind != MediaFileKind::image && kind != MediaFileKind::raw) {
            continue;
        }
        std::string key = file.string();
        if (batch.count(key) != 0) {
            continue;
        }
        std::string fingerprint = fileFingerprint(file, *m_config.fileSystem);
        if (freshCandidates(key, fingerprint)) {
            continue;
        }
        batch.emplace(key, std::move(fingerprint));
        chosen.push_back(std::move(key));
    }
    if (chosen.empty()) {
        return;
    }

    const std::filesystem::path script = scriptLocked();
    ProcessRequest request;
    request.program = m_config.perlPath.string();
    request.args = exifToolReadingArguments(script, chosen);
    request.timeLimit =
        m_config.timeLimitBase +
        m_config.timeLimitPerFile * static_cast<std::chrono::milliseconds::rep>(chosen.size());
    request.cancellation = cancellation;
    m_toolRuns.fetch_add(1, std::memory_order_relaxed);
    const ProcessResult result = m_config.runner(request);
    switch (result.outcome) {
    case ProcessOutcome::failedToStart:
        throw std::system_error(result.startError, std::generic_category(), kToolStartMessage);
    case ProcessOutcome::cancelled:
        throw CancelledError();
    case ProcessOutcome::timedOut:
        throw OrganizationError(kToolTimedOutMessage);
    case ProcessOutcome::exited:
    case ProcessOutcome::signalled:
        // The exit status says nothing useful (1 whenever one file failed): only the JSON decides.
        break;
    }
    cancellation.throwIfCancelled();

    // The tool prints nothing at all when no file of the batch could be read (all of them vanished).
    std::vector<std::pair<std::string, std::optional<std::vector<CaptureDateCandidate>>>> answers;
    if (!isBlank(result.standardOutput)) {
        const json::Document document = isValidUtf8(result.standardOutput)
                                            ? json::Document::parse(result.standardOutput)
                                            : json::Document::parse(toValidUtf8(result.standardOutput));
        const json::Value& root = document.root();
        if (!root.IsArray() ||
            !std::all_of(root.Begin(), root.End(), [](const json::Value& v) { return v.IsObject(); })) {
            throw CatalogError(CatalogError::Case::format);
        }
        for (const json::Value& object : root.GetArray()) {
            const auto source = stringTag(object, "SourceFile");
            if (!source) {
                continue;
            }
            std::string path(*source);
            const auto sent = batch.find(path);
            if (sent == batch.end()) {
                continue;
            }
            // A file that changed while the tool read it has no trustworthy answer.
            if (fileFingerprint(path, *m_config.fileSystem) != sent->second) {
                continue;
            }
            std::optional<std::vector<CaptureDateCandidate>> candidates;
            if (!object.HasMember("ExifTool:Error") && !object.HasMember("Error")) {
                candidates = candidatesOf(object);
            }
            answers.emplace_back(std::move(path), std::move(candidates));
        }
    }

    const std::lock_guard lock(m_cacheMutex);
    makeRoomLocked(chosen.size());
    for (auto& [path, candidates] : answers) {
        storeLocked(path, Entry{batch.at(path), std::move(candidates)});
    }
    // Files without a usable answer get an entry under the fingerprint they had when the run
    // started. For an unchanged file that entry is fresh, so the tool is not asked again; a file that
    // changed meanwhile (still being copied in) is read again at the next request rather than staying
    // unverified for the rest of the session.
    for (const std::string& path : chosen) {
        const std::string& fingerprint = batch.at(path);
        const auto found = m_cache.find(path);
        if (found == m_cache.end() || found->second.fingerprint != fingerprint) {
            storeLocked(path, Entry{fingerprint, std::nullopt});
        }
    }
}

void CaptureMetadataReader::storeLocked(const std::string& key, Entry entry)
{
    entry.stored = ++m_stores;
    m_cache[key] = std::move(entry);
}

void CaptureMetadataReader::makeRoomLocked(std::size_t adding)
{
    // Emptying the whole cache here would also drop what a scan read a moment ago and is about to
    // use (the planner after an inbox scan reads the same files again): a large inbox read after a
    // library scan would then go to the tool twice. The oldest entries are those of earlier work.
    if (m_cache.size() + adding <= m_config.cacheLimit) {
        return;
    }
    const std::size_t excess = std::min(m_cache.size(), m_cache.size() + adding - m_config.cacheLimit);
    if (excess == 0) {
        return;
    }
    // Erasing one entry leaves the others' places valid.
    std::vector<std::pair<std::uint64_t, decltype(m_cache)::iterator>> byAge;
    byAge.reserve(m_cache.size());
    for (auto entry = m_cache.begin(); entry != m_cache.end(); ++entry) {
        byAge.emplace_back(entry->second.stored, entry);
    }
    const auto cut = byAge.begin() + static_cast<std::ptrdiff_t>(excess);
    std::nth_element(byAge.begin(), cut - 1, byAge.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto oldest = byAge.begin(); oldest != cut; ++oldest) {
        m_cache.erase(oldest->second);
    }
}

} // namespace ulv
