/*
 * Turns the store's photos into a filtered, searched and grouped list held on the model's own
 * copy. Store signals either reset the view state first, when the scope really changed, or go
 * straight to a posted refresh. A refresh copies the photos, then runs filter and search, then
 * grouping, which ends in listChanged(). View changes enter that chain at the latest stage they
 * affect: a filter or search text at the filtering, a level at the grouping. The filtered list and
 * the groups hold pointers into the copy, so replacing it requires both to be rebuilt.
 */
#include "inbox/InboxBrowserModel.h"

#include "platform/IcuDates.h"
#include "store/PhotoStore.h"

#include <QTimer>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace ulv {

InboxBrowserModel::InboxBrowserModel(PhotoStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_inboxMode(store.inboxMode()), m_seenInboxMode(store.inboxMode()),
      m_seenInboxFolder(store.stagingRoot()), m_seenPeriod(store.timelinePeriod())
{
    // The first read is synchronous, so the getters are filled on return. Its listChanged() goes
    // out before a caller can connect, so a new view must read the list itself.
    watchStore();
    refreshSource();
}

void InboxBrowserModel::watchStore()
{
    connect(&m_store, &PhotoStore::inboxModeChanged, this, &InboxBrowserModel::storeScopeChanged);
    connect(&m_store, &PhotoStore::stagingRootChanged, this, &InboxBrowserModel::storeScopeChanged);
    connect(&m_store, &PhotoStore::timelinePeriodChanged, this, &InboxBrowserModel::storeScopeChanged);
    connect(&m_store, &PhotoStore::catalogChanged, this, &InboxBrowserModel::storeListChanged);
    connect(&m_store, &PhotoStore::stagingAssetsChanged, this, &InboxBrowserModel::storeListChanged);
    connect(&m_store, &PhotoStore::demoChanged, this, &InboxBrowserModel::storeListChanged);
}

void InboxBrowserModel::storeScopeChanged()
{
    // The store notifies every assignment; only a real change resets the browser.
    const bool modeChanged = m_store.inboxMode() != m_seenInboxMode;
    const bool periodChanged = m_store.timelinePeriod() != m_seenPeriod;
    const bool folderChanged = m_store.stagingRoot() != m_seenInboxFolder;
    if (!modeChanged && !periodChanged && !folderChanged) {
        return;
    }
    // Recorded before the reset sends signals, so a nested scope notification would find no
    // difference and return.
    m_seenInboxMode = m_store.inboxMode();
    m_seenPeriod = m_store.timelinePeriod();
    m_seenInboxFolder = m_store.stagingRoot();
    resetSelectionAndSearch();
    // A folder change alone asks for the scroll only if there was a search text to clear, through
    // queryChanged().
    if (modeChanged || periodChanged) {
        emit scrollToTopWanted();
    }
    storeListChanged();
}

void InboxBrowserModel::storeListChanged()
{
    // The store drops its inbox list only after it has notified; read it on the next turn.
    if (m_refreshPosted) {
        return;
    }
    m_refreshPosted = true;
    // Several notifications in one turn share this refresh. A refreshNow() in between clears the
    // flag, so the timer then does nothing. With this as context, the call is dropped if the model
    // is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPosted) {
            refreshNow();
        }
    });
}

void InboxBrowserModel::refreshNow()
{
    m_refreshPosted = false;
    refreshSource();
}

void InboxBrowserModel::refreshSource()
{
    m_inboxMode = m_store.inboxMode();
    const std::vector<PhotoAsset>& inbox = m_store.inboxPhotos();
    m_inboxCount = inbox.size();
    m_source = m_inboxMode ? inbox : photosInPeriod(m_store.catalog().assets, m_store.timelinePeriod());
    m_facts.clear();
    m_facts.reserve(m_source.size());
    for (const PhotoAsset& photo : m_source) {
        m_facts.push_back(captureDateFacts(photo));
    }
    // One photo can raise several counts, as it is tested against each filter. In the period scope
    // they stay zero.
    m_counts = {};
    if (m_inboxMode) {
        for (const CaptureDateFacts& facts : m_facts) {
            for (const InboxFilter filter : kAllInboxFilters) {
                m_counts[static_cast<std::size_t>(filter)] += matches(filter, facts) ? 1 : 0;
            }
        }
    }
    // Must be emptied here: the later check compares sizes only, so a new list of equal length
    // would otherwise be searched with the old texts.
    m_foldedTexts.clear();
    applyFilterAndSearch();
}

void InboxBrowserModel::applyFilterAndSearch()
{
    m_filtered.clear();
    const bool searching = !m_query.empty();
    std::string query;
    if (searching) {
        query = foldForSearch(m_query);
        if (m_foldedTexts.size() != m_source.size()) {
            m_foldedTexts.clear();
            m_foldedTexts.reserve(m_source.size());
            for (const PhotoAsset& photo : m_source) {
                m_foldedTexts.push_back(foldForSearch(searchText(photo)));
            }
        }
    }
    for (std::size_t index = 0; index < m_source.size(); ++index) {
        if (m_inboxMode && !matches(m_filter, m_facts[index])) {
            continue;
        }
        if (searching && m_foldedTexts[index].find(query) == std::string::npos) {
            continue;
        }
        m_filtered.push_back(&m_source[index]);
    }
    regroup();
}

void InboxBrowserModel::regroup()
{
    m_groups.clear();
    // The keys live in m_keys, which never drops one: views into them stay valid.
    std::unordered_map<std::string_view, std::size_t> positions;
    for (const PhotoAsset* photo : m_filtered) {
        const std::string& key = m_keys.key(*photo, m_level);
        // The map stores indexes, not pointers, because m_groups may reallocate. For keys A, B, A,
        // A gets 0, B gets 1, and the third photo finds 0 and joins A.
        const auto [found, inserted] = positions.try_emplace(key, m_groups.size());
        if (inserted) {
            m_groups.push_back(InboxGroup{key, {}});
        }
        m_groups[found->second].photos.push_back(photo);
    }
    // Sorting has to wait until the loop ends, since it moves groups away from their stored
    // indexes.
    std::sort(m_groups.begin(), m_groups.end(), [](const InboxGroup& a, const InboxGroup& b) {
        return compareGroupTitlesDescending(a.title, b.title);
    });
    emit listChanged();
}

std::int64_t InboxBrowserModel::chipCount(InboxFilter filter) const
{
    return m_counts[static_cast<std::size_t>(filter)];
}

// Searches the whole copy, so a photo hidden by the filter or search is found too.
const PhotoAsset* InboxBrowserModel::photo(const Uuid& id) const
{
    const auto found = std::find_if(m_source.begin(), m_source.end(),
                                    [&id](const PhotoAsset& photo) { return photo.id == id; });
    return found == m_source.end() ? nullptr : &*found;
}

void InboxBrowserModel::setInboxFilter(InboxFilter filter)
{
    if (filter == m_filter) {
        return;
    }
    m_filter = filter;
    emit inboxFilterChanged();
    setInboxSelection({});
    emit scrollToTopWanted();
    applyFilterAndSearch();
}

void InboxBrowserModel::setVirtualLevel(int level)
{
    // Clamped before the comparison, so an out-of-range level that lands on the current one
    // changes nothing.
    level = std::clamp(level, kGroupByYear, kGroupByDay);
    if (level == m_level) {
        return;
    }
    m_level = level;
    emit virtualLevelChanged();
    regroup();
}

void InboxBrowserModel::setSourceQuery(std::string query)
{
    if (query == m_query) {
        return;
    }
    m_query = std::move(query);
    queryChanged();
}

void InboxBrowserModel::queryChanged()
{
    emit sourceQueryChanged();
    setInboxSelection({});
    emit scrollToTopWanted();
    applyFilterAndSearch();
}

void InboxBrowserModel::setInboxSelection(std::unordered_set<Uuid> ids)
{
    // The first call must leave ids intact, because the second may move from it.
    m_store.setInboxSelection(ids);
    m_store.setSelected(m_store.inboxMode() ? std::unordered_set<Uuid>{} : std::move(ids));
}

void InboxBrowserModel::resetSelectionAndSearch()
{
    setInboxSelection({});
    if (!m_query.empty()) {
        m_query.clear();
        queryChanged();
    }
}

void InboxBrowserModel::click(const Uuid& id, bool toggle)
{
    setInboxSelection(selectionAfterClick(m_store.inboxSelection(), id, toggle));
}

void InboxBrowserModel::selectAllVisible()
{
    std::unordered_set<Uuid> ids;
    for (const PhotoAsset* photo : m_filtered) {
        ids.insert(photo->id);
    }
    setInboxSelection(std::move(ids));
}

} // namespace ulv

#include "moc_InboxBrowserModel.cpp"
