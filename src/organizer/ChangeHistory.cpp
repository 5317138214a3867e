#include "organizer/ChangeHistory.h"

#include "catalog/PhotoDateCache.h"
#include "organizer/MoveChecks.h"

#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <unordered_set>

namespace ulv {

namespace {

// The offset of the user's time zone at an instant, in seconds east of UTC.
double localOffsetAt(Date date)
{
    const double unix = std::floor(date.toUnix());
    // Beyond what time_t and the zone database describe the label stays in UTC.
    if (!std::isfinite(unix) || std::fabs(unix) > 1e15) {
        return 0;
    }
    const auto seconds = static_cast<std::time_t>(unix);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return static_cast<double>(local.tm_gmtoff);
}

std::string pathText(const std::filesystem::path& path)
{
    return standardizedPath(path).string();
}

// Where a catalog photo lies: the library folder (links resolved once by the caller) and its
// relative path, made standard.
std::string locationOf(const std::filesystem::path& resolvedRoot, const PhotoAsset& asset)
{
    return standardizedPath(resolvedRoot / asset.relativePath).string();
}

bool startsWithFolder(const std::string& path, const std::string& folder)
{
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// A list of photos from which photos are removed and to which they are appended, with the first
// live photo at a place found without walking the list.
class PhotoList
{
public:
    PhotoList(std::vector<PhotoAsset> assets, std::filesystem::path resolvedRoot)
        : m_root(std::move(resolvedRoot))
    {
        for (auto& asset : assets) {
            append(std::move(asset));
        }
    }

    // Index of the first live photo at the place, if any.
    std::optional<std::size_t> firstAt(const std::string& location) const
    {
        const auto found = m_byLocation.find(location);
        if (found == m_byLocation.end() || found->second.empty()) {
            return std::nullopt;
        }
        return *found->second.begin();
    }

    const PhotoAsset& at(std::size_t index) const { return m_entries[index].asset; }

    void removeID(const Uuid& id)
    {
        const auto found = m_byID.find(id);
        if (found == m_byID.end()) {
            return;
        }
        for (const std::size_t index : found->second) {
            Entry& entry = m_entries[index];
            if (entry.live) {
                entry.live = false;
                m_byLocation[entry.location].erase(index);
            }
        }
        m_byID.erase(found);
    }

    void append(PhotoAsset asset)
    {
        const std::size_t index = m_entries.size();
        Entry entry{std::move(asset), true, {}};
        entry.location = locationOf(m_root, entry.asset);
        m_byLocation[entry.location].insert(index);
        m_byID[entry.asset.id].push_back(index);
        m_entries.push_back(std::move(entry));
    }

    // Puts a photo in the place of the one at `index`, which keeps its position in the list.
    void replace(std::size_t index, PhotoAsset asset)
    {
        Entry& entry = m_entries[index];
        m_byLocation[entry.location].erase(index);
        auto& sameID = m_byID[entry.asset.id];
        std::erase(sameID, index);
        entry.asset = std::move(asset);
        entry.location = locationOf(m_root, entry.asset);
        m_byLocation[entry.location].insert(index);
        m_byID[entry.asset.id].push_back(index);
    }

    std::vector<PhotoAsset> take()
    {
        std::vector<PhotoAsset> assets;
        assets.reserve(m_entries.size());
        for (auto& entry : m_entries) {
            if (entry.live) {
                assets.push_back(std::move(entry.asset));
            }
        }
        return assets;
    }

private:
    struct Entry
    {
        PhotoAsset asset;
        bool live = true;
        std::string location;
    };

    std::filesystem::path m_root;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::set<std::size_t>> m_byLocation;
    std::unordered_map<Uuid, std::vector<std::size_t>> m_byID;
};

} // namespace

std::string ChangeJournal::label() const
{
    const std::size_t count = records.size();
    std::string text = std::to_string(count) + (count == 1 ? " archivo" : " archivos") + " · ";
    const Date local{created.seconds + localOffsetAt(created)};
    text += PhotoDateCache::shared().formatDisplayDate(local, "d MMM yyyy HH:mm");
    return text;
}

std::optional<ChangeJournal> laterConflictingJournal(const ChangeJournal& journal,
                                                     const std::vector<ChangeJournal>& journals)
{
    std::unordered_set<std::string> places;
    for (const ChangeRecord& record : journal.records) {
        places.insert(pathText(record.source));
        places.insert(pathText(record.destination));
    }
    for (const ChangeJournal& other : journals) {
        if (other.id == journal.id || other.state == journal_state::restored ||
            !(other.created > journal.created)) {
            continue;
        }
        for (const ChangeRecord& record : other.records) {
            if (places.contains(pathText(record.source)) || places.contains(pathText(record.destination))) {
                return other;
            }
        }
    }
    return std::nullopt;
}

bool isInterrupted(const ChangeJournal& journal)
{
    return journal.state == journal_state::preparing || journal.state == journal_state::committing;
}

Catalog mergeRestoredCatalog(const Catalog& current, const Catalog& before, const ChangeJournal& journal,
                             const std::unordered_map<std::string, PhotoAsset>& fresh,
                             const std::filesystem::path& root, Date now)
{
    const std::filesystem::path resolvedRoot = resolvedPath(root);
    const std::string rootText = resolvedRoot.string();

    // The first photo of the copy at each place.
    std::unordered_map<std::string, const PhotoAsset*> beforeAt;
    for (const PhotoAsset& asset : before.assets) {
        beforeAt.try_emplace(locationOf(resolvedRoot, asset), &asset);
    }

    Catalog merged;
    merged.schema = current.schema;
    merged.rootPath = current.rootPath;
    merged.stories = current.stories;
    merged.ignoredProposals = current.ignoredProposals;
    PhotoList list(current.assets, resolvedRoot);

    for (const ChangeRecord& record : journal.records) {
        const std::string source = pathText(record.source);
        std::optional<PhotoAsset> nowAsset;
        if (const auto index = list.firstAt(pathText(record.destination))) {
            nowAsset = list.at(*index);
        }
        const auto beforeEntry = beforeAt.find(source);
        const PhotoAsset* beforeAsset = beforeEntry == beforeAt.end() ? nullptr : beforeEntry->second;

        if (nowAsset) {
            list.removeID(nowAsset->id);
        }
        if (beforeAsset != nullptr) {
            list.removeID(beforeAsset->id);
        }

        if (!startsWithFolder(source, rootText)) {
            continue;
        }
        const auto freshEntry = fresh.find(record.source.string());
        if (freshEntry == fresh.end()) {
            continue; // the next library scan finds the file again
        }
        PhotoAsset restored = freshEntry->second;
        if (beforeAsset != nullptr) {
            restored.id = beforeAsset->id;
        } else if (nowAsset) {
            restored.id = nowAsset->id;
        }
        const bool keptWorkingOn = nowAsset && nowAsset->personal.dateAssignment &&
                                   nowAsset->personal.dateAssignment->backupBatch == journal.id;
        if (keptWorkingOn || (nowAsset && beforeAsset == nullptr)) {
            restored.personal = nowAsset->personal;
        } else if (beforeAsset != nullptr) {
            restored.personal = beforeAsset->personal;
        } else {
            restored.personal = PersonalInfo{};
        }
        restored.personal.dateAssignment =
            beforeAsset != nullptr ? beforeAsset->personal.dateAssignment : std::nullopt;
        list.append(std::move(restored));
    }

    merged.assets = list.take();
    merged.updated = now;
    return merged;
}

void applyOrganization(Catalog& catalog, const ChangeJournal& journal, std::vector<PhotoAsset> moved,
                       const std::filesystem::path& root, Date changedAt)
{
    PhotoList list(std::move(catalog.assets), resolvedPath(root));
    const std::size_t count = std::min(moved.size(), journal.records.size());
    for (std::size_t i = 0; i < count; ++i) {
        const ChangeRecord& record = journal.records[i];
        PhotoAsset asset = std::move(moved[i]);
        const auto existing = list.firstAt(pathText(record.source));
        if (existing) {
            asset.id = list.at(*existing).id;
            asset.personal = list.at(*existing).personal;
        }
        asset.personal.dateAssignment =
            DateAssignment{record.oldCapture, record.assigned, changedAt, journal.id};
        if (existing) {
            list.replace(*existing, std::move(asset));
        } else {
            list.append(std::move(asset));
        }
    }
    catalog.assets = list.take();
}

} // namespace ulv
