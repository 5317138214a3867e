#pragma once

// The inbox browser's model: its view state (filter, grouping level, search text), the list it
// shows (the inbox folder's photos waiting to be organised, or the catalog photos of the selected
// period), filtered, searched and grouped, the filter chips' counts, and the selection rules. It
// keeps the resets of the browser: a new filter or search text clears the selection; a new inbox
// folder, period or scope clears the selection and the search text.
//
// The list is a copy of the store's taken when the store publishes a change (on the next turn of
// the event loop, once the store has dropped its own caches), so what the model hands out stays
// valid until its own listChanged(). Filtering, searching and grouping work on that copy.
//
// Main thread, like the store it reads.

#include "catalog/CatalogRecords.h"
#include "inbox/InboxBrowserRules.h"
#include "inbox/InboxFilter.h"
#include "store/TimelinePeriod.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ulv {

class PhotoStore;

struct InboxGroup
{
    std::string title;
    std::vector<const PhotoAsset*> photos; // in list order
};

class InboxBrowserModel : public QObject
{
    Q_OBJECT

public:
    explicit InboxBrowserModel(PhotoStore& store, QObject* parent = nullptr);

    PhotoStore& store() const { return m_store; }

    // ---- View state -------------------------------------------------------------------------

    InboxFilter inboxFilter() const { return m_filter; }
    // A different filter clears the selection.
    void setInboxFilter(InboxFilter filter);
    int virtualLevel() const { return m_level; }
    // Regroups only: the list, the selection and the scroll position stay.
    void setVirtualLevel(int level);
    const std::string& sourceQuery() const { return m_query; }
    // Used as typed (never trimmed). A different text clears the selection.
    void setSourceQuery(std::string query);

    // ---- What the browser shows ---------------------------------------------------------------

    bool inboxMode() const { return m_inboxMode; }
    // The photos shown, in the store's order (inbox scope) or catalog order (period scope).
    const std::vector<const PhotoAsset*>& filteredPhotos() const { return m_filtered; }
    // The groups of the filtered list, latest title first (descending text order).
    const std::vector<InboxGroup>& groups() const { return m_groups; }
    // Per filter, how many inbox photos it lets through, whatever the search text.
    std::int64_t chipCount(InboxFilter filter) const;
    // The inbox list (the whole inbox, whatever filter and search), as of the last refresh.
    std::size_t inboxCount() const { return m_inboxCount; }
    // The photo of a listed id, or null.
    const PhotoAsset* photo(const Uuid& id) const;

    // ---- Selection ----------------------------------------------------------------------------

    // The selection becomes `ids`; the catalog selection follows it in the period scope and is
    // emptied in the inbox scope.
    void setInboxSelection(std::unordered_set<Uuid> ids);
    void resetSelectionAndSearch();
    // A click on a tile, with or without Ctrl.
    void click(const Uuid& id, bool toggle);
    // "Seleccionar todas las visibles": the selection becomes the filtered list.
    void selectAllVisible();

    // Reads the store's list again now (normally done on the next turn after the store changed).
    void refreshNow();

signals:
    void inboxFilterChanged();
    void virtualLevelChanged();
    void sourceQueryChanged();
    // The filtered list, its groups or the chip counts changed.
    void listChanged();
    // The scope, the period, the filter or the search text changed: the list goes back to its top.
    void scrollToTopWanted();

private:
    void watchStore();
    void storeListChanged();
    void storeScopeChanged();
    void refreshSource();
    void applyFilterAndSearch();
    void regroup();
    void queryChanged();

    PhotoStore& m_store;
    InboxFilter m_filter = InboxFilter::all;
    int m_level = kGroupByMonth;
    std::string m_query;

    bool m_inboxMode = true; // the scope of the list as last read
    // What the resets compare with.
    bool m_seenInboxMode = true;
    std::optional<std::filesystem::path> m_seenInboxFolder;
    std::optional<TimelinePeriod> m_seenPeriod;
    bool m_refreshPosted = false;

    std::vector<PhotoAsset> m_source;
    std::vector<CaptureDateFacts> m_facts;  // one per source photo
    std::vector<std::string> m_foldedTexts; // folded search texts, made at the first search
    std::array<std::int64_t, 4> m_counts{};
    std::size_t m_inboxCount = 0;
    std::vector<const PhotoAsset*> m_filtered;
    std::vector<InboxGroup> m_groups;
    GroupKeys m_keys;
};

} // namespace ulv
