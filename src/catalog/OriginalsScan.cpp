#include "catalog/OriginalsScan.h"

#include "catalog/AssetReader.h"
#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/MediaClassification.h"
#include "catalog/ReadPipeline.h"
#include "catalog/StorySearch.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace ulv {
namespace {

// Threads that hash and check the files of a scan. One of them reads a file more slowly than
// ExifTool reads its dates, so the reading fell behind the runs; four keep up and leave the other
// cores to the tool and the window.
std::size_t scanReadingThreads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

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

// Positions grouped by a text key, each group in ascending order: a flat table of keys (open
// addressing) and an array linking each position to the next one of its group. Unlike a map of
// vectors it allocates nothing per key: the merge indexes a whole library several times over on
// the main thread. The keys are views: what they point at must outlive the index.
class PositionIndex
{
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Positions added must be below `positions`; at most `keys` distinct keys.
    PositionIndex(std::size_t positions, std::size_t keys) : m_next(positions, kNone)
    {
        std::size_t capacity = 16;
        while (capacity < keys * 2) {
            capacity *= 2;
        }
        m_slots.resize(capacity);
    }

    // Positions are added in ascending order.
    void add(std::string_view key, std::size_t position)
    {
        const std::uint64_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i].first != kNone && (m_slots[i].hash != hash || m_slots[i].key != key)) {
            i = (i + 1) & mask;
        }
        Slot& slot = m_slots[i];
        if (slot.first == kNone) {
            slot.hash = hash;
            slot.key = key;
            slot.first = position;
        } else {
            m_next[slot.last] = position;
        }
        slot.last = position;
        ++slot.count;
    }

    // The first position of the key's group; kNone when it has none.
    std::size_t first(std::string_view key) const
    {
        const Slot* slot = find(key);
        return slot == nullptr ? kNone : slot->first;
    }
    std::size_t count(std::string_view key) const
    {
        const Slot* slot = find(key);
        return slot == nullptr ? 0 : slot->count;
    }
    // The position after this one in its group; kNone at the end.
    std::size_t next(std::size_t position) const { return m_next[position]; }

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        std::string_view key;
        std::size_t first = kNone; // kNone: empty slot
        std::size_t last = kNone;
        std::size_t count = 0;
    };

    const Slot* find(std::string_view key) const
    {
        const std::uint64_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask; m_slots[i].first != kNone; i = (i + 1) & mask) {
            if (m_slots[i].hash == hash && m_slots[i].key == key) {
                return &m_slots[i];
            }
        }
        return nullptr;
    }

    std::vector<Slot> m_slots; // a power of two, at most half full
    std::vector<std::size_t> m_next;
};

std::string_view bytesOf(const Uuid& id)
{
    return {reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size()};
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
            if (isFolder && !isPackageName(entry.name)) {
                ++result.skippedNonUtf8Folders;
            } else if (!isFolder && classifyMediaFile(entry.name) != MediaFileKind::other) {
                ++result.skippedNonUtf8Media;
            }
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
    std::atomic<std::size_t> vanished{0};
    // One ExifTool run per slice reads the capture dates of the files the reuse test will turn away
    // (an unchanged library starts no process at all), while the files of the slice before are hashed
    // and decoded on several threads.
    ReadPipeline<std::optional<PhotoAsset>> reads(
        files.size(), kScanCaptureRunSize, scanReadingThreads(),
        [&](std::size_t first, std::size_t end, const CancellationToken& stop) {
            std::vector<std::filesystem::path> toRead;
            for (std::size_t j = first; j < end; ++j) {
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
                captureReader.readCaptureDates(toRead, stop);
            }
        },
        [&](std::size_t i) -> std::optional<PhotoAsset> {
            if (classifyMediaFile(files[i]) == MediaFileKind::other) {
                return std::nullopt;
            }
            const auto attributes = readFileAttributes(files[i], fileSystem);
            if (!attributes) {
                ++vanished;
                return std::nullopt;
            }
            auto asset = readAssetWithAttributes(files[i], root, previousOf(*attributes), false, *attributes,
                                                 captureReader);
            // A file that could not be read because it went meanwhile is not a damaged photo.
            if (asset && asset->state == AssetState::damaged && !readFileAttributes(files[i], fileSystem)) {
                ++vanished;
                return std::nullopt;
            }
            return asset;
        },
        cancellation, ReadPipelineOptions{.preparations = CaptureMetadataReader::kToolRunsAtOnce});
    for (std::size_t i = 0; i < files.size(); ++i) {
        cancellation.throwIfCancelled();
        if (auto asset = reads.take(i)) {
            result.assets.push_back(std::move(*asset));
        }
    }
    result.vanishedFiles = vanished.load();
    result.complete = result.complete && result.vanishedFiles == 0;
    return result;
}

std::vector<PhotoAsset> Catalog::mergeScan(const std::vector<PhotoAsset>& existing,
                                           std::vector<PhotoAsset> scanned, bool complete)
{
    constexpr std::size_t kNone = PositionIndex::kNone;
    PositionIndex scannedPaths(scanned.size(), scanned.size());
    PositionIndex scannedContent(scanned.size(), scanned.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        scannedPaths.add(scanned[i].relativePath, i);
        if (!scanned[i].sha256.empty()) {
            scannedContent.add(scanned[i].sha256, i);
        }
    }
    PositionIndex byPath(existing.size(), existing.size());
    PositionIndex byIdentity(existing.size(), existing.size());
    PositionIndex byContent(existing.size(), existing.size());
    PositionIndex byId(existing.size(), existing.size());
    for (std::size_t k = 0; k < existing.size(); ++k) {
        const PhotoAsset& asset = existing[k];
        byPath.add(asset.relativePath, k);
        if (isUsableIdentity(asset.fileIdentity)) {
            byIdentity.add(asset.fileIdentity, k);
        }
        if (!asset.sha256.empty() && scannedPaths.first(asset.relativePath) == kNone) {
            byContent.add(asset.sha256, k);
        }
        byId.add(bytesOf(asset.id), k);
    }

    // A record counts as taken by its id: records sharing an id (a damaged catalog) are taken
    // together. Each id is marked at the first position that carries it.
    std::vector<std::size_t> idGroup(existing.size());
    for (std::size_t k = 0; k < existing.size(); ++k) {
        idGroup[k] = byId.first(bytesOf(existing[k].id));
    }
    std::vector<std::uint8_t> used(existing.size(), 0);
    std::size_t usedCount = 0;
    const auto isFree = [&](std::size_t k) { return used[idGroup[k]] == 0; };
    const auto firstFree = [&](const PositionIndex& index, std::string_view key,
                               const auto& accepts) -> std::size_t {
        for (std::size_t k = index.first(key); k != kNone; k = index.next(k)) {
            if (isFree(k) && accepts(existing[k])) {
                return k;
            }
        }
        return kNone;
    };

    for (PhotoAsset& asset : scanned) {
        // At the same path the identity alone is enough: the path corroborates it, and a photo edited
        // in place (same file, new content) keeps its id and the user's data.
        std::size_t match = firstFree(byPath, asset.relativePath, [&](const PhotoAsset& known) {
            return (isUsableIdentity(known.fileIdentity) && known.fileIdentity == asset.fileIdentity) ||
                   (!known.sha256.empty() && known.sha256 == asset.sha256);
        });
        if (match == kNone) {
            match = firstFree(byIdentity, asset.fileIdentity,
                              [&](const PhotoAsset& known) { return sameFileByIdentity(known, asset); });
        }
        if (match == kNone && !asset.sha256.empty() && scannedContent.count(asset.sha256) == 1) {
            // Only a content found once on each side is trusted to be the same photo.
            std::size_t only = kNone;
            std::size_t freeCount = 0;
            for (std::size_t k = byContent.first(asset.sha256); k != kNone; k = byContent.next(k)) {
                if (isFree(k)) {
                    ++freeCount;
                    only = k;
                }
            }
            if (freeCount == 1) {
                match = only;
            }
        }
        if (match != kNone) {
            asset.id = existing[match].id;
            asset.personal = existing[match].personal;
            used[idGroup[match]] = 1;
            ++usedCount;
        }
    }

    std::vector<PhotoAsset> result = std::move(scanned);
    result.reserve(result.size() + existing.size() - usedCount);
    for (std::size_t k = 0; k < existing.size(); ++k) {
        if (used[idGroup[k]] != 0) {
            continue;
        }
        PhotoAsset& kept = result.emplace_back(existing[k]);
        if (complete) {
            kept.state = AssetState::missing;
        }
    }
    sortPhotos(result, PhotoOrder::catalog);
    return result;
}

} // namespace ulv
