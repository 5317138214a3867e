#include "catalog/OriginalsScan.h"

#include "catalog/AssetReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/MediaClassification.h"
#include "catalog/StorySearch.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ulv {
namespace {

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerSuffix)
{
    if (text.size() < lowerSuffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - lowerSuffix.size());
    return std::equal(tail.begin(), tail.end(), lowerSuffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

void sortByName(std::vector<DirectoryEntry>& entries)
{
    // The system's listing order differs between file systems and runs; names give one stable order.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
}

// A file identity that can name a file: ":" or a side left empty never matches anything.
bool isUsableIdentity(const std::string& identity)
{
    return !identity.empty() && identity.front() != ':' && identity.back() != ':';
}

// Same identity is only evidence of the same file when the content agrees: ext4 hands a deleted
// file's inode number to the next new file, which must not inherit the old photo's id and data.
bool sameFileByIdentity(const PhotoAsset& known, const PhotoAsset& scanned)
{
    if (!isUsableIdentity(scanned.fileIdentity) || known.fileIdentity != scanned.fileIdentity) {
        return false;
    }
    if (!known.sha256.empty() && !scanned.sha256.empty()) {
        return known.sha256 == scanned.sha256;
    }
    return known.bytes == scanned.bytes && known.modified == scanned.modified;
}

} // namespace

bool isPackageName(std::string_view name)
{
    return endsWithIgnoringAsciiCase(name, ".app") || endsWithIgnoringAsciiCase(name, ".photoslibrary") ||
           endsWithIgnoringAsciiCase(name, ".photolibrary");
}

bool isInsidePhotoLibrary(const std::filesystem::path& path)
{
    for (const auto& component : path) {
        const std::string& name = component.native();
        if (endsWithIgnoringAsciiCase(name, ".photoslibrary") ||
            endsWithIgnoringAsciiCase(name, ".photolibrary")) {
            return true;
        }
    }
    return false;
}

EnumeratedOriginals enumerateOriginals(const std::filesystem::path& root,
                                       const CancellationToken& cancellation, const FileSystem& fileSystem)
{
    struct Folder
    {
        std::filesystem::path path;
        std::vector<DirectoryEntry> entries;
        std::size_t next = 0;
    };

    EnumeratedOriginals result;
    std::vector<Folder> stack(1);
    stack.front().path = root;
    if (fileSystem.listDirectory(root, stack.front().entries)) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    sortByName(stack.front().entries);

    // Depth first, so a folder's files follow it in the list as they do in a file manager's tree.
    while (!stack.empty()) {
        Folder& folder = stack.back();
        if (folder.next == folder.entries.size()) {
            stack.pop_back();
            continue;
        }
        const DirectoryEntry entry = std::move(folder.entries[folder.next++]);
        cancellation.throwIfCancelled();
        if (entry.name.starts_with('.')) {
            continue;
        }
        const bool isFolder = entry.type == DirectoryEntry::Type::directory;
        if (!isFolder && entry.type != DirectoryEntry::Type::regular) {
            continue; // links are never followed; devices and sockets are no photos
        }
        // The catalog's JSON must be UTF-8, so such a name can never be recorded. Skipping it does
        // not make the scan incomplete: the name would be skipped at every scan, and an incomplete
        // scan never marks anything missing, so one odd name would freeze the whole library's
        // bookkeeping for good.
        if (!isValidUtf8(entry.name)) {
            ++result.skippedNonUtf8Names;
            continue;
        }
        std::filesystem::path path = folder.path / entry.name;
        if (!isFolder) {
            result.files.push_back(std::move(path));
            continue;
        }
        if (isPackageName(entry.name)) {
            continue;
        }
        Folder child;
        child.path = std::move(path);
        if (fileSystem.listDirectory(child.path, child.entries)) {
            ++result.unreadableCount;
            continue;
        }
        sortByName(child.entries);
        stack.push_back(std::move(child)); // `folder` is not used after this
    }
    return result;
}

ScanResult scanOriginals(const std::filesystem::path& root, const std::vector<PhotoAsset>& existing,
                         const CancellationToken& cancellation, const FileSystem& fileSystem,
                         CaptureMetadataReader& captureReader)
{
    FileStatus rootStatus;
    if (fileSystem.status(root, rootStatus) || !rootStatus.isDirectory() || !fileSystem.isReadable(root)) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    if (isInsidePhotoLibrary(root)) {
        throw CatalogError(CatalogError::Case::photosLibrary);
    }
    EnumeratedOriginals listing = enumerateOriginals(root, cancellation, fileSystem);

    std::unordered_map<std::string_view, const PhotoAsset*> byIdentity;
    byIdentity.reserve(existing.size());
    for (const PhotoAsset& asset : existing) {
        if (isUsableIdentity(asset.fileIdentity)) {
            byIdentity.emplace(asset.fileIdentity, &asset); // the first in catalog order wins
        }
    }
    const auto previousOf = [&](const FileAttributes& attributes) -> const PhotoAsset* {
        const auto found = byIdentity.find(attributes.fileIdentity);
        return found == byIdentity.end() ? nullptr : found->second;
    };

    ScanResult result;
    result.unreadableFolders = listing.unreadableCount;
    result.complete = listing.unreadableCount == 0;
    result.skippedNonUtf8Names = listing.skippedNonUtf8Names;

    const std::vector<std::filesystem::path>& files = listing.files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % kCaptureBatchSize == 0) {
            // Only files that the reuse test will turn away are read by the tool, so an unchanged
            // library starts no process at all.
            std::vector<std::filesystem::path> toRead;
            const std::size_t end = std::min(i + kCaptureBatchSize, files.size());
            for (std::size_t j = i; j < end; ++j) {
                const MediaFileKind kind = classifyMediaFile(files[j]);
                if (kind != MediaFileKind::image && kind != MediaFileKind::raw) {
                    continue;
                }
                const auto attributes = readFileAttributes(files[j], fileSystem);
                const PhotoAsset* previous = attributes ? previousOf(*attributes) : nullptr;
                if (previous == nullptr || !canReuseAsset(*previous, *attributes, kind)) {
                    toRead.push_back(files[j]);
                }
            }
            if (!toRead.empty()) {
                captureReader.readCaptureDates(toRead, cancellation);
            }
        }
        cancellation.throwIfCancelled();
        if (classifyMediaFile(files[i]) == MediaFileKind::other) {
            continue;
        }
        const auto attributes = readFileAttributes(files[i], fileSystem);
        if (!attributes) {
            continue; // vanished since the listing
        }
        if (auto asset = readAssetWithAttributes(files[i], root, previousOf(*attributes), false, *attributes,
                                                 captureReader)) {
            result.assets.push_back(std::move(*asset));
        }
    }
    return result;
}

std::vector<PhotoAsset> Catalog::mergeScan(const std::vector<PhotoAsset>& existing,
                                           std::vector<PhotoAsset> scanned, bool complete)
{
    std::unordered_set<std::string_view> scannedPaths;
    std::unordered_map<std::string_view, std::size_t> contentCount;
    scannedPaths.reserve(scanned.size());
    for (const PhotoAsset& asset : scanned) {
        scannedPaths.insert(asset.relativePath);
        if (!asset.sha256.empty()) {
            ++contentCount[asset.sha256];
        }
    }
    std::unordered_map<std::string_view, std::vector<std::size_t>> byPath;
    std::unordered_map<std::string_view, std::vector<std::size_t>> byIdentity;
    std::unordered_map<std::string_view, std::vector<std::size_t>> byContent;
    byPath.reserve(existing.size());
    byIdentity.reserve(existing.size());
    for (std::size_t k = 0; k < existing.size(); ++k) {
        const PhotoAsset& asset = existing[k];
        byPath[asset.relativePath].push_back(k);
        if (isUsableIdentity(asset.fileIdentity)) {
            byIdentity[asset.fileIdentity].push_back(k);
        }
        if (!asset.sha256.empty() && scannedPaths.count(asset.relativePath) == 0) {
            byContent[asset.sha256].push_back(k);
        }
    }

    std::unordered_set<Uuid> used;
    const auto isFree = [&](std::size_t k) { return used.count(existing[k].id) == 0; };
    const auto firstFree = [&](const auto& table, std::string_view key,
                               const auto& accepts) -> const PhotoAsset* {
        const auto group = table.find(key);
        if (group == table.end()) {
            return nullptr;
        }
        for (const std::size_t k : group->second) {
            if (isFree(k) && accepts(existing[k])) {
                return &existing[k];
            }
        }
        return nullptr;
    };

    // Matching reads views into `scanned`, so its records move into the result only afterwards.
    for (PhotoAsset& asset : scanned) {
        // At the same path the identity alone is enough: the path corroborates it, and a photo edited
        // in place (same file, new content) keeps its id and the user's data.
        const PhotoAsset* match = firstFree(byPath, asset.relativePath, [&](const PhotoAsset& known) {
            return (isUsableIdentity(known.fileIdentity) && known.fileIdentity == asset.fileIdentity) ||
                   (!known.sha256.empty() && known.sha256 == asset.sha256);
        });
        if (match == nullptr) {
            match = firstFree(byIdentity, asset.fileIdentity,
                              [&](const PhotoAsset& known) { return sameFileByIdentity(known, asset); });
        }
        if (match == nullptr && !asset.sha256.empty() && contentCount.at(asset.sha256) == 1) {
            // Only a content found once on each side is trusted to be the same photo.
            if (const auto group = byContent.find(asset.sha256); group != byContent.end()) {
                const PhotoAsset* only = nullptr;
                std::size_t freeCount = 0;
                for (const std::size_t k : group->second) {
                    if (isFree(k)) {
                        ++freeCount;
                        only = &existing[k];
                    }
                }
                if (freeCount == 1) {
                    match = only;
                }
            }
        }
        if (match != nullptr) {
            asset.id = match->id;
            asset.personal = match->personal;
            used.insert(match->id);
        }
    }

    std::vector<PhotoAsset> result = std::move(scanned);
    result.reserve(result.size() + existing.size() - used.size());
    for (const PhotoAsset& asset : existing) {
        if (used.count(asset.id) != 0) {
            continue;
        }
        PhotoAsset& kept = result.emplace_back(asset);
        if (complete) {
            kept.state = AssetState::missing;
        }
    }
    sortPhotos(result, PhotoOrder::catalog);
    return result;
}

} // namespace ulv
