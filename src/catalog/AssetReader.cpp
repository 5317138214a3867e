/*
 * Builds the catalog record of one media file from its file status, its bytes and its own
 * metadata. With the status in hand, it refuses what is not a regular media file, then either
 * copies a previous record that still matches or fills a new one. A new record goes by reference
 * through the hash, the image or video reader and, for images, the capture-date step; its state
 * starts as available and changes when a step fails. The capture-date step has to come after the
 * image reader, because it replaces the date written there.
 */
#include "catalog/AssetReader.h"

#include "catalog/Logging.h"
#include "platform/ImageMetadata.h"
#include "platform/Utf8.h"
#include "platform/VideoMetadata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ulv {
namespace {

constexpr int kDecodeCheckPixels = 32;
// Length of "yyyy:MM:dd HH:mm:ss"; cutting a date-time here drops fractions of a second and the
// offset.
constexpr std::size_t kCaptureTextLength = 19;
// Length of a numeric offset such as "+02:00".
constexpr std::size_t kOffsetLength = 6;

std::optional<std::string> validText(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    return toValidUtf8(*text);
}

// One NaN or infinity in the catalog would make every later save fail.
std::optional<double> finite(std::optional<double> value)
{
    if (value && !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// The extension must already be in lower case, since the RAW lookup compares it exactly. Other
// images are labelled with the extension in capitals ("jpg" gives "JPG"); only a to z are changed,
// so the bytes of non-ASCII characters stay intact.
std::string kindLabel(MediaFileKind kind, const std::string& lowerExtension)
{
    if (kind == MediaFileKind::video) {
        return "video";
    }
    if (rawExtensions().count(lowerExtension) != 0) {
        return "RAW";
    }
    std::string label = lowerExtension;
    std::transform(label.begin(), label.end(), label.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return label;
}

std::int64_t absoluteSize(std::optional<std::int64_t> value)
{
    // The smallest 64-bit value has no positive counterpart, so llabs on it would be undefined; it
    // counts as 0, like an absent size. A width of -1920 becomes 1920.
    if (!value || *value == std::numeric_limits<std::int64_t>::min()) {
        return 0;
    }
    return std::llabs(*value);
}

// What the image's own metadata and a decode say; the capture date from ExifTool comes after it
// (applyCaptureCandidates).
void readImage(const std::filesystem::path& file, bool quick, PhotoAsset& asset)
{
    OriginalMetadata& original = asset.original;
    if (const auto properties = readImageProperties(file)) {
        original.captureText = validText(properties->dateTimeOriginal);
        original.offset = validText(properties->offsetTimeOriginal);
        // This source label holds only until the capture-date step: an answer from ExifTool
        // replaces or clears it, and no answer leaves it in place.
        if (original.captureText) {
            original.dateSource = "Image I/O · fecha declarada";
        }
        original.make = validText(properties->make);
        original.model = validText(properties->model);
        original.lens = validText(properties->lensModel);
        original.aperture = finite(properties->fNumber);
        original.shutter = finite(properties->exposureTime);
        original.iso = finite(properties->isoSpeed);
        original.focal = finite(properties->focalLength);
        original.width = properties->pixelWidth.value_or(0);
        original.height = properties->pixelHeight.value_or(0);
        original.orientation = properties->orientation.value_or(1);
        const auto latitude = finite(properties->gpsLatitude);
        const auto longitude = finite(properties->gpsLongitude);
        // A position needs both coordinates, so a lone latitude is dropped. The sign comes from
        // the hemisphere letter: 33.5 with "S" is stored as -33.5, and any other reference keeps
        // the value as read.
        if (latitude && longitude) {
            original.latitude = *latitude * (properties->gpsLatitudeRef == "S" ? -1.0 : 1.0);
            original.longitude = *longitude * (properties->gpsLongitudeRef == "W" ? -1.0 : 1.0);
        }
        // Properties can be readable while the pixels are not. Such a file is unsupported, whereas
        // one without readable properties is damaged. A quick read skips this check and leaves the
        // state alone.
        if (!quick && !decodesThumbnail(file, kDecodeCheckPixels)) {
            asset.state = AssetState::unsupported;
        }
    } else {
        asset.state = AssetState::damaged;
    }
}

// An absent list and an empty one mean different things: absent is a reader that gave no answer,
// empty is a reader that answered and found no date.
void applyCaptureCandidates(OriginalMetadata& original,
                            std::optional<std::vector<CaptureDateCandidate>> candidates)
{
    if (!candidates) {
        // ExifTool had no answer: the Image I/O date stays, marked as not verified.
        original.dateMetadataVerified = false;
        return;
    }
    // An empty answer also removes the date Image I/O declared, and the record still counts as
    // verified, so the next scan does not read the file again on that account.
    if (candidates->empty()) {
        original.captureText.reset();
        original.offset.reset();
        original.dateSource.reset();
    } else {
        // The first candidate becomes the capture date. Its fields are copied here because the
        // whole list is moved into the record further down, after which this reference must not be
        // used.
        const CaptureDateCandidate& first = candidates->front();
        original.captureText = first.text;
        original.offset = first.offset;
        original.dateSource = first.source;
    }
    original.captureCandidates = std::move(candidates);
    original.dateMetadataVerified = true;
}

void readVideo(const std::filesystem::path& file, bool quick, PhotoAsset& asset)
{
    OriginalMetadata& original = asset.original;
    const VideoMetadataResult video = readVideoMetadata(file, quick);
    if (!video.ok) {
        asset.state = AssetState::damaged;
        original.dateMetadataVerified = false;
        return;
    }
    // A quick read leaves duration, width and height at their defaults.
    if (!quick) {
        original.duration = finite(video.durationSeconds);
        if (original.duration && *original.duration < 0) {
            original.duration.reset();
        }
        original.width = absoluteSize(video.naturalWidth);
        original.height = absoluteSize(video.naturalHeight);
    }
    // Every creation date is walked; the last one that is an internet date-time wins.
    for (const std::string& text : video.creationDates) {
        // The fixed cuts below rely on this check: it ensures the text is long enough and ends in
        // "Z" or a numeric offset. Without it, a short text would make the offset position wrap
        // around.
        if (!isInternetDateTime(text)) {
            continue;
        }
        // "2024-05-01T10:20:30+02:00" becomes "2024:05:01 10:20:30" with the offset "+02:00" kept
        // apart; the clock time is not converted.
        std::string capture = text.substr(0, kCaptureTextLength);
        std::replace(capture.begin(), capture.end(), '-', ':');
        std::replace(capture.begin(), capture.end(), 'T', ' ');
        original.captureText = std::move(capture);
        const char last = text.back();
        original.offset =
            (last == 'Z' || last == 'z') ? std::string("+00:00") : text.substr(text.size() - kOffsetLength);
        original.dateSource = "Fecha del contenedor de vídeo";
    }
    // A video without a usable date ends up unverified, which canReuseAsset ignores for videos.
    original.dateMetadataVerified = original.captureText.has_value();
}

} // namespace

std::optional<FileAttributes> readFileAttributes(const std::filesystem::path& file,
                                                 const FileSystem& fileSystem)
{
    FileStatus status;
    // A true result is an error. The status is that of a link itself, not of its target, so a link
    // is not a regular file and readableMedium refuses it.
    if (fileSystem.linkStatus(file, status)) {
        return std::nullopt;
    }
    FileAttributes attributes;
    attributes.fileIdentity = std::to_string(status.device) + ":" + std::to_string(status.inode);
    attributes.changeStamp =
        std::to_string(status.changedSeconds) + ":" + std::to_string(status.changedNanoseconds);
    attributes.modified = status.modified();
    attributes.bytes = status.size;
    attributes.created = status.created;
    attributes.isRegularFile = status.isRegular();
    return attributes;
}

bool canReuseAsset(const PhotoAsset& existing, const FileAttributes& attributes, MediaFileKind kind)
{
    // The status-change stamp catches a rewrite that kept the size and put the old modification
    // date back. A stamp missing on either side proves nothing, so the file is read again.
    if (existing.metadataVersion != kAssetMetadataVersion ||
        existing.fileIdentity != attributes.fileIdentity || existing.modified != attributes.modified ||
        existing.bytes != attributes.bytes || existing.state != AssetState::available ||
        !existing.changeStamp || !attributes.changeStamp ||
        *existing.changeStamp != *attributes.changeStamp) {
        return false;
    }
    // A video without a container date stays as it is; reading it again would give the same answer.
    const bool image = kind == MediaFileKind::image || kind == MediaFileKind::raw;
    return !(image && existing.original.dateMetadataVerified == false);
}

std::string relativePathOf(const std::filesystem::path& file, const std::filesystem::path& root)
{
    const std::string& filePath = file.native();
    std::string prefix = root.native();
    // The closing slash keeps a root from matching a sibling that begins with the same letters:
    // with "/fotos", the file "/fotos2/a.jpg" is not under it, while "/fotos/2024/a.jpg" gives
    // "2024/a.jpg".
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    if (filePath.size() >= prefix.size() && filePath.compare(0, prefix.size(), prefix) == 0) {
        return filePath.substr(prefix.size());
    }
    // Reached when the root is not a literal prefix of the path. The result is worked out from the
    // text alone and may climb with "..": "/otros/a.jpg" against "/fotos" gives "../otros/a.jpg".
    return file.lexically_relative(root).generic_string();
}

std::optional<PhotoAsset> readAsset(const std::filesystem::path& file, const std::filesystem::path& root,
                                    const PhotoAsset* existing, bool quick, const FileSystem& fileSystem,
                                    CaptureMetadataReader& captureReader)
{
    // Checking the kind first spares a status read for files that readableMedium would refuse
    // anyway.
    if (classifyMediaFile(file) == MediaFileKind::other) {
        return std::nullopt;
    }
    const auto attributes = readFileAttributes(file, fileSystem);
    if (!attributes) {
        return std::nullopt;
    }
    return readAssetWithAttributes(file, root, existing, quick, *attributes, captureReader);
}

namespace {

// A fresh record of a medium without what the capture-date reader gives.
PhotoAsset readFileApartFromCaptureDates(const std::filesystem::path& file, MediaFileKind kind,
                                         std::string relativePath, bool quick,
                                         const FileAttributes& attributes)
{
    PhotoAsset asset;
    asset.relativePath = std::move(relativePath);
    asset.fileIdentity = attributes.fileIdentity;
    asset.bytes = attributes.bytes;
    asset.modified = attributes.modified;
    asset.kind = kindLabel(kind, lowerPathExtension(file));
    asset.metadataVersion = kAssetMetadataVersion;
    asset.changeStamp = attributes.changeStamp;
    asset.original.fileCreated = attributes.created;
    asset.state = AssetState::available;
    if (!quick) {
        // A failed hash does not end the read: the record is marked damaged, keeps no checksum,
        // and still goes through the metadata reader below.
        try {
            asset.sha256 = sha256OfFile(file);
        } catch (const std::exception& error) {
            qCWarning(catalogLog) << "cannot read" << QString::fromStdString(file.string())
                                  << "to hash it, marked damaged:" << error.what();
            asset.state = AssetState::damaged;
        }
    }
    if (kind == MediaFileKind::video) {
        readVideo(file, quick, asset);
    } else {
        readImage(file, quick, asset);
    }
    return asset;
}

// The kind and the path under the root of a file the reader takes; absent for what it never reads.
std::optional<std::pair<MediaFileKind, std::string>> readableMedium(const std::filesystem::path& file,
                                                                    const std::filesystem::path& root,
                                                                    const FileAttributes& attributes)
{
    const MediaFileKind kind = classifyMediaFile(file);
    // Opening a FIFO or a device named like a photo would block or read forever.
    if (kind == MediaFileKind::other || !attributes.isRegularFile) {
        return std::nullopt;
    }
    std::string relativePath = relativePathOf(file, root);
    // The file is left out altogether, since the catalog could not hold its path.
    if (!isValidUtf8(relativePath)) {
        return std::nullopt;
    }
    return std::pair(kind, std::move(relativePath));
}

} // namespace

std::optional<PhotoAsset> readAssetWithAttributes(const std::filesystem::path& file,
                                                  const std::filesystem::path& root,
                                                  const PhotoAsset* existing, bool quick,
                                                  const FileAttributes& attributes,
                                                  CaptureMetadataReader& captureReader)
{
    auto medium = readableMedium(file, root, attributes);
    if (!medium) {
        return std::nullopt;
    }
    auto& [kind, relativePath] = *medium;
    // Reuse skips the hash, the metadata and the capture-date reader. The copy gets a new id and
    // empty personal data, so a caller that wants to keep the old ones must carry them over. The
    // path is taken afresh because a renamed file keeps its device and inode.
    if (existing != nullptr && canReuseAsset(*existing, attributes, kind)) {
        PhotoAsset reused = *existing;
        reused.id = Uuid::random();
        reused.personal = PersonalInfo();
        reused.relativePath = std::move(relativePath);
        return reused;
    }
    PhotoAsset asset = readFileApartFromCaptureDates(file, kind, std::move(relativePath), quick, attributes);
    addCaptureDates(asset, file, captureReader);
    return asset;
}

// Takes no previous record, so a caller that wants reuse must test canReuseAsset itself. Until
// addCaptureDates has run, an image's record holds only the provisional Image I/O date.
std::optional<PhotoAsset> readAssetApartFromCaptureDates(const std::filesystem::path& file,
                                                         const std::filesystem::path& root, bool quick,
                                                         const FileSystem& fileSystem)
{
    if (classifyMediaFile(file) == MediaFileKind::other) {
        return std::nullopt;
    }
    const auto attributes = readFileAttributes(file, fileSystem);
    if (!attributes) {
        return std::nullopt;
    }
    auto medium = readableMedium(file, root, *attributes);
    if (!medium) {
        return std::nullopt;
    }
    return readFileApartFromCaptureDates(file, medium->first, std::move(medium->second), quick, *attributes);
}

void addCaptureDates(PhotoAsset& asset, const std::filesystem::path& file,
                     CaptureMetadataReader& captureReader)
{
    // A video already has its container date from readVideo, so this does nothing for it. For an
    // image the call may wait on ExifTool.
    if (classifyMediaFile(file) != MediaFileKind::video) {
        applyCaptureCandidates(asset.original, captureReader.captureCandidates(file));
    }
}

} // namespace ulv
