#include "organizer/InboxPreviewScan.h"

#include "catalog/AssetReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/MediaClassification.h"
#include "catalog/OriginalsScan.h"

#include <QString>

#include <algorithm>
#include <iterator>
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
    result.total = static_cast<std::int64_t>(files.size());
    result.unreadable = static_cast<std::int64_t>(listing.unreadableCount);
    deliver({}, 0, result.total);

    std::vector<PhotoAsset> pending;
    // The first file is always delivered, which sets this before it is ever compared.
    auto lastDelivery = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        cancellation.throwIfCancelled();
        // Position 0 is read on its own so that the first tile shows without waiting for a batch.
        if (i % kCaptureBatchSize == 1) {
            const std::size_t end = std::min(i + kCaptureBatchSize, files.size());
            captureReader.readCaptureDates({files.begin() + static_cast<std::ptrdiff_t>(i),
                                            files.begin() + static_cast<std::ptrdiff_t>(end)},
                                           cancellation);
        }
        std::optional<PhotoAsset> asset;
        if (fileSystem.isReadable(files[i])) {
            asset = readAsset(files[i], folder, nullptr, true, fileSystem, captureReader);
        }
        if (asset) {
            if (asset->state != AssetState::available) {
                ++result.withoutPreview;
            }
            result.assets.push_back(*asset);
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
