#include "organizer/ChangeHistory.h"

#include "catalog/PhotoDateCache.h"
#include "organizer/MoveChecks.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// A relative path already in standard form: not empty, not absolute, no empty, "." or ".."
// component and no final slash. The catalog's own paths are; others are made standard.
bool isPlainRelative(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/') {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Where catalog photos lie: the library folder (links resolved once by the caller) and a photo's
// relative path, made standard.
class Locations
{
public:
    explicit Locations(const std::filesystem::path& resolvedRoot)
        : m_root(resolvedRoot), m_prefix(resolvedRoot.string())
    {
        if (m_prefix != "/") {
            m_prefix += '/';
        }
    }

    std::string of(const PhotoAsset& asset) const
    {
        if (isPlainRelative(asset.relativePath)) {
            return m_prefix + asset.relativePath;
        }
        return standardizedPath(m_root / asset.relativePath).string();
    }

private:
    std::filesystem::path m_root;
    std::string m_prefix;
};

// A list of photos from which photos are removed and to which they are appended, with the first
// live photo at one of the given places found without walking the list. Only those places are
// indexed: an operation touches a few of a library's photos.
class PhotoList
{
public:
    PhotoList(std::vector<PhotoAsset> assets, const Locations& locations,
              std::unordered_set<std::string> places)
        : m_locations(locations), m_places(std::move(places))
    {
        m_entries.reserve(assets.size());
        m_firstIDs.reserve(assets.size());
        for (auto& asset : assets) {
            m_firstIDs.emplace_back(asset.id, m_entries.size());
            m_entries.push_back({std::move(asset), true});
            indexPlace(m_entries.size() - 1);
        }
        std::sort(m_firstIDs.begin(), m_firstIDs.end());
    }

    // Index of the first live photo at the place (one of those given), if any.
    std::optional<std::size_t> firstAt(const std::string& location) const
    {
        const std::vector<std::size_t> live = liveAt(location);
        if (live.empty()) {
            return std::nullopt;
        }
        return live.front();
    }

    // Indices of every live photo at the place (one of those given), in list order.
    std::vector<std::size_t> liveAt(const std::string& location) const
    {
        std::vector<std::size_t> live;
        const auto found = m_byPlace.find(location);
        if (found == m_byPlace.end()) {
            return live;
        }
        for (const std::size_t index : found->second) {
            if (m_entries[index].live) {
                live.push_back(index);
            }
        }
        return live;
    }

    const PhotoAsset& at(std::size_t index) const { return m_entries[index].asset; }

    // Takes every live photo with this id out of the list.
    void removeID(const Uuid& id)
    {
        const auto take = [&](std::size_t index) {
            Entry& entry = m_entries[index];
            if (entry.live && entry.asset.id == id) {
                entry.live = false;
            }
        };
        const auto first =
            std::lower_bound(m_firstIDs.begin(), m_firstIDs.end(), std::pair{id, std::size_t{0}});
        for (auto it = first; it != m_firstIDs.end() && it->first == id; ++it) {
            take(it->second);
        }
        const auto [from, to] = m_laterIDs.equal_range(id);
        for (auto it = from; it != to; ++it) {
            take(it->second);
        }
    }

    void append(PhotoAsset asset)
    {
        m_laterIDs.emplace(asset.id, m_entries.size());
        m_entries.push_back({std::move(asset), true});
        indexPlace(m_entries.size() - 1);
    }

    // Puts a photo in the place of the one at `index`, which keeps its position in the list.
    void replace(std::size_t index, PhotoAsset asset)
    {
        Entry& entry = m_entries[index];
        if (const auto found = m_byPlace.find(m_locations.of(entry.asset)); found != m_byPlace.end()) {
            std::erase(found->second, index);
        }
        if (asset.id != entry.asset.id) {
            m_laterIDs.emplace(asset.id, index);
        }
        entry.asset = std::move(asset);
        indexPlace(index);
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
    };

    void indexPlace(std::size_t index)
    {
        std::string location = m_locations.of(m_entries[index].asset);
        if (!m_places.contains(location)) {
            return;
        }
        auto& indices = m_byPlace[std::move(location)];
        indices.insert(std::upper_bound(indices.begin(), indices.end(), index), index);
    }

    const Locations& m_locations;
    std::unordered_set<std::string> m_places;
    std::vector<Entry> m_entries;
    // Ids of the photos the list started with, sorted; those appended or replaced since.
    std::vector<std::pair<Uuid, std::size_t>> m_firstIDs;
    std::unordered_multimap<Uuid, std::size_t> m_laterIDs;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byPlace;
};

// A story names only photos the catalog holds, or its count, its page and the timeline would each
// tell another story. A proposed Moment left with none goes: it stood for those photos alone.
void takeOutOfStories(Catalog& catalog, std::unordered_set<Uuid> removed)
{
    for (const PhotoAsset& asset : catalog.assets) {
        removed.erase(asset.id);
    }
    if (removed.empty()) {
        return;
    }
    std::unordered_set<Uuid> emptiedProposals;
    for (Story& story : catalog.stories) {
        const std::size_t count = story.photos.size();
        std::erase_if(story.photos, [&](const Uuid& id) { return removed.contains(id); });
        if (story.kind == StoryKind::moment && story.proposed && count > 0 && story.photos.empty()) {
            emptiedProposals.insert(story.id);
        }
    }
    std::erase_if(catalog.stories, [&](const Story& story) { return emptiedProposals.contains(story.id); });
    for (Story& story : catalog.stories) {
        std::erase_if(story.moments, [&](const Uuid& id) { return emptiedProposals.contains(id); });
    }
}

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
        if (isPassedOverByRestore(record)) {
            continue;
        }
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
    return journal.state == journal_state::preparing || journal.state == journal_state::committing ||
           journal.state == journal_state::restoring;
}

std::vector<HeldOriginal> originalsHeldByUnfinishedJournals(const std::vector<ChangeJournal>& journals)
{
    std::vector<HeldOriginal> held;
    for (const ChangeJournal& journal : journals) {
        if (!isInterrupted(journal) && journal.state != journal_state::restoreStopped) {
            continue;
        }
        const UnfinishedOperation heldBy =
            journal.state == journal_state::restoring || journal.state == journal_state::restoreStopped
                ? UnfinishedOperation::restore
                : UnfinishedOperation::organization;
        for (const ChangeRecord& record : journal.records) {
            if (!isPassedOverByRestore(record)) {
                held.push_back({record.source, record.beforeHash, heldBy});
            }
        }
    }
    return held;
}

namespace {

// "«2023/07/a.jpg» cambió después de organizarlo y se conserva sin sobrescribir; su original «a.jpg»
// volvió al buzón."
std::string keptFileSentence(const ChangeRecord& record, const std::filesystem::path& resolvedRoot,
                             const std::optional<std::filesystem::path>& resolvedInbox)
{
    const auto shown = [&](const std::filesystem::path& path) {
        const auto standard = standardizedPath(path);
        return isInsideFolder(standard, resolvedRoot) ? standard.lexically_relative(resolvedRoot).string()
                                                      : standard.string();
    };
    const auto folder = standardizedPath(record.source).parent_path();
    std::string whereBack;
    if (resolvedInbox && (folder == *resolvedInbox || isInsideFolder(folder, *resolvedInbox))) {
        whereBack = "al buzón";
    } else if (folder == resolvedRoot) {
        whereBack = "a «" + resolvedRoot.filename().string() + "»";
    } else {
        whereBack =
            "a «" + (isInsideFolder(folder, resolvedRoot) ? shown(folder) : folder.filename().string()) + "»";
    }
    return "«" + shown(record.destination) +
           "» cambió después de organizarlo y se conserva sin sobrescribir; su original «" +
           record.source.filename().string() + "» volvió " + whereBack + ".";
}

} // namespace

std::optional<std::string> keptFilesMessage(const ChangeJournal& journal, const std::filesystem::path& root,
                                            const std::optional<std::filesystem::path>& inbox)
{
    constexpr std::size_t kNamed = 3;
    const std::filesystem::path resolvedRoot = resolvedPath(root);
    std::optional<std::filesystem::path> resolvedInbox;
    if (inbox) {
        resolvedInbox = resolvedPath(*inbox);
    }
    std::string text;
    std::size_t count = 0;
    for (const ChangeRecord& record : journal.records) {
        if (record.state != record_state::destinationKept) {
            continue;
        }
        if (++count <= kNamed) {
            text += " " + keptFileSentence(record, resolvedRoot, resolvedInbox);
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    if (count > kNamed) {
        const std::size_t more = count - kNamed;
        text += " Y " + std::to_string(more) + (more == 1 ? " archivo más" : " archivos más") +
                " en el mismo caso.";
    }
    return "Operación restaurada." + text;
}

std::unordered_set<Uuid> recordsPutBack(const ChangeJournal& journal)
{
    std::unordered_set<Uuid> putBack;
    for (const ChangeRecord& record : journal.records) {
        if (record.state == record_state::restored || record.state == record_state::destinationKept) {
            putBack.insert(record.id);
        }
    }
    return putBack;
}

Catalog mergeRestoredCatalog(const Catalog& current, const Catalog& before, const ChangeJournal& journal,
                             const std::unordered_map<std::string, PhotoAsset>& fresh,
                             const std::filesystem::path& root, Date now,
                             const std::unordered_set<Uuid>& putBackEarlier)
{
    const std::filesystem::path resolvedRoot = resolvedPath(root);
    const Locations locations(resolvedRoot);
    // A record the operation never began touched nothing, and one an earlier run of the restore put
    // back is done; a later operation may have moved its photo since, and that photo is as the
    // catalog has it.
    std::vector<const ChangeRecord*> begun;
    std::vector<const ChangeRecord*> restoredEarlier;
    std::unordered_set<std::string> sources;
    std::unordered_set<std::string> destinations;
    for (const ChangeRecord& record : journal.records) {
        if (record.state == record_state::staged) {
            continue;
        }
        if (putBackEarlier.contains(record.id)) {
            if (record.state == record_state::restored) {
                restoredEarlier.push_back(&record);
                destinations.insert(pathText(record.destination));
            }
            continue;
        }
        begun.push_back(&record);
        sources.insert(pathText(record.source));
        destinations.insert(pathText(record.destination));
    }

    // The first photo of the copy at each source.
    std::unordered_map<std::string, const PhotoAsset*> beforeAt;
    for (const PhotoAsset& asset : before.assets) {
        if (std::string location = locations.of(asset); sources.contains(location)) {
            beforeAt.try_emplace(std::move(location), &asset);
        }
    }

    Catalog merged;
    merged.schema = current.schema;
    merged.rootPath = current.rootPath;
    merged.stories = current.stories;
    merged.ignoredProposals = current.ignoredProposals;
    PhotoList list(current.assets, locations, std::move(destinations));
    std::unordered_set<Uuid> removed;

    const auto freshAt = [&](const std::filesystem::path& path) -> const PhotoAsset* {
        const auto found = fresh.find(path.string());
        return found == fresh.end() ? nullptr : &found->second;
    };
    const auto madeByThisJournal = [&](const PhotoAsset& asset) {
        return asset.personal.dateAssignment && asset.personal.dateAssignment->backupBatch == journal.id;
    };

    // The photo this operation placed where an earlier run took its file away (the catalog was never
    // told): whatever else stands there now is another operation's or the scan's.
    for (const ChangeRecord* record : restoredEarlier) {
        std::vector<Uuid> placed;
        for (const std::size_t index : list.liveAt(pathText(record->destination))) {
            if (madeByThisJournal(list.at(index))) {
                placed.push_back(list.at(index).id);
            }
        }
        for (const Uuid& id : placed) {
            list.removeID(id);
            removed.insert(id);
        }
    }

    for (const ChangeRecord* begunRecord : begun) {
        const ChangeRecord& record = *begunRecord;
        const std::string source = pathText(record.source);
        const std::string destination = pathText(record.destination);
        const bool kept = record.state == record_state::destinationKept;
        std::optional<PhotoAsset> nowAsset;
        // A kept file has one record, whatever the catalog holds at its place (a scan that read it
        // after it changed added one of its own): the photo the operation put there speaks for it.
        std::vector<std::size_t> atDestination = list.liveAt(destination);
        if (!kept && atDestination.size() > 1) {
            atDestination.resize(1);
        }
        if (!atDestination.empty()) {
            const auto made =
                std::find_if(atDestination.begin(), atDestination.end(),
                             [&](std::size_t index) { return madeByThisJournal(list.at(index)); });
            nowAsset = list.at(made != atDestination.end() ? *made : atDestination.front());
        }
        std::vector<Uuid> replaced;
        for (const std::size_t index : atDestination) {
            replaced.push_back(list.at(index).id);
        }
        for (const Uuid& id : replaced) {
            list.removeID(id);
            removed.insert(id);
        }
        const auto beforeEntry = beforeAt.find(source);
        const PhotoAsset* beforeAsset = beforeEntry == beforeAt.end() ? nullptr : beforeEntry->second;
        if (beforeAsset != nullptr) {
            list.removeID(beforeAsset->id);
            removed.insert(beforeAsset->id);
        }

        // The original, back at its place in the library. (Elsewhere, the inbox's scan shows it.)
        std::optional<Uuid> originalID;
        const PhotoAsset* freshOriginal =
            isInsideFolder(std::filesystem::path(source), resolvedRoot) ? freshAt(record.source) : nullptr;
        if (freshOriginal != nullptr) {
            PhotoAsset restored = *freshOriginal;
            if (beforeAsset != nullptr) {
                restored.id = beforeAsset->id;
            } else if (nowAsset) {
                restored.id = nowAsset->id;
            }
            const bool keptWorkingOn = nowAsset && madeByThisJournal(*nowAsset);
            if (keptWorkingOn || (nowAsset && beforeAsset == nullptr)) {
                restored.personal = nowAsset->personal;
            } else if (beforeAsset != nullptr) {
                restored.personal = beforeAsset->personal;
            } else {
                restored.personal = PersonalInfo{};
            }
            restored.personal.dateAssignment =
                beforeAsset != nullptr ? beforeAsset->personal.dateAssignment : std::nullopt;
            originalID = restored.id;
            list.append(std::move(restored));
        }
        // Without a fresh record the next library scan finds the file again.

        // The changed file that stayed at its destination keeps the photo's id and the user's data,
        // unless its original took them back; then it is a photo of its own with a copy of them.
        if (!kept || !isInsideFolder(std::filesystem::path(destination), resolvedRoot)) {
            continue;
        }
        std::optional<PhotoAsset> keptFile;
        if (const PhotoAsset* freshKept = freshAt(record.destination)) {
            keptFile = *freshKept;
        } else if (nowAsset && originalID != nowAsset->id) {
            keptFile = *nowAsset; // unreadable now: as the catalog knew it, until a scan reads it
        }
        if (keptFile && nowAsset) {
            keptFile->personal = nowAsset->personal;
            if (originalID != nowAsset->id) {
                keptFile->id = nowAsset->id;
            }
        }
        if (keptFile) {
            list.append(std::move(*keptFile));
        }
    }

    merged.assets = list.take();
    takeOutOfStories(merged, std::move(removed));
    merged.updated = now;
    return merged;
}

void applyOrganization(Catalog& catalog, const ChangeJournal& journal, std::vector<PhotoAsset> moved,
                       const std::filesystem::path& root, Date changedAt)
{
    const Locations locations(resolvedPath(root));
    const std::size_t count = std::min(moved.size(), journal.records.size());
    std::unordered_set<std::string> sources;
    for (std::size_t i = 0; i < count; ++i) {
        sources.insert(pathText(journal.records[i].source));
    }
    PhotoList list(std::move(catalog.assets), locations, std::move(sources));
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
