#include "organizer/InboxPreviewScan.h"

#include "catalog/AssetReader.h"
#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/MediaClassification.h"
#include "catalog/OriginalsScan.h"
#include "catalog/ReadPipeline.h"
#include "organizer/OrganizationExecutor.h"

#include <QString>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace ulv {
namespace {

// Pending assets that force a delivery however little time has passed.
constexpr std::size_t kDeliveryAssetCount = 128;

struct PreviewOrderKey
{
    std::ptrdiff_t components = 0;
    // NFD makes canonically equivalent names equal; UTF-8 bytes then compare in code point order
    // (capitals before small letters, and no UTF-16 surrogate quirks).
    std::string decomposed;

    friend bool operator<(const PreviewOrderKey& a, const PreviewOrderKey& b)
    {
        return std::tie(a.components, a.decomposed) < std::tie(b.components, b.decomposed);
    }
};

PreviewOrderKey previewOrderKey(const std::filesystem::path& path)
{
    return {std::distance(path.begin(), path.end()),
            QString::fromStdString(path.native()).normalized(QString::NormalizationForm_D).toStdString()};
}

// The media files in the inbox order. Each key is made once: normalising inside every comparison
// would cost a folder of thousands of photos far more than the sort itself.
std::vector<std::filesystem::path> mediaFilesInPreviewOrder(std::vector<std::filesystem::path> files)
{
    std::vector<std::pair<PreviewOrderKey, std::filesystem::path>> keyed;
    for (auto& file : files) {
        if (classifyMediaFile(file) != MediaFileKind::other) {
            PreviewOrderKey key = previewOrderKey(file);
            keyed.emplace_back(std::move(key), std::move(file));
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::filesystem::path> sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed) {
        sorted.push_back(std::move(entry.second));
    }
    return sorted;
}

} // namespace

PreviewScanResult scanPreviewFolder(const std::filesystem::path& folder, const StagingDelivery& deliver,
                                    const CancellationToken& cancellation, const PreviewScanOptions& options)
{
    const FileSystem& fileSystem = *options.fileSystem;
    CaptureMetadataReader& captureReader =
        options.captureReader != nullptr ? *options.captureReader : CaptureMetadataReader::shared();

    FileStatus folderStatus;
    if (fileSystem.status(folder, folderStatus) || !folderStatus.isDirectory() ||
        !fileSystem.isReadable(folder)) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    if (isInsidePhotoLibrary(folder)) {
        throw CatalogError(CatalogError::Case::photosLibrary);
    }
    EnumeratedOriginals listing = enumerateOriginals(folder, cancellation, fileSystem);
    const std::vector<std::filesystem::path> files = mediaFilesInPreviewOrder(std::move(listing.files));

    PreviewScanResult result;
    result.assetsDelivered = !options.keepAssets;
    result.total = static_cast<std::int64_t>(files.size());
    result.unreadable = static_cast<std::int64_t>(listing.unreadableCount);
    result.nonUtf8Files = static_cast<std::int64_t>(listing.skippedNonUtf8Media);
    result.nonUtf8Folders = static_cast<std::int64_t>(listing.skippedNonUtf8Folders);
    deliver({}, 0, result.total);

    const auto read = [&](std::size_t i) -> std::optional<PhotoAsset> {
        if (!fileSystem.isReadable(files[i])) {
            return std::nullopt;
        }
        return readAsset(files[i], folder, nullptr, true, fileSystem, captureReader);
    };
    // Position 0 is read on its own so that the first tile shows without waiting for a run. The
    // others are read like the first library scan: one ExifTool run per slice, while the files of
    // the slice before are read on several threads.
    std::optional<ReadPipeline<std::optional<PhotoAsset>>> reads;
    const auto startReads = [&] {
        reads.emplace(
            files.size() - 1, kScanCaptureRunSize, assetReadingThreads(),
            [&](std::size_t first, std::size_t end, const CancellationToken& stop) {
                captureReader.readCaptureDates({files.begin() + static_cast<std::ptrdiff_t>(first + 1),
                                                files.begin() + static_cast<std::ptrdiff_t>(end + 1)},
                                               stop);
            },
            [&](std::size_t index) { return read(index + 1); }, cancellation,
            ReadPipelineOptions{.preparations = CaptureMetadataReader::kToolRunsAtOnce});
    };

    std::vector<PhotoAsset> pending;
    // The first file is always delivered, which sets this before it is ever compared.
    auto lastDelivery = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        cancellation.throwIfCancelled();
        if (i == 1) {
            startReads();
        }
        std::optional<PhotoAsset> asset = i == 0 ? read(0) : reads->take(i - 1);
        if (asset) {
            if (asset->state != AssetState::available) {
                ++result.withoutPreview;
            }
            if (options.keepAssets) {
                result.assets.push_back(*asset);
            }
            pending.push_back(std::move(*asset));
        } else {
            ++result.unreadable;
        }
        const bool last = i + 1 == files.size();
        if (i == 0 || last || pending.size() >= kDeliveryAssetCount ||
            std::chrono::steady_clock::now() - lastDelivery > options.deliveryInterval) {
            deliver(std::exchange(pending, {}), static_cast<std::int64_t>(i + 1), result.total);
            lastDelivery = std::chrono::steady_clock::now();
        }
    }
    cancellation.throwIfCancelled();
    return result;
}

bool comparePreviewPaths(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return previewOrderKey(a) < previewOrderKey(b);
}

} // namespace ulv
