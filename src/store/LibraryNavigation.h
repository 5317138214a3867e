#pragma once

// What the library shows: the section of the sidebar, the search and the kind filter that narrow
// the visible photos, and the photos selected in it.

// Before the platform headers: moc misreads <compare> when it comes ahead of Qt's own.
#include "store/ScreenNavigation.h"

#include "platform/Uuid.h"
#include "store/StoreTypes.h"

#include <string>
#include <unordered_set>

namespace ulv {

class LibraryNavigation : public ScreenNavigation
{
    Q_OBJECT

public:
    Destination destination() const { return m_destination; }
    void setDestination(Destination destination);
    const std::string& query() const { return m_query; }
    void setQuery(std::string query);
    PhotoFilter filter() const { return m_filter; }
    void setFilter(PhotoFilter filter);
    const std::unordered_set<Uuid>& selected() const { return m_selected; }
    void setSelected(std::unordered_set<Uuid> selected);

signals:
    void destinationChanged();
    void queryChanged();
    void filterChanged();
    void selectedChanged();

private:
    Destination m_destination = Destination::photos;
    std::string m_query;
    PhotoFilter m_filter = PhotoFilter::all;
    std::unordered_set<Uuid> m_selected;
};

} // namespace ulv
